// I18NTranslation::Param_Formatter: placeholder search, the format a placeholder asks for and the
// factory.
#include "diag/param_formatter.h"

#include <array>
#include <cctype>

#include "diag/message_access.h"
#include "diag/param_formatters.h"

namespace I18NTranslation {

namespace {

// Type names in the order of ParamFormatType 1 to 8.
constexpr std::array<const char*, 8> kTypeNames = {"C",      "C#",      "DATE",   "BRIEFDATE",
                                                   "NUMBER", "DECIMAL", "MEMORY", "NUMALIGNRIGHT"};

// Compares with the ASCII digits directly, so the result does not depend on the locale and a
// negative char needs no cast.
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

Param_Formatter::Param_Formatter() = default;

Param_Formatter::~Param_Formatter() = default;

// Parses the placeholder again on each call, so a named format is looked up through the `access`
// of that call. Only the format text is taken; the class chosen by CreateFormatter stays, whatever
// type is found now.
std::string Param_Formatter::OwnFormat(const MessageAccess* access) const {
    return GetParamFormat(m_pattern, m_index, access).m_format;
}

std::string Param_Formatter::GetParamPlaceHolder(const std::string& pattern, unsigned index) {
    std::string head = "{";
    head += std::to_string(index);
    // Moves on by one character after a rejected hit: for parameter 1 in "{12} and {1}" the hit at
    // 0 is followed by "2", and the search from 1 finds the one at 9.
    for (std::size_t pos = pattern.find(head); pos != std::string::npos;
         pos = pattern.find(head, pos + 1)) {
        const std::size_t after = pos + head.size();
        // "{1" at the start of "{12}" is the placeholder of parameter 12, not of 1.
        if (after < pattern.size() && is_digit(pattern[after])) continue;
        const std::size_t close = pattern.find('}', after);
        // Giving up here loses nothing, since a "}" behind a later hit would also be behind this
        // one.
        if (close == std::string::npos) return std::string();
        return pattern.substr(pos, close - pos + 1);
    }
    return std::string();
}

PARAM_FORMAT Param_Formatter::GetParamFormat(const std::string& pattern, unsigned index,
                                             const MessageAccess* access) {
    PARAM_FORMAT result;
    const std::string placeholder = GetParamPlaceHolder(pattern, index);
    if (placeholder.empty()) return result;
    // A placeholder found is at least "{" + one digit + "}", so taking 2 from its size cannot
    // wrap.
    const std::string inside = placeholder.substr(1, placeholder.size() - 2);
    const std::size_t first = inside.find(':');
    if (first == std::string::npos) return result;
    const std::size_t second = inside.find(':', first + 1);
    // With a single ":" the rest is a format name, looked up exactly as written but read as a type
    // without regard to case. An empty format counts as no format, and the type then stays
    // FormatNone even for a name such as "NUMBER".
    if (second == std::string::npos) {
        const std::string name = inside.substr(first + 1);
        const std::string format =
            access != nullptr ? access->GetLanguageDependentFormat(name) : std::string();
        if (!format.empty()) {
            result.m_type = StrToFormatType(name);
            result.m_format = format;
        }
        return result;
    }
    // For "0:C:%H:%M" the colons are at 1 and 3: the type is the one character from 2, the format
    // all from 4. When the second colon comes last, as in "0:Memory:", substr starts at the end
    // and gives the empty text.
    result.m_type = StrToFormatType(inside.substr(first + 1, second - first - 1));
    result.m_format = inside.substr(second + 1);
    return result;
}

ParamFormatType Param_Formatter::StrToFormatType(const std::string& name) {
    std::string upper = name;
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (std::size_t i = 0; i < kTypeNames.size(); ++i) {
        // The position in kTypeNames decides the value ("DATE" at 2 gives 3), so the table and the
        // enum must keep the same order.
        if (upper == kTypeNames[i]) return static_cast<ParamFormatType>(i + 1);
    }
    return FormatNone;
}

std::string Param_Formatter::FormatTypeToStr(ParamFormatType type) {
    if (type == FormatNumAlignRight) return "NUMBERALIGNRIGHT";
    // Keeps the index below within the table; FormatNone would otherwise wrap to a huge one.
    if (type < FormatC || type > FormatMemory) return std::string();
    return kTypeNames[static_cast<std::size_t>(type) - 1];
}

// The caller owns the result, but the formatter keeps only a pointer to `param`, which must
// outlive its use.
std::unique_ptr<Param_Formatter> Param_Formatter::CreateFormatter(
    const std::string& pattern, unsigned index, const I18NMessage::Parameter* param,
    const MessageAccess* access) {
    const ParamFormatType type = GetParamFormat(pattern, index, access).m_type;
    std::unique_ptr<Param_Formatter> formatter;
    switch (type) {
        case FormatC:
        case FormatDate:
        case FormatBriefDate:
            formatter = std::make_unique<CPP_Param_Formatter>();
            break;
        case FormatNumber:
        case FormatDecimal: {
            auto number = std::make_unique<Number_Param_Formatter>();
            number->m_decimal = type == FormatDecimal;
            formatter = std::move(number);
            break;
        }
        case FormatMemory:
            formatter = std::make_unique<Memory_Param_Formatter>();
            break;
        case FormatNumAlignRight:
            formatter = std::make_unique<NumRight_Param_Formatter>();
            break;
        case FormatNone:
        case FormatCSharp:
            return nullptr;
    }
    if (formatter == nullptr) return nullptr;
    // OwnFormat reads both fields at each Format call, so they must be set before the formatter is
    // handed out.
    formatter->m_pattern = pattern;
    formatter->m_index = index;
    // Without a parameter the pointer stays null, and Format then gives the empty text.
    if (param != nullptr) formatter->m_param = param;
    return formatter;
}

}  // namespace I18NTranslation
