// Conversions and record operations of the shared job table's layout.
#include "jobtable/process_table_format.h"

#include <algorithm>
#include <cstring>

namespace csl {
namespace {

// One field of the job information, between an entry and the in-memory record: texts up to
// their NUL, times converted.
void assign(std::int32_t& to, std::int32_t from) { to = from; }
void assign(std::uint32_t& to, std::uint32_t from) { to = from; }
void assign(isotime& to, const SHARED_ISOTIME& from) { to = fromShared(from); }
void assign(SHARED_ISOTIME& to, const isotime& from) { to = toShared(from); }
// Copies the text and not the raw bytes: whatever follows the first NUL is dropped and the rest of
// the target is zeroed. A source without a NUL loses its last character, so 100 filled bytes give
// 99 and a NUL. Both fields must have the same width, or the call does not compile.
template <std::size_t N>
void assign(char (&to)[N], const char (&from)[N]) {
    putText(to, textOf(from));
}

// The job information has the same field names in the entry and in the in-memory record.
template <class From, class To>
void copyJobInformation(const From& from, To& to) {
    // The field types choose the assign overload, so the same list serves both directions. The ids
    // and statusinfo are not in it, and a field added to both structures must be added here too.
    assign(to.infoWord1, from.infoWord1);
    assign(to.infoWord2, from.infoWord2);
    assign(to.jobName, from.jobName);
    assign(to.operation, from.operation);
    assign(to.jobState, from.jobState);
    assign(to.startTime, from.startTime);
    assign(to.endTime, from.endTime);
    assign(to.expiryTime, from.expiryTime);
    assign(to.infoText1, from.infoText1);
    assign(to.infoWord3, from.infoWord3);
    assign(to.infoWord4, from.infoWord4);
    assign(to.infoText2, from.infoText2);
    assign(to.infoText3, from.infoText3);
    assign(to.infoWord5, from.infoWord5);
    assign(to.infoWord6, from.infoWord6);
    assign(to.infoText4, from.infoText4);
}

// The fields that the two forms of a date-time record name alike.
template <class From, class To>
void copyDateAndTime(const From& from, To& to) {
    to.year = from.year;
    to.month = from.month;
    to.day = from.day;
    to.hour = from.hour;
    to.minute = from.minute;
    to.second = from.second;
    to.reserved = from.reserved;
}

}  // namespace

isotime localNow() {
    isotime now{};
    dat_lcltime(now);
    return now;
}

// Packs the bias as a 12-bit two's complement number above the four flag bits: -60 with flags 1
// becomes 0xFC4 << 4 | 1 = 0xFC41. Only a bias from -2,048 to 2,047 survives the round trip.
SHARED_ISOTIME toShared(const isotime& time) {
    SHARED_ISOTIME out{};
    const unsigned bias = static_cast<unsigned>(time.tzbias) & 0xFFFu;
    out.zone = static_cast<std::uint16_t>(bias << 4 | (time.flags & 0xFu));
    copyDateAndTime(time, out);
    out.subsecond[0] = time.hundredths;
    out.subsecond[1] = time.tenthousandths;
    out.subsecond[2] = time.millionths;
    return out;
}

// Reverses toShared. The word is made signed before the shift so that the sign is carried down:
// 0xFC41 gives -60 again, where an unsigned shift would give 4,036.
isotime fromShared(const SHARED_ISOTIME& time) {
    isotime out{};
    // The word's upper 12 bits are the bias as a signed number.
    out.tzbias = static_cast<std::int16_t>(static_cast<std::int16_t>(time.zone) >> 4);
    out.flags = time.zone & 0xFu;
    copyDateAndTime(time, out);
    out.hundredths = time.subsecond[0];
    out.tenthousandths = time.subsecond[1];
    out.millionths = time.subsecond[2];
    return out;
}

bool isNull(const SHARED_ISOTIME& time) { return dat_isnull(fromShared(time)); }

// Writes the whole field, so no rest of a longer earlier text stays in the shared table. With
// width 4, "abcdef" is stored as "abc" and one NUL. The width must be at least 1, as width - 1 is
// unsigned, and the text must not overlap the field.
void putText(char* field, std::size_t width, std::string_view text) {
    const std::size_t length = std::min(text.size(), width - 1);
    std::memcpy(field, text.data(), length);
    std::memset(field + length, 0, width - length);
}

void formatProcessTable(PROCESS_TABLE& table) {
    std::memset(&table, 0, sizeof table);
    PROCESS_TABLE_HEADER& header = table.header;
    header.magic = PROCESS_TABLE_MAGIC;
    header.version = PROCESS_TABLE_VERSION;
    header.segmentSize = PROCESS_TABLE_SIZE;
    header.reserved = 0;
    header.processCounter = 0;
    header.schedulerActive = 1;
    header.processSlots = PROCESS_ENTRY_SLOTS;
    // Zeroing alone does not free these entries, because a free one is marked by procPID -1. The
    // event slots need no such step: event 0 already means free.
    for (PROCESS_ENTRY& entry : table.entries) clearProcessEntry(entry);
}

// Leaves processCounter alone, so whoever clears an active entry must take it out of the count.
// Between the memset and the next line procPID is 0, which does not read as free.
void clearProcessEntry(PROCESS_ENTRY& entry) {
    std::memset(&entry, 0, sizeof entry);
    entry.procPID = UNKNOWN_PID;
    entry.tpid = UNKNOWN_PID;
    entry.infoWord1 = -1;
    entry.infoWord2 = -1;
}

void clearActivityEvent(ACTIVITY_EVENT_ENTRY& event) { std::memset(&event, 0, sizeof event); }

void readProcessInfo(const PROCESS_ENTRY& entry, MEM_PROCESS_INFO& info) {
    copyJobInformation(entry, info);
}

// Leaves the entry's ids and its statusinfo as they are and does not adjust processCounter, even
// when jobState changes.
void writeProcessInfo(PROCESS_ENTRY& entry, const MEM_PROCESS_INFO& info) {
    copyJobInformation(info, entry);
}

}  // namespace csl
