// Operator requests: the operator mode and the dispatch to the remote or local operator.
#include "os/operator_request.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "diag/i18n_string_translator.h"
#include "diag/message.h"
#include "diag/module_table.h"

unsigned gbOperatorMode = 0;

namespace OperatorPromptMsg {
const char* const OK = "OK";
}

namespace {

RemoteOperatorExchange& remote_exchange() {
    static RemoteOperatorExchange exchange;
    return exchange;
}

// The options of a comma-separated list: separators (blanks and commas) before an option
// are skipped; blanks inside and at the end of an option are kept.
std::vector<std::string> options_list(const char* options) {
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

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

void give_answer(char* answer, const std::string& text) {
    if (answer != nullptr) std::memcpy(answer, text.c_str(), text.size() + 1);
}

int remote_request(unsigned type, const char* prompt, const char* options,
                   unsigned defaultIndex, char* answer, unsigned flags) {
    const std::vector<std::string> list = options_list(options);
    const OperatorRequest request{type, prompt != nullptr ? prompt : "",
                                  options != nullptr ? options : "", defaultIndex, flags};
    std::string reply;
    bool answered = false;
    if (remote_exchange()) answered = remote_exchange()(request, reply);
    if (answered) {
        reply = upper(reply);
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
    I18NMessage::Message::LogMsg(4772, msg_mod2str(43), I18NMessage::SeverityError);
    give_answer(answer, std::string());
    return -1;
}

int local_request(unsigned type, const std::string& prompt, const char* options,
                  unsigned defaultIndex, char* answer) {
    static const char* const kHeaders[] = {"", "Operator response required:", "Note:",
                                           "Warning:", "Error:"};
    if (type >= 1 && type <= 4) std::printf("\n* %s\n", kHeaders[type]);
    const std::vector<std::string> list = options_list(options);
    std::printf("*** %s\n", prompt.c_str());
    give_answer(answer, defaultIndex < list.size() ? upper(list[defaultIndex]) : std::string());
    return static_cast<int>(defaultIndex);
}

}  // namespace

int sys_SetOperatorMode(unsigned mode) {
    gbOperatorMode = mode;
    return 1;
}

bool sys_isRemote(bool) { return gbOperatorMode == 1; }

void sys_setRemoteOperatorExchange(RemoteOperatorExchange exchange) {
    remote_exchange() = std::move(exchange);
}

int sys_operRequest(unsigned type, const char* prompt, const char* options,
                    unsigned defaultIndex, char* answer, unsigned flags, bool /*gui*/,
                    bool translate) {
    if (sys_isRemote(false)) {
        return remote_request(type, prompt, options, defaultIndex, answer, flags);
    }
    std::string text = prompt != nullptr ? prompt : "";
    if (translate) {
        I18NTranslation::I18NStringTranslator* translator =
            I18NTranslation::I18NStringTranslator::Instance();
        translator->m_input = text;
        translator->Translate();
        text = translator->GetResult();
    }
    return local_request(type, text, options, defaultIndex, answer);
}
