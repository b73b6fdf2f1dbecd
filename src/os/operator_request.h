// Operator requests: a job asks a person to answer a prompt with one of a list of options
// (mount a tape, confirm an overwrite, acknowledge an error). The operator mode, chosen
// once per process, decides where the request goes: to the process's console (local, the
// default) or, through the local agent service, to a remote operator.
//
// This is the entry point the rest of the system calls, with the mode and the option
// constants. The agent-service exchange of remote requests belongs to the management
// client, a higher layer, which registers it (sys_setRemoteOperatorExchange); until it
// does, a remote request fails as one does when the agent cannot be reached. The console
// dialogue of local requests is not here yet: a local request shows the prompt and takes
// the default answer.
#pragma once

#include <functional>
#include <string>

// The process-wide operator mode, 0 at start; 1 means remote, any other value local.
extern unsigned gbOperatorMode;

// Stores the operator mode; returns 1.
int sys_SetOperatorMode(unsigned mode);
// True when the operator mode is remote; the argument is not used.
bool sys_isRemote(bool);

// Option lists that callers pass (answers separated by commas).
namespace OperatorPromptMsg {
extern const char* const OK;
}

// One remote request as the agent service receives it.
struct OperatorRequest {
    unsigned type;          // 1 response required, 2 note, 3 warning, 4 error
    std::string prompt;     // the prompt as the caller gave it (the agent translates it)
    std::string options;    // the option list, unparsed
    unsigned defaultIndex;  // option taken on an empty answer
    unsigned flags;         // 1 free text, 4 no option matching
};

// Posts a request to the agent service, waits until the operator has answered and gives the
// answer text; false when the agent cannot be reached or the wait fails.
using RemoteOperatorExchange = std::function<bool(const OperatorRequest&, std::string& answer)>;
// Registers the exchange (an empty function removes it).
void sys_setRemoteOperatorExchange(RemoteOperatorExchange exchange);

// Asks the operator. Remote mode: the request goes to the agent service with the prompt
// unchanged; the answer (upper-cased) must equal one of the options, unless there are none
// or `flags` holds 1 or 4; the result is the option's index (0 without matching), or -1
// with message 4772 of module 43 logged when the request fails. Local mode: the prompt,
// translated first when `translate` is true, is shown and the default option taken.
// `answer`, when given, receives the chosen option or the answer text.
int sys_operRequest(unsigned type, const char* prompt, const char* options,
                    unsigned defaultIndex, char* answer, unsigned flags, bool gui,
                    bool translate);
