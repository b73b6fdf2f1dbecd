// A one-way restore of 256 MiB from the vault simulator on loopback, read through the
// session client: connect (handshake in the session mode measured), ready, open, the one-way
// restore, then every table and the stream's data through ss_get_sidftbl and
// ss_get_sidfdata (each buffer's header sequence and CRC checked); the connection, open and
// close are made outside the timed part. The stream is one a local session wrote in 32 KiB
// buffers, with each buffer's CRC stored; the simulator sends it in pieces of the session's
// `maxdata` bytes, each a read-block reply in a numbered packet, enciphered in the Blowfish
// and AES modes.
//
// Beside it, the same packets without the client: the simulator's packet session serves
// the same stream under the same cipher and key on a plain loopback socket pair, and a
// receiver written here from the wire format sends the restore call, reads each message
// (length word, then the rest), deciphers it with the simulator's cipher (OpenSSL), checks
// the packet (lengths, marker, both CRCs with zlib's crc32, numbering), answers the vault's
// acknowledgement requests, checks the reply record and appends its data, checking each
// 32 KiB buffer's stored CRC. Both sides therefore have the same sender, framing, numbering
// and checks; what differs is the client's receive path (the transport, the connection
// manager, the RPC call, the reader thread and its ring, the SIDF decoding). The project
// side's data must equal the data written; the reference's buffers must equal the stream
// served. Wall time, as the simulator's thread, the kernel and the reader work together;
// MB/s of both sides (by the data bytes) are printed with the ratio (bench/paired.h).
//
// Both sides share the simulator's sending, which on loopback costs about as much as either
// receiver, so the wall clock follows the slower of sender and receiver; `cpu_ratio` (the
// process's processor time of the project side over the reference's) shows the receivers'
// difference. Measured in plain mode on a loaded machine before the client's receive path
// kept each packet in the block it arrived in, read the record size without copying the
// record and decoded a record whole in its packet where the packet is kept: wall 0.99
// [0.71, 1.28], processor time 1.11; after: wall 0.91 [0.89, 1.11], processor time 0.95.
// Against the earlier reference, a bare sender and receiver of length-framed pieces without
// packets, the same session measured 1.9 to 2.5 (about 49 against 21 microseconds a piece).
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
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
#include "tests/support/rpc_record.h"
#include "tests/support/vault_sim/local_stream.h"
#include "tests/support/vault_sim/packet_session.h"
#include "tests/support/vault_sim/safeset_data_procedures.h"
#include "tests/support/vault_sim/safeset_procedures.h"
#include "tests/support/vault_sim/safeset_steps.h"
#include "tests/support/vault_sim/sim_connection.h"
#include "tests/support/vault_sim/sim_packet.h"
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

constexpr std::size_t kPacketHeader = 24;
constexpr std::size_t kLargestMessage = 65536;
constexpr std::uint32_t kCallXid = 1;
constexpr std::int32_t kAckRequest = 1;
constexpr std::int32_t kAck = 2;

std::uint32_t be32_at(const unsigned char* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

void put_be32_at(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (24 - 8 * i));
}

std::uint32_t packet_crc(const unsigned char* bytes, std::size_t n) {
    return ~static_cast<std::uint32_t>(crc32(0L, bytes, static_cast<uInt>(n)));
}

bool crc_holds(const char* buffer, std::size_t n) {
    const auto* b = reinterpret_cast<const unsigned char*>(buffer);
    if (n < 13 || b[0] != 5 || b[1] != 2 || b[2] != 0xA5 || b[3] != 0x5A || b[6] != 0x80 || b[7] != 0x08) return true;
    const std::uint32_t stored = b[9] | std::uint32_t{b[10]} << 8 | std::uint32_t{b[11]} << 16 | std::uint32_t{b[12]} << 24;
    if (stored == 0xFFFFFFFFu) return true;
    return stored == ~static_cast<std::uint32_t>(crc32(0L, b + 13, static_cast<uInt>(n - 13)));
}

// The same restore without the session client: the simulator's own packet session serves
// the same stream, under the same cipher, on a plain loopback socket pair, and a receiver
// written here from the wire format takes it in: the one-way restore call sent as packet 1,
// then per message the length word and the rest read, deciphered, the packet checked
// (lengths, marker, header and data CRCs, numbering, duplicates dropped), the vault's
// acknowledgement requests answered as the client answers them, the reply record checked
// (size, xid, accepted, status) and its data appended, each full 32 KiB buffer's stored
// CRC checked. Set up before it is timed (the vault's thread waits for the call) and
// closed after.
class ReferenceRestore {
  public:
    explicit ReferenceRestore(int mode)
        : data_(dispatcher_), cipher_(vault::session_cipher(mode, kSessionKey)),
          session_(vault::VaultSim::Options{}.connectionId, vault::VaultSim::Options{}.ackRequestAt,
                   dispatcher_.packetHandler()) {
        vault::ServedStream served;
        served.bytes = source().stream.bytes;
        served.blksize = kBlock;
        served.maxdata = static_cast<std::int32_t>(maxdata_);
        data_.serve(std::move(served));
        session_.setStreamer(data_.streamer());
        const auto [client, server] = qkbench::loopback_pair();
        fd_ = client;
        // Bounded like the client's waits, so that a vault that stops cannot hang the run.
        timeval limit{120, 0};
        (void)::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        vault_ = std::thread([this, server = server] {
            vault::SimConnection conn(server, [](const char*, std::size_t) {}, &stop_);
            conn.setCipher(cipher_);
            session_.serve(conn);
        });
    }
    ~ReferenceRestore() { finish(); }
    ReferenceRestore(const ReferenceRestore&) = delete;
    ReferenceRestore& operator=(const ReferenceRestore&) = delete;

    static void setMaxdata(std::size_t maxdata) { maxdata_ = maxdata; }

    // The one-way restore and every buffer of the stream into `out`; false when a check
    // failed or the transfer broke.
    bool read(std::string& out) {
        const std::string& stream = source().stream.bytes;
        out.clear();
        out.reserve(stream.size());
        // Proc 30 of the safeset service, no arguments, null credentials and verifier.
        vault::XdrOut call;
        call.u32(kCallXid).u32(0).u32(2).u32(vault::kSafesetProgram).u32(vault::kSafesetVersion).u32(30);
        call.u32(0).u32(0).u32(0).u32(0);
        vault::SimPacket first;
        first.number = 1;
        first.data = qk::test::rpc::sized(call.bytes());
        if (!send(first)) return false;
        std::int32_t received = 0;
        bool answered = false;  // the reply to the call itself
        std::string body;
        while (out.size() < stream.size()) {
            // A message is one packet: its first word, the total length, is the transport's
            // length word, and the cipher covers what follows it.
            unsigned char word[4];
            if (!qkbench::exactly(fd_, reinterpret_cast<char*>(word), 4, false)) return false;
            const std::uint32_t length = be32_at(word);
            if (length < kPacketHeader || length > kLargestMessage) return false;
            body.resize(length - 4);
            if (!qkbench::exactly(fd_, body.data(), body.size(), false)) return false;
            if (cipher_) cipher_(body, false);
            // Header words 1 to 5 stand at 0, 4, 8, 12 and 16 of the body.
            auto* p = reinterpret_cast<unsigned char*>(body.data());
            const std::uint32_t hdrLen = be32_at(p);
            if (hdrLen < kPacketHeader || hdrLen > length || (hdrLen - kPacketHeader) % 8 != 0 || be32_at(p + 8) != 1)
                return false;
            const std::uint32_t headerCrc = be32_at(p + 16);
            put_be32_at(p + 16, 0);
            const uLong head = crc32(crc32(0L, word, 4), p, static_cast<uInt>(hdrLen - 4));
            if (~static_cast<std::uint32_t>(head) != headerCrc) return false;
            const unsigned char* data = p + hdrLen - 4;
            const std::size_t dataLength = length - hdrLen;
            const std::uint32_t dataCrc = be32_at(p + 12);
            if (dataCrc != 0 && packet_crc(data, dataLength) != dataCrc) return false;
            const auto number = static_cast<std::int32_t>(be32_at(p + 4));
            bool ackAsked = false;
            for (std::uint32_t at = kPacketHeader; at < hdrLen; at += 8)
                ackAsked = ackAsked || static_cast<std::int32_t>(be32_at(p + at - 4)) == kAckRequest;
            if (dataLength > 0) {
                if (number <= received) continue;  // a duplicate
                if (number != received + 1) return false;
                received = number;
                if (!take_reply(data, dataLength, answered, out)) return false;
            }
            if (ackAsked) {
                vault::SimPacket ack;
                ack.number = 1;  // the last sent again, as the client's answer is numbered
                ack.headerOnly = true;
                ack.entries.emplace_back(kAck, received);
                if (!send(ack)) return false;
            }
        }
        return true;
    }

    // Ends the connection and the vault's thread.
    void finish() {
        if (fd_ < 0) return;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        fd_ = -1;
        stop_ = true;
        vault_.join();
    }

  private:
    // One reply record in one packet's data: the call's own reply first, then read-block
    // replies whose data is appended to `out`.
    bool take_reply(const unsigned char* r, std::size_t n, bool& answered, std::string& out) {
        if (n < 28 || be32_at(r) != n || be32_at(r + 4) != kCallXid || be32_at(r + 8) != 1 || be32_at(r + 12) != 0 ||
            be32_at(r + 16) != 0 || be32_at(r + 20) != 0 || be32_at(r + 24) != 0)
            return false;
        const unsigned char* results = r + 28;
        const std::size_t left = n - 28;
        if (left < 4 || static_cast<std::int32_t>(be32_at(results)) < 1) return false;
        if (!answered) {
            answered = true;
            return left == 4;
        }
        if (left < 8 || be32_at(results + 4) != left - 8 || left == 8) return false;
        const std::size_t before = out.size();
        out.append(reinterpret_cast<const char*>(results + 8), left - 8);
        // Each buffer's CRC once the buffer is whole.
        if (out.size() / kBlock != before / kBlock) {
            const std::size_t end = out.size() - out.size() % kBlock;
            if (!crc_holds(out.data() + end - kBlock, kBlock)) return false;
        }
        return true;
    }

    bool send(const vault::SimPacket& packet) {
        std::string message = vault::encode(packet);
        if (cipher_) {
            std::string rest = message.substr(4);
            cipher_(rest, true);
            message.replace(4, std::string::npos, rest);
        }
        return qkbench::exactly(fd_, message.data(), message.size(), true);
    }

    static inline std::size_t maxdata_ = kBlock;
    vault::RpcDispatcher dispatcher_;
    vault::SafesetDataProcedures data_;
    vault::SimCipher cipher_;
    vault::PacketSession session_;
    std::atomic<bool> stop_{false};
    std::thread vault_;
    int fd_ = -1;
};

void BM_OneWayRestore(benchmark::State& state) {
    const int mode = static_cast<int>(state.range(0));
    const Source& src = source();
    // The next timed restore of each side is made ready, and the last one closed, while the
    // outputs are compared (untimed).
    auto session = std::make_unique<SessionRestore>(mode);
    ReferenceRestore::setMaxdata(static_cast<std::size_t>(std::max(session->maxdata(), 1)));
    auto reference = std::make_unique<ReferenceRestore>(mode);
    std::string ours, theirs;
    bool oursOk = false, theirsOk = false;
    // The process's processor time of each side as well (the simulator's sending, the same
    // for both, included): the wall clock follows the slower of sender and receiver.
    double oursCpu = 0, theirsCpu = 0;
    const auto cpu = [](double& total, auto&& work) {
        const double t0 = qkbench::now(qkbench::Clock::ProcessCpu);
        work();
        total += qkbench::now(qkbench::Clock::ProcessCpu) - t0;
    };
    qkbench::Paired(
        state, "the simulator's packets to a receiver written here",
        [&] { cpu(oursCpu, [&] { oursOk = session->read(ours); }); },
        [&] { cpu(theirsCpu, [&] { theirsOk = reference->read(theirs); }); },
        [&] {
            const bool closed = session->finish();
            session = std::make_unique<SessionRestore>(mode);
            reference->finish();
            reference = std::make_unique<ReferenceRestore>(mode);
            return oursOk && closed && theirsOk && ours == src.data && theirs == src.stream.bytes;
        },
        qkbench::Clock::Wall);
    const double mb = static_cast<double>(src.data.size()) / 1e6;
    if (state.counters.count("project_ms") != 0) {
        state.counters["project_MBps"] = mb / (state.counters["project_ms"].value / 1e3);
        state.counters["reference_MBps"] = mb / (state.counters["reference_ms"].value / 1e3);
    }
    if (theirsCpu > 0) state.counters["cpu_ratio"] = oursCpu / theirsCpu;
}
// Session modes: 0 plain, 1 Blowfish, 2 AES.
BENCHMARK(BM_OneWayRestore)->Arg(0)->Arg(1)->Arg(2)->Apply(qkbench::Pairs)->Iterations(qkbench::pairs(5));

}  // namespace

int main(int argc, char** argv) { return qkbench::Main(argc, argv); }
