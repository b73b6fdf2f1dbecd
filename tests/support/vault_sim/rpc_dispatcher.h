// The vault simulator's RPC service: a table of procedures by program, version and number,
// each a callback that reads the call's XDR arguments and writes its XDR results. The
// dispatcher takes one call record (its leading size word included) and gives the reply
// records, read and written by the test peers' record codec (tests/support/rpc_record.h).
// An unknown program gives state 1, a known program of another version state 2 (low and
// high: the versions served), an unknown procedure state 3.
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

#include "tests/support/rpc_record.h"
#include "tests/support/vault_sim/packet_session.h"

namespace qk::test::vault {

// The record codec the test peers share.
using qk::test::rpc::AcceptState;
using qk::test::rpc::XdrIn;
using qk::test::rpc::XdrOut;

// A call as the dispatcher received it: its header and its argument bytes, so tests check
// what the client sent.
struct RpcCall : rpc::CallHeader {
    std::string args;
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
