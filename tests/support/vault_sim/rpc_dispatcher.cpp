// The vault simulator's RPC service.
#include "tests/support/vault_sim/rpc_dispatcher.h"

#include <set>

#include "tests/support/vault_sim/sim_packet.h"

namespace qk::test::vault {

namespace {
constexpr std::uint32_t kCall = 0;
constexpr std::uint32_t kReply = 1;
constexpr std::uint32_t kAccepted = 0;
}  // namespace

// ---- XDR values --------------------------------------------------------------------------------

std::uint32_t XdrIn::u32() {
    if (failed_ || remaining() < 4) {
        failed_ = true;
        return 0;
    }
    const std::uint32_t v = get_be32(bytes_, at_);
    at_ += 4;
    return v;
}

std::uint8_t XdrIn::u8() {
    if (failed_ || remaining() < 1) {
        failed_ = true;
        return 0;
    }
    return static_cast<std::uint8_t>(bytes_[at_++]);
}

std::string XdrIn::raw(std::size_t n) {
    if (failed_ || remaining() < n) {
        failed_ = true;
        return {};
    }
    std::string s = bytes_.substr(at_, n);
    at_ += n;
    return s;
}

std::string XdrIn::text() {
    const std::uint32_t n = u32();
    return failed_ ? std::string() : raw(n);
}

XdrOut& XdrOut::u32(std::uint32_t v) {
    bytes_ += be32(v);
    return *this;
}

XdrOut& XdrOut::u8(std::uint8_t v) {
    bytes_ += static_cast<char>(v);
    return *this;
}

XdrOut& XdrOut::text(const std::string& s) {
    u32(static_cast<std::uint32_t>(s.size()));
    bytes_ += s;
    return *this;
}

XdrOut& XdrOut::raw(const std::string& s) {
    bytes_ += s;
    return *this;
}

// ---- the dispatcher ------------------------------------------------------------------------------

void RpcDispatcher::add(std::uint32_t prog, std::uint32_t vers, std::uint32_t proc, Procedure procedure) {
    std::lock_guard guard(lock_);
    table_[{prog, vers, proc}] = std::move(procedure);
}

void RpcDispatcher::remove(std::uint32_t prog, std::uint32_t vers, std::uint32_t proc) {
    std::lock_guard guard(lock_);
    table_.erase({prog, vers, proc});
}

std::string RpcDispatcher::replyRecord(std::uint32_t xid, const RpcReply& reply, std::uint32_t low,
                                       std::uint32_t high) {
    if (reply.rawRecord) return *reply.rawRecord;
    XdrOut body;
    body.u32(xid + static_cast<std::uint32_t>(reply.xidDelta)).u32(kReply).u32(kAccepted);
    if (reply.verifierBody)
        body.u32(1).text(*reply.verifierBody);
    else
        body.u32(0).u32(0);
    body.u32(static_cast<std::uint32_t>(reply.state));
    if (reply.state == AcceptState::Success)
        body.raw(reply.results.bytes());
    else
        body.u32(low).u32(high);
    return be32(static_cast<std::uint32_t>(body.bytes().size() + 4)) + body.bytes();
}

std::vector<std::string> RpcDispatcher::dispatch(const std::string& record) {
    XdrIn in(record);
    const std::uint32_t size = in.u32();
    RpcCall call;
    call.xid = in.u32();
    const std::uint32_t direction = in.u32();
    const std::uint32_t rpcVersion = in.u32();
    call.prog = in.u32();
    call.vers = in.u32();
    call.proc = in.u32();
    call.credFlavour = in.i32();
    call.credentials = in.text();
    in.u32();   // verifier flavour
    in.text();  // verifier body
    if (in.failed() || size != record.size() || direction != kCall || rpcVersion != 2) {
        std::lock_guard guard(lock_);
        problems_.push_back("not a call record of " + std::to_string(record.size()) + " bytes");
        return {};
    }
    XdrIn args(record.substr(record.size() - in.remaining()));

    Procedure procedure;
    std::set<std::uint32_t> versions;  // the versions served of the call's program
    {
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
        return {replyRecord(call.xid, refusal, *versions.begin(), *versions.rbegin())};
    }
    if (!procedure) {
        refusal.state = AcceptState::ProcUnavail;
        return {replyRecord(call.xid, refusal)};
    }
    RpcResponse response;
    procedure(call, args, response);
    std::vector<std::string> records;
    for (const RpcReply& reply : response.replies) records.push_back(replyRecord(call.xid, reply));
    return records;
}

PacketSession::Handler RpcDispatcher::packetHandler() {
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
