// Operator requests: the operator mode, the option constants, and the local (console) and
// remote (agent service) requests.
#include "os/operator_request.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "diag/i18n_string_translator.h"
#include "diag/message.h"
#include "diag/module_table.h"
#include "os/console.h"

// Puts a question to the operator and returns the index of the chosen option, with the answer's
// text in the caller's buffer. The I18N_operRequest overloads build the prompt from a message and
// pass it to sys_operRequest, which goes by this mode: 1 sends the request through the registered
// exchange, any other value asks on the console or the GUI route. The remote and console routes
// both split the option list with buildOptionsList and compare against upper-case options. The
// mode and the exchange are shared by the whole process, and a remote request fails unless an
// exchange was registered before it.
unsigned gbOperatorMode = 0;

namespace OperatorPromptMsg {
const char* const BRIEF = "Brief";
const char* const CANCEL = "Cancel";
const char* const CONTINUE = "Continue";
const char* const CONTINUE_CANCEL = "Continue,Cancel";
const char* const DIR = "Directory";
const char* const DISK = "Disk";
const char* const EJECT = "Eject";
const char* const EJECT_CANCEL = "Eject,Cancel";
const char* const FILE = "File";
const char* const FULL = "Full";
const char* const FULL_BRIEF = "Full,Brief";
const char* const IGNOREMSG = "Ignore";
const char* const IGNORE_EJECT_CANCEL = "Ignore,Eject,Cancel";
const char* const INIT = "Init";
const char* const INIT_EJECT_CANCEL = "Init,Eject,Cancel";
const char* const NETWORK = "Network";
const char* const NO = "No";
const char* const NOALL = "No to All";
const char* const NONE = "None";
const char* const NONE_FILE_DIR_SUMMARY = "None,File,Directory,Summary";
const char* const OK = "OK";
const char* const OK_CANCEL = "OK,Cancel";
const char* const REBOOTLATER = "Reboot Later";
const char* const REBOOTNOW = "Reboot Now";
const char* const REBOOTNOW_REBOOTLATER = "Reboot Now,Reboot Later";
const char* const QUIT = "Quit";
const char* const SUMMARY = "Summary";
const char* const TAPE = "Tape";
const char* const TAPE_DISK_NETWORK_QUIT = "Tape,Disk,Network,Quit";
const char* const YES = "Yes";
const char* const YESALL = "Yes to All";
const char* const YES_NO = "Yes,No";
const char* const YES_NO_QUIT = "Yes,No,Quit";
// An option's place in the list is the result callers get: here Yes is 0, Yes to All 1, No 2, No
// to All 3 and Cancel 4. Reordering a list changes what its callers receive.
const char* const YES_YESALL_NO_NOALL_CANCEL = "Yes,Yes to All,No,No to All,Cancel";
}  // namespace OperatorPromptMsg

namespace {

constexpr int kRemoteRequestFailed = 4772;
constexpr int kNoOperatorMessage = 4788;
// The console's answer buffer: the longest answer and its terminator.
constexpr int kAnswerBufferSize = static_cast<int>(kOperatorAnswerMax) + 1;

constexpr const char* kInvalidAnswer = "Response to operator request was invalid, try again.";
constexpr const char* kAmbiguousAnswer = "Response to operator request was ambiguous, try again.";

// The static is built on first use, so an exchange can be registered even during another file's
// static initialisation. It starts empty, which means no remote route.
RemoteOperatorExchange& remote_exchange() {
    static RemoteOperatorExchange exchange;
    return exchange;
}

std::string upper(std::string text) {
    // std::toupper is undefined for negative values, which a plain char can hold for bytes above
    // 127, hence the cast first.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Copies the text with its terminator. The buffer's size is not known here, so it must hold
// text.size() + 1 bytes; null is for callers that want only the index.
void give_answer(char* answer, const std::string& text) {
    if (answer != nullptr) std::memcpy(answer, text.c_str(), text.size() + 1);
}

// Said once, at the first question that no operator could answer because standard input is
// closed or at its end (which it stays): every question then takes its default answer.
void say_no_operator() {
    static bool said = false;
    if (said) return;
    said = true;
    I18NMessage::Message::LogMsg(kNoOperatorMessage, msg_mod2str(kSystemModule),
                                 I18NMessage::SeverityWarning);
}

// Refuses an answer on the console: the "Error:" header, the text and a key-press wait.
void refuse(const char* text) {
    sys_opereq(4, nullptr, 0, text, 0, 0);
}

// "Mount the tape" with the options OK and CANCEL and default 0 gives "*** Mount the tape (OK,
// CANCEL) [OK]:". A default beyond the options leaves out the square brackets.
std::string prompt_line(const char* prompt, const std::vector<std::string>& options,
                        unsigned defaultIndex) {
    std::string line = "*** ";
    line += prompt != nullptr ? prompt : "";
    if (!options.empty()) {
        line += " (";
        for (std::size_t i = 0; i < options.size(); ++i) {
            if (i > 0) line += ", ";
            line += options[i];
        }
        line += ")";
    }
    if (defaultIndex < options.size()) line += " [" + options[defaultIndex] + "]";
    line += ":";
    return line;
}

}  // namespace

int sys_SetOperatorMode(unsigned mode) {
    gbOperatorMode = mode;
    return 1;
}

bool sys_isRemote(bool) {
    return gbOperatorMode == 1;
}

// Splits at commas and drops spaces before an option, but keeps those inside or after it. Empty
// pieces are skipped and take no index: "Yes, No to All,,Cancel" gives Yes 0, No to All 1, Cancel
// 2. Null gives an empty list.
std::vector<std::string> buildOptionsList(const char* options) {
    std::vector<std::string> list;
    if (options == nullptr) return list;
    const char* p = options;
    while (true) {
        while (*p == ' ' || *p == ',') ++p;
        if (*p == '\0') break;
        const char* end = std::strchr(p, ',');
        if (end == nullptr) end = p + std::strlen(p);
        list.emplace_back(p, end);
        p = end;
    }
    return list;
}

void sys_setRemoteOperatorExchange(RemoteOperatorExchange exchange) {
    remote_exchange() = std::move(exchange);
}

// Only the local route uses gui and translate; a remote request carries the prompt just as it was
// passed in.
int sys_operRequest(unsigned type, const char* prompt, const char* options, unsigned defaultIndex,
                    char* answer, unsigned flags, bool gui, bool translate) {
    if (sys_isRemote(false))
        return sys_remoteOperReq(type, prompt, options, defaultIndex, answer, flags);
    std::string text = prompt != nullptr ? prompt : "";
    if (translate) {
        I18NTranslation::I18NStringTranslator* translator =
            I18NTranslation::I18NStringTranslator::Instance();
        // The translator is reached through Instance() and works on its own member, so the input
        // must be set before Translate() and the result read after it.
        translator->m_input = text;
        translator->Translate();
        text = translator->GetResult();
    }
    return sys_localOperReq(type, text.c_str(), options, defaultIndex, answer, flags, gui);
}

// The four overloads differ only in how many parameters fill the message. Each asks for
// translation, since the prompt is the message's XML form.
int I18N_operRequest(unsigned type, int messageId, const char* options, unsigned defaultIndex,
                     char* answer, unsigned flags, bool gui) {
    const std::string prompt = I18NMessage::Message::GetXML(messageId);
    return sys_operRequest(type, prompt.c_str(), options, defaultIndex, answer, flags, gui, true);
}

int I18N_operRequest(unsigned type, int messageId, I18NMessage::Parameter p1, const char* options,
                     unsigned defaultIndex, char* answer, unsigned flags, bool gui) {
    const std::string prompt = I18NMessage::Message::GetXML(messageId, p1);
    return sys_operRequest(type, prompt.c_str(), options, defaultIndex, answer, flags, gui, true);
}

int I18N_operRequest(unsigned type, int messageId, I18NMessage::Parameter p1,
                     I18NMessage::Parameter p2, const char* options, unsigned defaultIndex,
                     char* answer, unsigned flags, bool gui) {
    const std::string prompt = I18NMessage::Message::GetXML(messageId, p1, p2);
    return sys_operRequest(type, prompt.c_str(), options, defaultIndex, answer, flags, gui, true);
}

int I18N_operRequest(unsigned type, int messageId, I18NMessage::Parameter p1,
                     I18NMessage::Parameter p2, I18NMessage::Parameter p3, const char* options,
                     unsigned defaultIndex, char* answer, unsigned flags, bool gui) {
    const std::string prompt = I18NMessage::Message::GetXML(messageId, p1, p2, p3);
    return sys_operRequest(type, prompt.c_str(), options, defaultIndex, answer, flags, gui, true);
}

// Returns the index of the option that equals the reply apart from case, or -1. Unlike the console
// it accepts no abbreviations and does not ask again: for "OK,Cancel" the reply "cancel" gives 1
// and "CANCEL", while "can" fails.
int sys_remoteOperReq(unsigned type, const char* prompt, const char* options, unsigned defaultIndex,
                      char* answer, unsigned flags) {
    const std::vector<std::string> list = buildOptionsList(options);
    const OperatorRequest request{
        static_cast<std::uint32_t>(std::rand()), type,         prompt != nullptr ? prompt : "",
        options != nullptr ? options : "",       defaultIndex, flags};
    std::string reply;
    const RemoteOperatorExchange& exchange = remote_exchange();
    // The exchange is tested first because calling an empty std::function throws; without one the
    // request falls through to the failure below.
    if (exchange && exchange(request, reply)) {
        // The agent's text has no limit of its own; callers' buffers hold a console answer.
        if (reply.size() > kOperatorAnswerMax) reply.resize(kOperatorAnswerMax);
        reply = upper(reply);
        // With no options, or with flag bit 1 or 4 set, any reply is accepted, even an empty one,
        // and the result is 0.
        if (list.empty() || (flags & 1) != 0 || (flags & 4) != 0) {
            give_answer(answer, reply);
            return 0;
        }
        for (std::size_t i = 0; i < list.size(); ++i) {
            const std::string option = upper(list[i]);
            if (option == reply) {
                give_answer(answer, option);
                return static_cast<int>(i);
            }
        }
    }
    // Reached when there is no exchange, when it failed, or when the reply matched no option. The
    // answer is emptied so that the caller does not read stale text.
    I18NMessage::Message::LogMsg(kRemoteRequestFailed, msg_mod2str(kSystemModule),
                                 I18NMessage::SeverityError);
    give_answer(answer, std::string());
    return -1;
}

// Asks until an answer is accepted or the console gives none. The result is an option's index, 0
// when there are no options, the default index, or the number of options for free text that
// matches none.
int sys_localOperReq(unsigned type, const char* prompt, const char* options, unsigned defaultIndex,
                     char* answer, unsigned flags, bool gui) {
    if (gui) return localGuiOperReq(type, prompt, options, defaultIndex, answer, flags);
    std::vector<std::string> list = buildOptionsList(options);
    for (std::string& option : list) option = upper(option);
    const std::string line = prompt_line(prompt, list, defaultIndex);
    const bool freeText = (flags & 1) != 0;

    while (true) {
        char typed[kAnswerBufferSize];
        if (sys_opereq(static_cast<int>(type), typed, kAnswerBufferSize, line.c_str(), 0, 0) == 0) {
            if (sys_console_input_ended()) say_no_operator();
            // A default index beyond the options names no option: the answer stays empty.
            give_answer(answer, defaultIndex < list.size() ? list[defaultIndex] : std::string());
            return static_cast<int>(defaultIndex);
        }
        std::string text = typed;
        // Free text keeps the case it was typed in, so with flag bit 1 "ok" does not equal the
        // option OK and is returned as free text.
        if (!freeText) text = upper(text);

        if (text[0] == '\r' || text[0] == '\n') {
            // A bare Enter means the default, so it is refused when the default names no option.
            if (list.empty() || defaultIndex >= list.size()) {
                refuse(kInvalidAnswer);
                continue;
            }
            give_answer(answer, text);
            return static_cast<int>(defaultIndex);
        }
        if (list.empty()) {
            give_answer(answer, text);
            return 0;
        }

        std::size_t prefixMatches = 0;
        std::size_t lastPrefixMatch = 0;
        for (std::size_t i = 0; i < list.size(); ++i) {
            // An exact match wins at once, even if it also begins another option: "YES" selects
            // Yes although "YES TO ALL" starts with it.
            if (list[i] == text) {
                give_answer(answer, text);
                return static_cast<int>(i);
            }
            if (text.size() < list[i].size() && list[i].compare(0, text.size(), text) == 0) {
                ++prefixMatches;
                lastPrefixMatch = i;
            }
        }
        // Checked before abbreviations, so free text is never completed to an option. The result
        // is one past the last index, 2 for "OK,Cancel".
        if (freeText) {
            give_answer(answer, text);
            return static_cast<int>(list.size());
        }
        // A unique beginning is enough: with Yes, Yes to All, No, No to All and Cancel, "C"
        // selects 4 and gives "CANCEL", whereas "Y" fits two options and is refused as ambiguous.
        if (prefixMatches == 1) {
            give_answer(answer, list[lastPrefixMatch]);
            return static_cast<int>(lastPrefixMatch);
        }
        refuse(prefixMatches == 0 ? kInvalidAnswer : kAmbiguousAnswer);
    }
}

int localGuiOperReq(unsigned, const char*, const char*, unsigned, char*, unsigned) {
    return -1;
}
