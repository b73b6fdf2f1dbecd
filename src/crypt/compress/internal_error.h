// The one error of the compression coders and engines for every refusal and consistency
// failure: message 4457 of module 0, whose parameter names the source file and line that
// detected it ("*** file, line n ***").
#pragma once

#include <source_location>
#include <string>

namespace compression {

inline constexpr long kInternalErrorModule = 0;
inline constexpr int kInternalErrorMessage = 4457;

// The parameter text for a place: "*** %s, line %d ***" with the file's own name.
std::string internal_error_text(const std::source_location& where);

// Throws the internal error as a heap VI18NError*, which the catcher owns.
[[noreturn]] void internal_error(
    const std::source_location& where = std::source_location::current());

}  // namespace compression
