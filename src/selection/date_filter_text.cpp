// Reading and writing the text form of selection lists with date ranges.
#include "selection/date_filter_text.h"

#include "job/parameter_escape.h"

namespace {

constexpr char kEscape = '^';

std::string join_with_commas(const std::vector<std::string>& parts) {
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) text += ',';
        text += parts[i];
    }
    return text;
}

// The name as an entry holds it between its quotes: the common escapes, and also "<", which
// the reader would otherwise take for the start of the dates.
std::string escape_name(const std::string& name) {
    std::string text = name;
    prs_encode_string(text, kEscape);
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        if (c == '<')
            escaped += "^3c";
        else
            escaped += c;
    }
    return escaped;
}

}  // namespace

std::string EncoderHelper::encodeFileName(const std::string& name) { return '"' + name + '"'; }

std::string EncoderHelper::encodeDates(const std::string& from, const std::string& to) {
    return '<' + from + ':' + to + '>';
}

DateFilterString DateFilterParser::decode(const std::string& entry) {
    DateFilterString filter;
    const auto q1 = entry.find('"');
    const auto q2 = entry.rfind('"');
    if (q1 == std::string::npos || q1 == q2) {
        filter.name = prs_decode_string(entry, kEscape);
        return filter;
    }
    filter.name = prs_decode_string(entry.substr(q1 + 1, q2 - q1 - 1), kEscape);
    // The dates follow the name: a "<" inside the quotes belongs to the name, also where a
    // writer left it unescaped, and must not give the file a date range it never had.
    const auto lt = entry.find('<', q2);
    if (lt == std::string::npos) return filter;
    const auto gt = entry.find('>', lt);
    if (gt == std::string::npos) return filter;
    // Only a colon inside the brackets splits the range: text after ">" is not part of it.
    const auto colon = entry.find(':', lt);
    if (colon == std::string::npos || colon > gt) {
        filter.from = entry.substr(lt + 1, gt - lt - 1);
    } else {
        filter.from = entry.substr(lt + 1, colon - lt - 1);
        filter.to = entry.substr(colon + 1, gt - colon - 1);
    }
    return filter;
}

std::string DateFilterParser::encode(const DateFilterString& filter) {
    std::string text = EncoderHelper::encodeFileName(escape_name(filter.name));
    if (!filter.from.empty() || !filter.to.empty())
        text += EncoderHelper::encodeDates(filter.from, filter.to);
    return text;
}

std::vector<std::string> DateFilterListParser::parseString(const std::string& list) {
    std::vector<std::string> entries;
    auto start = list.find_first_not_of(" ,");
    while (start != std::string::npos) {
        const auto end = list.find(',', start);
        entries.push_back(list.substr(start, end == std::string::npos ? end : end - start));
        start = list.find_first_not_of(" ,", end);
    }
    return entries;
}

std::vector<DateFilterString> DateFilterListParser::decode(const std::string& list) {
    std::vector<DateFilterString> filters;
    for (const std::string& entry : parseString(list))
        filters.push_back(DateFilterParser::decode(entry));
    return filters;
}

std::string DateFilterListParser::encode(const std::vector<DateFilterString>& filters) {
    std::vector<std::string> entries;
    for (const DateFilterString& filter : filters) entries.push_back(DateFilterParser::encode(filter));
    return join_with_commas(entries);
}

std::string DateFilterListParser::removeDateFilters(const std::string& list) {
    std::vector<std::string> names;
    for (const std::string& entry : parseString(list))
        names.push_back(EncoderHelper::encodeFileName(escape_name(DateFilterParser::decode(entry).name)));
    return join_with_commas(names);
}
