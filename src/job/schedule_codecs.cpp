// Schedule codecs: list texts, schedules, histories, items, descriptions and the next firing
// time.
#include "job/schedule_codecs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "job/parameter_texts.h"

namespace {

// Converts schedules between slash-separated list texts and bit masks, and searches the calendar
// for the next minute that the masks allow. Parsing cuts a text into fields, each field into
// items, and each item into a range of bits; writing walks the masks and joins runs of set bits.
// The item functions are built from the schedule and history ones, and pln_str2iso starts from
// pln_str2crn. Nothing is shared between calls, and the writers rely on the caller's buffer having
// the matching PLN_ size.
constexpr std::uint32_t kAll = 0xFFFFFFFFu;

// The parsed copy of a text, cut to the parse limit.
std::string parse_copy(const char* text) {
    if (text == nullptr) return std::string();
    // strnlen stops at the limit, so a longer text loses its tail without an error, and the text
    // needs no NUL within the first PLN_PARSE_LIMIT characters.
    return std::string(text, strnlen(text, PLN_PARSE_LIMIT));
}

// The non-empty items between any of the separators, as strtok gives them.
std::vector<std::string_view> split_items(std::string_view text, std::string_view separators) {
    std::vector<std::string_view> items;
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Skipping leading separators drops empty items, so "1,,3" gives two items and "," gives
        // none. The views point into the caller's text, which must outlive them.
        const std::size_t start = text.find_first_not_of(separators, pos);
        if (start == std::string_view::npos) break;
        std::size_t end = text.find_first_of(separators, start);
        if (end == std::string_view::npos) end = text.size();
        items.push_back(text.substr(start, end - start));
        pos = end;
    }
    return items;
}

std::int64_t number(std::string_view text) { return job::ReadDecimal(std::string(text)); }

bool starts_with_l(std::string_view text) {
    return !text.empty() && (text[0] == 'l' || text[0] == 'L');
}

int give(char* out, const std::string& text) {
    // The size plus 1 copies the terminating NUL too, while the returned length leaves it out. The
    // buffer size is not known here, so the caller must provide enough room.
    std::memcpy(out, text.c_str(), text.size() + 1);
    return static_cast<int>(text.size());
}

// The list text of a 32-bit mask (the body of pln_msk2ent).
std::string mask_text(std::uint32_t mask, std::uint32_t base, bool last) {
    // Tested before bit 0 is set aside; otherwise a full mask with last set would come out as
    // "1-LAST" instead of "*".
    if (mask == kAll) return "*";
    std::string text;
    bool lastPending = false;
    // Bit 0 stands for the last day here, not for a value, so it is taken out of the mask before
    // the runs are collected and written at the end.
    if (last && (mask & 1u) != 0) {
        lastPending = true;
        mask &= ~1u;
    }
    char piece[32];
    for (int p = 0; p < 32; ++p) {
        if ((mask & (1u << p)) == 0) continue;
        // q is moved to the end of the run that starts at p. Mask 0xEA has bits 1, 3, 5, 6 and 7
        // set and gives "1,3,5-7" with base 0.
        int q = p;
        while (q < 31 && (mask & (1u << (q + 1))) != 0) ++q;
        if (!text.empty()) text += ',';
        std::snprintf(piece, sizeof piece, "%lu",
                      static_cast<unsigned long>(static_cast<std::uint32_t>(p + base)));
        text += piece;
        if (q != p) {
            text += '-';
            // Reading "28-LAST" sets bits 28 to 31 and bit 0, so one range end can carry both. A
            // lone bit 31 is no range and gives "31,LAST".
            if (lastPending && q == 31) {
                text += "LAST";
                lastPending = false;
            } else {
                std::snprintf(piece, sizeof piece, "%lu",
                              static_cast<unsigned long>(static_cast<std::uint32_t>(q + base)));
                text += piece;
            }
        }
        // Continues after the run, so that its bits are not written again.
        p = q;
    }
    if (lastPending) text += text.empty() ? "LAST" : ",LAST";
    if (text.empty()) text = "0";
    return text;
}

// The list text of a 64-bit mask; empty when no bit is set.
std::string mask64_text(std::uint32_t low, std::uint32_t high, std::uint32_t count) {
    count = std::min<std::uint32_t>(count, 64);
    const std::uint64_t bits = (static_cast<std::uint64_t>(high) << 32) | low;
    // Shifting a 64-bit value by 64 is undefined, so a count of 64 needs its own case. For 60
    // minutes the mask covers bits 0 to 59, and bits above them do not affect the result.
    const std::uint64_t all = count == 64 ? ~0ull : (1ull << count) - 1;
    if (count == 0 || (bits & all) == all) return "*";
    std::string text;
    char piece[32];
    for (std::uint32_t p = 0; p < count; ++p) {
        if ((bits & (1ull << p)) == 0) continue;
        std::uint32_t q = p;
        while (q + 1 < count && (bits & (1ull << (q + 1))) != 0) ++q;
        if (!text.empty()) text += ',';
        if (q == p) {
            std::snprintf(piece, sizeof piece, "%d", static_cast<int>(p));
        } else {
            std::snprintf(piece, sizeof piece, "%d-%d", static_cast<int>(p), static_cast<int>(q));
        }
        text += piece;
        p = q;
    }
    return text;
}

// The schedule text; empty when the minutes give none.
std::string schedule_text(const cronblk& s) {
    const std::string minutes = mask64_text(s.minutes_low, s.minutes_high, 60);
    // Only the minutes can give an empty text, since mask_text writes something for every mask.
    // The empty result is what the callers test to report failure.
    if (minutes.empty()) return std::string();
    return minutes + "/" + mask_text(s.hours, 0, false) + "/" + mask_text(s.days, 0, true) + "/" +
           mask_text(s.months, 0, false) + "/" + mask_text(s.weekdays, 0, false);
}

std::string history_text(const histblk& h) {
    // Each number takes at most 11 characters, as "-2147483648" does, so six of them with five
    // slashes take 71 and the NUL fills the 72nd place.
    char buffer[PLN_HISTORY_SIZE];
    std::snprintf(buffer, sizeof buffer, "%d/%d/%d/%d/%d/%d", h.value[0], h.value[1], h.value[2],
                  h.value[3], h.value[4], h.value[5]);
    return buffer;
}

// Splits `text` into `n` fields, each up to the next "/"; the last may be given extra ends.
// False when a field is empty or missing.
bool fields(std::string_view text, int n, std::string_view lastEnds,
            std::vector<std::string_view>& out) {
    out.clear();
    std::size_t pos = 0;
    for (int i = 0; i < n; ++i) {
        // After a field that ran to the end of the text, pos is one past the size. "a/b" with n 3
        // stops here at the third field, while "a/b/" fails below because that field is empty.
        if (pos > text.size()) return false;
        // What follows the end of the last field is not looked at, so trailing text does not make
        // the split fail.
        const std::string_view ends = i == n - 1 ? lastEnds : std::string_view("/");
        std::size_t end = text.find_first_of(ends, pos);
        if (end == std::string_view::npos) end = text.size();
        if (end == pos) return false;
        out.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return true;
}

}  // namespace

int pln_ent2msk(std::uint32_t* mask, const char* text, std::uint32_t base, bool last) {
    // Only the first character counts: whatever follows the star is ignored, and the base plays no
    // part.
    if (text != nullptr && text[0] == '*') {
        *mask = kAll;
        return 1;
    }
    const std::string copy = parse_copy(text);
    std::uint32_t bits = 0;
    for (std::string_view item : split_items(copy, ",.")) {
        // Comes before the search for a dash, so an item such as "LAST-3" means just the last day
        // and its remainder is dropped.
        if (last && starts_with_l(item)) {
            bits |= 1u;
            continue;
        }
        std::int64_t from = 0;
        std::int64_t to = 0;
        const std::size_t dash = item.find('-');
        if (dash != std::string_view::npos) {
            from = number(item.substr(0, dash));
            const std::string_view after = item.substr(dash + 1);
            if (last && starts_with_l(after)) {
                bits |= 1u;
                to = 31;
            } else {
                to = number(after);
            }
        } else {
            from = to = number(item);
        }
        // A reversed range such as "7-5" drops only this item; the others still count and the
        // result stays 1.
        if (from > to) continue;
        // Only base..base+31 set bits; the loop is bounded to them.
        const std::int64_t lo = std::max<std::int64_t>(from, base);
        // With base 1, "3-40" is cut to 3 to 32 and sets bits 2 to 31. Without the cut the shift
        // could reach 32 or more, which is undefined for a 32-bit value.
        const std::int64_t hi = std::min<std::int64_t>(to, static_cast<std::int64_t>(base) + 31);
        for (std::int64_t v = lo; v <= hi; ++v) bits |= 1u << (v - base);
    }
    *mask = bits;
    return 1;
}

int pln_msk2ent(char* out, std::uint32_t mask, std::uint32_t base, bool last) {
    return give(out, mask_text(mask, base, last));
}

int pln_ent2msk64(std::uint32_t* low, std::uint32_t* high, const char* text, std::uint32_t count) {
    count = std::min<std::uint32_t>(count, 64);
    std::uint64_t bits = 0;
    if (text != nullptr && text[0] == '*') {
        // For 60 values this fills the low word and gives 0x0FFFFFFF in the high word, so a star
        // here is not all ones, unlike in pln_ent2msk.
        bits = count == 64 ? ~0ull : (1ull << count) - 1;
    } else {
        const std::string copy = parse_copy(text);
        for (std::string_view item : split_items(copy, ",.")) {
            std::int64_t from = 0;
            std::int64_t to = 0;
            const std::size_t dash = item.find('-');
            if (dash != std::string_view::npos) {
                from = number(item.substr(0, dash));
                to = number(item.substr(dash + 1));
            } else {
                from = to = number(item);
            }
            if (from > to) continue;
            const std::int64_t lo = std::max<std::int64_t>(from, 0);
            // Values at or above count are dropped, so "58-70" with count 60 sets bits 58 and 59
            // only.
            const std::int64_t hi = std::min<std::int64_t>(to, static_cast<std::int64_t>(count) - 1);
            for (std::int64_t v = lo; v <= hi; ++v) bits |= 1ull << v;
        }
    }
    *low = static_cast<std::uint32_t>(bits);
    *high = static_cast<std::uint32_t>(bits >> 32);
    return 1;
}

int pln_msk2ent64(char* out, std::uint32_t low, std::uint32_t high, std::uint32_t count) {
    const std::string text = mask64_text(low, high, count);
    // The buffer is left untouched here, so the caller must check for 0 before reading it.
    if (text.empty()) return 0;
    return give(out, text);
}

// The schedule is cleared before parsing, so a text with an empty or missing field leaves all
// masks 0. Values out of range do not fail: minutes of "70" give an empty mask and still the
// result 1.
int pln_str2crn(cronblk* schedule, const char* text) {
    *schedule = cronblk{};
    const std::string copy = parse_copy(text);
    std::vector<std::string_view> f;
    if (!fields(copy, 5, "/ \t", f)) return 0;
    // The fields are views into copy without a NUL of their own, while the list parsers take C
    // strings. Each temporary string lives until its call returns.
    const auto list = [](std::string_view field) { return std::string(field); };
    pln_ent2msk64(&schedule->minutes_low, &schedule->minutes_high, list(f[0]).c_str(), 60);
    pln_ent2msk(&schedule->hours, list(f[1]).c_str(), 0, false);
    // Only the days field takes LAST; in the other fields such an item is read as a number.
    pln_ent2msk(&schedule->days, list(f[2]).c_str(), 0, true);
    pln_ent2msk(&schedule->months, list(f[3]).c_str(), 0, false);
    pln_ent2msk(&schedule->weekdays, list(f[4]).c_str(), 0, false);
    return 1;
}

int pln_crn2str(char* out, const cronblk* schedule) {
    const std::string text = schedule_text(*schedule);
    if (text.empty()) return 0;
    return give(out, text);
}

int pln_str2hst(histblk* history, const char* text) {
    *history = histblk{};
    const std::string copy = parse_copy(text);
    std::vector<std::string_view> f;
    // The six fields are checked before the first number is stored, so a failure leaves the
    // history all zero.
    if (!fields(copy, 6, "/", f)) return 0;
    for (int i = 0; i < 6; ++i) history->value[i] = job::ReadDecimal(std::string(f[i]));
    return 1;
}

int pln_hst2str(char* out, const histblk* history) { return give(out, history_text(*history)); }

int pln_itm2str(char* out, const itemblk* item) {
    const std::string schedule = schedule_text(item->schedule);
    // An item without minutes has no schedule text, so nothing is written for it at all, neither
    // kind nor history.
    if (schedule.empty()) return 0;
    return give(out, std::to_string(item->kind) + "/" + schedule + "/" +
                         history_text(item->history));
}

// On failure the item is not restored: it has been cleared, and the kind or one of the two parts
// may already be filled. Use it only after a result of 1.
int pln_str2itm(itemblk* item, const char* text) {
    *item = itemblk{};
    if (text == nullptr) return 0;
    // The kind is the first field; the schedule the next five fields, the history the rest.
    const std::string_view all(text);
    // The full text is searched rather than a cut copy, because an item text may be longer than
    // PLN_PARSE_LIMIT. The limit then applies to the schedule and the history separately.
    const std::size_t kindEnd = all.find('/');
    if (kindEnd == 0 || kindEnd == std::string_view::npos) return 0;
    item->kind = job::ReadDecimal(std::string(all.substr(0, kindEnd)));
    std::size_t historyStart = kindEnd;
    for (int i = 0; i < 5; ++i) {
        historyStart = all.find('/', historyStart + 1);
        if (historyStart == std::string_view::npos) return 0;
    }
    const std::string schedule(all.substr(kindEnd + 1, historyStart - kindEnd - 1));
    const std::string history(all.substr(historyStart + 1));
    const int scheduleOk = pln_str2crn(&item->schedule, schedule.c_str());
    const int historyOk = pln_str2hst(&item->history, history.c_str());
    return scheduleOk == 1 && historyOk == 1 ? 1 : 0;
}

int pln_itm2dsc(descblk* description, const itemblk* item) {
    const char* kind = nullptr;
    // Only the low three bits choose the word, and exactly one of them must be set. Kind 0x11
    // gives "FULL(delta)"; kind 3 matches no case, so the kind text stays as the caller left it.
    switch (item->kind & 7) {
        case 1: kind = "FULL"; break;
        case 2: kind = "INCR"; break;
        case 4: kind = "DIFF"; break;
        default: break;
    }
    if (kind != nullptr) {
        std::snprintf(description->kind, sizeof description->kind, "%s%s", kind,
                      (item->kind & 0x10) != 0 ? "(delta)" : "");
    }
    const std::string schedule = schedule_text(item->schedule);
    // snprintf cuts a text to its field. A schedule without minutes gives an empty text here
    // rather than a failure.
    std::snprintf(description->schedule, sizeof description->schedule, "%s", schedule.c_str());
    std::snprintf(description->trigger, sizeof description->trigger, "%s", "<manual>");
    std::snprintf(description->history, sizeof description->history, "%s",
                  history_text(item->history).c_str());
    return 0;
}

// Parsing and the time conversion both come before t is overwritten, so a failure in either leaves
// it unchanged. From then on t is either cleared or holds the time found.
int pln_str2iso(isotime* t, const char* text) {
    cronblk s;
    if (pln_str2crn(&s, text) != 1) return 0;
    isotime start{};
    if (dat_adjtime(&start, t, dat_get_tzbias()) != 1) return 0;
    // Any part below a minute moves the start on: 10:15:30 gets 30 seconds and becomes 10:16:00.
    // At second 0 with a fraction, 60 seconds are added; the fraction that remains is zeroed in
    // the result. A time on the exact minute stays and may itself be the answer.
    if (start.second != 0 || start.hundredths != 0 || start.tenthousandths != 0 ||
        start.millionths != 0) {
        dat_addsecs(&start, 60u - start.second);
    }
    // Bit 0 is kept as a flag and removed from the mask, because from here on the days mask is to
    // hold real day numbers only.
    const bool last = (s.days & 1u) != 0;
    s.days &= ~1u;
    *t = isotime{};

    const std::uint64_t minutes = (static_cast<std::uint64_t>(s.minutes_high) << 32) | s.minutes_low;
    // A field that selects nothing can never fire.
    if (minutes == 0 || s.hours == 0 || s.months == 0 || s.weekdays == 0 || (s.days == 0 && !last))
        return 0;

    std::uint32_t added = 0;  // the last-day bit that LAST added for the previous month
    // The bound ends the search for a schedule that parses but never meets a date, such as day 30
    // in month 2.
    for (int year = start.year; year <= start.year + 98; ++year) {
        const bool startYear = year == start.year;
        // The start's month, day, hour and minute are lower bounds only while all larger units
        // still equal the start. From 14:30 with minute 0 and hours 9 and 14, hour 14 gives
        // nothing and the next allowed day starts again at hour 0, giving 09:00.
        for (int month = startYear ? start.month : 1; month <= 12; ++month) {
            if ((s.months & (1u << month)) == 0) continue;
            if (last) {
                // The previous month's extra bit has to go first: the bit 30 added for April would
                // otherwise also fire on 30 May.
                s.days &= ~added;
                const int end = dat_monthsend(static_cast<signed char>(month),
                                              static_cast<short>(year));
                const std::uint32_t bit = 1u << end;
                // Remembers the bit only if the schedule did not name that day itself. With days
                // "28,LAST", bit 28 must survive a February of 28 days, so added becomes 0.
                added = (s.days & bit) != 0 ? 0 : bit;
                s.days |= bit;
            }
            const bool startMonth = startYear && month == start.month;
            const int monthEnd = dat_monthsend(static_cast<signed char>(month),
                                               static_cast<short>(year));
            for (int day = startMonth ? start.day : 1; day <= monthEnd; ++day) {
                if ((s.days & (1u << day)) == 0) continue;
                const std::uint32_t dow = dat_dow(static_cast<signed char>(day),
                                                  static_cast<signed char>(month),
                                                  static_cast<unsigned short>(year));
                if ((s.weekdays & (1u << dow)) == 0) continue;
                const bool startDay = startMonth && day == start.day;
                for (int hour = startDay ? start.hour : 0; hour <= 23; ++hour) {
                    if ((s.hours & (1u << hour)) == 0) continue;
                    const bool startHour = startDay && hour == start.hour;
                    for (int minute = startHour ? start.minute : 0; minute <= 59; ++minute) {
                        if ((minutes & (1ull << minute)) == 0) continue;
                        // The units are walked from year down to minute in rising order, so the
                        // first match is the earliest. Copying start keeps its value in any field
                        // not set below.
                        isotime found = start;
                        found.year = static_cast<std::int16_t>(year);
                        found.month = static_cast<std::uint8_t>(month);
                        found.day = static_cast<std::uint8_t>(day);
                        found.hour = static_cast<std::uint8_t>(hour);
                        found.minute = static_cast<std::uint8_t>(minute);
                        found.second = 0;
                        found.hundredths = 0;
                        found.tenthousandths = 0;
                        found.millionths = 0;
                        found.reserved = 0;
                        *t = found;
                        return 1;
                    }
                }
            }
        }
    }
    // t was cleared before the search, so the caller must not take it for a time after this
    // result.
    return 0;
}
