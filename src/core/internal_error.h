// The internal-consistency error: a heap-allocated VI18NError of module 0, message 4457,
// whose one parameter names the place ("*** <file>, line <n> ***"). The catcher owns it.
#pragma once

#include <source_location>

[[noreturn]] void throw_internal_error(
    const std::source_location& where = std::source_location::current());
