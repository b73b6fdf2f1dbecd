// The internal-consistency error: a heap-allocated VI18NError of module 0, message 4457,
// whose one parameter names the place that detected the fault ("*** <file>, line <n> ***",
// the file's own name without its folder). It is thrown as a VI18NError* and the catcher
// owns it. Every refusal and consistency failure of the buffers and the compression coders
// and engines reports through it.
#pragma once

#include <source_location>
#include <string>

inline constexpr long kInternalErrorModule = 0;
inline constexpr int kInternalErrorMessage = 4457;

// The error's parameter text for a place.
std::string internal_error_text(const std::source_location& where);

[[noreturn]] void throw_internal_error(
    const std::source_location& where = std::source_location::current());

// The same error for a seam between the library's folders that nobody registered: the
// program did not run the library's start-up (startup/register_seams.h) or removed the
// seam. Its parameter names the seam: "*** seam not registered: <seam> ***".
[[noreturn]] void throw_seam_not_registered(const char* seam);
