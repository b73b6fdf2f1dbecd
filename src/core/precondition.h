// Precondition checks of the core and diagnostics layers: a violated precondition is a
// programming error, reported by throwing qk::PreconditionError that names the condition
// and the place. They stay on in every build: the checks are cheap and a silent fault in a
// string or date routine would corrupt data far from its cause.
#pragma once

#include <source_location>
#include <stdexcept>
#include <string>

namespace qk {

class PreconditionError : public std::logic_error {
  public:
    PreconditionError(const char* condition, const std::source_location& where);

    // The condition text as written at the check, for example "nNewLength <= nAllocLength".
    const std::string& condition() const { return condition_; }

  private:
    std::string condition_;
};

[[noreturn]] void precondition_failed(const char* condition, const std::source_location& where);

// Checks a precondition; `condition` is its text, shown when it does not hold.
inline void require(bool holds, const char* condition,
                    const std::source_location& where = std::source_location::current()) {
    if (!holds) precondition_failed(condition, where);
}

}  // namespace qk
