// Data buffers, procedural form.
#include "core/buffer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/out_of_memory_log.h"
#include "core/precondition.h"
#include "diag/module_table.h"

namespace {


// Calls that need a record turn their void* into one here, so a null handle fails the precondition
// before any field is touched. buf_remove skips this because it accepts null.
buf_rec* record(void* rec) {
    qk::require(rec != nullptr, "rec != nullptr");
    return static_cast<buf_rec*>(rec);
}

// Takes n bytes (n <= length) from the front of the data.
void consume(buf_rec* b, std::uint32_t n) {
    // Space stays as it was: the bytes given up lie before `data` and become usable again only
    // after buf_align or buf_reset.
    b->data += n;
    b->length -= n;
}

// Declares n bytes (n <= space) placed at `end` as data.
void append(buf_rec* b, std::uint32_t n) {
    b->end += n;
    b->length += n;
    b->space -= n;
}

}  // namespace

void* buf_create(char* memory, std::uint32_t size) {
    auto* b = new (std::nothrow) buf_rec;
    if (b == nullptr) {
        log_out_of_memory(kModuleBuffer, size);
        return nullptr;
    }
    b->kind = BUF_KIND_NONE;
    b->base = memory;
    // With size 0 neither branch runs, so the kind stays BUF_KIND_NONE even when memory was given.
    if (size > 0 && memory != nullptr) {
        b->kind = BUF_KIND_CALLER;
    } else if (size > 0) {
        b->base = new (std::nothrow) char[size];
        if (b->base == nullptr) {
            // The caller gets null and could not remove the record, so it is freed here.
            delete b;
            log_out_of_memory(kModuleBuffer, size);
            return nullptr;
        }
        b->kind = BUF_KIND_OWNED;
    }
    b->data = b->end = b->base;
    b->size = b->space = size;
    b->length = 0;
    return b;
}

int buf_remove(void* rec) {
    if (rec == nullptr) return 0;
    auto* b = static_cast<buf_rec*>(rec);
    if (b->kind == BUF_KIND_OWNED) delete[] b->base;
    delete b;
    return 0;
}

int buf_map(void* view, void* source) {
    buf_rec* v = record(view);
    *v = *record(source);
    // The copy also brought the source's kind. Left at BUF_KIND_OWNED, it would make buf_remove
    // free the same block twice, once per record.
    v->kind = BUF_KIND_NONE;
    return 1;
}

std::uint32_t buf_write(const char* from, std::uint32_t n, void* rec) {
    buf_rec* b = record(rec);
    const std::uint32_t count = std::min(n, b->space);
    if (count == 0) return 0;
    if (from != nullptr) {
        std::memmove(b->end, from, count);
    } else {
        std::memset(b->end, 0, count);
    }
    append(b, count);
    return count;
}

std::uint32_t buf_read(char* to, std::uint32_t n, void* rec) {
    buf_rec* b = record(rec);
    const std::uint32_t count = std::min(n, b->length);
    if (count == 0) return 0;
    // Tested after the zero count, so a null `to` is accepted when there is nothing to read.
    qk::require(to != nullptr, "to != nullptr");
    std::memmove(to, b->data, count);
    consume(b, count);
    return count;
}

int buf_copy(void* to, void* from, std::uint32_t n) {
    buf_rec* t = record(to);
    buf_rec* f = record(from);
    // Both limits are tested before any byte moves, so a refusal leaves both records unchanged.
    if (f->length < n || t->space < n) return 0;
    if (n == 0) return 1;
    std::memmove(t->end, f->data, n);
    append(t, n);
    consume(f, n);
    return 1;
}

std::uint32_t buf_pad(void* rec, std::uint32_t unit) {
    buf_rec* b = record(rec);
    qk::require(unit != 0, "unit != 0");
    const std::uint32_t r = b->length % unit;
    if (r == 0) return b->length;
    // Length 5 with unit 4 leaves r = 1, so 3 zero bytes bring the length to 8.
    const std::uint32_t needed = unit - r;
    if (b->space < needed) buf_align(b);
    if (b->space < needed) return 0;
    std::memset(b->end, 0, needed);
    append(b, needed);
    return b->length;
}

int buf_align(void* rec) {
    buf_rec* b = record(rec);
    if (b->data != b->base) {
        // The two ranges overlap when fewer bytes were consumed than remain, hence memmove.
        std::memmove(b->base, b->data, b->length);
        b->data = b->base;
        b->end = b->base + b->length;
        b->space = b->size - b->length;
    }
    return 1;
}

int buf_reset(void* rec) {
    buf_rec* b = record(rec);
    b->length = 0;
    b->data = b->end = b->base;
    b->space = b->size;
    return 1;
}

int buf_setdata(void* rec, std::uint32_t n) {
    buf_rec* b = record(rec);
    // The limit is the whole block, so the new length fits the memory only while `data` is at
    // `base`.
    if (n > b->size) return 0;
    b->length = n;
    b->space = b->size - n;
    return 1;
}
