// Builds otl_exception values for Oracle errors, with the message text as the Oracle client
// gives it: "ORA-" and the five-digit code, ": ", the text and a line end, one line per error
// of a stack.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "oracle/client/otl_exception.h"

// "ORA-01017: invalid username/password; logon denied\n", code 1017.
otl_exception ora_error(int code, std::string_view text);

// An error stack, first error first; the exception carries the first code.
otl_exception ora_error_stack(std::initializer_list<std::pair<int, std::string_view>> errors);

// One line of an error stack: "ORA-01110: data file 4: '/u01/users01.dbf'\n".
std::string ora_line(int code, std::string_view text);
