// The simulator's registration procedures.
#include "tests/support/vault_sim/registration_procedures.h"

namespace qk::test::vault {

// Answers the vault simulator's registration calls from values a test has set. The two writers lay
// out a reply as a count, that many pairs and a result word; answer() chooses the reply by
// procedure number. Uploaded blocks collect in blocks_, and files() joins them by name. answers_
// and blocks_ share lock_, so a test may change or read them between calls.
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
    serveOn(dispatcher, version,
            {42001, 42002, 42003, 42004, 42005, 42006, 42007, 42008, 42009, 420010, 420011, 420012, 420013,
             420014, 420015, 420016, 55002, 3000, 3001, 3003});
}

void RegistrationProcedures::setAnswers(RegistrationAnswers answers) {
    std::lock_guard guard(lock_);
    answers_ = std::move(answers);
}

std::vector<UploadedBlock> RegistrationProcedures::blocks() const {
    std::lock_guard guard(lock_);
    return blocks_;
}

std::map<std::string, std::string> RegistrationProcedures::files() const {
    std::map<std::string, std::string> files;
    // blocks() hands over a copy, so the join runs without lock_. Blocks of one name are joined in
    // arrival order, whatever their task: "ab" then "c" gives "abc", and a block sent twice
    // appears twice.
    for (const UploadedBlock& b : blocks()) files[b.filename] += b.data;
    return files;
}

void RegistrationProcedures::answer(std::uint32_t proc, const RpcCall& call, XdrOut& out) {
    // Held for the whole answer, so that a reply never mixes old and new values when setAnswers()
    // runs meanwhile.
    std::lock_guard guard(lock_);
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
        // Kept whatever uploadResult says, so a refused block also shows in blocks() and files().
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
