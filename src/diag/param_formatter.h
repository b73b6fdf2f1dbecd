// I18NTranslation::Param_Formatter: the placeholders of message texts and the choice of a
// parameter formatter for one of them.
//
// A message text holds placeholders for the message's parameters, numbered from 0 in the
// order of its parameter list. The placeholder of parameter n runs from "{" followed by the
// decimal digits of n (and no further digit) to the next "}", in one of three forms:
//   {n}                 the parameter's value text as it is
//   {n:NAME}            formatted by the current language's format named NAME (exactly as
//                       written), whose type is NAME read as a type name; the value as it is
//                       when the language has no such format
//   {n:TYPE:FORMAT}     formatted by TYPE with FORMAT (all after the second ":"; it may hold
//                       ":" but no "}")
// Type names, compared without regard to case: C, C#, DATE, BRIEFDATE, NUMBER, DECIMAL,
// MEMORY, NUMALIGNRIGHT; any other name leaves the value as it is. The format grammar of each
// type is in param_formatters.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace I18NMessage {
class Parameter;
}

namespace I18NTranslation {

class MessageAccess;

enum ParamFormatType : std::int32_t {
    FormatNone = 0,           // the value text unchanged
    FormatC = 1,              // "C": printf-style, strftime or Boost.Format by parameter type
    FormatCSharp = 2,         // "C#": the value text unchanged
    FormatDate = 3,           // "DATE"
    FormatBriefDate = 4,      // "BRIEFDATE"
    FormatNumber = 5,         // "NUMBER": grouped thousands
    FormatDecimal = 6,        // "DECIMAL": grouped thousands, a fraction always shown
    FormatMemory = 7,         // "MEMORY": bytes in units of powers of 1,024
    FormatNumAlignRight = 8,  // "NUMALIGNRIGHT": a grouped number right-aligned in a field
};

// The type and format text that one placeholder asks for.
struct PARAM_FORMAT {
    ParamFormatType m_type = FormatNone;
    std::string m_format;
};

// Base of the parameter formatters. A formatter finds its own type and format again from the text
// it was made from and its parameter's number each time it formats.
class Param_Formatter {
  public:
    Param_Formatter();
    virtual ~Param_Formatter();
    Param_Formatter(const Param_Formatter&) = delete;
    Param_Formatter& operator=(const Param_Formatter&) = delete;

    // The parameter's text as the placeholder asks; never throws (a failure gives the
    // parameter's value text, no parameter the empty text).
    virtual std::string Format(const MessageAccess* access) = 0;

    // The first placeholder of parameter `index` in `pattern`, or the empty text.
    static std::string GetParamPlaceHolder(const std::string& pattern, unsigned index);
    // The type and format of that placeholder; FormatNone and no format when there is none or it
    // holds no ":". `access` gives the named formats (none: no named format is known).
    static PARAM_FORMAT GetParamFormat(const std::string& pattern, unsigned index,
                                       const MessageAccess* access);
    static ParamFormatType StrToFormatType(const std::string& name);
    // The names of 1 to 7, "NUMBERALIGNRIGHT" for 8, the empty text otherwise.
    static std::string FormatTypeToStr(ParamFormatType type);
    // A new formatter for the placeholder of parameter `index` in `pattern`, or none for the
    // types that leave the value unchanged (FormatNone, FormatCSharp).
    static std::unique_ptr<Param_Formatter> CreateFormatter(const std::string& pattern,
                                                            unsigned index,
                                                            const I18NMessage::Parameter* param,
                                                            const MessageAccess* access);

    std::string m_pattern;  // the message text the formatter was made from
    unsigned m_index = 0;   // the number of the parameter whose placeholder this is
    const I18NMessage::Parameter* m_param = nullptr;  // not owned; none by default

  protected:
    // The format text of this formatter's own placeholder.
    std::string OwnFormat(const MessageAccess* access) const;
};

}  // namespace I18NTranslation
