// A one-way restore of 256 MiB from the vault simulator on loopback, read through the
// session client: connect (handshake in the session mode measured), ready, open, the one-way
// restore, then every table and the stream's data through ss_get_sidftbl and
// ss_get_sidfdata (each buffer's header sequence and CRC checked); the connection, open and
// close are made outside the timed part. The stream is one a local session wrote in 32 KiB
// buffers, with each buffer's CRC stored; the simulator sends it in pieces of the session's
// `maxdata` bytes, each a read-block reply in a numbered packet, enciphered in the Blowfish
// and AES modes.
//
// Beside it, the same bytes over a plain loopback TCP socket: a sending thread enciphers
// each piece of the same size with the simulator's cipher (OpenSSL EVP) under the same
// session key and writes it after a length word; the receiver deciphers it under the same
// cipher and key, gathers the pieces into 32 KiB buffers and checks each buffer's stored CRC
// with zlib's crc32. The project side's data must equal the data written; the reference's
// buffers must equal the stream served, every CRC matching. Wall time, as the simulator's
// thread, the kernel and the reader work together; MB/s of both sides (by the data bytes)
// are printed with the ratio (bench/paired.h).
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "formats/sidf_codec.h"
#include "session/connect.h"
#include "session/disconnect.h"
#include "session/local_media.h"
#include "session/ready.h"
#include "session/safeset_data.h"
#include "session/safeset_open_close.h"
#include "tests/support/vault_sim/handshake_server.h"
#include "tests/support/vault_sim/local_stream.h"
#include "tests/support/vault_sim/safeset_data_procedures.h"
#include "tests/support/vault_sim/safeset_procedures.h"
#include "tests/support/vault_sim/safeset_steps.h"
#include "tests/support/vault_sim/vault_definition.h"
#include "tests/support/vault_sim/vault_sim.h"
#include "loopback_pair.h"
#include "paired.h"

namespace {

namespace vault = qk::test::vault;

constexpr std::size_t kBytes = qkbench::sized<std::size_t>(256u << 20, 1u << 20);
constexpr std::uint32_t kBlock = 32768;
// The session key the simulator agrees on (50 characters).
const std::string kSessionKey = "bench-session-key-0123456789-abcdefghijklmnopqrstu";

std::string data_pattern(std::size_t n) {
    std::string out(n, '\0');
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    for (std::size_t i = 0; i + 8 <= n; i += 8) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        std::memcpy(out.data() + i, &x, 8);
    }
    return out;
}

// What both sides restore: the data, and the stream a local session wrote of it, with each
// buffer's CRC stored.
struct Source {
    std::string data;
    vault::LocalStream stream;
};

const Source& source() {
    static const Source s = [] {
        Source out;
        out.data = data_pattern(kBytes);
        fset_hdr header;
        header.file_set_id = 2026;
        std::strcpy(header.file_set_label, "Bench");
        std::strcpy(header.task_name, "ORCL");
        out.stream = vault::local_safeset_stream(qkbench::scratch_folder("restore"), kBlock, header, [&](ss* w) {
            w->sidf->smh.stream_type = 1;
            w->sidf->smh.stream_type_sequence = 1;
            w->sidf->smh.stream_length = VBigInt(static_cast<unsigned>(out.data.size()), 0u);
            std::string copy = out.data;
            return ss_put_sidftbl(w, SIDF_STREAM_HEADER, nullptr) == 1 &&
                   ss_put_sidfdata(w, copy.data(), static_cast<unsigned>(copy.size()), nullptr) == 1 &&
                   ss_put_sidftbl(w, SIDF_STREAM_TRAILER, nullptr) == 1;
        });
        if (out.stream.bytes.empty()) std::abort();
        vault::store_buffer_crcs(out.stream.bytes, kBlock);
        return out;
    }();
    return s;
}

// ---- the project side -------------------------------------------------------------------------------

// One restore through the session client, prepared (connected, readied, the safeset open)
// before it is timed and closed after: a reader thread still waits for more of the stream
// after the file-set trailer, and stops only when that wait runs out.
class SessionRestore {
  public:
    explicit SessionRestore(int mode) : procedures_(dispatcher_), steps_(dispatcher_), data_(dispatcher_) {
        vault::HandshakeOptions handshake;
        handshake.sessionMode = mode;
        handshake.sessionKey = kSessionKey;
        vault::VaultSim::Options options;
        options.dispatcher = &dispatcher_;
        options.handshake = handshake;
        options.streamer = data_.streamer();
        sim_ = std::make_unique<vault::VaultSim>(std::move(options));
        cd_ = vault::vault_definition(sim_->port());
        s_ = ss_connect(&cd_, nullptr, nullptr, nullptr, 1, 0, nullptr, nullptr);
        if (s_ == nullptr) return;
        vault::ServedStream served;
        served.bytes = source().stream.bytes;
        served.blksize = kBlock;
        served.maxdata = s_->maxdata;
        data_.serve(std::move(served));
        vault::DataAnswers answers;
        answers.openHeader = source().stream.header;
        data_.setAnswers(answers);
        devopt device;
        device.flags = kDevoptRead;
        device.blksize = kBlock;
        device.bufsize = kBlock;
        std::string fileSpec = "BENCH";
        open_ = ss_ready(s_, sidf_create(false), &device, fileSpec) == 1 && ss_open(s_, "BENCH", nullptr, nullptr) == 1;
    }
    ~SessionRestore() { finish(); }
    SessionRestore(const SessionRestore&) = delete;
    SessionRestore& operator=(const SessionRestore&) = delete;

    std::int32_t maxdata() const { return s_ != nullptr ? s_->maxdata : 0; }

    // The one-way restore and every table and stream byte up to the file-set trailer; the
    // data into `out`.
    bool read(std::string& out) {
        out.clear();
        if (!open_ || ss_onewayrst(s_) != 1) return false;
        unsigned id = 0;
        for (;;) {
            if (ss_get_sidftbl(s_, 0, &id) != 1) return false;
            if (id == SIDF_FILE_SET_TRAILER) return true;
            if (id != SIDF_STREAM_HEADER) continue;
            const unsigned length = s_->sidf->smh.stream_length.GetLow();
            const std::size_t at = out.size();
            out.resize(at + length);
            unsigned got = 0;
            if (ss_get_sidfdata(s_, out.data() + at, length, &got) != 1 || got != length) return false;
        }
    }

    // Closes the safeset and ends the session; false when the close failed.
    bool finish() {
        if (s_ == nullptr) return false;
        const bool closed = !open_ || ss_close(s_, 0, false, false) == 1;
        ss_disconnect(s_, nullptr, nullptr, nullptr);
        s_ = nullptr;
        sim_.reset();
        return closed;
    }

  private:
    vault::RpcDispatcher dispatcher_;
    vault::SafesetProcedures procedures_;
    vault::SafesetSteps steps_;
    vault::SafesetDataProcedures data_;
    std::unique_ptr<vault::VaultSim> sim_;
    condef cd_;
    ss* s_ = nullptr;
    bool open_ = false;
};

// ---- the reference side -----------------------------------------------------------------------------

bool crc_holds(const char* buffer, std::size_t n) {
    const auto* b = reinterpret_cast<const unsigned char*>(buffer);
    if (n < 13 || b[0] != 5 || b[1] != 2 || b[2] != 0xA5 || b[3] != 0x5A || b[6] != 0x80 || b[7] != 0x08) return true;
    const std::uint32_t stored = b[9] | std::uint32_t{b[10]} << 8 | std::uint32_t{b[11]} << 16 | std::uint32_t{b[12]} << 24;
    if (stored == 0xFFFFFFFFu) return true;
    return stored == ~static_cast<std::uint32_t>(crc32(0L, b + 13, static_cast<uInt>(n - 13)));
}

// The same pieces over a plain socket under the same cipher and key; the buffers received
// into `out`, or false when a CRC failed or the transfer broke.
bool restore_over_socket(int mode, std::size_t maxdata, std::string& out) {
    const std::string& stream = source().stream.bytes;
    const auto [client, server] = qkbench::loopback_pair();
    std::thread sender([&, server = server] {
        const vault::SimCipher cipher = vault::session_cipher(mode, kSessionKey);
        std::string piece;
        for (std::size_t at = 0; at < stream.size();) {
            const std::size_t n = std::min(maxdata, kBlock - at % kBlock);
            piece.assign(4, '\0');
            const auto total = static_cast<std::uint32_t>(4 + n);
            for (int i = 0; i < 4; ++i) piece[static_cast<std::size_t>(i)] = static_cast<char>(total >> (24 - 8 * i));
            std::string body = stream.substr(at, n);
            if (cipher) cipher(body, true);
            piece += body;
            if (!qkbench::exactly(server, piece.data(), piece.size(), true)) break;
            at += n;
        }
        ::shutdown(server, SHUT_WR);
    });
    const vault::SimCipher cipher = vault::session_cipher(mode, kSessionKey);
    out.clear();
    out.reserve(stream.size());
    bool ok = true;
    std::string body;
    while (out.size() < stream.size()) {
        char word[4];
        if (!qkbench::exactly(client, word, 4, false)) {
            ok = false;
            break;
        }
        const std::uint32_t total = vault::get_be32(std::string(word, 4), 0);
        body.resize(total - 4);
        if (!qkbench::exactly(client, body.data(), body.size(), false)) {
            ok = false;
            break;
        }
        if (cipher) cipher(body, false);
        out += body;
        if (out.size() % kBlock == 0 && !crc_holds(out.data() + out.size() - kBlock, kBlock)) ok = false;
    }
    sender.join();
    ::close(client);
    ::close(server);
    return ok;
}

void BM_OneWayRestore(benchmark::State& state) {
    const int mode = static_cast<int>(state.range(0));
    const Source& src = source();
    // The session of the next timed restore is made ready, and the last one closed, while
    // the outputs are compared (untimed).
    auto session = std::make_unique<SessionRestore>(mode);
    const std::size_t maxdata = static_cast<std::size_t>(std::max(session->maxdata(), 1));
    std::string ours, theirs;
    bool oursOk = false, theirsOk = false;
    qkbench::Paired(
        state, "loopback socket, EVP decipher, zlib crc32", [&] { oursOk = session->read(ours); },
        [&] { theirsOk = restore_over_socket(mode, maxdata, theirs); },
        [&] {
            const bool closed = session->finish();
            session = std::make_unique<SessionRestore>(mode);
            return oursOk && closed && theirsOk && ours == src.data && theirs == src.stream.bytes;
        },
        qkbench::Clock::Wall);
    const double mb = static_cast<double>(src.data.size()) / 1e6;
    if (state.counters.count("project_ms") != 0) {
        state.counters["project_MBps"] = mb / (state.counters["project_ms"].value / 1e3);
        state.counters["reference_MBps"] = mb / (state.counters["reference_ms"].value / 1e3);
    }
}
// Session modes: 0 plain, 1 Blowfish, 2 AES.
BENCHMARK(BM_OneWayRestore)->Arg(0)->Arg(1)->Arg(2)->Apply(qkbench::Pairs)->Iterations(qkbench::pairs(5));

}  // namespace

int main(int argc, char** argv) { return qkbench::Main(argc, argv); }
