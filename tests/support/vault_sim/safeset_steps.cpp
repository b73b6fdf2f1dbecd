// The simulator's assign, ready, synch, search, query, finish, release and request
// procedures.
#include "tests/support/vault_sim/safeset_steps.h"

#include <algorithm>

namespace qk::test::vault {

namespace {

constexpr std::uint32_t kServed[] = {3, 4, 5, 6, 14, 15, 16, 17, 18, 21, 23, 25};

}  // namespace

std::string int_reply(std::int32_t value) {
    XdrOut out;
    out.i32(value);
    return out.bytes();
}

std::string search_reply(std::int32_t result, const std::string& name) {
    XdrOut out;
    out.i32(result).text(name);
    return out.bytes();
}

void write_synch_entry(XdrOut& out, const WireSynchEntry& e, std::uint32_t version) {
    out.u32(e.synchnum).u32(e.parent);
    if (version >= 3) out.u32(e.serial);
    out.u32(e.flags);
    write_time(out, e.backupTime);
    for (std::int32_t w : e.retention) out.i32(w);
    out.u32(e.storageLow);
    if (version >= 3) out.u32(e.storageHigh);
    if (version >= 20)
        for (std::uint32_t w : e.other) out.u32(w);
    out.u32(e.peripheral);
    out.text(e.location);
    if (version >= 3) out.i32(e.locationNameSpace);
}

void write_catalog_entry(XdrOut& out, const WireCatalogEntry& e) {
    out.text(e.name).i32(e.nameSpace).u8(e.fileType);
    write_time(out, e.modified);
    for (std::uint32_t w : e.sizes) out.u32(w);
    out.u32(e.attributes);
}

SafesetSteps::SafesetSteps(RpcDispatcher& dispatcher, std::uint32_t version) {
    for (std::uint32_t proc : kServed)
        dispatcher.add(kSafesetProgram, version, proc,
                       [this, proc](const RpcCall& call, XdrIn&, RpcResponse& response) {
                           serve(proc, call, response);
                       });
}

void SafesetSteps::script(std::uint32_t proc, ScriptedReply reply) {
    script(proc, std::vector<ScriptedReply>{std::move(reply)});
}

void SafesetSteps::script(std::uint32_t proc, std::vector<ScriptedReply> replies) {
    std::lock_guard guard(lock_);
    scripts_[proc] = std::move(replies);
}

std::vector<std::string> SafesetSteps::arguments(std::uint32_t proc) const {
    std::lock_guard guard(lock_);
    const auto it = arguments_.find(proc);
    return it == arguments_.end() ? std::vector<std::string>{} : it->second;
}

int SafesetSteps::calls(std::uint32_t proc) const { return static_cast<int>(arguments(proc).size()); }

void SafesetSteps::serve(std::uint32_t proc, const RpcCall& call, RpcResponse& response) {
    std::lock_guard guard(lock_);
    std::vector<std::string>& seen = arguments_[proc];
    seen.push_back(call.args);
    RpcReply& reply = response.reply();
    const auto it = scripts_.find(proc);
    if (it != scripts_.end() && !it->second.empty()) {
        const std::vector<ScriptedReply>& list = it->second;
        const ScriptedReply& answer = list[std::min(seen.size(), list.size()) - 1];
        reply.state = answer.state;
        if (answer.state == AcceptState::Success) reply.results.raw(answer.results);
        return;
    }
    switch (proc) {
    case 5:
        write_synch_entry(reply.results, WireSynchEntry{}, kSafesetVersion);
        reply.results.i32(1);
        break;
    case 6: {
        XdrIn args(call.args);
        reply.results.i32(1).text(args.text());
        break;
    }
    case 14:
    case 15:
    case 16:
    case 17:
    case 18:
        reply.results.i32(0);
        break;
    default:
        reply.results.i32(1);
        break;
    }
}

}  // namespace qk::test::vault
