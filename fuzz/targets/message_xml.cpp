// The XML text form of messages: any text gives a message (the fallback one when it is no
// message), a parsed message reads back from its text as the same message, and from its first
// written form on the text is stable: read and written again it is the same text. (The first
// form may still change once: an invalid time is written with the invalid-time text, which
// reads back as the null time and is written as such.)
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "diag/message.h"
#include "diag/message_parser.h"
#include "diag/param_formatters.h"
#include "fuzz/fuzz_support.h"

using qk::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static I18NMessage::MessageParser parser;
    const std::string xml(reinterpret_cast<const char*>(data), size);
    std::unique_ptr<I18NMessage::Message> message(parser.FromString(xml));
    check(message != nullptr, "no message for a text");

    // The formatters of placeholders on every parameter read: never an escaping error, and
    // the parameter unchanged.
    for (const I18NMessage::Parameter& param : message->m_parameters) {
        const I18NMessage::Parameter before = param;
        using namespace I18NTranslation;
        for (const char* format : {"%s", "%Y-%m-%d %H:%M", "%e", ""})
            CPP_Param_Formatter::Format(format, &param);
        Number_Param_Formatter().Format(",|.", &param);
        Memory_Param_Formatter().Format(",|.|B|KB|MB|GB|TB", &param);
        NumRight_Param_Formatter().Format("12|SPACE|,", &param);
        check(param.m_type == before.m_type && param.m_value == before.m_value,
              "a formatter changed its parameter", param.m_value);
    }

    // The fallback message (id 0) wraps the text it was given, so it has no fixed point.
    if (message->m_id == 0) return 0;
    const std::string first = message->GetString();
    std::unique_ptr<I18NMessage::Message> again(parser.FromString(first));
    check(again != nullptr, "no message for a written text");
    check(*again == *message, "a written message reads back as another message", first);
    const std::string written = again->GetString();
    std::unique_ptr<I18NMessage::Message> third(parser.FromString(written));
    check(third != nullptr, "no message for a written text");
    const std::string rewritten = third->GetString();
    check(rewritten == written, "a written message changes when read and written again",
          written + " -> " + rewritten);
    return 0;
}
