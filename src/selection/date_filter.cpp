// Date filters: dates from their list texts, filters from list entries, and the filter of a
// file.
#include "selection/date_filter.h"

#include <array>
#include <cstdlib>

#include "diag/message.h"
#include "diag/module_table.h"

namespace {

// An unreadable date of a filter: warning 4713 of the parameter module.
constexpr int kParameterModule = 45;
constexpr int kMsgBadFilterDate = 4713;

constexpr std::array<const char*, 12> kMonthNames = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                     "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

// The record of a date text; null, with the warning logged, when it cannot be read.
isotime read_date(const std::string& date) {
    isotime t = NULL_ISOTIME;
    const std::string text = ISOTimeConverter::convert(date);
    if (text.empty() || dat_asc2iso(t, text.c_str()) == 0) {
        I18NMessage::Message::LogMsg(kMsgBadFilterDate, msg_mod2str(kParameterModule),
                                     I18NMessage::SeverityWarning, I18NMessage::Parameter(date));
        t = NULL_ISOTIME;
    }
    return t;
}

}  // namespace

std::string ISOTimeConverter::convert(const std::string& date) {
    if (date.size() != 8) return {};
    const long month = std::strtol(date.substr(2, 2).c_str(), nullptr, 10);
    const std::string name = month >= 1 && month <= 12 ? kMonthNames[month - 1] : "   ";
    return date.substr(0, 2) + '-' + name + '-' + date.substr(4, 4) + " 00:00:00.00 +0000";
}

DateFilter DateFilterBuilder::build(const DateFilterString& filter, bool localName) {
    DateFilter result;
    if (!filter.to.empty()) result.to = read_date(filter.to);
    if (!filter.from.empty()) result.from = read_date(filter.from);
    int nameSpace = NAM_NS_LOCAL;
    if (!localName) nameSpace = filter.name.at(0) == '/' ? NAM_NS_NFS : NAM_NS_WIN32;
    result.name = VFileName(filter.name, nameSpace, false);
    return result;
}

std::vector<DateFilter> DateFilterListBuilder::build(const std::string& list) {
    std::vector<DateFilter> filters;
    for (const DateFilterString& entry : DateFilterListParser::decode(list))
        filters.push_back(DateFilterBuilder::build(entry, true));
    return filters;
}

bool DateFilterManager::findFilter(std::vector<DateFilter>& filters, VFileName& name,
                                   DateFilter& result) {
    for (DateFilter& filter : filters) {
        if (name.Matches(filter.name, 0)) {
            result = filter;
            return true;
        }
    }
    return false;
}
