// Environment look-ups of the host.
#pragma once

#include <string>

// `value` becomes the text of the environment variable `name`, or the empty text when
// it is unset (or `name` is null). Returns the length of `value`. `index` is ignored.
// Callers do not change the environment while other threads read it.
int sys_getvar(const char* name, std::string& value, int index);
