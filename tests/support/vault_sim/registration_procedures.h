// The vault simulator's registration service: procedures 42001 to 42009, 420010 to 420016,
// 55002, 3000, 3001 and 3003 on the RPC dispatcher. A test scripts the reply bytes of any
// procedure (written from the record layouts, not with the client's filters) or a refusal;
// unscripted, the vault validates every computer and task, asks for the configuration files
// the test lists, keeps every uploaded block, answers its feature list and its alternate
// vaults, and answers 1 to the procedures whose reply is one result word. The argument
// bytes of every call are kept for the test to check.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/vault_sim/rpc_dispatcher.h"
#include "tests/support/vault_sim/safeset_procedures.h"
#include "tests/support/vault_sim/scripted_procedures.h"

namespace qk::test::vault {

// One block of procedure 420011 as the vault read it.
struct UploadedBlock {
    std::string vaultId, computerId, taskId, filename;
    std::uint32_t flags = 0;
    std::string data;
};

struct RegistrationAnswers {
    // Procedure 420013: the files wanted (kind, name), and the result word.
    std::vector<std::pair<std::int32_t, std::string>> wantedFiles;
    std::int32_t wantedResult = 1;
    // Procedure 420011: the result of each block (1 accepts it).
    std::int32_t uploadResult = 1;
    // Procedure 55002: the feature list and the result.
    std::map<std::string, std::string> features;
    std::int32_t featuresResult = 1;
    // Procedure 3000: the alternate vaults (address, port) in the order sent, and the result.
    std::vector<std::pair<std::string, std::uint16_t>> alternateVaults;
    std::int32_t alternateResult = 1;
};

// Reply writers from the record layouts.
std::string upload_list_reply(const std::vector<std::pair<std::int32_t, std::string>>& files,
                              std::int32_t result);
std::string features_reply(const std::map<std::string, std::string>& features, std::int32_t result);

class RegistrationProcedures : public ScriptedProcedures {
  public:
    explicit RegistrationProcedures(RpcDispatcher& dispatcher, std::uint32_t version = kSafesetVersion);

    void setAnswers(RegistrationAnswers answers);

    // Every block uploaded, in order, and the files they make (name to bytes).
    std::vector<UploadedBlock> blocks() const;
    std::map<std::string, std::string> files() const;

  private:
    void answer(std::uint32_t proc, const RpcCall& call, XdrOut& out) override;

    // Guards the answers and the blocks; answer() takes it inside the base's lock.
    mutable std::mutex lock_;
    RegistrationAnswers answers_;
    std::vector<UploadedBlock> blocks_;
};

}  // namespace qk::test::vault
