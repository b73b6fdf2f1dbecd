// Texts into the fixed text fields of the request records: cut to the field (and to a limit
// of characters where the record keeps fewer), always terminated.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace job {

template <std::size_t N>
void put_field(char (&field)[N], std::string_view text, std::size_t limit = N - 1) {
    const std::size_t n = std::min({text.size(), limit, N - 1});
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

}  // namespace job
