// A stored stream-data record as the vault delivers it, through the restore pipeline's
// processing stage (decipher, expand) or its pass-through stage, then through the writing
// stage into a file restored by a file-system channel: the stages answer 1 or -1, or the
// engine's error, and never read or write outside the block's buffers.
//
// Input: a flag byte (bit 0 decipher with AES-256, bit 1 the pass-through stage, bit 2 write
// the result), the stream format, type sequence, compression indicator and stream type (a
// byte each), the sub-block size (2 bytes), the block map (4), the expanded and the original
// size (2 each), little-endian; then 2 bytes of stored length for each set bit of the map,
// and the stored bytes (as many as a block holds).
#include <sys/stat.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/buffer.h"
#include "core/crc.h"
#include "cipher/algorithm.h"
#include "compress/engine_factory.h"
#include "device/device_channel.h"
#include "device/sub_stream.h"
#include "diag/i18n_error.h"
#include "formats/header_objects.h"
#include "fuzz/fuzz_support.h"
#include "restore/block_processor.h"
#include "restore/block_writer.h"
#include "records/restore_wide_state.h"
#include "records/restore_request.h"

namespace {

using qk::fuzz::check;

unsigned word16(qk::fuzz::Input& in) {
    const unsigned low = in.byte();
    return low | unsigned{in.byte()} << 8;
}

std::uint32_t word32(qk::fuzz::Input& in) {
    const std::uint32_t low = word16(in);
    return low | std::uint32_t{word16(in)} << 16;
}

// Writes the processed block into a fresh file of the scratch folder.
void write_block(csl::RStreamBlock& block) {
    const std::string& folder = qk::fuzz::scratch_dir();
    const std::string path = folder + "/restored";
    void* channel = dev_assign((folder + "/").c_str(), 4);
    check(channel != nullptr, "no file-system channel on the scratch folder");
    nfs_fhdr header{};
    header.mode = S_IFREG | 0600;
    void* file = dev_create(channel, path.c_str(), 2, &header);
    check(file != nullptr, "the restored file could not be made");
    subStreamInfo info;
    info.seq = kStreamData;
    info.len = VBigInt(0x7FFFFFFFu);
    check(dev_opensubstream(channel, file, &info) == 1, "the data sub-stream did not open");

    crc* generator = crc_create(4);
    rstreq request;
    RstGbl::chan = channel;
    RstGbl::strm = file;
    RstGbl::strmcrc = generator;
    for (auto& v : RstGbl::strmval) v = kRstStreamCrcUnused;
    RstGbl::pRestoreInfo = &request;
    RstGbl restore;
    csl::RStreamBlockWriterContext context(&restore);
    csl::RStreamBlockWriter writer(&context);
    const int result = writer.process(&block);
    check(result == 1 || result == -1, "the writer answered neither 1 nor -1");

    dev_closesubstream(channel, file);
    dev_close(channel, file, nullptr);
    dev_dassgn(channel);
    crc_destroy(generator);
    RstGbl::chan = RstGbl::strm = nullptr;
    RstGbl::strmcrc = nullptr;
    RstGbl::pRestoreInfo = nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qk::fuzz::Input in(data, size);
    const std::uint8_t flags = in.byte();
    csl::RStreamBlock block;
    block.init();
    block.stream_format = in.byte();
    block.stream_type_sequence = in.byte();
    block.stream_compression = in.byte();
    block.stream_type = in.byte();
    block.block_size = static_cast<std::uint16_t>(word16(in));
    block.block_map = word32(in);
    block.stream_expanded_size = word16(in);
    block.stream_original_size = word16(in);
    for (int k = 0; k < std::popcount(block.block_map); ++k)
        block.block_len[k] = static_cast<std::uint16_t>(word16(in));
    const std::string_view stored = in.take(csl::kStreamBlockBufferSize);
    buf_write(stored.data(), static_cast<std::uint32_t>(stored.size()), block.ibuf);
    block.stream_size = static_cast<std::uint32_t>(stored.size());

    csl::RStreamBlockProcessorContext context;
    std::unique_ptr<Encryption::Algorithm> cipher;
    if (flags & 1) {
        cipher = Encryption::Algorithm::create(Encryption::Algorithm::eAES256);
        cipher->setKey(false, "fuzz");
        context.cipher = cipher.get();
    }
    context.engine = compression::EngineFactory::getDecompressionEngine(0xFE);
    std::unique_ptr<csl::RBlockProcessor> stage;
    if (flags & 2)
        stage = std::make_unique<csl::RNullStreamBlockProcessor>();
    else
        stage = std::make_unique<csl::RStreamBlockProcessor>(&context);
    int result = -1;
    try {
        result = stage->process(&block);
    } catch (VI18NError* error) {
        delete error;  // the engine refused the stored bytes
        return 0;
    }
    check(result == 1 || result == -1, "the stage answered neither 1 nor -1");
    if (result != 1) return 0;
    const auto* out = static_cast<const buf_rec*>(block.data);
    check(out == block.obuf || out == block.ibuf, "the block's data is neither buffer");
    check(out->length == block.stream_size, "the stored size does not count the data");
    if (flags & 2) {
        check(block.stream_size == stored.size(), "the pass-through stage changed the record");
    } else {
        check(block.stream_size <= block.stream_expanded_size, "expanded beyond the record's size");
    }
    if (flags & 4) write_block(block);
    return 0;
}
