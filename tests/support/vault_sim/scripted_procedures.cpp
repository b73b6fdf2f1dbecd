// Scripted procedures of the vault simulator.
#include "tests/support/vault_sim/scripted_procedures.h"

#include <algorithm>

#include "tests/support/vault_sim/safeset_procedures.h"

namespace qk::test::vault {

// Answers registered procedures from per-procedure scripts and keeps the argument bytes of every
// call. serveOn gives the dispatcher one handler per procedure; each captures this, so the object
// must outlive any dispatch to it. A handler goes to serve, which records the call, then copies
// out a scripted reply or falls back to answer. One mutex guards both maps.
void ScriptedProcedures::serveOn(RpcDispatcher& dispatcher, std::uint32_t version,
                                 std::initializer_list<std::uint32_t> procs) {
    for (std::uint32_t proc : procs)
        dispatcher.add(kSafesetProgram, version, proc,
                       [this, proc](const RpcCall& call, XdrIn&, RpcResponse& response) {
                           serve(proc, call, response);
                       });
}

void ScriptedProcedures::script(std::uint32_t proc, ScriptedReply reply) {
    script(proc, std::vector<ScriptedReply>{std::move(reply)});
}

void ScriptedProcedures::script(std::uint32_t proc, std::vector<ScriptedReply> replies) {
    std::lock_guard guard(lock_);
    scripts_[proc] = std::move(replies);
}

std::vector<std::string> ScriptedProcedures::arguments(std::uint32_t proc) const {
    std::lock_guard guard(lock_);
    const auto it = arguments_.find(proc);
    return it == arguments_.end() ? std::vector<std::string>{} : it->second;
}

int ScriptedProcedures::calls(std::uint32_t proc) const { return static_cast<int>(arguments(proc).size()); }

void ScriptedProcedures::serve(std::uint32_t proc, const RpcCall& call, RpcResponse& response) {
    std::lock_guard guard(lock_);
    std::vector<std::string>& seen = arguments_[proc];
    seen.push_back(call.args);
    RpcReply& reply = response.reply();
    const auto it = scripts_.find(proc);
    if (it != scripts_.end() && !it->second.empty()) {
        const std::vector<ScriptedReply>& list = it->second;
        // This call is already recorded, so the index cannot underflow: with two replies, calls 1,
        // 2 and 3 take indexes 0, 1 and 1. Calls made before the script was set count too.
        const ScriptedReply& scripted = list[std::min(seen.size(), list.size()) - 1];
        reply.state = scripted.state;
        if (scripted.state == AcceptState::Success) reply.results.raw(scripted.results);
        return;
    }
    // Still under lock_, which is not recursive: an override that calls script, arguments or calls
    // would deadlock.
    answer(proc, call, reply.results);
}

}  // namespace qk::test::vault
