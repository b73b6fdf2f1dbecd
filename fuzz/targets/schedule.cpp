// Schedules: list texts, schedule texts, history texts and schedule items as task settings
// and the scheduler's files hold them. What a writer gives reads back to the same mask,
// and writing that again gives the same text; a found next firing time is a valid time, not
// before the start, on which every field of the schedule fires.
//
// Input: a selector byte, 12 bytes of a start record, then the text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/isotime.h"
#include "fuzz/fuzz_support.h"
#include "job/schedule_codecs.h"

namespace {

using qk::fuzz::check;

void list_round_trips(const std::string& text, std::uint32_t base, bool last,
                      std::uint32_t countChoice) {
    std::uint32_t mask = 0;
    check(pln_ent2msk(&mask, text.c_str(), base, last) == 1, "pln_ent2msk result");
    char out[PLN_LIST_SIZE];
    const int n = pln_msk2ent(out, mask, base, last);
    check(n > 0 && static_cast<std::size_t>(n) == std::strlen(out), "pln_msk2ent length", out);
    // An empty mask is written "0", which is a value of its own at base 0.
    if (mask != 0) {
        std::uint32_t back = 0;
        pln_ent2msk(&back, out, base, last);
        check(back == mask, "list text reads back", out);
    }

    std::uint32_t low = 0;
    std::uint32_t high = 0;
    const std::uint32_t count = countChoice;
    pln_ent2msk64(&low, &high, text.c_str(), count);
    if (pln_msk2ent64(out, low, high, count) > 0 && count > 0) {
        std::uint32_t low2 = 0;
        std::uint32_t high2 = 0;
        pln_ent2msk64(&low2, &high2, out, count);
        check(low2 == low && high2 == high, "64-bit list text reads back", out);
    }
}

bool fires_on(const cronblk& s, const isotime& t) {
    const std::uint64_t minutes = (static_cast<std::uint64_t>(s.minutes_high) << 32) | s.minutes_low;
    const bool lastDay = (s.days & 1u) != 0 &&
                         t.day == dat_monthsend(static_cast<signed char>(t.month), t.year);
    return (minutes >> t.minute & 1u) != 0 && (s.hours >> t.hour & 1u) != 0 &&
           ((s.days >> t.day & 1u) != 0 || lastDay) && (s.months >> t.month & 1u) != 0 &&
           (s.weekdays >> dat_dow(static_cast<signed char>(t.day), static_cast<signed char>(t.month),
                                  static_cast<unsigned short>(t.year)) & 1u) != 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qk::fuzz::Input in(data, size);
    const std::uint8_t choice = in.byte();
    isotime start = qk::fuzz::record_of_bytes(in.take(12));
    // Years near now keep a run short; the search itself covers 99 years.
    start.year = static_cast<std::int16_t>(1990 + static_cast<std::uint16_t>(start.year) % 120);
    const std::string text(in.rest());

    // LAST belongs to the days list, at base 0: a range to LAST ends at the value 31.
    const bool last = (choice & 0x20) != 0;
    list_round_trips(text, last ? 0 : choice & 0x1F, last, (choice & 0x80) != 0 ? 60 : choice & 0x3F);

    cronblk schedule;
    char written[PLN_SCHEDULE_SIZE];
    if (pln_str2crn(&schedule, text.c_str()) == 1 && pln_crn2str(written, &schedule) > 0) {
        cronblk back;
        check(pln_str2crn(&back, written) == 1, "schedule text reads back", written);
        // An empty days list is written "0", which reads back as the last day of the month:
        // the text format cannot hold that schedule, so it is not checked for stability.
        char again[PLN_SCHEDULE_SIZE];
        check(pln_crn2str(again, &back) > 0 &&
                  (schedule.days == 0 || std::strcmp(again, written) == 0),
              "schedule text is stable", written);

        if ((choice & 0x40) != 0) {
            isotime t = start;
            if (pln_str2iso(&t, text.c_str()) == 1) {
                check(dat_isvalid(t), "next firing time is valid");
                check(dat_compare(&t, &start) != 1, "next firing time is not before the start");
                check(fires_on(schedule, t), "the schedule fires at the time found");
            }
        }
    }

    histblk history;
    char historyText[PLN_HISTORY_SIZE];
    if (pln_str2hst(&history, text.c_str()) == 1) {
        pln_hst2str(historyText, &history);
        histblk back;
        check(pln_str2hst(&back, historyText) == 1 &&
                  std::memcmp(&back, &history, sizeof history) == 0,
              "history text reads back", historyText);
    }

    itemblk item;
    char itemText[PLN_ITEM_SIZE];
    if (pln_str2itm(&item, text.c_str()) == 1 && pln_itm2str(itemText, &item) > 0) {
        itemblk back;
        check(pln_str2itm(&back, itemText) == 1, "item text reads back", itemText);
        char again[PLN_ITEM_SIZE];
        check(pln_itm2str(again, &back) > 0 &&
                  (item.schedule.days == 0 || std::strcmp(again, itemText) == 0),
              "item text is stable", itemText);
        descblk description;
        pln_itm2dsc(&description, &item);
    }
    return 0;
}
