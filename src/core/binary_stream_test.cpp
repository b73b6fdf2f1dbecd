// Tests of VBinaryStream over memory blocks and real files: exact item bytes, read-back,
// the direction switch, positioning with 64-bit offsets, access modes and the error table
// with real failures (/dev/full, FIFOs, folders in place of files).
#include "core/binary_stream.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/big_int.h"
#include "core/disk_device_hooks.h"
#include "core/isotime.h"
#include "core/precondition.h"
#include "core/vstring.h"
#include "tests/support/trace_fixture.h"
#include "tests/support/raised_error.h"
#include "tests/support/temp_dir.h"

namespace {

using qk::test::expected_error;
using qk::test::expected_file_not_found;
using qk::test::expected_seam_error;
using qk::test::raised_by;
using Bytes = std::vector<unsigned char>;

// The ids checked against kBstr range from 4096 to 5115; kDelt goes only with 8127, raised where a
// prefix, a string or a terminator does not fit the limit given.
constexpr long kBstr = 55;
constexpr long kDelt = 18;

// The child error that carries an operating-system error.
qk::test::RaisedError os_error(int err)
{
    // The text is taken from strerror when the expectation is built, so it follows the wording of
    // the platform the tests run on.
    return expected_error(kBstr, 4096, {std::strerror(err)});
}

// Failing comparisons print this text instead of raw vectors. An empty vector gives an empty
// string, so a zero-width item compares as "" with "".
std::string hex(const Bytes& bytes)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string s;
    for (const unsigned char b : bytes) {
        if (!s.empty())
            s += ' ';
        // High half first: 0xAC picks digit 10 and then digit 12, giving "AC". The element type
        // must stay unsigned, or the shift would index with a negative number.
        s += kDigits[b >> 4];
        s += kDigits[b & 15];
    }
    return s;
}

Bytes bytes_of(const std::string& s)
{
    // The iterator range keeps embedded NULs, and the conversion to unsigned char turns a char of
    // -1 into 0xFF.
    return Bytes(s.begin(), s.end());
}

// Nearly every field gets a value of its own, so two fields swapped in the stored form would show
// up in the expected bytes. Callers vary only the bias, the flags and the year.
isotime date(int bias, unsigned flags, int year)
{
    isotime t{};
    t.tzbias = static_cast<std::int16_t>(bias);
    t.flags = static_cast<std::uint16_t>(flags);
    t.year = static_cast<std::int16_t>(year);
    t.month = 7;
    t.day = 31;
    t.hour = 23;
    t.minute = 59;
    t.second = 58;
    t.hundredths = 99;
    t.tenthousandths = 12;
    t.millionths = 34;
    // Four different bytes reveal the order in which they are stored: D4 C3 B2 A1, lowest first.
    t.reserved = 0xA1B2C3D4;
    return t;
}

bool same(const isotime& a, const isotime& b)
{
    // Compared member by member, so padding inside the struct cannot decide the result. A field
    // added to isotime must be added here as well, or its loss would go unnoticed.
    return a.tzbias == b.tzbias && a.flags == b.flags && a.year == b.year &&
           a.month == b.month && a.day == b.day && a.hour == b.hour && a.minute == b.minute &&
           a.second == b.second && a.hundredths == b.hundredths &&
           a.tenthousandths == b.tenthousandths && a.millionths == b.millionths &&
           a.reserved == b.reserved;
}

// Writes with `write` into a memory block and into a file, and returns both byte images.
struct Written {
    // Found by comparing two blocks, since nothing here reports how much was written. It ends at
    // the first untouched byte.
    Bytes memory;
    // The complete content of the file after Close.
    Bytes file;
};

// The callback runs three times, twice on memory and once on a file, so it must write the same
// bytes on every call and must not exceed the 256 bytes of a block.
Written write_both(const std::function<void(VBinaryStream&)>& write)
{
    // Two blocks with different fills: the written bytes are where both agree.
    std::vector<signed char> blocks[2] = {std::vector<signed char>(256, 0x55),
                                          std::vector<signed char>(256, -0x56)};
    // The fills 0x55 and 0xAA differ in every bit, so an untouched byte can never agree, while a
    // written one does, even if its value equals one of the fills.
    for (auto& block : blocks) {
        VBinaryStream mem;
        mem.Open(block.data(), static_cast<unsigned>(block.size()), VBinaryStream::WriteMode);
        write(mem);
    }
    Written out;
    // Stops at the first difference, so only an unbroken run from the start is collected. With
    // {0x34, 0x12} written, index 2 holds 0x55 against 0xAA and the result has two bytes.
    for (std::size_t i = 0; i < blocks[0].size() && blocks[0][i] == blocks[1][i]; ++i)
        out.memory.push_back(static_cast<unsigned char>(blocks[0][i]));

    qk::test::TempDir dir;
    const std::string path = dir.file("items.bin");
    {
        VBinaryStream file;
        file.Open(path, VBinaryStream::WriteMode);
        write(file);
        // Closing explicitly brings buffered bytes to the file before it is read below, and lets a
        // failure surface as an error; the destructor would drop it.
        file.Close();
    }
    out.file = bytes_of(qk::test::TempDir::read(path));
    return out;
}

TEST(BinaryStreamErrors, SystemErrorCarriesTheSystemText)
{
    // With errno at zero there is nothing to report and the result is null instead of an empty
    // error object.
    errno = 0;
    EXPECT_EQ(getSystemError(), nullptr);
    errno = ENOENT;
    // The test takes ownership of the returned error. errno is set directly before the call
    // because any library call in between might change it.
    const std::unique_ptr<VError> error(getSystemError());
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(qk::test::describe(error.get()), os_error(ENOENT));
}

// The two integer forms have opposite byte orders. WriteInt32 stores the lowest byte first, so
// 0x12345678 at width 3 gives 78 56 34; WriteInt64 stores the highest of the kept bytes first, so
// 0x0102030405060708 at width 5 gives 04 05 06 07 08.
TEST(BinaryStreamFormat, ItemsHaveTheirExactBytesOnMemoryAndFile)
{
    struct Case {
        const char* what;
        // Held as a function and not as a prepared stream, because write_both has to replay it on
        // each of its targets.
        std::function<void(VBinaryStream&)> write;
        Bytes bytes;
    };
    // Prefixes hold seven bits per byte, lowest group first, with the top bit set while more
    // follow: 300 is 2 * 128 + 44, hence AC 02. A date packs a 12-bit bias below four flag bits in
    // its first two bytes: -300 is ED4 in 12 bits, and with flags 1 the word 1ED4 is stored as D4
    // 1E.
    const std::vector<Case> cases = {
        {"byte", [](VBinaryStream& s) { s.WriteByte(-2); }, {0xFE}},
        {"int16", [](VBinaryStream& s) { s.WriteInt16(0xAB1234); }, {0x34, 0x12}},
        {"int32 width 4", [](VBinaryStream& s) { s.WriteInt32(0x12345678, 4); },
         {0x78, 0x56, 0x34, 0x12}},
        {"int32 width 3", [](VBinaryStream& s) { s.WriteInt32(0x12345678, 3); },
         {0x78, 0x56, 0x34}},
        {"int32 width 1", [](VBinaryStream& s) { s.WriteInt32(0x12345678, 1); }, {0x78}},
        {"int32 width 0", [](VBinaryStream& s) { s.WriteInt32(0x12345678, 0); }, {}},
        {"int64 width 8",
         [](VBinaryStream& s) { s.WriteInt64(VBigInt(std::uint64_t{0x0102030405060708}), 8); },
         {1, 2, 3, 4, 5, 6, 7, 8}},
        {"int64 width 5",
         [](VBinaryStream& s) { s.WriteInt64(VBigInt(std::uint64_t{0x0102030405060708}), 5); },
         {4, 5, 6, 7, 8}},
        {"int64 width 0", [](VBinaryStream& s) { s.WriteInt64(VBigInt(-1), 0); }, {}},
        {"prefix 0", [](VBinaryStream& s) { s.WriteLengthPrefix(0); }, {0x00}},
        {"prefix 127", [](VBinaryStream& s) { s.WriteLengthPrefix(127); }, {0x7F}},
        {"prefix 128", [](VBinaryStream& s) { s.WriteLengthPrefix(128); }, {0x80, 0x01}},
        {"prefix 300", [](VBinaryStream& s) { s.WriteLengthPrefix(300); }, {0xAC, 0x02}},
        {"prefix 16384", [](VBinaryStream& s) { s.WriteLengthPrefix(16384); },
         {0x80, 0x80, 0x01}},
        {"prefix 2^28-1", [](VBinaryStream& s) { s.WriteLengthPrefix(268435455); },
         {0xFF, 0xFF, 0xFF, 0x7F}},
        {"prefixed string", [](VBinaryStream& s) { s.WritePrefixedString("ab\0c", 4); },
         {4, 'a', 'b', 0, 'c'}},
        {"prefixed vector",
         [](VBinaryStream& s) { s.WritePrefixedByteVector({1, -1}); }, {2, 1, 0xFF}},
        {"empty prefixed vector", [](VBinaryStream& s) { s.WritePrefixedByteVector({}); },
         {0}},
        {"NUL-terminated strings",
         [](VBinaryStream& s) {
             // Two strings in one case show that nothing but the NUL lies between them, and that
             // an empty string still leaves its own NUL.
             s.WriteStringUsingNullTerminator("hi");
             s.WriteStringUsingNullTerminator("");
         },
         {'h', 'i', 0, 0}},
        {"null data", [](VBinaryStream& s) { s.WriteBytes(nullptr, 3); }, {0, 0, 0}},
        {"date, bias 60",
         [](VBinaryStream& s) { s.WriteDate(date(60, 1, 2009)); },
         {0x3C, 0x10, 0xD9, 0x07, 7, 31, 23, 59, 58, 99, 12, 34, 0xD4, 0xC3, 0xB2, 0xA1}},
        {"date, bias -300",
         [](VBinaryStream& s) { s.WriteDate(date(-300, 1, -1)); },
         {0xD4, 0x1E, 0xFF, 0xFF, 7, 31, 23, 59, 58, 99, 12, 34, 0xD4, 0xC3, 0xB2, 0xA1}},
    };
    for (const Case& c : cases) {
        // Both images are checked against the same literal bytes, so the two kinds of target
        // cannot drift apart together without a failure.
        const Written w = write_both(c.write);
        EXPECT_EQ(hex(w.file), hex(c.bytes)) << c.what << " (file)";
        EXPECT_EQ(hex(w.memory), hex(c.bytes)) << c.what << " (memory)";
    }
}

// A stream over a copy of the given bytes, kept alive with the stream.
class MemoryReader {
public:
    // The stream is opened in the body because it is declared before block_ and so constructed
    // first; block_ has to be filled before its address is handed over.
    explicit MemoryReader(const Bytes& bytes) : block_(bytes.begin(), bytes.end())
    {
        // data() of an empty vector may be null, and Open rejects a null block, so an empty image
        // points at a spare byte with size zero.
        stream.Open(block_.empty() ? &empty_ : block_.data(),
                    static_cast<unsigned>(block_.size()), VBinaryStream::ReadMode);
    }
    // Public so that tests drive it directly. It reads from block_ in place, so it is usable only
    // while this object lives.
    VBinaryStream stream;

private:
    std::vector<signed char> block_;
    signed char empty_ = 0;
};

TEST(BinaryStreamFormat, ReadingFillsTheLowBytesAndSignExtendsTheBias)
{
    // The image is three items back to back: 78 56 34 for the 32-bit read, 04 to 08 for the 64-bit
    // read, and FE FF for the 16-bit one.
    MemoryReader r({0x78, 0x56, 0x34, 4, 5, 6, 7, 8, 0xFE, 0xFF});
    // Starting from all ones proves that a narrow read clears the bytes it does not fill;
    // otherwise the result would be FF345678.
    unsigned v32 = 0xFFFFFFFF;
    r.stream.ReadInt32(v32, 3);
    EXPECT_EQ(v32, 0x00345678u);
    // All bits set again, so the upper three bytes must be cleared by the five-byte read.
    VBigInt v64(-1);
    r.stream.ReadInt64(v64, 5);
    EXPECT_EQ(v64, VBigInt(std::uint64_t{0x0405060708}));
    unsigned short v16 = 0;
    r.stream.ReadInt16(v16);
    EXPECT_EQ(v16, 0xFFFE);
    // Width 0 consumes nothing and still sets the target, here from 0x00345678 to 0.
    r.stream.ReadInt32(v32, 0);
    EXPECT_EQ(v32, 0u);
    // A memory stream is at its end as soon as the last byte is consumed, without a failed read. A
    // file stream behaves differently, see EndOfFileIsSeenOnlyAfterAFailedRead.
    EXPECT_TRUE(r.stream.AtEndOfStream());

    // -2048 and 2047 are the limits of the 12-bit signed bias. The negative values fail if its top
    // bit is not extended on reading.
    for (const int bias : {60, -300, -1440, 1440, 0, -2048, 2047}) {
        const isotime t = date(bias, 1, 2024);
        Bytes image = write_both([&](VBinaryStream& s) { s.WriteDate(t); }).memory;
        MemoryReader back(image);
        isotime read{};
        back.stream.ReadDate(read);
        EXPECT_TRUE(same(read, t)) << "bias " << bias << " read " << read.tzbias;
    }
}

TEST(BinaryStreamFormat, LengthPrefixOfFiveBytesIsRefusedAfterFour)
{
    MemoryReader ok({0xFF, 0xFF, 0xFF, 0x7F});
    // Four bytes of seven bits carry 28 bits, so the largest prefix is 2^28 - 1 = 268435455.
    EXPECT_EQ(ok.stream.ReadLengthPrefix(), 268435455u);

    // The fourth byte still announces another one, which is what gets the prefix refused; the
    // fifth is not looked at.
    MemoryReader r({0x80, 0x80, 0x80, 0x80, 0x01});
    EXPECT_EQ(raised_by([&] { r.stream.ReadLengthPrefix(); }), expected_error(kDelt, 8127, {""}));
    signed char fifth = 0;
    // Reading 1 here shows that exactly four bytes were consumed before the error.
    r.stream.ReadByte(fifth);
    EXPECT_EQ(fifth, 1);

    VBinaryStream w;
    signed char block[8];
    w.Open(block, sizeof block, VBinaryStream::WriteMode);
    // The writer enforces the same limit from its side: 2^28 would need a fifth byte, and this
    // counts as a broken precondition, not as a stream error.
    EXPECT_THROW(w.WriteLengthPrefix(1u << 28), qk::PreconditionError);
}

TEST(BinaryStreamStrings, PrefixedStringIntoABufferNeedsRoomForItsNul)
{
    // Nine characters and the NUL fill the ten bytes of the buffer exactly, the largest string
    // that fits.
    const Bytes nine = {9, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i'};
    MemoryReader r(nine);
    char buf[10];
    EXPECT_EQ(r.stream.ReadPrefixedString(buf, sizeof buf), 9u);
    EXPECT_STREQ(buf, "abcdefghi");

    // One character more needs eleven bytes. The size is checked after the prefix is read and
    // before a character is.
    Bytes ten = {10, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j'};
    MemoryReader r10(ten);
    EXPECT_EQ(raised_by([&] { r10.stream.ReadPrefixedString(buf, sizeof buf); }),
              expected_error(kDelt, 8127, {""}));
    signed char next = 0;
    r10.stream.ReadByte(next);  // only the prefix was consumed
    EXPECT_EQ(next, 'a');
}

TEST(BinaryStreamStrings, StringAndVectorFormsResizeTheirTarget)
{
    MemoryReader r({3, 'x', 0, 'y', 0, 2, 0x80, 0x7F});
    // Longer than what is read into it, so leftovers of the old text would show if the string were
    // not shortened.
    std::string s = "previous text";
    r.stream.ReadPrefixedString(s);
    // The explicit length keeps the embedded NUL; the bare literal would be cut to "x".
    EXPECT_EQ(s, std::string("x\0y", 3));
    // The next byte is a prefix of 0, which must empty the string and not leave it as it was.
    r.stream.ReadPrefixedString(s);
    EXPECT_EQ(s, "");
    std::vector<signed char> v(5, 9);
    r.stream.ReadPrefixedByteVector(v);
    EXPECT_EQ(v, (std::vector<signed char>{-128, 127}));
    // Everything is consumed by now, so the prefix itself is missing. That gives 5111, whereas a
    // string cut short after its prefix gives 5113 on a memory block.
    EXPECT_EQ(raised_by([&] { (void)r.stream.ReadPrefixedString(); }),
              expected_error(kBstr, 5111));
}

TEST(BinaryStreamStrings, NulTerminatedStringIntoABufferIsBounded)
{
    // The length of 9 is given so that the NULs become part of the image: "abc" and "abcd", each
    // with its terminator.
    MemoryReader r(bytes_of(std::string("abc\0abcd\0", 9)));
    char buf[4];
    r.stream.ReadStringUsingNullTerminator(buf, sizeof buf);
    EXPECT_STREQ(buf, "abc");
    // Overwrites the "abc" of the first read, so the check after the failure cannot pass on old
    // content.
    std::memset(buf, 'x', sizeof buf);
    // "abcd" needs five bytes with its NUL and the buffer has four. The characters before the
    // limit are already stored when the error is raised.
    EXPECT_EQ(raised_by([&] { r.stream.ReadStringUsingNullTerminator(buf, sizeof buf); }),
              expected_error(kDelt, 8127, {""}));
    EXPECT_EQ(std::string(buf, 3), "abc");  // nothing stored past the buffer

    MemoryReader none(bytes_of("a"));
    // A buffer of size zero has no room even for the NUL, so it is refused as well.
    EXPECT_EQ(raised_by([&] { none.stream.ReadStringUsingNullTerminator(buf, 0); }),
              expected_error(kDelt, 8127, {""}));
}

TEST(BinaryStreamStrings, TerminatorStringsFromMemoryAndFile)
{
    const std::string image("one\0two\0", 8);
    MemoryReader r(bytes_of(image));
    std::string s;
    r.stream.ReadStringUsingNullTerminator(s);
    EXPECT_EQ(s, "one");
    r.stream.ReadStringUsingNullTerminator(s);
    EXPECT_EQ(s, "two");
    // No terminator can be found after the last string, and a memory stream reports its end as
    // 5113.
    EXPECT_EQ(raised_by([&] { r.stream.ReadStringUsingNullTerminator(s); }),
              expected_error(kBstr, 5113));

    qk::test::TempDir dir;
    // The literal is split after \xFF because "e" is a hex digit and would be taken into the
    // escape.
    const std::string path = dir.write("strings", image + "x;rest\xFF" + "end");
    VBinaryStream f;
    f.Open(path, VBinaryStream::ReadMode);
    f.ReadStringUsingNullTerminator(s);
    EXPECT_EQ(s, "one");
    f.ReadStringUsingNullTerminator(s);
    EXPECT_EQ(s, "two");
    // This form takes its own terminator and leaves it out of the result. With true, a missing
    // terminator is an error; with false, the end of a file closes the string too.
    EXPECT_STREQ(f.ReadStringUsingNullTerminator(';', true), "x");
    // Where char is signed, '\xFF' has the value -1, commonly that of EOF, so this shows that a
    // real FF byte is not mistaken for the end of the file.
    EXPECT_STREQ(f.ReadStringUsingNullTerminator('\xFF', true), "rest");
    EXPECT_STREQ(f.ReadStringUsingNullTerminator(';', false), "end");  // the end, no error
    // The previous read ran into the end of the file; the rewind has to undo that before anything
    // can be read again.
    f.RewindStream(VBinaryStream::ReadMode);
    f.ReadStringUsingNullTerminator(s);
    EXPECT_EQ(raised_by([&] { f.ReadStringUsingNullTerminator('#', true); }),
              expected_error(kBstr, 4151, {path}));

    MemoryReader m(bytes_of("abc"));
    // On a memory block the flag does not help: the missing terminator raises 5113 even with
    // false, where the file form returned "end".
    EXPECT_EQ(raised_by([&] { m.stream.ReadStringUsingNullTerminator(';', false); }),
              expected_error(kBstr, 5113));
}

TEST(BinaryStreamMemory, ShortBlocksFailWholeOrAtTheMissingByte)
{
    signed char block[4] = {};
    VBinaryStream s;
    s.Open(block, sizeof block, VBinaryStream::WriteMode);
    const signed char five[5] = {1, 2, 3, 4, 5};
    // WriteBytes checks the room for the whole run first, so five bytes into four leave the block
    // untouched.
    EXPECT_EQ(raised_by([&] { s.WriteBytes(five, 5); }), expected_error(kBstr, 5112));
    EXPECT_EQ(block[0], 0);  // nothing written
    for (signed char b = 1; b <= 4; ++b)
        s.WriteByte(b);
    EXPECT_EQ(raised_by([&] { s.WriteByte(5); }), expected_error(kBstr, 5112));

    s.RewindStream(VBinaryStream::WriteMode);
    // An integer goes out byte by byte instead: 0A to 0D fill the block and the error comes at 0E,
    // the fifth of six.
    EXPECT_EQ(raised_by([&] { s.WriteInt64(VBigInt(std::uint64_t{0x0A0B0C0D0E0F}), 6); }),
              expected_error(kBstr, 5112));
    EXPECT_EQ(Bytes(block, block + 4), (Bytes{0x0A, 0x0B, 0x0C, 0x0D}));  // written up to it

    s.RewindStream(VBinaryStream::ReadMode);
    // Reading a run is checked as a whole too. The failure consumes nothing, which is why the loop
    // below still finds all four bytes.
    EXPECT_EQ(raised_by([&] {
                  signed char b[5];
                  s.ReadBytes(b, 5);
              }),
              expected_error(kBstr, 5113));
    signed char b = 0;
    for (int i = 0; i < 4; ++i) {
        EXPECT_FALSE(s.AtEndOfStream());
        s.ReadByte(b);
    }
    EXPECT_TRUE(s.AtEndOfStream());
    EXPECT_EQ(raised_by([&] { s.ReadByte(b); }), expected_error(kBstr, 5113));

    s.RewindStream(VBinaryStream::ReadMode);
    s.ReadByte(b);
    VBigInt v;
    // One byte was consumed before, so three remain for an eight-byte item.
    EXPECT_EQ(raised_by([&] { s.ReadInt64(v, 8); }), expected_error(kBstr, 5113));
    EXPECT_TRUE(s.AtEndOfStream());  // the three bytes there were consumed
}

TEST(BinaryStreamMemory, StepBackAndGiveBack)
{
    MemoryReader r({1, 2, 3, 4});
    signed char b = 0;
    r.stream.ReadByte(b);
    r.stream.ReadByte(b);
    // Puts the position back on the 2 just read, so the next read returns it again.
    r.stream.UngetByte(2);
    r.stream.ReadByte(b);
    EXPECT_EQ(b, 2);
    // The byte given back must be the one that was read. The last read gave 2, so 7 is rejected.
    EXPECT_THROW(r.stream.UngetByte(7), qk::PreconditionError);
    // With a count, RewindStream steps back that many bytes from the current position instead of
    // going to the start.
    r.stream.RewindStream(VBinaryStream::ReadMode, 1);
    r.stream.ReadByte(b);
    EXPECT_EQ(b, 2);
    r.stream.RewindStream(VBinaryStream::ReadMode, 100);  // clamps to the start
    r.stream.ReadByte(b);
    EXPECT_EQ(b, 1);
    // The position stays at 1 after the previous read, so the next byte is 2; a step back would
    // have given 1 again.
    r.stream.RewindStream(VBinaryStream::WriteMode, 1);  // not ReadMode: nothing
    r.stream.ReadByte(b);
    EXPECT_EQ(b, 2);
}

TEST(BinaryStreamModes, RewindIsRefusedAgainstTheOpenMode)
{
    signed char block[4] = {};
    VBinaryStream reader;
    reader.Open(block, sizeof block, VBinaryStream::ReadMode);
    // The mode given to Open sets the limit: a block opened for reading cannot be turned to
    // writing or updating later. The number in the text tells this refusal (1) from that of a
    // closed stream (2).
    EXPECT_EQ(raised_by([&] { reader.RewindStream(VBinaryStream::WriteMode); }),
              expected_error(kBstr, 4352, {"VBinaryStream::RewindStream (1)"}));
    EXPECT_EQ(raised_by([&] { reader.RewindStream(VBinaryStream::UpdateMode); }),
              expected_error(kBstr, 4352, {"VBinaryStream::RewindStream (1)"}));
    EXPECT_THROW(reader.WriteByte(1), qk::PreconditionError);
    // Whole items, which a writing mode moves in place, follow the mode too.
    EXPECT_THROW(reader.WriteInt32(1, 4), qk::PreconditionError);
    EXPECT_THROW(reader.WriteInt64(VBigInt(1), 8), qk::PreconditionError);

    // Eight bytes leave room for the largest item below, so when a write is refused the mode must
    // be the reason and not the space.
    signed char wide[8] = {};
    VBinaryStream writer;
    writer.Open(wide, sizeof wide, VBinaryStream::WriteMode);
    writer.WriteInt32(0x04030201, 4);
    writer.RewindStream(VBinaryStream::ReadMode);
    EXPECT_THROW(writer.WriteByte(1), qk::PreconditionError);
    EXPECT_THROW(writer.WriteInt32(5, 4), qk::PreconditionError);
    EXPECT_THROW(writer.WriteInt64(VBigInt(5), 8), qk::PreconditionError);
    // Still the lowest byte of 0x04030201, so none of the three refused writes touched the block.
    EXPECT_EQ(wide[0], 1);
    writer.RewindStream(VBinaryStream::WriteMode);
    writer.WriteByte(9);
    // Written at offset 1, so the in-place store must also work at an odd address.
    writer.WriteInt32(0x0D0C0B0A, 4);
    EXPECT_EQ(std::vector<signed char>(wide, wide + 5),
              (std::vector<signed char>{9, 0x0A, 0x0B, 0x0C, 0x0D}));
    writer.Close();
    // A closed stream writes nothing in place, and a block opened again for reading neither.
    EXPECT_THROW(writer.WriteInt32(5, 4), qk::PreconditionError);
    writer.Open(wide, sizeof wide, VBinaryStream::ReadMode);
    EXPECT_THROW(writer.WriteInt64(VBigInt(5), 8), qk::PreconditionError);
    // Still the 9 written before Close; the reopened block was not changed.
    EXPECT_EQ(wide[0], 9);

    VBinaryStream closed;
    EXPECT_EQ(raised_by([&] { closed.RewindStream(VBinaryStream::ReadMode); }),
              expected_error(kBstr, 4352, {"VBinaryStream::RewindStream (2)"}));
    // A closed stream answers false here and raises nothing, in contrast to the rewind above.
    EXPECT_FALSE(closed.AtEndOfStream());
}

TEST(BinaryStreamModes, ContractViolationsAreReported)
{
    signed char block[4] = {};
    VBinaryStream s;
    s.Open(block, sizeof block, VBinaryStream::WriteMode);
    // An open stream must be closed before it can be opened again.
    EXPECT_THROW(s.Open(block, sizeof block, VBinaryStream::WriteMode), qk::PreconditionError);
    // The widest 32-bit item has 4 bytes and the widest 64-bit item 8; one more is rejected before
    // anything is written.
    EXPECT_THROW(s.WriteInt32(1, 5), qk::PreconditionError);
    EXPECT_THROW(s.WriteInt64(VBigInt(1), 9), qk::PreconditionError);
    // Flushing and absolute positions belong to files and are refused on a memory block.
    EXPECT_THROW(s.Flush(), qk::PreconditionError);
    long long pos = 0;
    EXPECT_THROW(s.GetCurFilePos(pos), qk::PreconditionError);
    VBinaryStream none;
    EXPECT_THROW(none.Open(nullptr, 4, VBinaryStream::ReadMode), qk::PreconditionError);
    signed char b = 0;
    // The refused Open above left the stream closed, and reading needs an open one.
    EXPECT_THROW(none.ReadByte(b), qk::PreconditionError);
}

class BinaryStreamFile : public ::testing::Test {
protected:
    // The fixture outlives the body of its test, so streams declared there are destroyed before
    // the folder object is.
    qk::test::TempDir dir;
};

TEST_F(BinaryStreamFile, WrittenItemsReadBackAfterARewind)
{
    const std::string path = dir.file("round.bin");
    VBinaryStream s;
    s.Open(path, VBinaryStream::WriteMode);
    s.WriteInt16(0xBEEF);
    s.WriteInt32(0xCAFE01, 3);
    s.WriteInt64(VBigInt(-1), 8);
    s.WritePrefixedString("text", 4);
    s.WriteStringUsingNullTerminator("nul");
    s.WriteDate(date(-60, 1, 1999));
    s.WriteBytes(nullptr, 2);

    // A stream opened for writing may be turned to reading in place, with no Close and reopen
    // between.
    s.RewindStream(VBinaryStream::ReadMode);
    unsigned short v16 = 0;
    unsigned v32 = 0;
    VBigInt v64;
    std::string text;
    isotime t{};
    // Preset to ones, so the zeros found later must have come from the file.
    signed char zeros[2] = {1, 1};
    s.ReadInt16(v16);
    s.ReadInt32(v32, 3);
    s.ReadInt64(v64, 8);
    s.ReadPrefixedString(text);
    EXPECT_EQ(text, "text");
    s.ReadStringUsingNullTerminator(text);
    EXPECT_EQ(text, "nul");
    s.ReadDate(t);
    s.ReadBytes(zeros, 2);
    EXPECT_EQ(v16, 0xBEEF);
    EXPECT_EQ(v32, 0xCAFE01u);
    EXPECT_EQ(v64, VBigInt(-1));
    EXPECT_TRUE(same(t, date(-60, 1, 1999)));
    EXPECT_EQ(zeros[0] | zeros[1], 0);
    // Two bytes, then 3 and 8 for the integers, 1 + 4 for the prefixed string, 3 + 1 for the
    // terminated one, 16 for the date and 2 zeros: 40 in all.
    EXPECT_EQ(s.GetStreamSize(), 2u + 3 + 8 + 5 + 4 + 16 + 2);
}

// The C library demands a positioning call or flush when an update stream changes direction. The
// stream has to do this itself, as the caller here never positions.
TEST_F(BinaryStreamFile, ReadAndWriteAlternateWithoutPositioning)
{
    const std::string path = dir.write("update.bin", "ABCDEF");
    VBinaryStream s;
    s.Open(path, VBinaryStream::UpdateMode);
    signed char b = 0;
    s.ReadByte(b);
    EXPECT_EQ(b, 'A');
    s.WriteByte('x');
    s.ReadByte(b);
    EXPECT_EQ(b, 'C');
    s.WriteBytes(reinterpret_cast<const signed char*>("yz"), 2);
    s.ReadByte(b);
    EXPECT_EQ(b, 'F');
    s.WriteByte('!');
    s.Close();
    // A is read, x replaces B, C is read, yz replaces DE, F is read, and ! lands behind the old
    // end.
    EXPECT_EQ(qk::test::TempDir::read(path), "AxCyzF!");
}

// Integers of every width through a file of many C-library buffers, so that items straddle
// the buffer's refills and flushes, read back as written and as the memory form stores them.
TEST_F(BinaryStreamFile, IntegersOfEveryWidthCrossTheLibraryBuffer)
{
    const std::string path = dir.file("widths.bin");
    // Widths cycle through 0 to 4 and 0 to 8, which adds up to 17991 bytes, far more than a usual
    // stdio buffer of 4096.
    constexpr unsigned kItems = 3000;
    // The unsigned product wraps modulo 2^32 and gives neighbouring items unlike bytes, so a
    // shifted read is noticed.
    auto value32 = [](unsigned i) { return i * 2654435761u; };
    auto value64 = [](unsigned i) { return (std::uint64_t{i * 40503u} << 32) | (i * 2654435761u); };
    // Keeps the low bytes an item stores: width 3 gives 0xFFFFFF and width 0 gives 0. Width 8 is
    // handled apart because shifting a 64-bit value by 64 is undefined.
    auto mask = [](unsigned width) {
        return width == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * width)) - 1;
    };
    auto write_all = [&](VBinaryStream& s) {
        for (unsigned i = 0; i < kItems; ++i) {
            s.WriteInt32(value32(i), static_cast<int>(i % 5));
            s.WriteInt64(VBigInt(value64(i)), static_cast<int>(i % 9));
        }
    };
    VBinaryStream file;
    file.Open(path, VBinaryStream::WriteMode);
    write_all(file);
    file.RewindStream(VBinaryStream::ReadMode);
    for (unsigned i = 0; i < kItems; ++i) {
        // Both targets start with all bits set, so bytes beyond the stored width must be cleared
        // by the read.
        unsigned v32 = 0xFFFFFFFF;
        file.ReadInt32(v32, static_cast<int>(i % 5));
        // Stops at the first mismatch, because once the position has slipped every later item
        // would fail as well.
        ASSERT_EQ(v32, value32(i) & mask(i % 5)) << "item " << i;
        VBigInt v64(-1);
        file.ReadInt64(v64, static_cast<int>(i % 9));
        ASSERT_EQ(v64, VBigInt(value64(i) & mask(i % 9))) << "item " << i;
    }
    file.Close();

    // Twelve bytes per item, 4 + 8, is the upper bound, so the block cannot run out.
    std::vector<signed char> block(kItems * 12);
    VBinaryStream memory;
    memory.Open(block.data(), static_cast<unsigned>(block.size()), VBinaryStream::WriteMode);
    write_all(memory);
    const Bytes stored = bytes_of(qk::test::TempDir::read(path));
    ASSERT_LE(stored.size(), block.size());
    // Only as much of the block as the file holds is compared; the rest was never written.
    EXPECT_EQ(hex(stored), hex(Bytes(block.begin(), block.begin() + stored.size())));
}

// A file that ends inside an item: the bytes there are consumed, and the item reports what
// its byte path reports (a 32-bit item the end of the file, a 64-bit item its failing byte).
TEST_F(BinaryStreamFile, AnItemCutShortByTheEndOfTheFile)
{
    const std::string path = dir.write("short.bin", "abcdefg");
    VBinaryStream s;
    s.Open(path, VBinaryStream::ReadMode);
    unsigned v32 = 0;
    s.ReadInt32(v32, 4);
    EXPECT_EQ(v32, 0x64636261u);
    // Three bytes, "efg", are left for a four-byte item. The child error 5114 marks the end of the
    // file.
    EXPECT_EQ(raised_by([&] { s.ReadInt32(v32, 4); }),
              expected_error(kBstr, 4151, {path}).with_child(expected_error(kBstr, 5114)));
    EXPECT_TRUE(s.AtEndOfStream());

    s.RewindStream(VBinaryStream::ReadMode);
    VBigInt v64;
    // The 64-bit read fails on a single byte, and that path raises 4151 without a child.
    EXPECT_EQ(raised_by([&] { s.ReadInt64(v64, 8); }), expected_error(kBstr, 4151, {path}));
    EXPECT_TRUE(s.AtEndOfStream());
    s.RewindStream(VBinaryStream::ReadMode);
    s.ReadInt64(v64, 7);
    // Exactly seven bytes succeed, with 'a' (61) as the highest byte, where the 32-bit read above
    // had it as the lowest.
    EXPECT_EQ(v64, VBigInt(std::uint64_t{0x61626364656667}));
}

TEST_F(BinaryStreamFile, EndOfFileIsSeenOnlyAfterAFailedRead)
{
    const std::string path = dir.write("two.bin", "ab");
    VBinaryStream s;
    s.Open(path, VBinaryStream::ReadMode);
    signed char pair[2];
    s.ReadBytes(pair, 2);
    // The file is exhausted, but the C library sets its end mark only when a read asks for more
    // than there is.
    EXPECT_FALSE(s.AtEndOfStream());
    EXPECT_EQ(raised_by([&] { s.ReadBytes(pair, 1); }),
              expected_error(kBstr, 4151, {path}).with_child(expected_error(kBstr, 5114)));
    EXPECT_TRUE(s.AtEndOfStream());
    // Rewinding also clears the end mark.
    s.RewindStream(VBinaryStream::ReadMode);
    EXPECT_FALSE(s.AtEndOfStream());
    signed char b = 0;
    s.ReadByte(b);
    s.ReadByte(b);
    EXPECT_EQ(raised_by([&] { s.ReadByte(b); }), expected_error(kBstr, 4151, {path}));
    EXPECT_TRUE(s.AtEndOfStream());
}

TEST_F(BinaryStreamFile, PositionsAreSixtyFourBitOffsets)
{
    const std::string path = dir.file("sparse.bin");
    VBinaryStream s;
    s.Open(path, VBinaryStream::WriteMode);
    // 5 * 2^30 + 3 = 5368709123, which does not fit in 32 bits, so a truncated offset would land
    // elsewhere.
    const long long far = (5LL << 30) + 3;  // beyond 4 GiB, a sparse file
    s.SetCurFilePos(far);
    s.WriteByte('z');
    long long pos = 0;
    s.GetCurFilePos(pos);
    EXPECT_EQ(pos, far + 1);
    s.Flush();
    // The size is returned as 32 bits and keeps only the low part: 5368709124 is reported as
    // 1073741828.
    EXPECT_EQ(s.GetStreamSize(), static_cast<unsigned>((far + 1) & 0xFFFFFFFF));

    s.MoveCurFilePos(-1);
    s.GetCurFilePos(pos);
    EXPECT_EQ(pos, far);
    s.MoveCurFilePosBEG(10);
    s.GetCurFilePos(pos);
    EXPECT_EQ(pos, 10);
    // Counted from the end: the size is far + 1, and two less is far - 1.
    s.MoveCurFilePosEND(-2);
    s.GetCurFilePos(pos);
    EXPECT_EQ(pos, far - 1);
    s.RewindStream(VBinaryStream::ReadMode);
    // Relative to the start after the rewind. The cast keeps the value only where long has 64
    // bits.
    s.MoveCurFilePos(static_cast<long>(far));
    signed char b = 0;
    s.ReadByte(b);
    EXPECT_EQ(b, 'z');
}

TEST_F(BinaryStreamFile, StepBackOnAFileReadStream)
{
    const std::string path = dir.write("back.bin", "0123");
    VBinaryStream s;
    s.Open(path, VBinaryStream::ReadMode);
    signed char b = 0;
    s.ReadByte(b);
    s.ReadByte(b);
    s.ReadByte(b);
    // Three bytes are read, so the position goes from 3 to 1 and the next byte is '1'.
    s.RewindStream(VBinaryStream::ReadMode, 2);
    s.ReadByte(b);
    EXPECT_EQ(b, '1');
    s.UngetByte('1');
    s.ReadByte(b);
    EXPECT_EQ(b, '1');
    // From position 2 this would lead to -3. A file reports the failed seek, where a memory block
    // stops at its start.
    EXPECT_EQ(raised_by([&] { s.RewindStream(VBinaryStream::ReadMode, 5); }),
              expected_error(kBstr, 4150, {path}).with_child(os_error(EINVAL)));
}

TEST_F(BinaryStreamFile, RawDataMovesWhatThereIs)
{
    const std::string path = dir.file("raw.bin");
    VBinaryStream s;
    s.Open(path, VBinaryStream::WriteMode);
    signed char data[3] = {'r', 'a', 'w'};
    EXPECT_EQ(s.WriteRawData(data, 3), 3u);
    s.RewindStream(VBinaryStream::ReadMode);
    signed char back[8] = {};
    // Raw reading returns the count it got: 3 of the 8 requested, with no error for the shortfall.
    EXPECT_EQ(s.ReadRawData(back, 8), 3u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(back), 3), "raw");
}

TEST_F(BinaryStreamFile, DamagedPrefixIsRefusedBeforeAllocating)
{
    // The prefix claims 2^28 - 1 bytes; three follow.
    const std::string path = dir.write("damaged.bin", "\xFF\xFF\xFF\x7F" "abc");
    VBinaryStream s;
    s.Open(path, VBinaryStream::ReadMode);
    std::string text = "kept";
    // The claimed length is checked against what the file still holds before the target is
    // resized, so the old text survives.
    EXPECT_EQ(raised_by([&] { s.ReadPrefixedString(text); }),
              expected_error(kBstr, 4151, {path}).with_child(expected_error(kBstr, 5114)));
    EXPECT_EQ(text, "kept");
    s.RewindStream(VBinaryStream::ReadMode);
    std::vector<signed char> v;
    EXPECT_EQ(raised_by([&] { s.ReadPrefixedByteVector(v); }),
              expected_error(kBstr, 4151, {path}).with_child(expected_error(kBstr, 5114)));
    EXPECT_TRUE(v.empty());

    MemoryReader m({0x05, 'a', 'b'});
    // The same rule on memory: five bytes are claimed and two are there.
    EXPECT_EQ(raised_by([&] { m.stream.ReadPrefixedString(text); }),
              expected_error(kBstr, 5113));
    EXPECT_EQ(text, "kept");
}

TEST_F(BinaryStreamFile, OpenFailuresNameTheFile)
{
    const std::string missing = dir.file("missing.bin");
    const std::string plain = dir.write("plain", "x");
    const std::string under_file = plain + "/child";  // ENOTDIR
    const std::string folder = dir.path().string();   // EISDIR for writing

    struct Case {
        std::string name;
        VBinaryStream::AccessMode mode;
        int id;
    };
    // For reading, a missing file has its own id, 4166, and other failures give 4144; failures to
    // open for writing give 4145.
    const Case cases[] = {
        {missing, VBinaryStream::ReadMode, 4166},
        {missing, VBinaryStream::ReadShareMode, 4166},
        {under_file, VBinaryStream::ReadMode, 4144},
        {"", VBinaryStream::ReadMode, 4144},
        {folder, VBinaryStream::WriteMode, 4145},
        {under_file, VBinaryStream::WriteMode, 4145},
    };
    for (const Case& c : cases) {
        VBinaryStream s;
        const auto expected = c.id == 4166 ? expected_file_not_found(kBstr, c.name)
                                           : expected_error(kBstr, c.id, {c.name});
        EXPECT_EQ(raised_by([&] { s.Open(c.name, c.mode); }), expected)
            << c.name << " mode " << c.mode;
        // A failed open leaves the stream closed and ready for another open.
        s.Open(plain, VBinaryStream::ReadMode);
    }

    VBinaryStream s;
    // A value outside the known modes raises nothing and leaves the stream closed, which the
    // successful Open below confirms.
    s.Open(missing, static_cast<VBinaryStream::AccessMode>(7));  // opens nothing
    EXPECT_FALSE(s.AtEndOfStream());
    s.Open(plain, VBinaryStream::ReadMode);
}

TEST_F(BinaryStreamFile, ReadingAFolderFailsWithItsErrorIndicator)
{
    const std::string folder = dir.path().string();
    VBinaryStream s;
    s.Open(folder, VBinaryStream::ReadMode);  // a folder opens for reading
    signed char buf[4];
    // The read fails, not the open. The child carries the value of the error indicator here, while
    // ReadByte below attaches the system error EISDIR.
    EXPECT_EQ(raised_by([&] { s.ReadBytes(buf, 4); }),
              expected_error(kBstr, 4151, {folder})
                  .with_child(expected_error(kBstr, 5115, {"1"})));
    // A failed read is not the end of the data, so the two conditions must stay apart.
    EXPECT_FALSE(s.AtEndOfStream());
    signed char b = 0;
    EXPECT_EQ(raised_by([&] { s.ReadByte(b); }),
              expected_error(kBstr, 4151, {folder}).with_child(os_error(EISDIR)));
}

TEST_F(BinaryStreamFile, PipesCannotBePositioned)
{
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    VBinaryStream s;
    s.Open(fifo, VBinaryStream::UpdateMode);  // read-write: opening does not wait
    long long pos = 0;
    // Each kind of call keeps its own id: 4151 for asking the position, 4152 for setting it and
    // 4150 for moving. The MoveCurFilePos family adds no system error as a child.
    EXPECT_EQ(raised_by([&] { s.GetCurFilePos(pos); }),
              expected_error(kBstr, 4151, {fifo}).with_child(os_error(ESPIPE)));
    EXPECT_EQ(raised_by([&] { s.SetCurFilePos(pos); }),
              expected_error(kBstr, 4152, {fifo}).with_child(os_error(ESPIPE)));
    EXPECT_EQ(raised_by([&] { s.MoveCurFilePos(1); }), expected_error(kBstr, 4150, {fifo}));
    EXPECT_EQ(raised_by([&] { s.MoveCurFilePosBEG(0); }), expected_error(kBstr, 4150, {fifo}));
    EXPECT_EQ(raised_by([&] { s.MoveCurFilePosEND(0); }), expected_error(kBstr, 4150, {fifo}));
    EXPECT_EQ(raised_by([&] { s.RewindStream(VBinaryStream::WriteMode); }),
              expected_error(kBstr, 4150, {fifo}).with_child(os_error(ESPIPE)));

    // The pipe still carries data both ways through the stream.
    s.WriteStringUsingNullTerminator("through");
    // Sends the buffered bytes into the pipe. Reading an empty pipe would wait forever, since this
    // stream itself holds the writing end open.
    s.Flush();
    std::string text;
    s.ReadStringUsingNullTerminator(text);
    EXPECT_EQ(text, "through");
}

TEST_F(BinaryStreamFile, FlushAndCloseReportAFullDevice)
{
    VBinaryStream s;
    s.Open("/dev/full", VBinaryStream::WriteMode);
    // Succeeds although the device is full: four bytes only reach the C library's buffer, and
    // ENOSPC appears when they are flushed.
    s.WriteInt32(1, 4);
    EXPECT_EQ(raised_by([&] { s.Flush(); }),
              expected_error(kBstr, 4152, {"/dev/full"}).with_child(os_error(ENOSPC)));

    // Gives Close something to flush again, so the error comes from Close itself.
    s.WriteInt32(1, 4);
    EXPECT_EQ(raised_by([&] { s.Close(); }),
              expected_error(kBstr, 4152, {"/dev/full"}).with_child(os_error(ENOSPC)));
    // The failed close gave up the handle: the stream can be opened again.
    s.Open("/dev/full", VBinaryStream::WriteMode);
    s.WriteBytes(nullptr, 100);
}  // the destructor's failed flush is dropped, not thrown

TEST_F(BinaryStreamFile, CloseReportsAFailedFileClose)
{
    VBinaryStream s;
    s.Open("/dev/full", VBinaryStream::UpdateMode);
    s.RewindStream(VBinaryStream::ReadMode);
    // Raw data is written whatever the mode; in ReadMode, Close does not flush first, so the
    // pending bytes meet the full device only when the file is closed.
    signed char data[4] = {1, 2, 3, 4};
    EXPECT_EQ(s.WriteRawData(data, 4), 4u);
    EXPECT_EQ(raised_by([&] { s.Close(); }), expected_error(kBstr, 4148, {"/dev/full"}));
    // The failed close must still have released the handle, or this Open would be refused.
    s.Open("/dev/null", VBinaryStream::ReadMode);
}

TEST_F(BinaryStreamFile, ReadShareModeMayBeRewoundForWritingButWritesFail)
{
    const std::string path = dir.write("shared", "data");
    VBinaryStream s;
    s.Open(path, VBinaryStream::ReadShareMode);
    // ReadMode would refuse this rewind. Here it passes, and the system rejects the data instead,
    // with EBADF, because the descriptor was opened for reading.
    s.RewindStream(VBinaryStream::WriteMode);
    EXPECT_EQ(raised_by([&] { s.WriteBytes(reinterpret_cast<const signed char*>("more"), 4); }),
              expected_error(kBstr, 4152, {path}).with_child(os_error(EBADF)));
    EXPECT_EQ(qk::test::TempDir::read(path), "data");
}

// Update mode without a device layer, or with one whose search fails.
struct FailingSearch {
    // A non-null address stands for the device, so the search is reached and becomes the step that
    // fails.
    static void* assign(const char*) { return &device; }
    static void* dassgn(void*)
    {
        // The only trace of the release; the test reads it to see that the error path gives the
        // device back.
        ++released;
        return nullptr;
    }
    static void* fsearch(void*, void*, const char*, std::string*, req*)
    {
        return qk::kFailedSearch;
    }
    static int dcreate(void*, const char*, unsigned, void*, char*, int) { return 1; }
    static inline int device = 0;
    static inline int released = 0;
};

TEST_F(BinaryStreamFile, UpdateModeCreationNeedsTheDeviceLayer)
{
    // The file does not exist, so UpdateMode has to create it, and for that it turns to the hooks.
    const std::string path = dir.file("sub/new.bin");
    // Removed: a program that never ran the start-up gets the internal error naming the seam.
    qk::set_disk_device_hooks(nullptr);
    VBinaryStream s;
    EXPECT_EQ(raised_by([&] { s.Open(path, VBinaryStream::UpdateMode); }),
              expected_seam_error(qk::kDiskHooksSeam));

    FailingSearch::released = 0;  // counted afresh on every run
    // Static because the hooks are installed by address and must stay valid for as long as they
    // are set.
    static const qk::DiskDeviceHooks failing{FailingSearch::assign, FailingSearch::dassgn,
                                             FailingSearch::fsearch, FailingSearch::dcreate, 2};
    qk::set_disk_device_hooks(&failing);
    EXPECT_EQ(raised_by([&] { s.Open(path, VBinaryStream::UpdateMode); }),
              expected_error(kBstr, 4159));
    EXPECT_EQ(FailingSearch::released, 1);  // the device is released on the error path too
    // The hooks are shared by the whole program, so later tests must not inherit the failing ones.
    qk::set_disk_device_hooks(nullptr);
    EXPECT_FALSE(std::filesystem::exists(path));
}

class BinaryStreamTrace : public qk::test::TraceTest {
protected:
    // Runs the work with the given trace switches and returns the trace file's text.
    template <class Work>
    std::string traced(std::string flags, Work&& work)
    {
        std::string file = dir_.file("stream.trace.log");
        std::string format;
        csl::TraceData data;
        // EXPECT and not ASSERT, since the fatal form returns without a value and cannot be used
        // in a function that returns a string.
        EXPECT_TRUE(data.Initialize(file, flags, format, true, "test", nullptr));
        work();
        // Ends the trace before its file is read, so that the returned text is complete.
        data.Terminate();
        return qk::test::TempDir::read(file);
    }
};

TEST_F(BinaryStreamTrace, StreamSwitchTracesEntriesExitsAndLimits)
{
    const std::string path = dir_.file("traced.bin");
    const std::string text = traced("DTA", [&] {
        VBinaryStream s;
        s.Open(path, VBinaryStream::WriteMode);
        // The bad prefix is written as raw bytes, because WriteLengthPrefix refuses to produce one
        // of five bytes.
        s.WriteBytes(reinterpret_cast<const signed char*>("\x80\x80\x80\x80\x01"), 5);
        s.RewindStream(VBinaryStream::ReadMode);
        EXPECT_FALSE(s.AtEndOfStream());
        EXPECT_TRUE(raised_by([&] { s.ReadLengthPrefix(); }).thrown);
        s.Close();
        VBinaryStream full;
        full.Open("/dev/full", VBinaryStream::WriteMode);
        full.WriteByte(1);
        EXPECT_TRUE(raised_by([&] { full.Flush(); }).thrown);
    });
    // Each piece is searched on its own, so the order of the records and whatever else the trace
    // holds do not matter.
    for (const std::string& expected :
         {"ENTER filespec [" + path + "] mode [1]", std::string("WriteMode"),
          std::string("ENTER\n"), std::string("EXIT\n"), std::string("Returns: false"),
          std::string(" bytesProcessed [4], prefix length is too big"),
          std::string("throwing VI18NError")})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << " in\n" << text;
}

TEST_F(BinaryStreamTrace, EntrySwitchAloneWritesOnlyEntryRecords)
{
    const std::string text = traced("ENTER", [&] {
        signed char block[2] = {};
        VBinaryStream s;
        s.Open(block, sizeof block, VBinaryStream::ReadMode);
        EXPECT_FALSE(s.AtEndOfStream());
        // Four bytes that all announce another are enough for the refusal; no fifth has to exist.
        MemoryReader r({0x80, 0x80, 0x80, 0x80});
        EXPECT_TRUE(raised_by([&] { r.stream.ReadLengthPrefix(); }).thrown);
    });
    // Found first, this shows that tracing was active, which gives the absences checked below
    // their meaning.
    EXPECT_NE(text.find("ENTER Ran Open(BYTE* buf, UINT32 siz, AccessMode mode)"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("EXIT"), std::string::npos) << text;
    EXPECT_EQ(text.find("Returns"), std::string::npos) << text;
    // The prefix was refused during the run, so the message is missing because of the switch and
    // not for want of a cause.
    EXPECT_EQ(text.find("prefix length"), std::string::npos) << text;
}

}  // namespace
