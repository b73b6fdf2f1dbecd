// The vault simulator's RPC service: a table of procedures by program, version and number,
// each a callback that reads the call's XDR arguments and writes its XDR results. The
// dispatcher takes one call record (its leading size word included) and gives the reply
// records, written from the record layout and not from the client's code:
//   call:  size, xid, 0, 2, program, version, procedure, credentials, verifier, arguments
//   reply: size, xid, 1, 0 (accepted), verifier (flavour 0, no body), state, then the
//          results (state 0) or the two words low, high (states 1 to 5)
// Words are big-endian; counted bytes and texts are a length word and exactly those bytes
// (no padding). An unknown program gives state 1, a known program of another version
// state 2 (low and high: the versions served), an unknown procedure state 3.
//
// The same dispatcher serves calls that come in packets (packetHandler, for VaultSim's
// packet session) and calls written straight to the socket (the direct transport).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/vault_sim/packet_session.h"

namespace qk::test::vault {

// Reads XDR values from a call's arguments; a read past the end sets failed() and gives 0
// or empty values.
class XdrIn {
  public:
    explicit XdrIn(std::string bytes) : bytes_(std::move(bytes)) {}
    std::uint32_t u32();
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
    std::uint8_t u8();                // one byte (xdr_char)
    std::string text();               // counted bytes
    std::string raw(std::size_t n);   // n bytes, no count
    std::size_t remaining() const { return bytes_.size() - at_; }
    bool failed() const { return failed_; }
    const std::string& bytes() const { return bytes_; }

  private:
    std::string bytes_;
    std::size_t at_ = 0;
    bool failed_ = false;
};

// Writes XDR values of a reply's results.
class XdrOut {
  public:
    XdrOut& u32(std::uint32_t v);
    XdrOut& i32(std::int32_t v) { return u32(static_cast<std::uint32_t>(v)); }
    XdrOut& u8(std::uint8_t v);
    XdrOut& text(const std::string& s);  // counted bytes
    XdrOut& raw(const std::string& s);   // no count
    const std::string& bytes() const { return bytes_; }

  private:
    std::string bytes_;
};

// Reply states of an accepted call.
enum class AcceptState : std::uint32_t {
    Success = 0,
    ProgUnavail = 1,
    ProgMismatch = 2,
    ProcUnavail = 3,
    GarbageArgs = 4,
    SystemError = 5,
};

struct RpcCall {
    std::uint32_t xid = 0;
    std::uint32_t prog = 0;
    std::uint32_t vers = 0;
    std::uint32_t proc = 0;
    std::int32_t credFlavour = 0;
    std::string credentials;
};

// One reply record to send.
struct RpcReply {
    AcceptState state = AcceptState::Success;
    XdrOut results;            // state 0
    std::int32_t xidDelta = 0;  // a stale or future reply: the xid shifted by this much
    std::optional<std::string> verifierBody;  // a verifier of flavour 1 with this body
    std::optional<std::string> rawRecord;     // sent as it stands instead (size word included)
};

// What a procedure answers: no reply (a reply-less call), one reply, or several (a vault
// that sends read-block replies on its own after a call).
struct RpcResponse {
    std::vector<RpcReply> replies;
    RpcReply& reply() { return replies.emplace_back(); }
};

using Procedure = std::function<void(const RpcCall& call, XdrIn& args, RpcResponse& response)>;

class RpcDispatcher {
  public:
    RpcDispatcher() = default;
    RpcDispatcher(const RpcDispatcher&) = delete;
    RpcDispatcher& operator=(const RpcDispatcher&) = delete;

    // Adds or replaces a procedure; safe while the simulator runs.
    void add(std::uint32_t prog, std::uint32_t vers, std::uint32_t proc, Procedure procedure);
    void remove(std::uint32_t prog, std::uint32_t vers, std::uint32_t proc);

    // The reply records (size words included) to one call record; none for a reply-less
    // procedure. A record that is not a call is counted in problems() and answered with
    // nothing.
    std::vector<std::string> dispatch(const std::string& record);

    // The handler of VaultSim's packet session: each data packet holds one call record.
    PacketSession::Handler packetHandler();

    // The calls dispatched so far, in order.
    std::vector<RpcCall> calls() const;
    std::vector<std::string> problems() const;

    // A reply record written from the layout above.
    static std::string replyRecord(std::uint32_t xid, const RpcReply& reply,
                                   std::uint32_t low = 0, std::uint32_t high = 0);

  private:
    mutable std::mutex lock_;
    std::map<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>, Procedure> table_;
    std::vector<RpcCall> calls_;
    std::vector<std::string> problems_;
};

}  // namespace qk::test::vault
