// Operator requests: a job asks a person to answer a prompt with one of a list of options
// (mount a tape, confirm an overwrite, acknowledge an error). The operator mode, chosen
// once per process, decides where the request goes: to the process's console (local, the
// default; see os/console.h) or, through the local agent service, to a remote operator.
//
// The agent-service exchange of remote requests belongs to the management client, a higher
// layer, which registers it (sys_setRemoteOperatorExchange); until it does, a remote
// request fails as one does when the agent cannot be reached. The exchange it registers is
// built by sys_agentOperatorExchange (os/operator_agent_exchange.h) over its two calls.
//
// Requests are made by one thread at a time; the mode and the console are not locked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "diag/message_parameter.h"

// The process-wide operator mode, 0 at start; 1 means remote, any other value local.
extern unsigned gbOperatorMode;

// Stores the operator mode; returns 1.
int sys_SetOperatorMode(unsigned mode);
// True when the operator mode is remote; the argument is not used.
bool sys_isRemote(bool);

// Option lists that callers pass (answers separated by commas), and their single options.
namespace OperatorPromptMsg {
extern const char* const BRIEF;
extern const char* const CANCEL;
extern const char* const CONTINUE;
extern const char* const CONTINUE_CANCEL;
extern const char* const DIR;
extern const char* const DISK;
extern const char* const EJECT;
extern const char* const EJECT_CANCEL;
extern const char* const FILE;
extern const char* const FULL;
extern const char* const FULL_BRIEF;
extern const char* const IGNOREMSG;
extern const char* const IGNORE_EJECT_CANCEL;
extern const char* const INIT;
extern const char* const INIT_EJECT_CANCEL;
extern const char* const NETWORK;
extern const char* const NO;
extern const char* const NOALL;
extern const char* const NONE;
extern const char* const NONE_FILE_DIR_SUMMARY;
extern const char* const OK;
extern const char* const OK_CANCEL;
extern const char* const REBOOTLATER;
extern const char* const REBOOTNOW;
extern const char* const REBOOTNOW_REBOOTLATER;
extern const char* const QUIT;
extern const char* const SUMMARY;
extern const char* const TAPE;
extern const char* const TAPE_DISK_NETWORK_QUIT;
extern const char* const YES;
extern const char* const YESALL;
extern const char* const YES_NO;
extern const char* const YES_NO_QUIT;
extern const char* const YES_YESALL_NO_NOALL_CANCEL;
}  // namespace OperatorPromptMsg

// The options of a comma-separated list. Each option starts at the first character that is
// neither a blank nor a comma and runs to the next comma or the end; blanks inside and at
// the end of an option are kept ("Yes to All" is one option). A null, empty or
// all-separator text gives none.
std::vector<std::string> buildOptionsList(const char* options);

// The longest answer a request gives back, local or remote, in characters; callers' answer
// buffers hold it and its terminator.
inline constexpr std::size_t kOperatorAnswerMax = 254;

// One remote request as the agent service receives it.
struct OperatorRequest {
    std::uint32_t requestId;  // a random number (rand())
    unsigned type;            // 1 response required, 2 note, 3 warning, 4 error
    std::string prompt;       // the prompt as the caller gave it (the agent translates it)
    std::string options;      // the option list, unparsed
    unsigned defaultIndex;    // option taken on an empty answer
    unsigned flags;           // 1 free text, 4 no option matching; passed on unchanged
};

// Posts a request to the agent service, waits until the operator has answered and gives the
// answer text; false when the agent cannot be reached, refuses the request or the wait
// fails.
using RemoteOperatorExchange = std::function<bool(const OperatorRequest&, std::string& answer)>;
// Registers the exchange (an empty function removes it).
void sys_setRemoteOperatorExchange(RemoteOperatorExchange exchange);

// Asks the operator. Remote mode: sys_remoteOperReq with the prompt unchanged (the agent
// translates it). Local mode: the prompt, translated first when `translate` is true, goes
// to sys_localOperReq. `answer`, when given, receives the chosen option or the answer text
// (at most kOperatorAnswerMax characters).
int sys_operRequest(unsigned type, const char* prompt, const char* options, unsigned defaultIndex,
                    char* answer, unsigned flags, bool gui, bool translate);

// A request whose prompt is the XML text of a message (with up to three parameters); the
// prompt is translated in local mode.
int I18N_operRequest(unsigned type, int messageId, const char* options, unsigned defaultIndex,
                     char* answer, unsigned flags, bool gui);
int I18N_operRequest(unsigned type, int messageId, I18NMessage::Parameter p1, const char* options,
                     unsigned defaultIndex, char* answer, unsigned flags, bool gui);
int I18N_operRequest(unsigned type, int messageId, I18NMessage::Parameter p1,
                     I18NMessage::Parameter p2, const char* options, unsigned defaultIndex,
                     char* answer, unsigned flags, bool gui);
int I18N_operRequest(unsigned type, int messageId, I18NMessage::Parameter p1,
                     I18NMessage::Parameter p2, I18NMessage::Parameter p3, const char* options,
                     unsigned defaultIndex, char* answer, unsigned flags, bool gui);

// The remote request: posts the request through the registered exchange and takes the
// answer (upper-cased, cut to kOperatorAnswerMax characters). Without options, or with
// `flags` holding 1 or 4, the answer is given back as it is and the result is 0. Otherwise
// it must equal one of the upper-cased options: that option is given back and its index is
// the result. Every failure (no exchange, the exchange failing, an answer that is no
// option) logs message 4772 of module 43, empties `answer` and gives -1; nothing is retried.
int sys_remoteOperReq(unsigned type, const char* prompt, const char* options, unsigned defaultIndex,
                      char* answer, unsigned flags);

// The console request. The prompt line is "*** " + prompt, then " (" + the upper-cased
// options joined with ", " + ")" when there are options, then " [" + the default option +
// "]" when the default index is below their number, then ":". An empty answer (or end of
// input) takes the default option and gives the default index. End of input, or no standard
// input at all (os/standard_streams.h; descriptor 0 is then never read), means no operator
// can answer: message 4788 of module 43 (warning) says so, once in the process. Unless `flags` holds 1 the
// answer is upper-cased. The first option equal to the answer wins; otherwise an answer
// that is a proper prefix of exactly one option selects that option; with `flags` holding
// 1 an answer that equals no option is accepted as typed, with the number of options as
// the result. Without options the answer is taken as typed and the result is 0. Invalid
// and ambiguous answers are refused on the console with an "Error:" and the question is
// asked again, without limit. With `gui` the request goes to localGuiOperReq.
int sys_localOperReq(unsigned type, const char* prompt, const char* options, unsigned defaultIndex,
                     char* answer, unsigned flags, bool gui);

// The graphical request: this platform has no graphical operator; shows nothing and
// returns -1.
int localGuiOperReq(unsigned type, const char* prompt, const char* options, unsigned defaultIndex,
                    char* answer, unsigned flags);
