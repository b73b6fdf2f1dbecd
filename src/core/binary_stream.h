// VBinaryStream: reader and writer of the binary encoding under the stored formats (catalog,
// delta signature, hash index, synch and language files), over a file opened by name or over
// a memory block that the caller owns.
//
// Items and their bytes (offsets from the item's first byte):
//   byte                 1        the byte
//   16-bit integer       2        low 16 bits, low byte first
//   32-bit, width w      w (0-4)  low w bytes, low byte first
//   64-bit, width w      w (0-8)  low w bytes of the value, most significant first
//   length prefix        1-4      7-bit groups, least significant first; 0x80 = more follow
//                                 (127 = 7F, 128 = 80 01, 2^28 - 1 = FF FF FF 7F)
//   prefixed string      p + n    length prefix n, then n bytes, no terminator
//   NUL-terminated text  n + 1    the bytes, then 00
//   stored date          16       see below
//
// Stored date (the isotime record field by field):
//   0   2  little-endian word: bits 0-11 tzbias (12-bit two's complement), bits 12-15 flags
//   2   2  year, little-endian, signed
//   4   8  month, day, hour, minute, second, hundredths, tenthousandths, millionths
//   12  4  reserved, little-endian, carried unchanged
//
// Failures are thrown as heap-allocated VI18NError pointers (module 55, "BSTR", unless
// stated) that the catcher owns. Calls that break the stream's contract (opening an open
// stream, widths above 4 or 8, writing a stream not open for writing, file-only operations on
// a memory stream, ...) throw qk::PreconditionError.
#pragma once

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/big_int.h"
class VError;
class VString;
struct isotime;

// The current operating-system error (errno) as a new error of module 55, message 4096, with
// the system's text as its parameter; null when errno is 0. The caller owns it.
VError* getSystemError();

// The stream's refusal of a text longer than its reader's buffer or its length limit:
// message 8127 of the delta module ("DELT"), as the delta files were its first user. Readers
// of formats built on the stream refuse such texts with the same error.
inline constexpr long kStreamTextModule = 18;
inline constexpr int kStreamTextTooLong = 8127;

class VBinaryStream {
public:
    enum AccessMode {
        ReadMode = 0,       // "rb"
        WriteMode = 1,      // "w+b": created or truncated, read back after a rewind
        UpdateMode = 2,     // "r+b": a missing file is created together with its folders
        ReadShareMode = 3,  // "rb"
    };

    VBinaryStream() = default;
    // Closes the stream; a failure to close is dropped, never thrown.
    virtual ~VBinaryStream();
    VBinaryStream(const VBinaryStream&) = delete;
    VBinaryStream& operator=(const VBinaryStream&) = delete;

    // Opens a file; the stream must be closed. Read modes: a missing file throws
    // VI18NFileNotFoundError (4166), another failure 4144. Write and update modes: 4145.
    void Open(const char* fileName, AccessMode mode);
    void Open(const std::string& fileName, AccessMode mode);
    // Creates a new file for writing and reading back (mode WriteMode or UpdateMode), owner
    // access only. An existing file or a symbolic link of that name is refused (4145, with the
    // system's reason as its child): a temporary file of ours must never be a file someone
    // else placed there.
    void OpenNewExclusive(const char* fileName, AccessMode mode);
    // Opens on the caller's block, which must outlive the stream's use of it.
    void Open(signed char* buf, unsigned size, AccessMode mode);
    // The file name the stream was opened with (kept after Close; empty for memory).
    const std::string& GetName() const { return m_fileName; }
    // Ends either kind of stream; flushes a file not in ReadMode first.
    void Close();
    // File streams: writes the C library's buffer out.
    void Flush();

    // Back to the start, to read (ReadMode) or to write (WriteMode); a stream opened for
    // reading cannot be rewound for writing.
    void RewindStream(AccessMode mode);
    // Steps back count bytes; acts only in ReadMode on a stream opened in ReadMode.
    void RewindStream(AccessMode mode, unsigned count);
    // File streams: the position as a byte offset from the start of the file.
    void GetCurFilePos(long long& pos) const;
    void SetCurFilePos(const long long& pos) const;
    // File streams: move by a signed offset from the current position, the start or the end.
    void MoveCurFilePos(long offset);
    void MoveCurFilePosBEG(long offset);
    void MoveCurFilePosEND(long offset);
    // File streams: the low 32 bits of the file's size.
    unsigned GetStreamSize() const;
    // Memory: no bytes left. File: a read has met the end of the file (right after the last
    // byte has been read it is still false). Closed: false.
    bool AtEndOfStream() const;

    void ReadByte(signed char& b);
    void ReadInt16(unsigned short& v);
    void ReadInt32(unsigned& v, int width)
    {
        if (width == 4 && left() >= 4) {
            std::uint32_t le;
            std::memcpy(&le, m_buffer, 4);
            v = little_endian() ? le : __builtin_bswap32(le);
            m_buffer += 4;
            return;
        }
        readInt32General(v, width);
    }
    void ReadInt64(VBigInt& v, int width)
    {
        if (width == 8 && left() >= 8) {
            std::uint64_t be;
            std::memcpy(&be, m_buffer, 8);
            v = VBigInt(static_cast<unsigned long long>(little_endian() ? __builtin_bswap64(be) : be));
            m_buffer += 8;
            return;
        }
        readInt64General(v, width);
    }
    unsigned ReadLengthPrefix();
    // Into buf, NUL-terminated; returns the length n. Throws 8127 of module 18 (after the
    // prefix has been read) when n + 1 bytes do not fit in bufSize.
    unsigned ReadPrefixedString(char* buf, unsigned bufSize);
    void ReadPrefixedString(std::string& s);
    // Not supported: always throws 5111.
    std::string ReadPrefixedString();
    void ReadPrefixedByteVector(std::vector<signed char>& v);
    // A NUL-terminated text with its NUL into buf. Throws 8127 of module 18 when the text and
    // its NUL do not fit in bufSize (the bytes read so far are consumed).
    void ReadStringUsingNullTerminator(char* buf, unsigned bufSize);
    // A NUL-terminated text without its NUL.
    void ReadStringUsingNullTerminator(std::string& s);
    // The bytes up to the terminator, which is consumed and not kept. At the end of a file,
    // failAtEnd false returns what was read instead of throwing.
    VString ReadStringUsingNullTerminator(char terminator, bool failAtEnd);
    void ReadBytes(signed char* buf, unsigned n);
    void ReadDate(isotime& t);
    // File streams: up to n bytes; returns the count read and raises no error.
    unsigned ReadRawData(signed char* buf, unsigned n);
    // Gives back the byte just read.
    void UngetByte(signed char b);

    void WriteByte(signed char b);
    void WriteInt16(unsigned v);
    void WriteInt32(unsigned v, int width)
    {
        if (width == 4 && writable() >= 4 && little_endian()) {
            // The block's bytes have no alignment: copied, never stored through a wider type.
            const std::uint32_t le = v;
            std::memcpy(m_buffer, &le, 4);
            m_buffer += 4;
            return;
        }
        writeInt32General(v, width);
    }
    void WriteInt64(VBigInt v, int width)
    {
        if (width == 8 && writable() >= 8 && little_endian()) {
            const std::uint64_t be = __builtin_bswap64((std::uint64_t{v.GetHigh()} << 32) | v.GetLow());
            std::memcpy(m_buffer, &be, 8);
            m_buffer += 8;
            return;
        }
        writeInt64General(v, width);
    }
    // n must be below 2^28.
    void WriteLengthPrefix(unsigned n);
    void WritePrefixedString(const char* text, unsigned n);
    void WritePrefixedByteVector(const std::vector<signed char>& v);
    void WriteStringUsingNullTerminator(const char* text);
    // A null data pointer writes n zero bytes.
    void WriteBytes(const signed char* data, unsigned n);
    void WriteDate(const isotime& t);
    // File streams: writes n bytes whatever the mode; returns the count written, raises no
    // error.
    unsigned WriteRawData(signed char* data, unsigned n);

private:
    bool onMemory() const { return m_buffer != nullptr; }
    // Bytes left in the memory block; 0 on a file or a closed stream.
    unsigned left() const { return static_cast<unsigned>(m_end - m_buffer); }
    bool memoryWritable() const { return m_currentMode == WriteMode || m_currentMode == UpdateMode; }
    // Bytes that may be written in place: what is left of a memory block in a writing mode,
    // else 0 or less. One test on the per-item path instead of the room and the mode.
    std::ptrdiff_t writable() const { return m_writeEnd - m_buffer; }
    // Sets the limit of writable() after the block or the mode changed.
    void updateWriteEnd() { m_writeEnd = onMemory() && memoryWritable() ? m_end : m_orgBuffer; }
    static constexpr bool little_endian() { return std::endian::native == std::endian::little; }
    // Every width and both kinds of stream; the inline forms above take whole items on a
    // memory block themselves.
    void readInt32General(unsigned& v, int width);
    void writeInt32General(unsigned v, int width);
    void readInt64General(VBigInt& v, int width);
    void writeInt64General(VBigInt v, int width);
    bool onFile() const { return m_file != nullptr; }
    void requireFile() const;
    void requireWritable() const;
    void beforeFileRead();
    void beforeFileWrite();
    void openForUpdate();
    int getFileByte();
    void putFileByte(unsigned char b);
    // The bytes of one item through the C library's buffer; the count moved before a failure.
    template <class Take>
    unsigned getFileItem(unsigned n, Take take);
    template <class Give>
    unsigned putFileItem(unsigned n, Give give);
    [[noreturn]] void throwReadFailure();
    // Reads a length prefix and checks that n bytes can follow before the caller allocates.
    unsigned readLengthToFill();
    [[noreturn]] void throwFileError(int msgId, bool withSystemError) const;

    signed char* m_orgBuffer = nullptr;
    std::uint32_t m_orgBufsiz = 0;
    signed char* m_buffer = nullptr;
    signed char* m_end = nullptr;  // the end of the memory block
    // m_end in a writing mode on a memory block; else the block's start (or null on a file),
    // where the write position never lies before it.
    signed char* m_writeEnd = nullptr;
    std::FILE* m_file = nullptr;
    std::string m_fileName;
    AccessMode m_currentMode = ReadMode;
    AccessMode m_openMode = ReadMode;
    // The last file transfer: 0 a read, 1 a write, 2 none since the last positioning. The C
    // library needs a positioning call between a write and a read on one file.
    std::int32_t m_lastOp = 2;
    std::int32_t m_fileError = 0;
};
