// Stored records for the pipeline's tests and benchmark, made with real zlib and OpenSSL
// rather than the project's own compressors and ciphers: sub-blocks deflated in the stored
// block and stream forms, enciphered with AES-256 in the family's form, the expected running
// stream CRCs computed with zlib's crc32; a file being restored through a disk channel; and
// the pipeline driven in a thread model as the driver and the record handlers drive it.
#pragma once

#include <openssl/evp.h>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <memory>
#include <cstdint>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/buffer.h"
#include "core/crc.h"
#include "cipher/cipher_constants.h"
#include "device/device_channel.h"
#include "device/disk_file.h"
#include "device/disk_file_test_support.h"
#include "device/restore_place.h"
#include "device/sub_stream.h"
#include "diag/verror.h"
#include "formats/header_objects.h"
#include "restore/buffer_pool.h"
#include "restore/pipeline_threads.h"
#include "restore/processor_factory.h"
#include "records/restore_wide_state.h"
#include "restore/stream_block.h"
#include "records/restore_request.h"

namespace qk::test::pipeline {

using Bytes = std::string;

// Adaptive coder byte of deflate at level 6 with a 15-bit window.
inline constexpr char kDeflateByte = 0x27;
inline constexpr int kWindowBits = 15;

// The running stream CRC after `bytes`, as the writer keeps it, from zlib's crc32: the
// register starts at the running value and the result is XORed with it.
inline std::uint32_t chain_crc(std::uint32_t value, const Bytes& bytes) {
    if (bytes.empty()) return value;
    const auto* p = reinterpret_cast<const Bytef*>(bytes.data());
    return ~static_cast<std::uint32_t>(crc32(~value & 0xFFFFFFFFu, p, static_cast<uInt>(bytes.size()))) ^
           value;
}

// Sample data that compresses to about half: text-like runs mixed with random bytes.
inline Bytes half_compressible(std::size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    static const char* const words[] = {"restore ", "stream ", "block ", "vault ", "file ",
                                        "delta ",   "the ",    "of ",    "data ",  "\n"};
    Bytes out;
    out.reserve(size);
    while (out.size() < size) {
        if (rng() % 2 == 0) {
            for (int i = 0; i < 8; ++i) out += words[rng() % 10];
        } else {
            for (int i = 0; i < 30; ++i) out += static_cast<char>(rng());
        }
    }
    out.resize(size);
    return out;
}

// One sub-block in the stored block form: the coder byte and a finished raw deflate stream,
// or the plain bytes when that would not be shorter (equal lengths mean raw).
inline Bytes deflate_block(const Bytes& plain) {
    z_stream z{};
    if (deflateInit2(&z, 6, Z_DEFLATED, -kWindowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    Bytes out(1 + deflateBound(&z, plain.size()), '\0');
    out[0] = kDeflateByte;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
    z.avail_in = static_cast<uInt>(plain.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data() + 1);
    z.avail_out = static_cast<uInt>(out.size() - 1);
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(1 + z.total_out);
    deflateEnd(&z);
    return out.size() < plain.size() ? out : plain;
}

// One deflate stream cut into chunks at sync-flush points, each in the adaptive stream form:
// the coder byte, a pad count of 0, the chunk's output.
class DeflateStream {
  public:
    DeflateStream() {
        if (deflateInit2(&z_, 6, Z_DEFLATED, -kWindowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::runtime_error("deflateInit2");
    }
    ~DeflateStream() { deflateEnd(&z_); }
    DeflateStream(const DeflateStream&) = delete;
    DeflateStream& operator=(const DeflateStream&) = delete;

    Bytes chunk(const Bytes& plain) {
        Bytes out(2 + deflateBound(&z_, plain.size()) + 16, '\0');
        out[0] = kDeflateByte;
        out[1] = 0;
        z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
        z_.avail_in = static_cast<uInt>(plain.size());
        z_.next_out = reinterpret_cast<Bytef*>(out.data() + 2);
        z_.avail_out = static_cast<uInt>(out.size() - 2);
        if (deflate(&z_, Z_SYNC_FLUSH) != Z_OK || z_.avail_in != 0)
            throw std::runtime_error("deflate");
        out.resize(out.size() - z_.avail_out);
        // A chunk exactly as long as its plain bytes would read as raw: the writer would not
        // store it so; the samples here never hit it.
        if (out.size() == plain.size()) throw std::runtime_error("chunk reads as raw");
        return out;
    }

  private:
    z_stream z_{};
};

// Rotates each byte left by `shift` bits: the family's treatment of a tail shorter than a
// cipher block.
inline void rotate_tail(unsigned char* p, std::size_t n, int shift) {
    for (std::size_t i = 0; i < n; ++i)
        p[i] = static_cast<unsigned char>((p[i] << shift) | (p[i] >> (8 - shift)));
}

// AES-256 as the cipher family applies it to one sub-block, through OpenSSL: the key is the
// SHA-256 digest of the pass phrase, whole blocks run CBC from the family's fixed vector at
// every call, a shorter tail is bit-rotated (by 5 to encipher, by 3 to decipher).
class EvpAes256 {
  public:
    EvpAes256(const std::string& passPhrase, bool encipher) : encipher_(encipher) {
        SHA256(reinterpret_cast<const unsigned char*>(passPhrase.data()), passPhrase.size(),
               key_.data());
        ctx_ = EVP_CIPHER_CTX_new();
    }
    ~EvpAes256() { EVP_CIPHER_CTX_free(ctx_); }
    EvpAes256(const EvpAes256&) = delete;
    EvpAes256& operator=(const EvpAes256&) = delete;

    void crypt(char* data, std::size_t n) {
        auto* p = reinterpret_cast<unsigned char*>(data);
        const std::size_t whole = n - n % 16;
        if (whole > 0) {
            int out = 0;
            if (EVP_CipherInit_ex(ctx_, EVP_aes_256_cbc(), nullptr, key_.data(),
                                  Encryption::default_cbc_iv, encipher_ ? 1 : 0) != 1 ||
                EVP_CIPHER_CTX_set_padding(ctx_, 0) != 1 ||
                EVP_CipherUpdate(ctx_, p, &out, p, static_cast<int>(whole)) != 1)
                throw std::runtime_error("EVP");
        }
        rotate_tail(p + whole, n - whole, encipher_ ? 5 : 3);
    }

  private:
    bool encipher_;
    std::array<unsigned char, 32> key_{};
    EVP_CIPHER_CTX* ctx_;
};

// A stored stream-data record: the header fields the block carries, its stored bytes, and
// what the writer must put into the file for it.
struct Record {
    std::uint16_t type = 0;
    std::uint16_t format = 3;
    std::int32_t sequence = 1;
    std::uint8_t compression = 5;
    std::uint16_t blockSize = 1024;
    std::uint32_t map = 0;
    std::vector<std::uint16_t> lengths;  // stored length of each present sub-block
    Bytes stored;
    std::uint32_t expanded = 0;
    std::uint32_t original = 0;
    Bytes plain;  // the expanded bytes, in order
};

// Cuts `plain` into sub-blocks of `blockSize` at the set bits of `map` (as many as it takes;
// map 0 means bits 0 upward) and stores each with `store`; enciphered when a cipher is given.
template <class Store>
Record make_record(const Bytes& plain, std::uint16_t blockSize, std::uint32_t map, Store store,
                   EvpAes256* cipher) {
    Record r;
    r.blockSize = blockSize;
    r.plain = plain;
    r.expanded = static_cast<std::uint32_t>(plain.size());
    r.original = r.expanded;
    std::size_t at = 0;
    for (int bit = 0; bit < 32 && (at < plain.size() || (map != 0 && (map >> bit) != 0)); ++bit) {
        if (map != 0 && (map >> bit & 1u) == 0) continue;
        const Bytes piece = plain.substr(at, blockSize);
        at += piece.size();
        Bytes s = store(piece);
        if (cipher != nullptr) cipher->crypt(s.data(), s.size());
        r.map |= 1u << bit;
        r.lengths.push_back(static_cast<std::uint16_t>(s.size()));
        r.stored += s;
    }
    if (at != plain.size()) throw std::runtime_error("map too small for the data");
    return r;
}

// Independent deflated sub-blocks (format 3, no delta).
inline Record block_record(const Bytes& plain, std::uint16_t blockSize = 1024,
                           EvpAes256* cipher = nullptr, std::uint32_t map = 0) {
    Record r = make_record(plain, blockSize, map, deflate_block, cipher);
    r.format = 3;
    return r;
}

// Chunks of one deflate stream (format 1, compression indicator 5); `sequence` 1 for the
// stream's first record.
inline Record stream_record(DeflateStream& stream, const Bytes& plain, std::int32_t sequence,
                            std::uint16_t blockSize = 1024, EvpAes256* cipher = nullptr) {
    Record r = make_record(plain, blockSize, 0, [&](const Bytes& b) { return stream.chunk(b); },
                           cipher);
    r.format = 1;
    r.sequence = sequence;
    return r;
}

// A delta record: the sub-blocks at the set bits of `map` carry `changed` (raw), the others
// stay as the file holds them; the span is 32 sub-blocks.
inline Record delta_record(const Bytes& changed, std::uint16_t blockSize, std::uint32_t map,
                           EvpAes256* cipher = nullptr) {
    Record r = make_record(changed, blockSize, map, [](const Bytes& b) { return b; }, cipher);
    r.format = 3;
    r.compression = 0;
    r.original = std::uint32_t{blockSize} * 32;
    if (r.original == r.expanded) throw std::runtime_error("a delta record must leave a gap");
    return r;
}

// True when `call` throws an error by pointer (the engine's and the cipher's way), which is
// deleted.
template <class F>
bool throws_error_pointer(F call) {
    try {
        call();
    } catch (VError* e) {
        delete e;
        return true;
    }
    return false;
}

// Loads the record into a block as the stream-data handler does.
inline void fill(csl::RStreamBlock& block, const Record& r) {
    block.init();
    block.kind = csl::kBlockData;
    if (buf_write(r.stored.data(), static_cast<std::uint32_t>(r.stored.size()), block.ibuf) !=
        r.stored.size())
        throw std::runtime_error("record larger than a block");
    block.stream_size = static_cast<std::uint32_t>(r.stored.size());
    block.stream_expanded_size = r.expanded;
    block.stream_original_size = r.original;
    block.block_map = r.map;
    std::fill(std::begin(block.block_len), std::end(block.block_len), std::uint16_t{0});
    for (std::size_t k = 0; k < r.lengths.size(); ++k) block.block_len[k] = r.lengths[k];
    block.stream_type = r.type;
    block.stream_format = r.format;
    block.stream_type_sequence = r.sequence;
    block.stream_compression = r.compression;
    block.block_size = r.blockSize;
}

// The bytes a block's `data` buffer holds.
inline Bytes data_of(const csl::RStreamBlock& block) {
    const auto* b = static_cast<const buf_rec*>(block.data);
    return b == nullptr ? Bytes() : Bytes(b->data, b->length);
}

// A new file being restored through a file-system channel, its data sub-stream open, and the
// restore-wide state the writer reads pointing at it.
class RestoreTarget {
  public:
    explicit RestoreTarget(const std::string& path) : path_(path) {
        const std::string folder = path.substr(0, path.rfind('/') + 1);
        chan_ = dev_assign(folder.c_str(), 4);
        if (chan_ == nullptr) throw std::runtime_error("dev_assign");
        nfs_fhdr header = dsk_test_header(S_IFREG | 0644);
        strm_ = dev_create(chan_, path.c_str(), 2, &header);
        if (strm_ == nullptr) throw std::runtime_error("dev_create");
        subStreamInfo info;
        info.seq = kStreamData;
        info.len = VBigInt(0x7FFFFFFFu);
        if (dev_opensubstream(chan_, strm_, &info) < 1) throw std::runtime_error("opensubstream");
        generator_ = crc_create(4);
        RstGbl::chan = chan_;
        RstGbl::strm = strm_;
        RstGbl::strmcrc = generator_;
        for (auto& v : RstGbl::strmval) v = kRstStreamCrcUnused;
        RstGbl::pRestoreInfo = &request;
    }
    ~RestoreTarget() {
        close();
        // Made without the restore driver, which would forget the folder kept for the next
        // name at its end: a test counting descriptors must not find it open.
        dsk_forget_kept_folder();
        RstGbl::chan = nullptr;
        RstGbl::strm = nullptr;
        RstGbl::strmcrc = nullptr;
        RstGbl::pRestoreInfo = nullptr;
        crc_destroy(generator_);
    }
    RestoreTarget(const RestoreTarget&) = delete;
    RestoreTarget& operator=(const RestoreTarget&) = delete;

    // Closes the sub-stream (the file ends at the current position) and the file.
    void close() {
        if (strm_ != nullptr) {
            dev_closesubstream(chan_, strm_);
            dev_close(chan_, strm_, nullptr);
            strm_ = nullptr;
            RstGbl::strm = nullptr;
        }
        if (chan_ != nullptr) chan_ = dev_dassgn(chan_);
    }

    const std::string& path() const { return path_; }
    // What the file holds so far, read through its open descriptor: a restored file takes
    // its name only when it is closed.
    Bytes written() const {
        Bytes out;
        const int fd = static_cast<const DiskFile*>(strm_)->fd;
        char buf[65536];
        ssize_t n = 0;
        while ((n = pread(fd, buf, sizeof buf, static_cast<off_t>(out.size()))) > 0)
            out.append(buf, static_cast<std::size_t>(n));
        return out;
    }
    rstreq request;

  private:
    std::string path_;
    void* chan_ = nullptr;
    void* strm_ = nullptr;
    crc* generator_ = nullptr;
};

// One restore's pipeline in a thread model (0, 4 or 5), driven as the restore driver and the
// record handlers drive it: chains from the factory, the threads started on the pool, the in
// queue and the out queue, blocks and markers from the pool, the threads joined at the end.
class Pipeline {
  public:
    using ThreadObject = csl::Thread<csl::Threading, OS::Traits::CriticalSection>;
    using Factory = csl::RBlockProcessorFactory;

    // Deciphers with AES-256 keyed from the pass phrase.
    Pipeline(int model, RstGbl* restore, const std::string& passPhrase)
        : model_(model), writerContext_(restore) {
        csl::releaseRQueuesAndPools();
        csl::initRBufferPool();
        cipher_ = Encryption::Algorithm::create(Encryption::Algorithm::eAES256);
        cipher_->setKey(false, passPhrase.c_str());
        processorContext_.cipher = cipher_.get();
        Factory::instance().init(&processorContext_, &writerContext_);
        // The getters are not guarded: all three queues exist before any thread starts.
        pool_ = csl::getRBufferPool();
        in_ = csl::getRInQueue();
        csl::getROutQueue();
        if (model == 0) {
            first_.reset(Factory::create(Factory::RBPFACTORY_SINGLE));
            single_ = pool_->pop();
        } else if (model == 4) {
            first_.reset(Factory::create(Factory::RBPFACTORY_COMBINED));
            start(std::make_unique<csl::RBlockProcessorThread>(first_.get(), &writerContext_));
        } else {
            first_.reset(Factory::create(Factory::RBPFACTORY_PROCESSOR));
            start(std::make_unique<csl::RBlockProcessorThread>(first_.get(), nullptr));
            second_.reset(Factory::create(Factory::RBPFACTORY_WRITER));
            start(std::make_unique<csl::RStreamWriterThread>(second_.get(), &writerContext_));
        }
    }

    ~Pipeline() {
        abort();
        csl::releaseRQueuesAndPools();
    }
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    // The stream-data handler: one record into a block, then on its way. False when the
    // pipeline refused it (a stopped queue, or a failed stage in the single-threaded model).
    bool record(const Record& r) {
        try {
            if (model_ == 0) {
                fill(*single_, r);
                return first_->process(single_.get()) >= 1;
            }
            csl::RStreamBlockPtr block = pool_->pop();
            fill(*block, r);
            in_->push(block);
            return true;
        } catch (const csl::StreamError&) {
            return false;
        }
    }

    // The end of a sub-stream: a marker, then the wait for the writer to reach it. True when
    // everything before it was written.
    bool endSubStream() {
        if (model_ == 0) return true;
        try {
            csl::RStreamBlockPtr marker = pool_->pop();
            marker->kind = csl::kBlockEndSubStream;
            in_->push(marker);
        } catch (const csl::StreamError&) {
            return false;
        }
        writerContext_.waiter.wait();
        return !writerContext_.waiter.hasFailed();
    }

    // The end of the restore: the end marker, then the threads joined in order.
    void finish() {
        if (model_ == 0) {
            pool_->push(single_);
            single_.reset();
            return;
        }
        csl::RStreamBlockPtr marker = pool_->pop();
        marker->kind = csl::kBlockEndRestore;
        in_->push(marker);
        join();
    }

    // After a failure: the queues stopped, then the threads joined.
    void abort() {
        csl::getRInQueue()->stop();
        csl::getROutQueue()->stop();
        csl::getRBufferPool()->stop();
        join();
    }

    csl::RStreamBlockWriterContext& writerContext() { return writerContext_; }

  private:
    void start(std::unique_ptr<csl::ThreadRunnable> body) {
        auto thread = std::make_unique<ThreadObject>(body.get());
        if (!thread->start()) throw std::runtime_error("pipeline thread not started");
        bodies_.push_back(std::move(body));
        threads_.push_back(std::move(thread));
    }

    void join() {
        for (auto& t : threads_)
            if (csl::Threading::waitThread(t->getHandle(), 32767) != 0)
                throw std::runtime_error("pipeline thread not joined");
        threads_.clear();
        bodies_.clear();
    }

    int model_;
    std::unique_ptr<Encryption::Algorithm> cipher_;
    csl::RStreamBlockProcessorContext processorContext_;
    csl::RStreamBlockWriterContext writerContext_;
    std::unique_ptr<csl::RBlockProcessor> first_, second_;
    csl::RStreamBlockPtr single_;
    csl::RStreamBlockQueue* pool_ = nullptr;
    csl::RStreamBlockQueue* in_ = nullptr;
    std::vector<std::unique_ptr<csl::ThreadRunnable>> bodies_;
    std::vector<std::unique_ptr<ThreadObject>> threads_;
};

}  // namespace qk::test::pipeline
