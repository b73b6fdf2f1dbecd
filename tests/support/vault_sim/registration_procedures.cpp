// The simulator's registration procedures.
#include "tests/support/vault_sim/registration_procedures.h"

#include <algorithm>

namespace qk::test::vault {

namespace {

constexpr std::uint32_t kServed[] = {42001,  42002,  42003,  42004,  42005,  42006, 42007,
                                     42008,  42009,  420010, 420011, 420012, 420013, 420014,
                                     420015, 420016, 55002,  3000,   3001,   3003};

}  // namespace

std::string upload_list_reply(const std::vector<std::pair<std::int32_t, std::string>>& files,
                              std::int32_t result) {
    XdrOut out;
    out.u32(static_cast<std::uint32_t>(files.size()));
    for (const auto& [kind, name] : files) out.i32(kind).text(name);
    out.i32(result);
    return out.bytes();
}

std::string features_reply(const std::map<std::string, std::string>& features, std::int32_t result) {
    XdrOut out;
    out.u32(static_cast<std::uint32_t>(features.size()));
    for (const auto& [name, value] : features) out.text(name).text(value);
    out.i32(result);
    return out.bytes();
}

RegistrationProcedures::RegistrationProcedures(RpcDispatcher& dispatcher, std::uint32_t version) {
    for (std::uint32_t proc : kServed)
        dispatcher.add(kSafesetProgram, version, proc,
                       [this, proc](const RpcCall& call, XdrIn&, RpcResponse& response) {
                           serve(proc, call, response);
                       });
}

void RegistrationProcedures::setAnswers(RegistrationAnswers answers) {
    std::lock_guard guard(lock_);
    answers_ = std::move(answers);
}

void RegistrationProcedures::script(std::uint32_t proc, ScriptedReply reply) {
    script(proc, std::vector<ScriptedReply>{std::move(reply)});
}

void RegistrationProcedures::script(std::uint32_t proc, std::vector<ScriptedReply> replies) {
    std::lock_guard guard(lock_);
    scripts_[proc] = std::move(replies);
}

std::vector<std::string> RegistrationProcedures::arguments(std::uint32_t proc) const {
    std::lock_guard guard(lock_);
    const auto it = arguments_.find(proc);
    return it == arguments_.end() ? std::vector<std::string>{} : it->second;
}

int RegistrationProcedures::calls(std::uint32_t proc) const {
    return static_cast<int>(arguments(proc).size());
}

std::vector<UploadedBlock> RegistrationProcedures::blocks() const {
    std::lock_guard guard(lock_);
    return blocks_;
}

std::map<std::string, std::string> RegistrationProcedures::files() const {
    std::map<std::string, std::string> files;
    for (const UploadedBlock& b : blocks()) files[b.filename] += b.data;
    return files;
}

void RegistrationProcedures::serve(std::uint32_t proc, const RpcCall& call, RpcResponse& response) {
    std::lock_guard guard(lock_);
    std::vector<std::string>& seen = arguments_[proc];
    seen.push_back(call.args);
    RpcReply& reply = response.reply();
    const auto it = scripts_.find(proc);
    if (it != scripts_.end() && !it->second.empty()) {
        const std::vector<ScriptedReply>& list = it->second;
        const ScriptedReply& scripted = list[std::min(seen.size(), list.size()) - 1];
        reply.state = scripted.state;
        if (scripted.state == AcceptState::Success) reply.results.raw(scripted.results);
        return;
    }
    answer(proc, call, reply.results);
}

void RegistrationProcedures::answer(std::uint32_t proc, const RpcCall& call, XdrOut& out) {
    switch (proc) {
    case 420011: {
        XdrIn args(call.args);
        UploadedBlock block;
        block.vaultId = args.text();
        block.computerId = args.text();
        block.taskId = args.text();
        block.filename = args.text();
        block.flags = args.u32();
        block.data = args.text();
        blocks_.push_back(std::move(block));
        out.i32(answers_.uploadResult);
        break;
    }
    case 420013:
        out.raw(upload_list_reply(answers_.wantedFiles, answers_.wantedResult));
        break;
    case 55002:
        out.raw(features_reply(answers_.features, answers_.featuresResult));
        break;
    case 3000:
        out.u32(static_cast<std::uint32_t>(answers_.alternateVaults.size()));
        for (const auto& [address, port] : answers_.alternateVaults) out.text(address).u32(port);
        out.i32(answers_.alternateResult);
        break;
    default:
        out.i32(1);
        break;
    }
}

}  // namespace qk::test::vault
