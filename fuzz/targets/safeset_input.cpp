// The safeset input interpreter over a local disk safeset: after a file-set header this
// program wrote, the input stands as the data buffers (zero-padded to whole buffers), with
// their buffer headers, tables and stream data as they come. The interpreter reads them
// with counting handlers for every record kind and the default stream-data reader (its
// decipher-free expansion of stored blocks included). Every answer is one the calls
// promise, the reading ends, and the shut frees everything (the sanitizers watch).
//
// Input: the data buffers.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "core/kp_helpers.h"
#include "formats/sidf_codec.h"
#include "fuzz/fuzz_support.h"
#include "names/name_spaces.h"
#include "session/assign.h"
#include "session/disconnect.h"
#include "session/local_media.h"
#include "session/ready.h"
#include "session/safeset_input.h"
#include "session/safeset_open_close.h"

using qk::fuzz::check;

namespace {

constexpr std::uint32_t kBlock = 4096;
constexpr std::size_t kMaxBuffers = 16;
constexpr const char* kSet = "TASK/SET.0001";

long g_records = 0;

int count_record(::sidf*, logopt*) {
    ++g_records;
    return 1;
}
int count_data(::sidf*, char* data, unsigned length, logopt*) {
    check(data != nullptr || length == 0, "stream data without bytes");
    ++g_records;
    return 1;
}
int count_name_space(::sidf*, logopt*, unsigned) {
    ++g_records;
    return 1;
}

ss* local_session(const std::string& folder) {
    ss* s = new ss;
    s->type = kSessionLocalDevice;
    s->devmode = 2;
    kp_strcpy(s->devname, folder.c_str(), sizeof s->devname);
    return s;
}

devopt options(std::uint32_t flags) {
    devopt o;
    o.flags = flags;
    o.bufsize = kBlock;
    o.blksize = kBlock;
    return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxBuffers * kBlock) return 0;
    static const std::string folder = qk::fuzz::scratch_dir() + "/input/";
    std::string spec = folder + kSet;

    ss* writer = local_session(folder);
    check(ss_assign(writer, folder.c_str(), static_cast<int>(SIDF_LCL_NS)) == 1, "no work folder");
    writer->sidf = sidf_create(false);
    devopt writing = options(kDevoptWrite);
    check(ss_ready(writer, writer->sidf, &writing, spec) == 1, "the disk was not made ready");
    fset_hdr header;
    header.file_set_id = 5;  // the seeds were written under this file set
    check(ss_open(writer, spec.c_str(), nullptr, &header) == 1, "the file-set header was not written");
    check(ss_close(writer, 1, false, false) == 1, "the header-only safeset was not closed");
    isotime ended{};
    (void)ss_disconnect(writer, &ended, nullptr, nullptr);
    {
        std::string body(reinterpret_cast<const char*>(data), size);
        body.resize((size + kBlock - 1) / kBlock * kBlock, '\0');
        std::ofstream out(folder + kSet, std::ios::binary | std::ios::app);
        out.write(body.data(), static_cast<std::streamsize>(body.size()));
    }

    g_records = 0;
    ssi* in = ssi_create(local_session(folder));
    for (int slot : {0, 1, 2, 3, 4, 7, 8, 9, 10, 11, 13, 14}) (void)ssi_load(in, slot, &count_record, 0);
    for (int slot = 16; slot <= 21; ++slot) (void)ssi_load(in, slot, &count_name_space, 0);
    (void)ssi_load(in, 12, &count_data, 0);
    devopt reading = options(kDevoptRead);
    if (ssi_init(in, nullptr, spec, nullptr, &reading, 0, nullptr, nullptr, folder.c_str(), nullptr,
                 nullptr) == 1) {
        const int answer = ssi_process(in);
        check(answer == -1 || answer > 0, "the record loop answered out of range");
    }
    (void)ssi_shut(in, nullptr, nullptr, nullptr);
    return 0;
}
