// The shared-memory job table: the layout of the one System V segment that every process
// of the system on this computer attaches to and reads and writes in place, and the helpers
// that fill and read its records.
//
// Only processes of this computer share the segment, so integers are in the machine's own
// byte order. Every field has a fixed width and offset; the structures use fixed-width
// types only and the compiler adds no padding (each offset below is checked). 64-bit
// counters are two 32-bit words, the low word first. Every text field ends with a NUL
// within its width, so it holds at most width - 1 characters. A date-time field is the
// 16-byte date-time record: a 16-bit word with the zone bias in minutes (signed) in its
// upper 12 bits and the flags in its lower 4, the 16-bit year, one byte each for month,
// day, hour, minute and second, three sub-second bytes and a closing 32-bit word; all zero
// is the null time.
//
// Segment, 1,592,584 bytes:
//   OFFSET     SIZE              CONTENT
//   0          28                header
//   28         303 x 1,252       activity events (ACTIVITY_EVENT_ENTRY)
//   379,384    300 x 4,044       process entries (PROCESS_ENTRY)
//
// Header:
//   0   uint32  magic            0xDEADBEEF
//   4   int32   version          4
//   8   int32   segmentSize      1,592,584
//   12  int32   reserved         0
//   16  int32   processCounter   number of active jobs
//   20  int32   processSlots     300
//   24  uint8   schedulerActive  1 when the scheduler is active (1 in a new segment)
//   25  3       padding
//
// Activity event (slot free when event is 0):
//   0    uint32     event
//   4    char[128]  eventName
//   132  char[128]  eventValue
//   260  16         eventTime
//   276  16         lastUpdate
//   292  5 x 192    params: key char[64] at +0, value char[128] at +64 (free: empty key)
//
// Process entry (slot free when procPID is 0xFFFFFFFF):
//   0     uint32      procPID          4     uint32      tpid (-1: none)
//   8     int32       infoWord1        12    int32       infoWord2
//   16    char[1028]  jobName          1044  uint32      operation
//   1048  uint32      jobState         1052  16          startTime
//   1068  16          endTime          1084  16          expiryTime
//   1100  char[100]   infoText1        1200  int32       infoWord3
//   1204  int32       infoWord4        1208  char[1000]  infoText2
//   2208  char[200]   infoText3        2408  int32       infoWord5
//   2412  int32       infoWord6        2416  char[200]   infoText4
//   2616  1,428       statusinfo
//
// statusinfo (offsets within the block):
//   0     char[1028]  filename         1028  uint32      fileType
//   1032  2 x uint32  fileSize         1040  2 x uint32  fileDone
//   1048  char[256]   statusMsg        1304  uint32      totalFiles
//   1308  2 x uint32  totalBytes       1316  2 x uint32  safesetBytes
//   1324  uint8       cancelFlag       1325  uint8       consoleFlag
//   1326  uint8       newFileFlag      1327  1           padding
//   1328  16          lastConsoleTime  1344  uint16      consoleTicks
//   1346  char[82]    abbrevFileName
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/big_int.h"
#include "core/isotime.h"

namespace csl {

inline constexpr std::uint32_t PROCESS_TABLE_MAGIC = 0xDEADBEEF;
inline constexpr std::int32_t PROCESS_TABLE_VERSION = 4;
inline constexpr int ACTIVITY_EVENT_SLOTS = 303;
inline constexpr int PROCESS_ENTRY_SLOTS = 300;
inline constexpr int ACTIVITY_EVENT_PARAMS = 5;
// procPID of a free process entry.
inline constexpr std::uint32_t UNKNOWN_PID = 0xFFFFFFFF;

// jobState values.
inline constexpr std::uint32_t JOB_STATE_INACTIVE = 0;
inline constexpr std::uint32_t JOB_STATE_ACTIVE = 1;   // bit 0
inline constexpr std::uint32_t JOB_STATE_PENDING = 2;  // bit 1, together with bit 0
inline constexpr std::uint32_t JOB_STATE_LAUNCH = 16;

// A date-time record as the table holds it (see the top of this file).
struct SHARED_ISOTIME {
    std::uint16_t zone;  // bias << 4 | flags
    std::int16_t year;
    std::uint8_t month;
    std::uint8_t day;
    std::uint8_t hour;
    std::uint8_t minute;
    std::uint8_t second;
    std::uint8_t subsecond[3];
    std::uint32_t reserved;
};

// A 64-bit counter as two words, the low one first.
struct SHARED_COUNT64 {
    std::uint32_t low;
    std::uint32_t high;
};

struct PROCESS_TABLE_HEADER {
    std::uint32_t magic;
    std::int32_t version;
    std::int32_t segmentSize;
    std::int32_t reserved;
    std::int32_t processCounter;
    std::int32_t processSlots;
    std::uint8_t schedulerActive;
    std::uint8_t padding[3];
};

struct ACTIVITY_EVENT_PARAM {
    char key[64];
    char value[128];
};

struct ACTIVITY_EVENT_ENTRY {
    std::uint32_t event;
    char eventName[128];
    char eventValue[128];
    SHARED_ISOTIME eventTime;
    SHARED_ISOTIME lastUpdate;
    ACTIVITY_EVENT_PARAM params[ACTIVITY_EVENT_PARAMS];
};

// The progress and status block of one job (its VProgress).
struct STATUS_INFO {
    char filename[1028];
    std::uint32_t fileType;
    SHARED_COUNT64 fileSize;
    SHARED_COUNT64 fileDone;
    char statusMsg[256];
    std::uint32_t totalFiles;
    SHARED_COUNT64 totalBytes;
    SHARED_COUNT64 safesetBytes;
    std::uint8_t cancelFlag;
    std::uint8_t consoleFlag;
    std::uint8_t newFileFlag;
    std::uint8_t padding;
    SHARED_ISOTIME lastConsoleTime;
    std::uint16_t consoleTicks;
    char abbrevFileName[82];
};

struct PROCESS_ENTRY {
    std::uint32_t procPID;
    std::uint32_t tpid;
    std::int32_t infoWord1;
    std::int32_t infoWord2;
    char jobName[1028];
    std::uint32_t operation;
    std::uint32_t jobState;
    SHARED_ISOTIME startTime;
    SHARED_ISOTIME endTime;
    SHARED_ISOTIME expiryTime;
    char infoText1[100];
    std::int32_t infoWord3;
    std::int32_t infoWord4;
    char infoText2[1000];
    char infoText3[200];
    std::int32_t infoWord5;
    std::int32_t infoWord6;
    char infoText4[200];
    STATUS_INFO statusinfo;
};

// The whole segment.
struct PROCESS_TABLE {
    PROCESS_TABLE_HEADER header;
    ACTIVITY_EVENT_ENTRY events[ACTIVITY_EVENT_SLOTS];
    PROCESS_ENTRY entries[PROCESS_ENTRY_SLOTS];
};

inline constexpr std::int32_t PROCESS_TABLE_SIZE = 1592584;

// The job information of a process entry (entry offsets 8 to 2,615) as the registering
// process holds it in its own memory: the same fields, widths and order, with the times as
// date-time records of this process. ProcessEntry::get and set copy it field by field.
struct MEM_PROCESS_INFO {
    std::int32_t infoWord1;
    std::int32_t infoWord2;
    char jobName[1028];
    std::uint32_t operation;
    std::uint32_t jobState;
    isotime startTime;
    isotime endTime;
    isotime expiryTime;
    char infoText1[100];
    std::int32_t infoWord3;
    std::int32_t infoWord4;
    char infoText2[1000];
    char infoText3[200];
    std::int32_t infoWord5;
    std::int32_t infoWord6;
    char infoText4[200];
};

// ---- conversions ------------------------------------------------------------------------

// The current local time, the zone bias recorded: the time of every stamp in the table.
isotime localNow();

SHARED_ISOTIME toShared(const isotime& time);
isotime fromShared(const SHARED_ISOTIME& time);
bool isNull(const SHARED_ISOTIME& time);

inline VBigInt fromShared(const SHARED_COUNT64& count) { return VBigInt(count.low, count.high); }
inline SHARED_COUNT64 toShared(const VBigInt& count) { return {count.GetLow(), count.GetHigh()}; }

// The text of a field: up to its first NUL, never past its width.
template <std::size_t N>
std::string_view textOf(const char (&field)[N]) {
    std::size_t length = 0;
    while (length < N && field[length] != '\0') ++length;
    return {field, length};
}

// Stores `text` in a field of `width` bytes: at most width - 1 characters, the rest NUL.
void putText(char* field, std::size_t width, std::string_view text);
template <std::size_t N>
void putText(char (&field)[N], std::string_view text) {
    putText(field, N, text);
}

// ---- records ----------------------------------------------------------------------------

// Writes a new segment: all zero but the header values, and procPID, tpid, infoWord1 and
// infoWord2 of every process entry, which are -1.
void formatProcessTable(PROCESS_TABLE& table);
// Frees a process entry: procPID, tpid, infoWord1 and infoWord2 -1, all else zero.
void clearProcessEntry(PROCESS_ENTRY& entry);
// Frees an activity event slot: all zero.
void clearActivityEvent(ACTIVITY_EVENT_ENTRY& event);
// Copies the job information out of an entry and into one.
void readProcessInfo(const PROCESS_ENTRY& entry, MEM_PROCESS_INFO& info);
void writeProcessInfo(PROCESS_ENTRY& entry, const MEM_PROCESS_INFO& info);

// ---- layout checks ----------------------------------------------------------------------

static_assert(sizeof(SHARED_ISOTIME) == 16 && alignof(SHARED_ISOTIME) == 4);
static_assert(offsetof(SHARED_ISOTIME, year) == 2 && offsetof(SHARED_ISOTIME, month) == 4 &&
              offsetof(SHARED_ISOTIME, second) == 8 && offsetof(SHARED_ISOTIME, reserved) == 12);
static_assert(sizeof(SHARED_COUNT64) == 8 && offsetof(SHARED_COUNT64, high) == 4);

static_assert(sizeof(PROCESS_TABLE_HEADER) == 28);
static_assert(offsetof(PROCESS_TABLE_HEADER, version) == 4);
static_assert(offsetof(PROCESS_TABLE_HEADER, segmentSize) == 8);
static_assert(offsetof(PROCESS_TABLE_HEADER, reserved) == 12);
static_assert(offsetof(PROCESS_TABLE_HEADER, processCounter) == 16);
static_assert(offsetof(PROCESS_TABLE_HEADER, processSlots) == 20);
static_assert(offsetof(PROCESS_TABLE_HEADER, schedulerActive) == 24);

static_assert(sizeof(ACTIVITY_EVENT_PARAM) == 192 && offsetof(ACTIVITY_EVENT_PARAM, value) == 64);
static_assert(sizeof(ACTIVITY_EVENT_ENTRY) == 1252);
static_assert(offsetof(ACTIVITY_EVENT_ENTRY, eventName) == 4);
static_assert(offsetof(ACTIVITY_EVENT_ENTRY, eventValue) == 132);
static_assert(offsetof(ACTIVITY_EVENT_ENTRY, eventTime) == 260);
static_assert(offsetof(ACTIVITY_EVENT_ENTRY, lastUpdate) == 276);
static_assert(offsetof(ACTIVITY_EVENT_ENTRY, params) == 292);

static_assert(sizeof(STATUS_INFO) == 1428);
static_assert(offsetof(STATUS_INFO, fileType) == 1028);
static_assert(offsetof(STATUS_INFO, fileSize) == 1032);
static_assert(offsetof(STATUS_INFO, fileDone) == 1040);
static_assert(offsetof(STATUS_INFO, statusMsg) == 1048);
static_assert(offsetof(STATUS_INFO, totalFiles) == 1304);
static_assert(offsetof(STATUS_INFO, totalBytes) == 1308);
static_assert(offsetof(STATUS_INFO, safesetBytes) == 1316);
static_assert(offsetof(STATUS_INFO, cancelFlag) == 1324);
static_assert(offsetof(STATUS_INFO, consoleFlag) == 1325);
static_assert(offsetof(STATUS_INFO, newFileFlag) == 1326);
static_assert(offsetof(STATUS_INFO, lastConsoleTime) == 1328);
static_assert(offsetof(STATUS_INFO, consoleTicks) == 1344);
static_assert(offsetof(STATUS_INFO, abbrevFileName) == 1346);

static_assert(sizeof(PROCESS_ENTRY) == 4044);
static_assert(offsetof(PROCESS_ENTRY, tpid) == 4);
static_assert(offsetof(PROCESS_ENTRY, infoWord1) == 8);
static_assert(offsetof(PROCESS_ENTRY, infoWord2) == 12);
static_assert(offsetof(PROCESS_ENTRY, jobName) == 16);
static_assert(offsetof(PROCESS_ENTRY, operation) == 1044);
static_assert(offsetof(PROCESS_ENTRY, jobState) == 1048);
static_assert(offsetof(PROCESS_ENTRY, startTime) == 1052);
static_assert(offsetof(PROCESS_ENTRY, endTime) == 1068);
static_assert(offsetof(PROCESS_ENTRY, expiryTime) == 1084);
static_assert(offsetof(PROCESS_ENTRY, infoText1) == 1100);
static_assert(offsetof(PROCESS_ENTRY, infoWord3) == 1200);
static_assert(offsetof(PROCESS_ENTRY, infoWord4) == 1204);
static_assert(offsetof(PROCESS_ENTRY, infoText2) == 1208);
static_assert(offsetof(PROCESS_ENTRY, infoText3) == 2208);
static_assert(offsetof(PROCESS_ENTRY, infoWord5) == 2408);
static_assert(offsetof(PROCESS_ENTRY, infoWord6) == 2412);
static_assert(offsetof(PROCESS_ENTRY, infoText4) == 2416);
static_assert(offsetof(PROCESS_ENTRY, statusinfo) == 2616);

static_assert(sizeof(MEM_PROCESS_INFO) == 2608);
static_assert(offsetof(MEM_PROCESS_INFO, jobName) + 8 == offsetof(PROCESS_ENTRY, jobName));
static_assert(offsetof(MEM_PROCESS_INFO, startTime) + 8 == offsetof(PROCESS_ENTRY, startTime));
static_assert(offsetof(MEM_PROCESS_INFO, infoText4) + 8 == offsetof(PROCESS_ENTRY, infoText4));

static_assert(offsetof(PROCESS_TABLE, events) == 28);
static_assert(offsetof(PROCESS_TABLE, entries) == 379384);
static_assert(sizeof(PROCESS_TABLE) == PROCESS_TABLE_SIZE);

}  // namespace csl
