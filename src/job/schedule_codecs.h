// Schedule codecs: a job schedule is a set of bit masks, one per calendar field (minutes,
// hours, days of the month, months, days of the week), written as list texts such as
// 1,3,5-7. The pln_ functions turn lists, schedules, histories and schedule items into
// their texts and back, describe an item for display and find the next time a schedule
// fires.
//
// Masks keep the 32-bit words of the stored schedules: "*" is exactly 0xFFFFFFFF.
// Results: 1 or a text length for success, 0 for failure.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/isotime.h"

// A schedule, six 32-bit words in this order.
struct cronblk {
    std::uint32_t minutes_low = 0;   // bit m: minute m, 0 to 31
    std::uint32_t minutes_high = 0;  // bit m - 32: minute m, 32 to 59
    std::uint32_t hours = 0;         // bit h: hour h, 0 to 23
    std::uint32_t days = 0;          // bit d: day d, 1 to 31; bit 0: the last day (LAST)
    std::uint32_t months = 0;        // bit m: month m, 1 to 12
    std::uint32_t weekdays = 0;      // bit w: day of the week w, 0 Sunday to 6 Saturday
};

// A history: six numbers kept and written in order.
struct histblk {
    std::int32_t value[6] = {};
};

// A schedule item. Kind: the low three bits the job kind (1 full, 2 incremental,
// 4 differential); bit 0x10 delta processing.
struct itemblk {
    char area[64] = {};  // cleared by the item parser, not read here
    std::int32_t kind = 0;
    cronblk schedule;
    histblk history;
};

// Sizes of the texts the writers produce (NUL included); each output buffer must hold them.
inline constexpr std::size_t PLN_LIST_SIZE = 400;      // pln_msk2ent, pln_msk2ent64
inline constexpr std::size_t PLN_SCHEDULE_SIZE = 512;  // pln_crn2str
inline constexpr std::size_t PLN_HISTORY_SIZE = 72;    // pln_hst2str
inline constexpr std::size_t PLN_ITEM_SIZE = 600;      // pln_itm2str
// Texts longer than this are cut when parsed; it holds every text the writers produce, so
// whatever they write reads back whole.
inline constexpr std::size_t PLN_PARSE_LIMIT = PLN_SCHEDULE_SIZE - 1;

// A display description of an item.
struct descblk {
    char kind[64] = {};
    char schedule[PLN_SCHEDULE_SIZE] = {};
    char trigger[64] = {};
    char history[PLN_HISTORY_SIZE] = {};
};

// List text to a 32-bit mask: "*" all bits; items split at "," and "."; "a-b" ranges; each
// value v sets bit v - base when it lies in base..base+31; with `last`, an item (or a range
// end) starting with "l" or "L" sets bit 0 (a range then ends at 31). Reversed ranges are
// ignored; a non-number counts as 0. 1.
int pln_ent2msk(std::uint32_t* mask, const char* text, std::uint32_t base, bool last);
// 32-bit mask to list text: "*" for all bits, runs as "p" or "p-q" (plus base), "LAST" for
// bit 0 with `last` (a run through bit 31 ends in "-LAST" then), "0" for no bit. The length.
int pln_msk2ent(char* out, std::uint32_t mask, std::uint32_t base, bool last);
// List text to a 64-bit mask of `count` values (at most 64; no base, no LAST). 1.
int pln_ent2msk64(std::uint32_t* low, std::uint32_t* high, const char* text, std::uint32_t count);
// 64-bit mask to list text: "*" for count 0 or all count bits; 0 (nothing written) when no
// bit is set.
int pln_msk2ent64(char* out, std::uint32_t low, std::uint32_t high, std::uint32_t count);

// Schedule text "minutes/hours/days/months/weekdays" to a schedule; 0 when a field is
// empty (the weekdays field also ends at a blank or a tab).
int pln_str2crn(cronblk* schedule, const char* text);
// Schedule to its text; 0 when a part gives no text (an empty minutes mask).
int pln_crn2str(char* out, const cronblk* schedule);
// History text: six numbers joined by "/"; 0 when a field is empty.
int pln_str2hst(histblk* history, const char* text);
int pln_hst2str(char* out, const histblk* history);
// Item text: kind, "/", schedule text, "/", history text.
int pln_itm2str(char* out, const itemblk* item);
int pln_str2itm(itemblk* item, const char* text);
// Kind ("FULL", "INCR", "DIFF", with "(delta)" for bit 0x10; another kind leaves the text),
// schedule text, trigger "<manual>" and history text. 0.
int pln_itm2dsc(descblk* description, const itemblk* item);

// The next time at or after `t` (taken in the machine's zone, moved to the next whole
// minute) at which the schedule fires, searched up to 98 years ahead, written to `t` with
// seconds 0. 1; 0 when the text does not parse (t unchanged) or no time is found (t
// cleared).
int pln_str2iso(isotime* t, const char* schedule);
