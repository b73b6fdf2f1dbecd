// The remote operator exchange over the agent service's post and fetch calls and the
// answer event.
#include "os/operator_agent_exchange.h"

#include <utility>

#include "os/child_program.h"
#include "os/interprocess_event.h"

// Chains the agent's two calls and the answer event into one blocking exchange, using this
// process's id for all three so that the announcement and the answer belong to the request posted.
RemoteOperatorExchange sys_agentOperatorExchange(OperatorAgentCalls calls,
                                                 std::chrono::milliseconds answerLimit) {
    return [calls = std::move(calls), answerLimit](const OperatorRequest& request,
                                                   std::string& answer) {
        const unsigned pid = sys_GetProcessID();
        PendingEvent answered(kOperatorAnswerEvent, pid);
        if (!answered.ready() || !calls.post || !calls.post(pid, request)) return false;
        if (answered.wait(answerLimit) != 1) return false;
        answer.clear();
        // Clears again on failure, because a failed fetch may have left partial text.
        if (!calls.fetch || !calls.fetch(pid, answer)) answer.clear();
        return true;
    };
}
