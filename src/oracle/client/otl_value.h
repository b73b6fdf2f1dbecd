// One fetched value of a select-list column, and the client's conversions of it into the
// text or integer the caller reads. Numbers convert to text as Oracle writes them.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

// NULL, an integer, a floating-point number or text (bytes as stored).
using otl_value = std::variant<std::monostate, std::int64_t, double, std::string>;
using otl_row = std::vector<otl_value>;

// A number as Oracle's TO_CHAR writes it without a format: no exponent, no trailing zeros,
// and no zero before the decimal point (0.5 gives ".5").
std::string oracle_number_text(std::int64_t value);
std::string oracle_number_text(double value);

// The value as text: NULL gives empty text, numbers their Oracle text.
std::string otl_value_text(const otl_value& value);

// The value as an int: NULL gives 0, a real is truncated, text must hold a number.
// Throws otl_exception ORA-01722 (text that is not a number) or ORA-01455 (out of range).
int otl_value_int(const otl_value& value);
