// Test helper: switches the process's LC_CTYPE locale for one scope and restores it.
#pragma once

#include <clocale>
#include <string>

namespace moccl::test {

class ScopedCtype {
public:
    explicit ScopedCtype(const char* name) : m_saved(std::setlocale(LC_CTYPE, nullptr)) {
        m_ok = std::setlocale(LC_CTYPE, name) != nullptr;
    }
    ~ScopedCtype() { std::setlocale(LC_CTYPE, m_saved.c_str()); }
    ScopedCtype(const ScopedCtype&) = delete;
    ScopedCtype& operator=(const ScopedCtype&) = delete;

    // False when the locale does not exist on this machine.
    bool ok() const { return m_ok; }

private:
    std::string m_saved;
    bool m_ok = false;
};

}  // namespace moccl::test
