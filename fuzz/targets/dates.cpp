// Dates: the day-month-year, Julian and ISO texts and zone texts as read from settings,
// messages and task parameters; the text forms of any record; and the date-range lists of
// selections. A valid record written as day-month-year text reads back with the same date and
// time, and a Julian text gives back its day; a date-range list written from decoded entries
// decodes to the same entries, also with "<" left unescaped in the names.
//
// Input: a selector byte, 16 bytes of a record, then the text.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/isotime.h"
#include "core/moccl/value_text.h"
#include "diag/message_time.h"
#include "fuzz/fuzz_support.h"
#include "job/parameter_escape.h"
#include "selection/date_filter_text.h"

namespace {

using qk::fuzz::check;

bool digits_only(const std::string& s) {
    return s.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qk::fuzz::Input in(data, size);
    const std::uint8_t choice = in.byte();
    const isotime t = qk::fuzz::record_of_bytes(in.take(16));
    const std::string text(in.rest());

    // Texts into records.
    isotime parsed;
    dat_asc2iso(parsed, text.c_str());
    dat_jul2iso(parsed, text.c_str());
    dat_asc2tz(text.c_str());
    moccl::fromStr(parsed, text);
    try {
        moccl::to_isotime(text);
        I18NMessage::MessageTime messageTime(text);
        messageTime.ToString();
        messageTime.Format(text.c_str(), choice & 1);
    } catch (const std::out_of_range&) {
        // The ISO parser refuses texts too short for its fixed positions.
        check(text.size() < 17, "to_isotime refused a text of 17 characters or more", text);
    }

    // Records into texts, and back where a form can be read.
    char buffer[64];
    dat_iso2asc(buffer, t, false);
    dat_iso2ascEx(buffer, t, false);
    dat_iso2smtp(buffer, t, false);
    dat_iso2num(buffer, t);
    dat_iso2rfc(buffer, t);
    dat_tz2asc(buffer, t.tzbias);
    if (dat_isvalid(t) && !dat_isnull(t)) {
        check(dat_iso2asc(buffer, t, false) == 1, "dat_iso2asc of a valid record");
        isotime back;
        check(dat_asc2iso(back, buffer) == 1, "dat_asc2iso of a written record", buffer);
        check(back.year == t.year && back.month == t.month && back.day == t.day &&
                  back.hour == t.hour && back.minute == t.minute && back.second == t.second &&
                  back.hundredths == t.hundredths,
              "day-month-year text round trip", buffer);
        if (t.year >= 1900 && t.year <= 2899 && t.month <= 12 && t.day <= 28) {
            dat_iso2jul(buffer, t);
            check(dat_jul2iso(back, buffer) == 1, "dat_jul2iso of a written record", buffer);
            check(back.year == t.year && back.month == t.month && back.day == t.day,
                  "Julian text round trip", buffer);
        }
    }

    // Date-range lists.
    const std::vector<DateFilterString> filters = DateFilterListParser::decode(text);
    DateFilterListParser::removeDateFilters(text);
    std::vector<DateFilterString> plain;
    for (const DateFilterString& f : filters)
        if (digits_only(f.from) && digits_only(f.to)) plain.push_back(f);
    const std::string written = DateFilterListParser::encode(plain);
    std::string shown;
    for (const auto& f : plain) shown += "[" + f.name + "<" + f.from + ":" + f.to + ">]";
    check(DateFilterListParser::decode(written) == plain, "date-range list round trip",
          shown + " -> " + written);
    // The same entries with "<" left unescaped in the names, as older lists hold them: a
    // name's brackets never become dates.
    for (const DateFilterString& f : plain) {
        std::string name = f.name;
        prs_encode_string(name, '^');
        std::string entry = EncoderHelper::encodeFileName(name);
        if (!f.from.empty() || !f.to.empty()) entry += EncoderHelper::encodeDates(f.from, f.to);
        check(DateFilterParser::decode(entry) == f, "date range read from a name's brackets",
              entry);
    }
    return 0;
}
