// SIDF tables: the stream reader over any bytes, cut into two buffers at any point, as a
// safeset arrives in buffers. A read never takes more than its buffer holds, and every table
// it reads completely is written again by the codec and read back by a fresh codec with the
// same id, so what the reader accepts is something the writer can carry.
//
// Input: a cut byte (where the second buffer starts, as a share of the stream), then the
// stream.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "formats/sidf_codec.h"
#include "fuzz/fuzz_support.h"

using qk::fuzz::check;

namespace {

struct CodecDeleter {
    void operator()(sidf* s) const { sidf_destroy(s); }
};
using Codec = std::unique_ptr<sidf, CodecDeleter>;

// Writes the table just read from `reader`'s record into a buffer of its own and reads it
// back with a fresh codec; the reader's own buffer and table state are kept aside meanwhile.
void write_and_read_back(sidf* reader, unsigned id) {
    std::vector<char> out(1 << 16);
    sidf_save_buf_state(reader);
    sidf_save_tbl_state(reader);
    sidf_set_buffer(reader, out.data(), static_cast<unsigned>(out.size()));
    unsigned written = 0;
    const int put = sidf_put_fldtbl(reader, id, &written);
    sidf_load_tbl_state(reader);
    sidf_load_buf_state(reader);
    if (put != 1) return;  // a record the writer cannot place whole (a path too long)
    check(written <= out.size(), "the writer took more than its buffer");

    Codec again(sidf_create(false));
    if (!again) return;
    sidf_set_buffer(again.get(), out.data(), written);
    unsigned back = 0;
    unsigned consumed = 0;
    check(sidf_get_fldtbl(again.get(), &back, &consumed) == 1, "a written table does not read back",
          std::string(out.data(), written));
    check(consumed <= written, "read back more than was written");
    // Ids that travel as another: a codec's later file-set headers, and the AS400 table, which
    // the stream carries with the NFS table's id.
    check(back == id || (id == SIDF_FILE_SET_HEADER_NEXT && back == SIDF_FILE_SET_HEADER) ||
              (id == SIDF_FILE_SET_HEADER && back == SIDF_FILE_SET_HEADER_NEXT) ||
              (id == SIDF_AS400_CHAR && back == SIDF_CHARACTERISTICS),
          "a written table reads back with another id");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qk::fuzz::Input in(data, size);
    const std::uint8_t cutShare = in.byte();
    const std::string_view stream = in.rest();
    const std::size_t cut = stream.size() * cutShare / 255;
    // Two buffers of exactly their sizes, so a read past either end is caught; writable,
    // since the reader rewrites an immediate size byte in place.
    std::vector<char> first(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut));
    std::vector<char> second(stream.begin() + static_cast<std::ptrdiff_t>(cut), stream.end());

    Codec codec(sidf_create(false));
    if (!codec) return 0;
    for (std::vector<char>* buffer : {&first, &second}) {
        sidf_set_buffer(codec.get(), buffer->data(), static_cast<unsigned>(buffer->size()));
        std::size_t left = buffer->size();
        for (int tables = 0; tables < 10000; ++tables) {
            unsigned id = 0;
            unsigned consumed = 0;
            const int rc = sidf_get_fldtbl(codec.get(), &id, &consumed);
            check(consumed <= left, "the reader took more than its buffer held");
            left -= consumed;
            if (rc != 1) break;  // the buffer ended (continued in the next) or an error
            if (id != SIDF_END_MARK) write_and_read_back(codec.get(), id);
            if (consumed == 0) break;
        }
    }
    return 0;
}
