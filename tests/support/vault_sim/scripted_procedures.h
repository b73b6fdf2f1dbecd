// Procedures of the vault simulator whose answers a test scripts: each call's argument
// bytes are kept in order, and a call is answered by the script of its procedure (reply
// bytes written by the test from the record layouts, or a refusal) or, unscripted, by the
// service's own default answer.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/vault_sim/rpc_dispatcher.h"

namespace qk::test::vault {

// One scripted answer: the results (state Success), or a refusal state without results.
struct ScriptedReply {
    AcceptState state = AcceptState::Success;
    std::string results;
};

class ScriptedProcedures {
  public:
    ScriptedProcedures() = default;
    ScriptedProcedures(const ScriptedProcedures&) = delete;
    ScriptedProcedures& operator=(const ScriptedProcedures&) = delete;

    // The answer of every later call of `proc`; a list is answered in order, its last
    // answer repeating; an empty list puts the default answer back.
    void script(std::uint32_t proc, ScriptedReply reply);
    void script(std::uint32_t proc, std::vector<ScriptedReply> replies);

    // The argument bytes of each call of `proc` so far, in order.
    std::vector<std::string> arguments(std::uint32_t proc) const;
    int calls(std::uint32_t proc) const;

  protected:
    ~ScriptedProcedures() = default;
    // Registers the procedures on `dispatcher` under the safeset program and `version`.
    void serveOn(RpcDispatcher& dispatcher, std::uint32_t version, std::initializer_list<std::uint32_t> procs);
    // The default results of an unscripted call (state Success); called under the lock.
    virtual void answer(std::uint32_t proc, const RpcCall& call, XdrOut& results) = 0;

  private:
    void serve(std::uint32_t proc, const RpcCall& call, RpcResponse& response);

    mutable std::mutex lock_;
    std::map<std::uint32_t, std::vector<ScriptedReply>> scripts_;
    std::map<std::uint32_t, std::vector<std::string>> arguments_;
};

}  // namespace qk::test::vault
