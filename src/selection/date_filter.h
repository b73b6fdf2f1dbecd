// Date filters: a selection name with a date range, built from an entry of a selection list
// with dates (date_filter_text.h), and the search for the filter that applies to a file.
#pragma once

#include <string>
#include <vector>

#include "core/isotime.h"
#include "selection/date_filter_text.h"
#include "names/vfilename.h"

struct DateFilter {
    VFileName name;
    isotime from = NULL_ISOTIME;  // null: not given (or not readable)
    isotime to = NULL_ISOTIME;
};

class ISOTimeConverter {
public:
    // "DDMMYYYY" to the day-month-year text that dat_asc2iso reads, at midnight UTC:
    // "DD-MON-YYYY 00:00:00.00 +0000", the month as its three-letter upper-case name, or as
    // three blanks when it is not 1 to 12. A text of any other length gives the empty text.
    static std::string convert(const std::string& date);
};

class DateFilterBuilder {
public:
    // The name with its two dates. A date that cannot be read logs warning 4713 of "PARS"
    // with the date text and stays null; the filter is built all the same. The name is in
    // the local name space with `localName`, else in POSIX form when it begins with "/" and
    // in WIN32 form otherwise; an empty name then throws std::out_of_range.
    static DateFilter build(const DateFilterString& filter, bool localName);
};

class DateFilterListBuilder {
public:
    // Every entry of a list text built as a filter on a local name: the names of a job's
    // selection lists name files of this machine.
    static std::vector<DateFilter> build(const std::string& list);
};

class DateFilterManager {
public:
    // Copies the first filter whose name matches the file name (VFileName::Matches, flags 0)
    // into `result`; false when none does. The filters' names are parsed on first use, so
    // the list is not const.
    static bool findFilter(std::vector<DateFilter>& filters, VFileName& name, DateFilter& result);
};
