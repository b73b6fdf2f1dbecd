// The remote operator exchange over the local agent service: the request is posted to the
// agent, the agent signals the inter-process event "OperResult" of this process once the
// operator has answered, and the answer is then fetched from the agent. The management
// client provides the two agent calls and registers the exchange built here with
// sys_setRemoteOperatorExchange.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "os/operator_request.h"

// The two calls of the agent service that a remote request makes; each connects, calls and
// disconnects, so no connection is held while the operator thinks.
struct OperatorAgentCalls {
    // Posts the request of process `pid`; false when the agent cannot be reached or does
    // not accept the request.
    std::function<bool(unsigned pid, const OperatorRequest& request)> post;
    // Fetches the operator's answer to the request of process `pid`; false when the agent
    // cannot be reached.
    std::function<bool(unsigned pid, std::string& answer)> fetch;
};

// The name of the event by which the agent announces an answer.
inline constexpr const char* kOperatorAnswerEvent = "OperResult";
// How long a request waits for the operator: long enough for a person to come to the
// machine overnight, short enough that a lost signal does not hold a job for ever.
inline constexpr std::chrono::hours kOperatorAnswerLimit{24};

// The exchange over these calls. The event is made ready before the request is posted, so
// an answer that comes at once is not lost. The exchange fails when the event cannot be
// made, the post fails, or no answer is announced within `answerLimit` (or the wait is
// interrupted by a signal); a failed fetch gives an empty answer and the request goes on.
RemoteOperatorExchange sys_agentOperatorExchange(
    OperatorAgentCalls calls, std::chrono::milliseconds answerLimit = kOperatorAnswerLimit);
