// The parameter formatters that placeholders ask for (param_formatter.h), each with its own
// format grammar. Formats with fields separate them by "|"; a format with another number of
// fields leaves the value text unchanged. GROUP is the thousands separator (one character or
// empty; the word SPACE in any case stands for a blank), DECIMAL the text between the whole
// part and the fraction.
//
//   CPP_Param_Formatter       C, DATE, BRIEFDATE   by the parameter's type: text and floating
//                                                  point through one printf conversion, a time
//                                                  through strftime (then a blank and the
//                                                  zone), integers through Boost.Format
//   Number_Param_Formatter    NUMBER, DECIMAL      GROUP|DECIMAL
//   Memory_Param_Formatter    MEMORY               GROUP|DECIMAL|BYTES|KB|MB|GB|TB
//   NumRight_Param_Formatter  NUMALIGNRIGHT        WIDTH|GROUP|DECIMAL
//
// None of them lets an error escape: whatever goes wrong gives the parameter's value text
// unchanged. They never change the parameter they are given.
#pragma once

#include <string>

#include "diag/param_formatter.h"

namespace I18NTranslation {

class CPP_Param_Formatter : public Param_Formatter {
  public:
    CPP_Param_Formatter() = default;
    CPP_Param_Formatter(const std::string& pattern, unsigned index,
                        const I18NMessage::Parameter* param);

    std::string Format(const MessageAccess* access) override;
    // Text (type 0) and floating-point (type 4) values go through `format`, which must hold
    // exactly one conversion of the value's kind ("s", or one of "aAeEfFgG") besides any
    // "%%"; any other format, "%n" included, leaves the value unchanged. An empty format
    // gives the empty text for these two types.
    static std::string Format(const std::string& format, const I18NMessage::Parameter* param);
};

class Number_Param_Formatter : public Param_Formatter {
  public:
    Number_Param_Formatter() = default;
    Number_Param_Formatter(const std::string& pattern, unsigned index,
                           const I18NMessage::Parameter* param);

    std::string Format(const MessageAccess* access) override;
    // Integers, 64-bit counts and floating-point values written as plain decimals: the whole
    // part grouped, the fraction cut (not rounded) to two digits.
    std::string Format(const std::string& format, const I18NMessage::Parameter* param) const;

    bool m_decimal = false;  // a missing fraction is shown as 0 ("DECIMAL")
};

class Memory_Param_Formatter : public Param_Formatter {
  public:
    Memory_Param_Formatter() = default;

    std::string Format(const MessageAccess* access) override;
    // A byte count in the largest unit of 1,024 that it reaches (up to TB), with six
    // significant digits, then a blank and the unit's name.
    std::string Format(const std::string& format, const I18NMessage::Parameter* param) const;
};

class NumRight_Param_Formatter : public Param_Formatter {
  public:
    NumRight_Param_Formatter() = default;

    std::string Format(const MessageAccess* access) override;
    // The number as NUMBER writes it, with blanks in front up to WIDTH characters.
    std::string Format(const std::string& format, const I18NMessage::Parameter* param) const;
};

}  // namespace I18NTranslation
