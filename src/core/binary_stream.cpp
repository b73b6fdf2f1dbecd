// VBinaryStream: the byte path over files and memory blocks, the item encoders and decoders,
// opening (with folder creation for update mode), positioning and the error table.
#include "core/binary_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <source_location>

#include "core/big_int.h"
#include "core/disk_device_hooks.h"
#include "core/isotime.h"
#include "core/precondition.h"
#include "core/vstring.h"
#include "diag/i18n_error.h"
#include "diag/motrace.h"
#include "os/files.h"

namespace {

// Module code: stream errors belong to "BSTR"; the length-limit error is kStreamTextModule's.
constexpr long kStreamModule = 55;

constexpr int kMsgSystemError = 4096;
constexpr int kMsgOpenRead = 4144;
constexpr int kMsgOpenWrite = 4145;
constexpr int kMsgClose = 4148;
constexpr int kMsgSeek = 4150;
constexpr int kMsgRead = 4151;
constexpr int kMsgWrite = 4152;
constexpr int kMsgSearch = 4159;
constexpr int kMsgRefused = 4352;
constexpr int kMsgUnsupported = 5111;
constexpr int kMsgMemoryWrite = 5112;
constexpr int kMsgMemoryRead = 5113;
constexpr int kMsgEndOfFile = 5114;
constexpr int kMsgFileErrorFlag = 5115;

// Four groups of 7 bits carry 28 bits, so this is the first length that ReadLengthPrefix could not
// read back. WriteLengthPrefix refuses it and anything above it before a byte is written.
constexpr unsigned kPrefixLimit = 1u << 28;

using ErrorPtr = std::unique_ptr<VI18NError>;

// Error construction: module, message id and the one parameter of each stream error, and
// the child error that tells its cause.
ErrorPtr make_error(long module, int msgId)
{
    return std::make_unique<VI18NError>(module, msgId);
}

ErrorPtr make_error(long module, int msgId, const std::string& parameter)
{
    return std::make_unique<VI18NError>(module, msgId, I18NMessage::Parameter(parameter));
}

ErrorPtr make_error(long module, int msgId, int parameter)
{
    return std::make_unique<VI18NError>(module, msgId, I18NMessage::Parameter(parameter));
}

// An err of 0 gives null, and raise then attaches a null child. Callers set errno to 0 before a C
// library call for this reason: an end of file, which sets no errno, is then reported without an
// unrelated cause.
ErrorPtr system_error(int err)
{
    if (err == 0)
        return nullptr;
    return make_error(kStreamModule, kMsgSystemError, std::string(std::strerror(err)));
}

// What is thrown is a raw pointer, so a handler has to catch a pointer type and delete it, as the
// destructor does. After the two release() calls nothing here frees the errors any more.
[[noreturn]] void raise(ErrorPtr error, ErrorPtr child = nullptr)
{
    error->SetChildError(child.release());
    throw error.release();
}

[[noreturn]] void raise(int msgId)
{
    raise(make_error(kStreamModule, msgId));
}

// Trace records of the stream: entry and exit records under the stream's switch or the
// entry/exit switches, the rest under the stream's switch (or the throw switch) alone.
template <class Text>
void trace(const char* func, unsigned line, const Text& text)
{
    csl::MoTrace record(1);
    record.Message(gl_TraceSourceFile, func, line) << text;
}

// The default argument `at` is evaluated where the function is called, so a record shows the
// caller's line and not one in these helpers. The text is built by the caller beforehand, even
// when the switches are off.
void trace_enter(const char* func, const char* text = "",
                 std::source_location at = std::source_location::current())
{
    if (motrace::tDTA || motrace::tENTER)
        trace(func, at.line(), std::string(csl::gl_MOTRACE_ENTRY_NAME) + text);
}

void trace_exit(const char* func, std::source_location at = std::source_location::current())
{
    if (motrace::tDTA || motrace::tEXIT)
        trace(func, at.line(), csl::gl_MOTRACE_EXIT_NAME);
}

void trace_throwing(const char* func, std::source_location at = std::source_location::current())
{
    if (motrace::tDTA || motrace::tTHROW)
        trace(func, at.line(), "throwing VI18NError");
}

void trace_text(const char* func, const std::string& text,
                std::source_location at = std::source_location::current())
{
    if (motrace::tDTA)
        trace(func, at.line(), text);
}

const char* mode_word(VBinaryStream::AccessMode mode)
{
    switch (mode) {
    case VBinaryStream::ReadMode:
        return "ReadMode";
    case VBinaryStream::WriteMode:
        return "WriteMode";
    case VBinaryStream::UpdateMode:
        return "UpdateMode";
    case VBinaryStream::ReadShareMode:
        return "ReadShareMode";
    }
    return "";
}

}  // namespace

// errno is read at the moment of the call, so call this directly after the failing operation: a
// library call in between may change it.
VError* getSystemError()
{
    return system_error(errno).release();
}

// ---- errors -------------------------------------------------------------------------------

void VBinaryStream::throwFileError(int msgId, bool withSystemError) const
{
    // errno is copied first because building the error allocates memory and strings, which may
    // change it before the child error is made.
    const int err = errno;
    raise(make_error(kStreamModule, msgId, m_fileName),
          withSystemError ? system_error(err) : nullptr);
}

void VBinaryStream::requireFile() const
{
    qk::require(onFile(), "stream is open on a file");
}

// The test is on m_currentMode, not m_openMode: a written stream that was rewound to ReadMode
// refuses writes until RewindStream(WriteMode) is called.
void VBinaryStream::requireWritable() const
{
    qk::require(onFile() || onMemory(), "stream is open");
    qk::require(m_currentMode == WriteMode || m_currentMode == UpdateMode,
                "m_currentMode == WriteMode || m_currentMode == UpdateMode");
}

// ---- life cycle ---------------------------------------------------------------------------

VBinaryStream::~VBinaryStream()
{
    // An exception leaving a destructor ends the program, so all are caught. The stream's own
    // errors arrive as heap pointers and have to be deleted here; other exceptions need no
    // clean-up.
    try {
        Close();
    } catch (VError* error) {
        delete error;
    } catch (...) {
    }
}

void VBinaryStream::Open(const std::string& fileName, AccessMode mode)
{
    Open(fileName.c_str(), mode);
}

void VBinaryStream::Open(const char* fileName, AccessMode mode)
{
    std::string name = fileName != nullptr ? fileName : "";
    trace_enter("Open",
                (" filespec [" + name + "] mode [" + std::to_string(int{mode}) + "]").c_str());
    qk::require(!onFile() && !onMemory(), "stream is closed");
    // The name is stored before the file is opened because the errors thrown below take it from
    // m_fileName. A failed open leaves m_file null, so the same object can be opened again.
    m_fileName = std::move(name);
    // Both read modes keep ReadMode here, so later checks of m_currentMode see a ReadShareMode
    // stream as an ordinary reading one. m_openMode keeps the mode as it was passed.
    m_currentMode = ReadMode;
    m_openMode = mode;
    m_lastOp = 2;
    trace_text("Open", mode_word(mode));

    switch (mode) {
    case ReadMode:
    case ReadShareMode:
        errno = 0;
        m_file = sys_fopen(fileName, "rb", 0);
        if (m_file == nullptr) {
            trace_text("Open", "unable to open file: errno:  errno [" + std::to_string(errno) + "]");
            // A missing file gets its own error type, so a caller can catch it apart from a file
            // that is there but cannot be read.
            if (errno == ENOENT) {
                throw std::make_unique<VI18NFileNotFoundError>(
                          kStreamModule, I18NMessage::SeverityError,
                          I18NMessage::Parameter(m_fileName))
                    .release();
            }
            throwFileError(kMsgOpenRead, false);
        }
        break;
    case WriteMode:
        m_currentMode = WriteMode;
        m_file = sys_fopen(fileName, "w+b", 0);
        if (m_file == nullptr)
            throwFileError(kMsgOpenWrite, false);
        break;
    case UpdateMode:
        m_currentMode = UpdateMode;
        // "r+b" keeps the existing contents and does not create a file. A null result can
        // therefore mean a missing file or a refused one, and openForUpdate tells the two apart.
        m_file = sys_fopen(fileName, "r+b", 0);
        if (m_file == nullptr)
            openForUpdate();
        break;
    default:
        return;
    }
    trace_exit("Open");
}

// The file could not be opened for update: when it does not exist, its missing folders are
// made through the device layer and it is created.
void VBinaryStream::openForUpdate()
{
    const char* name = m_fileName.c_str();
    {
        const qk::AssignedDisk disk(name);
        if (disk.get() == nullptr)
            throwFileError(kMsgOpenWrite, false);
        const qk::DiskDeviceHooks& hooks = disk.hooks();
        std::string found;
        // The result has three cases: kFailedSearch when the search itself went wrong, another
        // non-null handle when the file exists, and null when there is no such file. Only the null
        // case goes on to create anything.
        void* search = hooks.fsearch(disk.get(), nullptr, name, &found, nullptr);
        if (search == qk::kFailedSearch)
            raise(kMsgSearch);
        if (search != nullptr) {
            // It exists but cannot be opened for update.
            hooks.fsearch(disk.get(), search, nullptr, nullptr, nullptr);
            throwFileError(kMsgOpenWrite, false);
        }
        if (hooks.dcreate(disk.get(), name, 0, nullptr, nullptr, hooks.localNameSpace) < 0)
            throwFileError(kMsgOpenWrite, false);
    }
    // "w+b" would empty an existing file, so this line must stay behind the search above, which
    // has thrown if the name was found.
    m_file = sys_fopen(name, "w+b", 0);
    if (m_file == nullptr)
        throwFileError(kMsgOpenWrite, false);
}

void VBinaryStream::OpenNewExclusive(const char* fileName, AccessMode mode)
{
    std::string name = fileName != nullptr ? fileName : "";
    trace_enter("OpenNewExclusive", (" filespec [" + name + "]").c_str());
    qk::require(!onFile() && !onMemory(), "stream is closed");
    // The mode steers only the stream's own checks; the file is opened in the same way for both.
    qk::require(mode == WriteMode || mode == UpdateMode, "a writing mode");
    m_fileName = std::move(name);
    m_currentMode = m_openMode = mode;
    m_lastOp = 2;
    // O_EXCL together with O_CREAT makes the check for an existing name and the creation one step,
    // so no other process can create the file in between. O_CLOEXEC keeps the descriptor from
    // passing to a program started by exec.
    const int fd = ::open(m_fileName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          S_IRUSR | S_IWUSR);
    // The system's reason goes with the name: a name taken, a missing folder and a refused
    // access call for different remedies.
    if (fd < 0)
        throwFileError(kMsgOpenWrite, true);
    // On success the FILE owns the descriptor and fclose closes it. On failure it still belongs to
    // this function, which has to close it before throwing or it would leak.
    m_file = ::fdopen(fd, "r+b");
    if (m_file == nullptr) {
        ::close(fd);
        throwFileError(kMsgOpenWrite, false);
    }
    trace_exit("OpenNewExclusive");
}

void VBinaryStream::Open(signed char* buf, unsigned size, AccessMode mode)
{
    trace_enter("Open", " Ran Open(BYTE* buf, UINT32 siz, AccessMode mode)");
    qk::require(buf != nullptr, "buf != 0");
    qk::require(!onFile() && !onMemory(), "stream is closed");
    m_orgBuffer = m_buffer = buf;
    m_orgBufsiz = size;
    m_end = buf + size;
    m_currentMode = m_openMode = mode;
    // This must follow the lines that set m_end and m_currentMode, since it reads both. For a
    // block in ReadMode it sets m_writeEnd to the block's start: after 4 bytes are read,
    // writable() is -4, so the inline writers fall through to the general forms, which refuse the
    // write.
    updateWriteEnd();
    trace_exit("Open");
}

void VBinaryStream::Close()
{
    trace_enter("Close");
    // The block belongs to the caller, so it is only forgotten, not freed. With these pointers and
    // m_file null, a second Close does nothing, which lets the destructor run after an explicit
    // Close.
    m_orgBuffer = nullptr;
    m_buffer = nullptr;
    m_end = nullptr;
    m_writeEnd = nullptr;
    if (m_file == nullptr) {
        trace_exit("Close");
        return;
    }
    // Flushing separately lets a failed write be reported as a write error with the system's
    // reason, not as a close error. A written stream rewound to ReadMode skips this step, because
    // the fseeko of the rewind has already written the buffer out.
    if (m_currentMode != ReadMode) {
        try {
            Flush();
        } catch (...) {
            // The handle is given up with the failed flush; the flush error is reported.
            std::fclose(m_file);
            m_file = nullptr;
            throw;
        }
    }
    const int rc = std::fclose(m_file);
    // fclose ends the FILE even when it reports a failure, so the handle is cleared before rc is
    // looked at. Otherwise the destructor would close it a second time.
    m_file = nullptr;
    if (rc != 0) {
        trace_throwing("Close");
        throwFileError(kMsgClose, false);
    }
    trace_exit("Close");
}

void VBinaryStream::Flush()
{
    trace_enter("Flush");
    requireFile();
    errno = 0;
    if (std::fflush(m_file) != 0) {
        trace_throwing("Flush");
        throwFileError(kMsgWrite, true);
    }
    // fflush is one of the calls the C library accepts between a write and a following read, so
    // beforeFileRead need not seek again.
    m_lastOp = 2;
    trace_exit("Flush");
}

// ---- positioning --------------------------------------------------------------------------

void VBinaryStream::RewindStream(AccessMode mode)
{
    trace_enter("RewindStream");
    // A stream opened for reading is never switched to writing; a written stream is read
    // back after a rewind to ReadMode.
    const bool allowed = mode == ReadMode || (mode == WriteMode && m_openMode != ReadMode);
    // UpdateMode and ReadShareMode are refused as arguments too. A stream opened in UpdateMode and
    // rewound for reading gets back to writing through WriteMode.
    if (!allowed)
        raise(make_error(kStreamModule, kMsgRefused, "VBinaryStream::RewindStream (1)"));
    m_currentMode = mode;

    if (onMemory()) {
        m_buffer = m_orgBuffer;
        // The new m_currentMode must be in place by now, as the write limit depends on it. m_end
        // does not move: after 10 bytes are written to a block of 100 and the stream is rewound to
        // ReadMode, left() is 100, so the reader must know for itself where the written data ends.
        updateWriteEnd();
    } else if (onFile()) {
        errno = 0;
        // fseeko is used because it returns a result, which rewind() does not. It also clears the
        // end-of-file state, so AtEndOfStream is false again.
        if (fseeko(m_file, 0, SEEK_SET) != 0)
            throwFileError(kMsgSeek, true);
    } else {
        raise(make_error(kStreamModule, kMsgRefused, "VBinaryStream::RewindStream (2)"));
    }
    m_lastOp = 2;
}

void VBinaryStream::RewindStream(AccessMode mode, unsigned count)
{
    trace_enter("RewindStream");
    // Other modes are ignored without an error, so a caller cannot tell from this call whether the
    // position has moved.
    if (mode != ReadMode || m_openMode != ReadMode)
        return;
    if (onMemory()) {
        // In memory the step stops at the start of the block: with 5 bytes consumed, a count of 8
        // goes back 5. On a file the count is not cut, and a seek to before the start fails with
        // kMsgSeek.
        const auto consumed = static_cast<unsigned>(m_buffer - m_orgBuffer);
        if (count > consumed)
            count = consumed;
        m_buffer -= count;
    } else if (onFile()) {
        errno = 0;
        // The cast comes before the minus sign. Negating the unsigned count would wrap, turning a
        // step of 4 back into one of 4294967292 forward.
        if (fseeko(m_file, -static_cast<off_t>(count), SEEK_CUR) != 0)
            throwFileError(kMsgSeek, true);
    }
}

void VBinaryStream::GetCurFilePos(long long& pos) const
{
    requireFile();
    errno = 0;
    // ftello allows for what the C library has buffered, so this is the position of the next byte
    // the caller will read or write. On failure pos is left as it was.
    const off_t at = ftello(m_file);
    if (at < 0) {
        trace_throwing("GetCurFilePos");
        throwFileError(kMsgRead, true);
    }
    pos = at;
}

void VBinaryStream::SetCurFilePos(const long long& pos) const
{
    trace_enter("SetCurFilePos");
    requireFile();
    errno = 0;
    // m_lastOp keeps its value, as the method is const. The cost is at most one extra seek by 0
    // when the next transfer goes the other way.
    if (fseeko(m_file, static_cast<off_t>(pos), SEEK_SET) != 0) {
        trace_throwing("SetCurFilePos");
        throwFileError(kMsgWrite, true);
    }
    trace_exit("SetCurFilePos");
}

void VBinaryStream::MoveCurFilePos(long offset)
{
    requireFile();
    if (fseeko(m_file, static_cast<off_t>(offset), SEEK_CUR) != 0)
        throwFileError(kMsgSeek, false);
    m_lastOp = 2;
}

void VBinaryStream::MoveCurFilePosBEG(long offset)
{
    requireFile();
    if (fseeko(m_file, static_cast<off_t>(offset), SEEK_SET) != 0)
        throwFileError(kMsgSeek, false);
    m_lastOp = 2;
}

void VBinaryStream::MoveCurFilePosEND(long offset)
{
    requireFile();
    // A negative offset lands inside the file: -4 leaves the last four bytes to be read. Seeking
    // past the end is allowed by the system and is no error here.
    if (fseeko(m_file, static_cast<off_t>(offset), SEEK_END) != 0)
        throwFileError(kMsgSeek, false);
    m_lastOp = 2;
}

unsigned VBinaryStream::GetStreamSize() const
{
    trace_enter("GetStreamSize");
    requireFile();
    struct stat st {};
    errno = 0;
    // fstat sees only what has reached the system. Bytes still in the C library's buffer are not
    // counted, so call Flush before asking for the size of a file being written.
    if (fstat(fileno(m_file), &st) != 0)
        throwFileError(kMsgRead, true);
    return static_cast<unsigned>(st.st_size);
}

bool VBinaryStream::AtEndOfStream() const
{
    trace_enter("AtEndOfStream");
    bool atEnd = false;
    if (onMemory())
        atEnd = left() == 0;
    else if (onFile())
        atEnd = std::feof(m_file) != 0;
    if (atEnd)
        trace_text("AtEndOfStream", "Returns: true");
    else if (motrace::tDTA || motrace::tEXIT)
        trace("AtEndOfStream", __LINE__, "Returns: false");
    return atEnd;
}

// ---- byte path ----------------------------------------------------------------------------

// The C library needs a positioning call between a write and a following read on one file,
// and between a read and a following write.
void VBinaryStream::beforeFileRead()
{
    // A seek by 0 from the current position meets that need without moving. In state 2 nothing has
    // been transferred since the last positioning, so no seek is made.
    if (m_lastOp == 1)
        fseeko(m_file, 0, SEEK_CUR);
    m_lastOp = 0;
}

void VBinaryStream::beforeFileWrite()
{
    if (m_lastOp == 0)
        fseeko(m_file, 0, SEEK_CUR);
    m_lastOp = 1;
}

int VBinaryStream::getFileByte()
{
    beforeFileRead();
    // getc gives EOF both at the end of the file and on a read error. With errno cleared, the end
    // of the file yields an error without a child, while a real failure brings the system's text.
    errno = 0;
    // The unlocked call does not take the FILE's lock, so a stream must not be used by two threads
    // at once.
    const int c = getc_unlocked(m_file);
    if (c == EOF)
        throwFileError(kMsgRead, true);
    return c;
}

void VBinaryStream::putFileByte(unsigned char b)
{
    beforeFileWrite();
    errno = 0;
    // Success means only that the byte is in the C library's buffer. A full disk may show up at a
    // later write, in Flush or in Close.
    if (putc_unlocked(b, m_file) == EOF)
        throwFileError(kMsgWrite, true);
}

void VBinaryStream::ReadByte(signed char& b)
{
    if (onMemory()) {
        if (left() == 0)
            raise(kMsgMemoryRead);
        b = *m_buffer++;
        return;
    }
    requireFile();
    // The byte FF arrives as 255 and becomes -1 here. It cannot be confused with EOF, because
    // getFileByte has already dealt with that, but callers that need the bit pattern must cast
    // back to unsigned char.
    b = static_cast<signed char>(getFileByte());
}

void VBinaryStream::WriteByte(signed char b)
{
    requireWritable();
    if (onMemory()) {
        if (left() == 0)
            raise(kMsgMemoryWrite);
        *m_buffer++ = b;
        return;
    }
    putFileByte(static_cast<unsigned char>(b));
}

void VBinaryStream::ReadBytes(signed char* buf, unsigned n)
{
    if (onMemory()) {
        // In memory a read is all or nothing: if n is too large, no byte is consumed. On a file,
        // the bytes before the end are consumed before the failure is raised.
        if (n > left())
            raise(kMsgMemoryRead);
        if (n != 0)
            std::memcpy(buf, m_buffer, n);
        m_buffer += n;
        return;
    }
    requireFile();
    beforeFileRead();
    // fread returns 0 for an item of size 0, which the test below would take for a failure.
    if (n == 0)
        return;
    errno = 0;
    // The block is read as one item of n bytes, so the result is 1 only when every byte has
    // arrived.
    if (fread_unlocked(buf, n, 1, m_file) == 1)
        return;
    throwReadFailure();
}

// A read of a block of bytes came short: the end of the file, the file's error indicator, or
// else the system's error.
void VBinaryStream::throwReadFailure()
{
    // The end of the file is tested first, as it leaves errno at 0 and would otherwise be reported
    // without a cause.
    if (std::feof(m_file)) {
        raise(make_error(kStreamModule, kMsgRead, m_fileName),
              make_error(kStreamModule, kMsgEndOfFile));
    }
    if (const int flag = std::ferror(m_file); flag != 0) {
        m_fileError = flag;
        raise(make_error(kStreamModule, kMsgRead, m_fileName),
              make_error(kStreamModule, kMsgFileErrorFlag, flag));
    }
    throwFileError(kMsgRead, true);
}

void VBinaryStream::WriteBytes(const signed char* data, unsigned n)
{
    requireWritable();
    if (onMemory()) {
        if (n > left())
            raise(kMsgMemoryWrite);
        if (n != 0) {
            if (data != nullptr)
                std::memcpy(m_buffer, data, n);
            else
                std::memset(m_buffer, 0, n);
        }
        m_buffer += n;
        return;
    }
    beforeFileWrite();
    if (n == 0)
        return;
    errno = 0;
    if (data != nullptr) {
        if (fwrite_unlocked(data, n, 1, m_file) != 1)
            throwFileError(kMsgWrite, true);
        return;
    }
    // Zeros are written from one shared block, so a large n needs no allocation: 10000 bytes go
    // out as 4096, 4096 and 1808. If a later piece fails, the earlier ones remain written.
    static constexpr std::array<signed char, 4096> kZeros{};
    for (unsigned left = n; left != 0;) {
        const unsigned chunk = left < kZeros.size() ? left : unsigned{kZeros.size()};
        if (fwrite_unlocked(kZeros.data(), chunk, 1, m_file) != 1)
            throwFileError(kMsgWrite, true);
        left -= chunk;
    }
}

unsigned VBinaryStream::ReadRawData(signed char* buf, unsigned n)
{
    requireFile();
    beforeFileRead();
    // Item size and count are the other way round from ReadBytes, so the result counts bytes: with
    // 3 bytes left in the file, a request for 8 returns 3.
    return static_cast<unsigned>(fread_unlocked(buf, 1, n, m_file));
}

unsigned VBinaryStream::WriteRawData(signed char* data, unsigned n)
{
    // Only an open file is asked for here, not a writing mode, unlike in WriteBytes.
    requireFile();
    beforeFileWrite();
    return static_cast<unsigned>(fwrite_unlocked(data, 1, n, m_file));
}

void VBinaryStream::UngetByte(signed char b)
{
    qk::require(m_currentMode == ReadMode || m_currentMode == UpdateMode,
                "m_currentMode == ReadMode || m_currentMode == UpdateMode");
    if (onMemory()) {
        // In memory the byte is not stored again; the position just steps back, so the byte given
        // must equal the one in the block. At the start of the block there is nothing to give
        // back.
        qk::require(m_buffer != m_orgBuffer && m_buffer[-1] == b,
                    "the byte given back is the byte just read");
        --m_buffer;
        return;
    }
    requireFile();
    errno = 0;
    // Without the cast the byte FF would be passed as -1, which equals EOF, and ungetc would
    // refuse it. The C library guarantees room for just one byte pushed back, and a later
    // positioning call drops it.
    if (std::ungetc(static_cast<unsigned char>(b), m_file) == EOF) {
        trace_throwing("UngetByte");
        throwFileError(kMsgRead, true);
    }
}

// ---- integers -----------------------------------------------------------------------------

// Integers on a memory block are decoded in place; on a file they go through the byte path.
void VBinaryStream::ReadInt16(unsigned short& v)
{
    unsigned value = 0;
    ReadInt32(value, 2);
    v = static_cast<unsigned short>(value);
}

void VBinaryStream::WriteInt16(unsigned v)
{
    // A larger value is cut, not refused: 0x12345 goes out as the bytes 45 23.
    WriteInt32(v & 0xFFFF, 2);
}

// On a file, integers move through the C library's buffer a byte at a time with the
// unlocked getc and putc, which are buffer accesses where the library defines them as macros:
// cheaper for a few bytes than a call of fread or fwrite. `take(i, byte)` receives byte i as
// it is read, `give(i)` makes byte i as it is written. Both return the count of bytes moved
// before a failure; the caller raises the failure its item has always raised.
template <class Take>
unsigned VBinaryStream::getFileItem(unsigned n, Take take)
{
    beforeFileRead();
    errno = 0;
    std::FILE* const f = m_file;
    for (unsigned i = 0; i < n; ++i) {
        const int c = getc_unlocked(f);
        if (c == EOF)
            return i;
        take(i, static_cast<unsigned char>(c));
    }
    return n;
}

template <class Give>
unsigned VBinaryStream::putFileItem(unsigned n, Give give)
{
    beforeFileWrite();
    errno = 0;
    std::FILE* const f = m_file;
    for (unsigned i = 0; i < n; ++i) {
        if (putc_unlocked(give(i), f) == EOF)
            return i;
    }
    return n;
}

void VBinaryStream::readInt32General(unsigned& v, int width)
{
    qk::require(width >= 0 && width <= 4, "0 <= width <= 4");
    const auto n = static_cast<unsigned>(width);
    // The value is built up locally and stored in v at the end, so v is unchanged when the read
    // fails. With width 3, the bytes 01 02 03 give 0x030201; width 0 gives 0.
    unsigned value = 0;
    if (onMemory()) {
        if (n > left())
            raise(kMsgMemoryRead);
        const auto* b = reinterpret_cast<const unsigned char*>(m_buffer);
        for (unsigned i = 0; i < n; ++i)
            value |= unsigned{b[i]} << (8 * i);
        m_buffer += n;
    } else {
        // As ReadBytes: the bytes there are consumed, then the end of the file, the error
        // indicator or the system's error is raised.
        requireFile();
        const auto take = [&value](unsigned i, unsigned char b) { value |= unsigned{b} << (8 * i); };
        if (getFileItem(n, take) != n)
            throwReadFailure();
    }
    v = value;
}

void VBinaryStream::writeInt32General(unsigned v, int width)
{
    qk::require(width >= 0 && width <= 4, "0 <= width <= 4");
    const auto n = static_cast<unsigned>(width);
    requireWritable();
    if (onMemory()) {
        // The room for the whole item is checked first, so a block that is too short receives none
        // of its bytes. Bits of v above the given width are dropped silently.
        if (n > left())
            raise(kMsgMemoryWrite);
        for (unsigned i = 0; i < n; ++i)
            m_buffer[i] = static_cast<signed char>(v >> (8 * i));
        m_buffer += n;
        return;
    }
    const auto give = [v](unsigned i) { return static_cast<unsigned char>(v >> (8 * i)); };
    if (putFileItem(n, give) != n)
        throwFileError(kMsgWrite, true);
}

// 64-bit values fail at the missing byte, most significant first: a short memory block keeps
// the bytes before it consumed (or written), and a file reports the failing byte's own error
// (as ReadByte and WriteByte do). A width of 0 moves and checks nothing on a file.
void VBinaryStream::readInt64General(VBigInt& v, int width)
{
    qk::require(width >= 0 && width <= 8, "0 <= width <= 8");
    const auto n = static_cast<unsigned>(width);
    std::uint64_t value = 0;
    if (onMemory() && n <= left()) {
        for (unsigned i = 0; i < n; ++i)
            value = (value << 8) | static_cast<unsigned char>(m_buffer[i]);
        m_buffer += n;
    } else if (onMemory()) {
        // Reached when the block is too short, to let ReadByte raise the error at the right byte.
        // With width 4 and 2 bytes left, two are consumed, the third call throws and v keeps its
        // old value.
        for (unsigned i = 0; i < n; ++i) {
            signed char b = 0;
            ReadByte(b);
            value = (value << 8) | static_cast<unsigned char>(b);
        }
    } else if (n != 0) {
        requireFile();
        const auto take = [&value](unsigned, unsigned char b) { value = (value << 8) | b; };
        if (getFileItem(n, take) != n)
            throwFileError(kMsgRead, true);
    }
    v = VBigInt(value);
}

void VBinaryStream::writeInt64General(VBigInt v, int width)
{
    qk::require(width >= 0 && width <= 8, "0 <= width <= 8");
    const auto n = static_cast<unsigned>(width);
    const std::uint64_t value = (std::uint64_t{v.GetHigh()} << 32) | v.GetLow();
    if (onMemory() && n <= left()) {
        requireWritable();
        // The highest of the n bytes goes first: for width 3 the shifts are 16, 8 and 0, so
        // 0x010203 is written as 01 02 03.
        for (unsigned i = 0; i < n; ++i)
            m_buffer[i] = static_cast<signed char>(value >> (8 * (n - 1 - i)));
        m_buffer += n;
    } else if (onMemory()) {
        // WriteByte checks the mode for each byte, so this branch needs no check of its own. It
        // fills what room is left and then throws.
        for (unsigned i = 0; i < n; ++i)
            WriteByte(static_cast<signed char>(value >> (8 * (n - 1 - i))));
    } else if (n != 0) {
        requireWritable();
        const auto give = [value, n](unsigned i) {
            return static_cast<unsigned char>(value >> (8 * (n - 1 - i)));
        };
        if (putFileItem(n, give) != n)
            throwFileError(kMsgWrite, true);
    }
}

unsigned VBinaryStream::ReadLengthPrefix()
{
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
        signed char b = 0;
        ReadByte(b);
        // The mask removes the continuation bit and the bits that sign extension adds for a
        // negative b. For the bytes AC 02 the first gives 44 and the second 2 << 7 = 256, together
        // 300.
        value |= (static_cast<unsigned>(b) & 0x7Fu) << (7 * i);
        if ((b & 0x80) == 0)
            return value;
    }
    // Reached when the fourth byte still announces another one. All four bytes have been consumed
    // by then.
    trace_text("ReadLengthPrefix", " bytesProcessed [4], prefix length is too big");
    raise(make_error(kStreamTextModule, kStreamTextTooLong, m_fileName));
}

void VBinaryStream::WriteLengthPrefix(unsigned n)
{
    qk::require(n < kPrefixLimit, "length prefix below 2^28");
    unsigned char b[4];
    unsigned count = 0;
    // The loop tests at its end so that a length of 0 still produces one byte, 00. The check above
    // keeps count within the 4 bytes of b.
    do {
        b[count] = static_cast<unsigned char>(n & 0x7F);
        n >>= 7;
        if (n != 0)
            b[count] |= 0x80;
        ++count;
    } while (n != 0);
    WriteBytes(reinterpret_cast<const signed char*>(b), count);
}

// ---- strings ------------------------------------------------------------------------------

unsigned VBinaryStream::readLengthToFill()
{
    const unsigned n = ReadLengthPrefix();
    if (onMemory()) {
        if (n > left())
            raise(kMsgMemoryRead);
        return n;
    }
    // A damaged prefix may claim up to 256 MB; refuse it before allocating when the file
    // cannot hold that much after the current position.
    struct stat st {};
    const off_t at = ftello(m_file);
    // Only a regular file has a size to compare with; for a pipe the check is skipped and a short
    // read fails later in ReadBytes. In a file of 100 bytes with the position at 10 after the
    // prefix, a length of 95 is refused because 90 bytes are left.
    if (at >= 0 && fstat(fileno(m_file), &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<off_t>(n) > st.st_size - at) {
        raise(make_error(kStreamModule, kMsgRead, m_fileName),
              make_error(kStreamModule, kMsgEndOfFile));
    }
    return n;
}

unsigned VBinaryStream::ReadPrefixedString(char* buf, unsigned bufSize)
{
    const unsigned n = ReadLengthPrefix();
    // Equality is refused as well, since the NUL needs a place: a buffer of 8 takes at most 7
    // bytes. This bound also makes the check against the file's size unnecessary here.
    if (n >= bufSize) {
        trace_text("ReadPrefixedString",
                   " len [" + std::to_string(n) + "], passed buffer is too small");
        raise(make_error(kStreamTextModule, kStreamTextTooLong, m_fileName));
    }
    ReadBytes(reinterpret_cast<signed char*>(buf), n);
    buf[n] = '\0';
    return n;
}

void VBinaryStream::ReadPrefixedString(std::string& s)
{
    const unsigned n = readLengthToFill();
    // The string is resized before the bytes arrive, so a failing read leaves s changed, unlike a
    // refused length, which leaves it alone.
    s.resize(n);
    ReadBytes(reinterpret_cast<signed char*>(s.data()), n);
}

std::string VBinaryStream::ReadPrefixedString()
{
    raise(kMsgUnsupported);
}

void VBinaryStream::ReadPrefixedByteVector(std::vector<signed char>& v)
{
    const unsigned n = readLengthToFill();
    v.resize(n);
    ReadBytes(v.data(), n);
}

void VBinaryStream::WritePrefixedString(const char* text, unsigned n)
{
    WriteLengthPrefix(n);
    // Prefix and bytes are separate writes, so the prefix stays written if the bytes do not fit. A
    // null text with n above 0 writes n zero bytes, as WriteBytes does.
    WriteBytes(reinterpret_cast<const signed char*>(text), n);
}

void VBinaryStream::WritePrefixedByteVector(const std::vector<signed char>& v)
{
    WriteLengthPrefix(static_cast<unsigned>(v.size()));
    if (!v.empty())
        WriteBytes(v.data(), static_cast<unsigned>(v.size()));
}

void VBinaryStream::ReadStringUsingNullTerminator(char* buf, unsigned bufSize)
{
    // With no room at all, the size test in the loop would not stop the first byte from being
    // stored outside the buffer.
    if (bufSize == 0)
        raise(make_error(kStreamTextModule, kStreamTextTooLong, m_fileName));
    for (unsigned i = 0;; ++i) {
        signed char b = 0;
        ReadByte(b);
        // The terminator may take the last place: a buffer of 4 holds "abc" and its NUL. A fourth
        // byte other than 0 is consumed and refused, and the buffer is then left without a
        // terminator.
        if (b != 0 && i + 1 == bufSize)
            raise(make_error(kStreamTextModule, kStreamTextTooLong, m_fileName));
        buf[i] = static_cast<char>(b);
        if (b == 0)
            return;
    }
}

void VBinaryStream::ReadStringUsingNullTerminator(std::string& s)
{
    s.clear();
    // There is no length limit: the text grows until a zero byte or a failed read. After a failure
    // s holds the bytes read so far.
    for (;;) {
        signed char b = 0;
        ReadByte(b);
        if (b == 0)
            return;
        s += static_cast<char>(b);
    }
}

VString VBinaryStream::ReadStringUsingNullTerminator(char terminator, bool failAtEnd)
{
    std::string text;
    for (;;) {
        int c = 0;
        if (onMemory()) {
            if (left() == 0)
                raise(kMsgMemoryRead);
            c = static_cast<unsigned char>(*m_buffer++);
        } else {
            requireFile();
            beforeFileRead();
            errno = 0;
            c = getc_unlocked(m_file);
            if (c == EOF) {
                // Only a true end of file is forgiven; a read error throws even when failAtEnd is
                // false. The end of a memory block throws whatever failAtEnd says.
                if (!failAtEnd && std::feof(m_file))
                    break;
                throwFileError(kMsgRead, true);
            }
        }
        // c holds the byte as 0 to 255, so the terminator is brought to the same range. A
        // terminator of FF would otherwise compare as -1 where char is signed, and would not
        // match.
        if (c == static_cast<unsigned char>(terminator))
            break;
        text += static_cast<char>(c);
    }
    return VString(text.data(), static_cast<int>(text.size()));
}

void VBinaryStream::WriteStringUsingNullTerminator(const char* text)
{
    // The test comes after the write, so the closing zero goes out too, and an empty text writes a
    // single 00.
    do
        WriteByte(static_cast<signed char>(*text));
    while (*text++ != '\0');
}

// ---- dates --------------------------------------------------------------------------------

void VBinaryStream::ReadDate(isotime& t)
{
    // The fields are gathered in a local record and copied to t at the end, so a stream that
    // breaks off midway leaves t unchanged, though its bytes are consumed.
    isotime value{};
    unsigned short word = 0;
    ReadInt16(word);
    // Bits 0-11 hold the bias as a 12-bit two's complement number.
    value.tzbias = static_cast<std::int16_t>((word & 0x800) ? int(word & 0xFFF) - 0x1000
                                                            : int(word & 0xFFF));
    // The word 0x1FC4 gives flags 1. Its low part is 0xFC4 = 4036 with the sign bit 0x800 set, so
    // the bias is 4036 - 4096 = -60.
    value.flags = static_cast<std::uint16_t>(word >> 12);
    unsigned short year = 0;
    ReadInt16(year);
    value.year = static_cast<std::int16_t>(year);
    // The order of this list is the byte order in the stream and must stay the same as the list in
    // WriteDate.
    std::uint8_t* const bytes[] = {&value.month,  &value.day,        &value.hour,
                                   &value.minute, &value.second,     &value.hundredths,
                                   &value.tenthousandths, &value.millionths};
    for (std::uint8_t* field : bytes) {
        signed char b = 0;
        ReadByte(b);
        *field = static_cast<std::uint8_t>(b);
    }
    unsigned reserved = 0;
    ReadInt32(reserved, 4);
    value.reserved = reserved;
    t = value;
}

void VBinaryStream::WriteDate(const isotime& t)
{
    // The mask keeps a negative bias out of the flag bits: -60 becomes 0xFC4, and with flags 1 the
    // word is 0x1FC4. Flag bits above the lowest four are cut off by WriteInt16.
    WriteInt16((unsigned{t.flags} << 12) | (static_cast<unsigned>(t.tzbias) & 0xFFFu));
    WriteInt16(static_cast<std::uint16_t>(t.year));
    const std::uint8_t bytes[] = {t.month,  t.day,        t.hour,
                                  t.minute, t.second,     t.hundredths,
                                  t.tenthousandths, t.millionths};
    for (const std::uint8_t b : bytes)
        WriteByte(static_cast<signed char>(b));
    WriteInt32(t.reserved, 4);
}
