// The data buffer record: appending.
#include "core/data_buffer.h"

#include <algorithm>
#include <cstring>

unsigned buf_write(const char* from, unsigned n, void* rec) {
    buf* record = static_cast<buf*>(rec);
    const unsigned count = std::min(n, record->space);
    // This also covers a record without memory, whose null end must not reach memcpy.
    if (count == 0) return 0;
    if (from != nullptr)
        std::memcpy(record->end, from, count);
    else
        std::memset(record->end, 0, count);
    // The three fields move together, keeping length + space constant.
    record->end += count;
    record->length += count;
    record->space -= count;
    return count;
}
