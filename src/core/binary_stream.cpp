// VBinaryStream: the byte path over files and memory blocks, the item encoders and decoders,
// opening (with folder creation for update mode), positioning and the error table.
#include "core/binary_stream.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

#include "core/big_int.h"
#include "core/disk_device_hooks.h"
#include "core/isotime.h"
#include "core/precondition.h"
#include "core/vstring.h"
#include "diag/i18n_error.h"
#include "os/files.h"

namespace {

// Module codes: stream errors belong to "BSTR"; the length-limit error is the delta
// module's ("DELT"), as the delta files were its first user.
constexpr long kStreamModule = 55;
constexpr long kPrefixModule = 18;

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
constexpr int kMsgTooLong = 8127;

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
    return std::make_unique<VI18NError>(module, msgId, parameter);
}

ErrorPtr make_error(long module, int msgId, int parameter)
{
    return std::make_unique<VI18NError>(module, msgId, std::to_string(parameter));
}

ErrorPtr make_file_not_found(const std::string& fileName)
{
    return std::make_unique<VI18NError>(kStreamModule, 4166, fileName);
}

ErrorPtr system_error(int err)
{
    if (err == 0)
        return nullptr;
    return make_error(kStreamModule, kMsgSystemError, std::string(std::strerror(err)));
}

[[noreturn]] void raise(ErrorPtr error, ErrorPtr child = nullptr)
{
    (void)child;
    throw error.release();
}

[[noreturn]] void raise(int msgId)
{
    raise(make_error(kStreamModule, msgId));
}

}  // namespace

VI18NError* getSystemError()
{
    return system_error(errno).release();
}

// ---- errors -------------------------------------------------------------------------------

void VBinaryStream::throwFileError(int msgId, bool withSystemError) const
{
    const int err = errno;
    raise(make_error(kStreamModule, msgId, m_fileName),
          withSystemError ? system_error(err) : nullptr);
}

void VBinaryStream::requireFile() const
{
    qk::require(onFile(), "stream is open on a file");
}

void VBinaryStream::requireWritable() const
{
    qk::require(onFile() || onMemory(), "stream is open");
    qk::require(m_currentMode == WriteMode || m_currentMode == UpdateMode,
                "m_currentMode == WriteMode || m_currentMode == UpdateMode");
}

// ---- life cycle ---------------------------------------------------------------------------

VBinaryStream::~VBinaryStream()
{
    try {
        Close();
    } catch (VI18NError* error) {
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
    qk::require(!onFile() && !onMemory(), "stream is closed");
    m_currentMode = ReadMode;
    m_openMode = mode;
    m_fileName = fileName != nullptr ? fileName : "";
    m_lastOp = 2;

    switch (mode) {
    case ReadMode:
    case ReadShareMode:
        errno = 0;
        m_file = sys_fopen(fileName, "rb", 0);
        if (m_file == nullptr) {
            if (errno == ENOENT) {
                raise(make_file_not_found(m_fileName));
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
        m_file = sys_fopen(fileName, "r+b", 0);
        if (m_file == nullptr)
            openForUpdate();
        break;
    }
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
    m_file = sys_fopen(name, "w+b", 0);
    if (m_file == nullptr)
        throwFileError(kMsgOpenWrite, false);
}

void VBinaryStream::Open(signed char* buf, unsigned size, AccessMode mode)
{
    qk::require(buf != nullptr, "buf != 0");
    qk::require(!onFile() && !onMemory(), "stream is closed");
    m_orgBuffer = m_buffer = buf;
    m_orgBufsiz = m_bufsiz = size;
    m_currentMode = m_openMode = mode;
}

void VBinaryStream::Close()
{
    m_orgBuffer = nullptr;
    m_buffer = nullptr;
    if (m_file == nullptr)
        return;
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
    m_file = nullptr;
    if (rc != 0)
        throwFileError(kMsgClose, false);
}

void VBinaryStream::Flush()
{
    requireFile();
    errno = 0;
    if (std::fflush(m_file) != 0)
        throwFileError(kMsgWrite, true);
    m_lastOp = 2;
}

// ---- positioning --------------------------------------------------------------------------

void VBinaryStream::RewindStream(AccessMode mode)
{
    // A stream opened for reading is never switched to writing; a written stream is read
    // back after a rewind to ReadMode.
    const bool allowed = mode == ReadMode || (mode == WriteMode && m_openMode != ReadMode);
    if (!allowed)
        raise(make_error(kStreamModule, kMsgRefused, "VBinaryStream::RewindStream (1)"));
    m_currentMode = mode;

    if (onMemory()) {
        m_buffer = m_orgBuffer;
        m_bufsiz = m_orgBufsiz;
    } else if (onFile()) {
        errno = 0;
        if (fseeko(m_file, 0, SEEK_SET) != 0)
            throwFileError(kMsgSeek, true);
    } else {
        raise(make_error(kStreamModule, kMsgRefused, "VBinaryStream::RewindStream (2)"));
    }
    m_lastOp = 2;
}

void VBinaryStream::RewindStream(AccessMode mode, unsigned count)
{
    if (mode != ReadMode || m_openMode != ReadMode)
        return;
    if (onMemory()) {
        if (std::uint64_t{count} + m_bufsiz > m_orgBufsiz)
            count = m_orgBufsiz - m_bufsiz;
        m_buffer -= count;
        m_bufsiz += count;
    } else if (onFile()) {
        errno = 0;
        if (fseeko(m_file, -static_cast<off_t>(count), SEEK_CUR) != 0)
            throwFileError(kMsgSeek, true);
    }
}

void VBinaryStream::GetCurFilePos(long long& pos) const
{
    requireFile();
    errno = 0;
    const off_t at = ftello(m_file);
    if (at < 0)
        throwFileError(kMsgRead, true);
    pos = at;
}

void VBinaryStream::SetCurFilePos(const long long& pos) const
{
    requireFile();
    errno = 0;
    if (fseeko(m_file, static_cast<off_t>(pos), SEEK_SET) != 0)
        throwFileError(kMsgWrite, true);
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
    if (fseeko(m_file, static_cast<off_t>(offset), SEEK_END) != 0)
        throwFileError(kMsgSeek, false);
    m_lastOp = 2;
}

unsigned VBinaryStream::GetStreamSize() const
{
    requireFile();
    struct stat st {};
    errno = 0;
    if (fstat(fileno(m_file), &st) != 0)
        throwFileError(kMsgRead, true);
    return static_cast<unsigned>(st.st_size);
}

bool VBinaryStream::AtEndOfStream() const
{
    if (onMemory())
        return m_bufsiz == 0;
    if (onFile())
        return std::feof(m_file) != 0;
    return false;
}

// ---- byte path ----------------------------------------------------------------------------

// The C library needs a positioning call between a write and a following read on one file,
// and between a read and a following write.
void VBinaryStream::beforeFileRead()
{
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
    errno = 0;
    const int c = getc_unlocked(m_file);
    if (c == EOF)
        throwFileError(kMsgRead, true);
    return c;
}

void VBinaryStream::putFileByte(unsigned char b)
{
    beforeFileWrite();
    errno = 0;
    if (putc_unlocked(b, m_file) == EOF)
        throwFileError(kMsgWrite, true);
}

void VBinaryStream::ReadByte(signed char& b)
{
    if (onMemory()) {
        if (m_bufsiz == 0)
            raise(kMsgMemoryRead);
        b = *m_buffer++;
        --m_bufsiz;
        return;
    }
    requireFile();
    b = static_cast<signed char>(getFileByte());
}

void VBinaryStream::WriteByte(signed char b)
{
    requireWritable();
    if (onMemory()) {
        if (m_bufsiz == 0)
            raise(kMsgMemoryWrite);
        *m_buffer++ = b;
        --m_bufsiz;
        return;
    }
    putFileByte(static_cast<unsigned char>(b));
}

void VBinaryStream::ReadBytes(signed char* buf, unsigned n)
{
    if (onMemory()) {
        if (n > m_bufsiz)
            raise(kMsgMemoryRead);
        if (n != 0)
            std::memcpy(buf, m_buffer, n);
        m_buffer += n;
        m_bufsiz -= n;
        return;
    }
    requireFile();
    beforeFileRead();
    if (n == 0)
        return;
    errno = 0;
    if (fread_unlocked(buf, n, 1, m_file) == 1)
        return;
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
        if (n > m_bufsiz)
            raise(kMsgMemoryWrite);
        if (n != 0) {
            if (data != nullptr)
                std::memcpy(m_buffer, data, n);
            else
                std::memset(m_buffer, 0, n);
        }
        m_buffer += n;
        m_bufsiz -= n;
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
    return static_cast<unsigned>(fread_unlocked(buf, 1, n, m_file));
}

unsigned VBinaryStream::WriteRawData(signed char* data, unsigned n)
{
    requireFile();
    beforeFileWrite();
    return static_cast<unsigned>(fwrite_unlocked(data, 1, n, m_file));
}

void VBinaryStream::UngetByte(signed char b)
{
    qk::require(m_currentMode == ReadMode || m_currentMode == UpdateMode,
                "m_currentMode == ReadMode || m_currentMode == UpdateMode");
    if (onMemory()) {
        qk::require(m_buffer != m_orgBuffer && m_buffer[-1] == b,
                    "the byte given back is the byte just read");
        --m_buffer;
        ++m_bufsiz;
        return;
    }
    requireFile();
    errno = 0;
    if (std::ungetc(static_cast<unsigned char>(b), m_file) == EOF)
        throwFileError(kMsgRead, true);
}

// ---- integers -----------------------------------------------------------------------------

void VBinaryStream::ReadInt16(unsigned short& v)
{
    unsigned char b[2];
    ReadBytes(reinterpret_cast<signed char*>(b), 2);
    v = static_cast<unsigned short>(b[0] | (b[1] << 8));
}

void VBinaryStream::WriteInt16(unsigned v)
{
    const unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
    WriteBytes(reinterpret_cast<const signed char*>(b), 2);
}

void VBinaryStream::ReadInt32(unsigned& v, int width)
{
    qk::require(width >= 0 && width <= 4, "0 <= width <= 4");
    unsigned char b[4];
    ReadBytes(reinterpret_cast<signed char*>(b), static_cast<unsigned>(width));
    unsigned value = 0;
    for (int i = 0; i < width; ++i)
        value |= unsigned{b[i]} << (8 * i);
    v = value;
}

void VBinaryStream::WriteInt32(unsigned v, int width)
{
    qk::require(width >= 0 && width <= 4, "0 <= width <= 4");
    unsigned char b[4];
    for (int i = 0; i < width; ++i)
        b[i] = static_cast<unsigned char>(v >> (8 * i));
    WriteBytes(reinterpret_cast<const signed char*>(b), static_cast<unsigned>(width));
}

// 64-bit values move one byte at a time, most significant first: a short memory block keeps
// the bytes before the missing one consumed (or written).
void VBinaryStream::ReadInt64(VBigInt& v, int width)
{
    qk::require(width >= 0 && width <= 8, "0 <= width <= 8");
    VBigInt value;
    for (int i = width - 1; i >= 0; --i) {
        signed char b = 0;
        ReadByte(b);
        value.SetByte(i, static_cast<unsigned char>(b));
    }
    v = value;
}

void VBinaryStream::WriteInt64(VBigInt v, int width)
{
    qk::require(width >= 0 && width <= 8, "0 <= width <= 8");
    for (int i = width - 1; i >= 0; --i)
        WriteByte(static_cast<signed char>(v.GetByte(i)));
}

unsigned VBinaryStream::ReadLengthPrefix()
{
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
        signed char b = 0;
        ReadByte(b);
        value |= (static_cast<unsigned>(b) & 0x7Fu) << (7 * i);
        if ((b & 0x80) == 0)
            return value;
    }
    raise(make_error(kPrefixModule, kMsgTooLong, m_fileName));
}

void VBinaryStream::WriteLengthPrefix(unsigned n)
{
    qk::require(n < kPrefixLimit, "length prefix below 2^28");
    unsigned char b[4];
    unsigned count = 0;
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
        if (n > m_bufsiz)
            raise(kMsgMemoryRead);
        return n;
    }
    // A damaged prefix may claim up to 256 MB; refuse it before allocating when the file
    // cannot hold that much after the current position.
    struct stat st {};
    const off_t at = ftello(m_file);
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
    if (n >= bufSize)
        raise(make_error(kPrefixModule, kMsgTooLong, m_fileName));
    ReadBytes(reinterpret_cast<signed char*>(buf), n);
    buf[n] = '\0';
    return n;
}

void VBinaryStream::ReadPrefixedString(std::string& s)
{
    const unsigned n = readLengthToFill();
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
    if (bufSize == 0)
        raise(make_error(kPrefixModule, kMsgTooLong, m_fileName));
    for (unsigned i = 0;; ++i) {
        signed char b = 0;
        ReadByte(b);
        if (b != 0 && i + 1 == bufSize)
            raise(make_error(kPrefixModule, kMsgTooLong, m_fileName));
        buf[i] = static_cast<char>(b);
        if (b == 0)
            return;
    }
}

void VBinaryStream::ReadStringUsingNullTerminator(std::string& s)
{
    s.clear();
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
            if (m_bufsiz == 0)
                raise(kMsgMemoryRead);
            c = static_cast<unsigned char>(*m_buffer++);
            --m_bufsiz;
        } else {
            requireFile();
            beforeFileRead();
            errno = 0;
            c = getc_unlocked(m_file);
            if (c == EOF) {
                if (!failAtEnd && std::feof(m_file))
                    break;
                throwFileError(kMsgRead, true);
            }
        }
        if (c == static_cast<unsigned char>(terminator))
            break;
        text += static_cast<char>(c);
    }
    return VString(text.data(), static_cast<int>(text.size()));
}

void VBinaryStream::WriteStringUsingNullTerminator(const char* text)
{
    do
        WriteByte(static_cast<signed char>(*text));
    while (*text++ != '\0');
}

// ---- dates --------------------------------------------------------------------------------

void VBinaryStream::ReadDate(isotime& t)
{
    isotime value{};
    unsigned short word = 0;
    ReadInt16(word);
    // Bits 0-11 hold the bias as a 12-bit two's complement number.
    value.tzbias = static_cast<std::int16_t>((word & 0x800) ? int(word & 0xFFF) - 0x1000
                                                            : int(word & 0xFFF));
    value.flags = static_cast<std::uint16_t>(word >> 12);
    unsigned short year = 0;
    ReadInt16(year);
    value.year = static_cast<std::int16_t>(year);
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
    WriteInt16((unsigned{t.flags} << 12) | (static_cast<unsigned>(t.tzbias) & 0xFFFu));
    WriteInt16(static_cast<std::uint16_t>(t.year));
    const std::uint8_t bytes[] = {t.month,  t.day,        t.hour,
                                  t.minute, t.second,     t.hundredths,
                                  t.tenthousandths, t.millionths};
    for (const std::uint8_t b : bytes)
        WriteByte(static_cast<signed char>(b));
    WriteInt32(t.reserved, 4);
}
