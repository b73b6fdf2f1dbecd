// Force-included into every C++ file of the clang fuzz build (make fuzz). clang before 15
// lacks the builtin that libstdc++'s std::source_location is made of, so <source_location>
// declares nothing there; this supplies the same class from the builtins clang 14 does have,
// which take the caller's place when used as default arguments. Nothing changes for g++ or a
// newer clang.
#pragma once

#if defined(__cplusplus) && defined(__clang__) && !__has_builtin(__builtin_source_location)
#include <source_location>  // first, so that its later inclusion adds nothing

namespace std {

struct source_location {
    static constexpr source_location current(const char* file = __builtin_FILE(),
                                             const char* function = __builtin_FUNCTION(),
                                             unsigned line = __builtin_LINE(),
                                             unsigned column = __builtin_COLUMN()) noexcept {
        source_location where;
        where.file_ = file;
        where.function_ = function;
        where.line_ = line;
        where.column_ = column;
        return where;
    }
    constexpr source_location() noexcept = default;
    constexpr unsigned line() const noexcept { return line_; }
    constexpr unsigned column() const noexcept { return column_; }
    constexpr const char* file_name() const noexcept { return file_; }
    constexpr const char* function_name() const noexcept { return function_; }

  private:
    const char* file_ = "";
    const char* function_ = "";
    unsigned line_ = 0;
    unsigned column_ = 0;
};

}  // namespace std
#endif
