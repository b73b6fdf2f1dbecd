// Safeset data buffers read back from a local disk: after a file-set header this program
// wrote, the input stands as the data buffers (zero-padded to whole buffers), with their
// buffer headers and CRCs as they come. The tables are read one after another and each
// stream's data taken in odd pieces. Every answer is one the calls promise, no call takes
// more than it was asked for, the session buffer keeps its bounds, and the reading ends.
//
// Input: the data buffers.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/buffer.h"
#include "device/device_channel.h"
#include "formats/sidf_codec.h"
#include "fuzz/fuzz_support.h"
#include "session/disconnect.h"
#include "session/local_media.h"
#include "session/safeset_data.h"
#include "session/safeset_open_close.h"

using qk::fuzz::check;

namespace {

constexpr std::uint32_t kBlock = 4096;
constexpr std::size_t kMaxBuffers = 16;
constexpr int kMaxSteps = 64;
constexpr unsigned kMaxStream = 1u << 16;

ss* local_session(const std::string& folder, std::uint32_t flags) {
    ss* s = new ss;
    s->type = kSessionLocalDevice;
    s->sidf = sidf_create(false);
    s->devopt.bufsize = kBlock;
    s->devopt.blksize = kBlock;
    s->devopt.flags = flags;
    s->dev = dev_assign(folder.c_str(), 0);
    check(s->dev != nullptr, "the disk channel could not be assigned");
    (void)dev_getinfo(s->dev, 5, &s->devclass);
    (void)dev_getinfo(s->dev, 10, &s->devkind);
    return s;
}

void check_buffer(const ss* s) {
    const auto* b = static_cast<const buf_rec*>(s->buf);
    if (b == nullptr) return;
    check(b->length <= b->size && b->space <= b->size, "the session buffer lost its bounds");
    check(b->data >= b->base && b->end == b->data + b->length, "the session buffer lost its shape");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxBuffers * kBlock) return 0;
    static const std::string folder = qk::fuzz::scratch_dir() + "/set";
    const std::string path = qk::fuzz::scratch_dir() + "/sets/fuzz.dat";

    ss* writer = local_session(folder, kDevoptWrite);
    fset_hdr header;
    header.file_set_id = 77;
    check(ss_open(writer, path.c_str(), nullptr, &header) == 1, "the file-set header was not written");
    check(ss_close(writer, 1, false, false) == 1, "the header-only safeset was not closed");
    _ss_cleanup(writer);
    {
        std::string body(reinterpret_cast<const char*>(data), size);
        body.resize((size + kBlock - 1) / kBlock * kBlock, '\0');
        std::ofstream out(path, std::ios::binary | std::ios::app);
        out.write(body.data(), static_cast<std::streamsize>(body.size()));
    }

    ss* reader = local_session(folder, kDevoptRead);
    if (ss_open(reader, path.c_str(), nullptr, nullptr) == 1) {
        std::vector<char> target(kMaxStream);
        for (int step = 0; step < kMaxSteps; ++step) {
            unsigned id = 0;
            const int answer = ss_get_sidftbl(reader, 0, &id);
            check(answer >= -1 && answer <= 1, "a table read answered out of range");
            check_buffer(reader);
            if (answer != 1 || id == SIDF_FILE_SET_TRAILER || id == SIDF_END_MARK) break;
            if (id != SIDF_STREAM_HEADER) continue;
            unsigned left = reader->sidf->smh.stream_length.GetLow();
            if (left > kMaxStream) left = kMaxStream;
            int read = 1;
            while (left > 0 && read == 1) {
                const unsigned piece = left < 1000 ? left : 1000;
                unsigned got = 0;
                read = ss_get_sidfdata(reader, target.data(), piece, &got);
                check(read >= -1 && read <= 1, "a data read answered out of range");
                check(got <= piece, "a data read took more than asked");
                check_buffer(reader);
                left -= piece;
            }
            if (read != 1) break;
        }
        (void)ss_close(reader, 0, false, false);
    }
    _ss_cleanup(reader);
    return 0;
}
