// The tape channel: drives a magnetic tape through the device file named at assign. Drives
// live in a fixed table of 20 slots; mount loads the tape and fixes the record size at
// 32,768 bytes; init writes a label block at the start, finish a file mark and a trailer;
// every save set is a tape file of its own behind a file mark, read and written in whole
// records.
//
// Requests reach the drive through TapeDriver with the control request codes MTIOCTOP
// (0x6D01) and MTIOCGET (0x6D02) and the operation numbers below, exactly as the tape
// interface this channel was made for numbers them. The system driver passes them to ioctl
// unchanged: there is no translation to another system's tape driver (Linux numbers its
// requests and operations differently), so on such a system a real drive needs a driver
// that speaks these numbers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct req;
class FileHdrChecksum;

inline constexpr unsigned long kMtIocTop = 0x6D01;
inline constexpr unsigned long kMtIocGet = 0x6D02;

// Tape operations (the operation record's 16-bit number).
enum TapeOperation : std::int16_t {
    kMtWeof = 0,   // write file marks (count 0 flushes)
    kMtFsf = 1,    // forward over files
    kMtBsf = 2,    // back over files
    kMtFsr = 3,    // forward over records
    kMtBsr = 4,    // back over records
    kMtRew = 5,    // rewind
    kMtOffl = 6,   // rewind and unload
    kMtNop = 7,    // no operation
    kMtEom = 10,   // to the end of the recorded data
    kMtSrsz = 12,  // set the record size
    kMtLoad = 14,  // load
};

// The operation record of MTIOCTOP.
struct mtop {
    std::int16_t mt_op = 0;
    std::int32_t mt_count = 0;
};

inline constexpr int kTapeSlots = 20;
inline constexpr unsigned kTapeRecordSize = 32768;

// The system calls the channel makes on a drive; errors go to errno as with the system's.
class TapeDriver {
public:
    virtual ~TapeDriver() = default;
    virtual int open(const char* path, int flags) = 0;
    virtual int close(int fd) = 0;
    virtual long read(int fd, void* buffer, unsigned size) = 0;
    virtual long write(int fd, const void* buffer, unsigned size) = 0;
    // `request` kMtIocTop with an mtop, or kMtIocGet with a status record (not read).
    virtual int ioctl(int fd, unsigned long request, void* argument) = 0;
};

// Replaces the system driver (null puts it back). The driver is not owned.
void unixtape_set_driver(TapeDriver* driver);

// One drive slot.
struct devChan {
    int fd = -1;
    bool mounted = false;
    bool inUse = false;
    bool assigned = false;
    bool eom = false;
    int fileNumber = 0;
    int posType = 0;
    bool readOnly = false;
    std::string path;
    // The last read met a file mark. Drives position after the mark they report (as Linux's
    // st does), so the head already stands at the next tape file's start.
    bool afterMark = false;
};

// The drive table, process-wide.
devChan* unixtape_slots();

// The device-information record whose twelve mode bytes information code 9 clears.
struct deviceNode {
    unsigned char mode[12] = {};
};

struct itmlst {
    std::uint16_t length = 0;
    std::uint16_t code = 0;
    void* buffer = nullptr;
    std::uint16_t* returnLength = nullptr;
};

int unixtape_assign(const char* path, void** context);
int unixtape_dassgn(void* context);
int unixtape_reopen_readwrite(int slot);
int unixtape_init(void* context, const char* label, unsigned size);
int unixtape_mount(void* context, const char* label, char* buffer, unsigned size,
                   bool readOnly);
int unixtape_dismount(void* context, int unload, int b);
int unixtape_finish(void* context, const char* label, unsigned size);
void* unixtape_search(void* context, void* search, const char* pattern, std::string* name,
                      req* request);
void* unixtape_create(void* context, const char* name, unsigned flags, void* header,
                      std::string* createdName);
void* unixtape_access(void* search, unsigned flags, void** header, const FileHdrChecksum* prev,
                      void* out);
int unixtape_read(void* handle, void* buffer, unsigned size, unsigned* got, bool* end);
int unixtape_write(void* handle, const void* buffer, unsigned size, unsigned* written);
int unixtape_close(void* handle, void* extra);
int unixtape_error(void* handle);
int unixtape_eom(void* handle);
int unixtape_getinfo(void* context, int code, void* out);

int unixtape_rewind(void* context, int n);
int unixtape_skip(void* context, int kind, int count);
int unixtape_writemark(void* context, int count);
int unixtape_readblk(void* context, void* buffer, unsigned size, unsigned* got);
int unixtape_writeblk(void* context, const void* buffer, unsigned size, unsigned* written);

std::vector<std::string> unixtape_enumerate();
int unixtape_getdviw(int n, void* context, const char* text, itmlst* items, ...);
int unixtape_setinfo(void* context, int code, int value);
int unixtape_position(void* context, unsigned* out);
int unixtape_postype(void* context, unsigned* out);
int unixtape_sense_mode(void* context, deviceNode* node);
int unixtape_select_mode(void* context);
int unixtape_alloc(void* context);
int unixtape_dealloc(void* context);
int unixtape_erase(void* context);
