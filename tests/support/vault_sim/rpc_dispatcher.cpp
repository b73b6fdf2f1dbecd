// The vault simulator's RPC service.
#include "tests/support/vault_sim/rpc_dispatcher.h"

#include <set>

namespace qk::test::vault {

// ---- the dispatcher ------------------------------------------------------------------------------

void RpcDispatcher::add(std::uint32_t prog, std::uint32_t vers, std::uint32_t proc, Procedure procedure) {
    std::lock_guard guard(lock_);
    // A call already running keeps the copy that dispatch() took and is not affected by a
    // replacement.
    table_[{prog, vers, proc}] = std::move(procedure);
}

void RpcDispatcher::remove(std::uint32_t prog, std::uint32_t vers, std::uint32_t proc) {
    std::lock_guard guard(lock_);
    table_.erase({prog, vers, proc});
}

std::string RpcDispatcher::replyRecord(std::uint32_t xid, const RpcReply& reply, std::uint32_t low,
                                       std::uint32_t high) {
    // A raw record goes out untouched; the state, results, xidDelta and verifierBody are then
    // ignored.
    if (reply.rawRecord) return *reply.rawRecord;
    // The sum wraps modulo 2^32: xid 0 with an xidDelta of -1 gives 4294967295.
    return rpc::sized(rpc::reply_body(xid + static_cast<std::uint32_t>(reply.xidDelta), reply.state,
                                      reply.results.bytes(), low, high, reply.verifierBody));
}

std::vector<std::string> RpcDispatcher::dispatch(const std::string& record) {
    XdrIn in(record);
    const std::uint32_t size = in.u32();
    RpcCall call;
    static_cast<rpc::CallHeader&>(call) = rpc::read_call_header(in);
    // The size word counts itself, so a record of 40 bytes must begin with 40.
    if (in.failed() || size != record.size() || call.direction != rpc::kCallDirection ||
        call.rpcVersion != rpc::kRpcVersion) {
        std::lock_guard guard(lock_);
        problems_.push_back("not a call record of " + std::to_string(record.size()) + " bytes");
        return {};
    }
    call.args = in.rest();
    XdrIn args(call.args);

    Procedure procedure;
    std::set<std::uint32_t> versions;  // the versions served of the call's program
    {
        // The procedure is copied here and run after lock_ is let go, so it may itself call add()
        // or remove(). The whole table is walked because a refusal has to tell an unknown program
        // from an unknown version.
        std::lock_guard guard(lock_);
        calls_.push_back(call);
        for (const auto& [key, p] : table_) {
            const auto& [prog, vers, proc] = key;
            if (prog != call.prog) continue;
            versions.insert(vers);
            if (vers == call.vers && proc == call.proc) procedure = p;
        }
    }
    RpcReply refusal;
    if (versions.empty()) {
        refusal.state = AcceptState::ProgUnavail;
        return {replyRecord(call.xid, refusal)};
    }
    if (versions.count(call.vers) == 0) {
        refusal.state = AcceptState::ProgMismatch;
        // The set is sorted, so its ends are the lowest and highest versions: serving 2 and 4
        // reports 2 and 4, though 3 is not served.
        return {replyRecord(call.xid, refusal, *versions.begin(), *versions.rbegin())};
    }
    if (!procedure) {
        refusal.state = AcceptState::ProcUnavail;
        return {replyRecord(call.xid, refusal)};
    }
    RpcResponse response;
    procedure(call, args, response);
    std::vector<std::string> records;
    // A procedure that never called reply() leaves the list empty, and nothing is sent.
    for (const RpcReply& reply : response.replies) records.push_back(replyRecord(call.xid, reply));
    return records;
}

PacketSession::Handler RpcDispatcher::packetHandler() {
    // The handler holds a pointer to this dispatcher, which must outlive it.
    return [this](const std::string& data) { return dispatch(data); };
}

std::vector<RpcCall> RpcDispatcher::calls() const {
    std::lock_guard guard(lock_);
    return calls_;
}

std::vector<std::string> RpcDispatcher::problems() const {
    std::lock_guard guard(lock_);
    return problems_;
}

}  // namespace qk::test::vault
