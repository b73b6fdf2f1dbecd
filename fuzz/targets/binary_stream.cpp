// The binary stream under the stored formats: any sequence of item reads over any bytes in
// memory and in a file. Every item read is written to a second stream and read back as the
// same value, so reader and writer agree on every encoding.
//
// Input: the number of reads (at most 32) and one byte per read choosing the item, then the
// stream's bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "core/big_int.h"
#include "core/binary_stream.h"
#include "core/isotime.h"
#include "core/vstring.h"
#include "diag/verror.h"
#include "fuzz/fuzz_support.h"

namespace {

using qk::fuzz::check;

// The order matters: read_item takes a choosing byte modulo kKindCount, which is 9 here, and the
// loop that writes the items builds such bytes again, so a new kind must go before kKindCount.
enum Kind { kByte, kInt16, kInt32, kInt64, kPrefix, kPrefixed, kBytesPrefixed, kNulText, kDate,
            kKindCount };

// One shape serves all kinds: a kind fills only the fields it needs and the rest keep their
// initial values, so two items can be compared without looking at the kind.
struct Item {
    int kind;
    int width;
    std::uint64_t number;
    std::string text;
    isotime date;
};

// The high half is widened before the shift, which would otherwise push its bits out of a 32-bit
// value. The kInt64 case of write_item splits the number again.
std::uint64_t value_of(const VBigInt& v) {
    return static_cast<std::uint64_t>(v.GetHigh()) << 32 | v.GetLow();
}

bool same_date(const isotime& a, const isotime& b) {
    return a.tzbias == b.tzbias && a.flags == b.flags && a.year == b.year && a.month == b.month &&
           a.day == b.day && a.hour == b.hour && a.minute == b.minute && a.second == b.second &&
           a.hundredths == b.hundredths && a.tenthousandths == b.tenthousandths &&
           a.millionths == b.millionths && a.reserved == b.reserved;
}

// Reads one item of the kind chosen by `op`; throws what the stream throws.
Item read_item(VBinaryStream& s, std::uint8_t op) {
    // The remainder picks the kind and, for the two integer kinds with a width, the quotient picks
    // the width. Byte 29 gives 29 % 9 = 2, kInt32, and 29 / 9 = 3, width 3.
    Item item{op % kKindCount, 0, 0, {}, {}};
    switch (item.kind) {
        case kByte: {
            signed char b;
            s.ReadByte(b);
            // Going through unsigned char keeps the number in 0 to 255; a direct conversion would
            // sign-extend -1 to 64 set bits.
            item.number = static_cast<unsigned char>(b);
            break;
        }
        case kInt16: {
            unsigned short v;
            s.ReadInt16(v);
            item.number = v;
            break;
        }
        case kInt32: {
            unsigned v;
            item.width = (op / kKindCount) % 5;
            s.ReadInt32(v, item.width);
            item.number = v;
            break;
        }
        case kInt64: {
            VBigInt v;
            // Widths run from 0 to 8: byte 75 gives kind 3 and 75 / 9 = 8.
            item.width = (op / kKindCount) % 9;
            s.ReadInt64(v, item.width);
            item.number = value_of(v);
            break;
        }
        case kPrefix:
            item.number = s.ReadLengthPrefix();
            break;
        case kPrefixed:
            s.ReadPrefixedString(item.text);
            break;
        case kBytesPrefixed: {
            std::vector<signed char> v;
            s.ReadPrefixedByteVector(v);
            item.text.assign(v.begin(), v.end());
            break;
        }
        case kNulText:
            s.ReadStringUsingNullTerminator(item.text);
            break;
        case kDate:
            s.ReadDate(item.date);
            break;
    }
    return item;
}

void write_item(VBinaryStream& s, const Item& item) {
    switch (item.kind) {
        case kByte: s.WriteByte(static_cast<signed char>(item.number)); break;
        case kInt16: s.WriteInt16(static_cast<unsigned>(item.number)); break;
        case kInt32: s.WriteInt32(static_cast<unsigned>(item.number), item.width); break;
        case kInt64: {
            // The low half goes first, the high half second, undoing value_of.
            VBigInt v(static_cast<unsigned>(item.number), static_cast<unsigned>(item.number >> 32));
            s.WriteInt64(v, item.width);
            break;
        }
        case kPrefix: s.WriteLengthPrefix(static_cast<unsigned>(item.number)); break;
        case kPrefixed:
            // The length is passed explicitly, so a NUL inside the text is written like any other
            // byte.
            s.WritePrefixedString(item.text.data(), static_cast<unsigned>(item.text.size()));
            break;
        case kBytesPrefixed:
            s.WritePrefixedByteVector(std::vector<signed char>(item.text.begin(), item.text.end()));
            break;
        case kNulText: s.WriteStringUsingNullTerminator(item.text.c_str()); break;
        case kDate: s.WriteDate(item.date); break;
    }
}

// Reads one item per byte of `ops` and stops at the first VError, keeping the items read before
// it. The result can therefore be shorter than `ops`, and callers compare counts.
std::vector<Item> read_all(VBinaryStream& s, std::string_view ops) {
    std::vector<Item> items;
    for (char op : ops) {
        try {
            items.push_back(read_item(s, static_cast<std::uint8_t>(op)));
        } catch (VError* error) {
            // The error is thrown as a pointer, so the handler owns it and must free it.
            delete error;
            break;
        }
    }
    return items;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qk::fuzz::Input in(data, size);
    // The remainder is 0 to 32, which bounds the number of reads.
    const std::string_view ops = in.take(in.byte() % 33);
    std::string bytes(in.rest());

    VBinaryStream memory;
    // The stream is opened on the string's own storage, so `bytes` must stay alive and unresized
    // until Close.
    memory.Open(reinterpret_cast<signed char*>(bytes.data()), static_cast<unsigned>(bytes.size()),
                VBinaryStream::ReadMode);
    const std::vector<Item> items = read_all(memory, ops);
    memory.Close();

    // The same reads from a file give the same items.
    const std::string path = qk::fuzz::write_scratch_file("stream.bin", bytes);
    VBinaryStream file;
    file.Open(path, VBinaryStream::ReadMode);
    const std::vector<Item> fromFile = read_all(file, ops);
    file.Close();
    // This must come before the last loop, which indexes `items` by the positions of `fromFile`.
    check(fromFile.size() == items.size(), "file and memory streams read different counts");

    // Written and read back, each item is the same.
    std::vector<signed char> out(bytes.size() * 2 + 64 * 33 + 1024);
    VBinaryStream writer;
    writer.Open(out.data(), static_cast<unsigned>(out.size()), VBinaryStream::WriteMode);
    std::string kinds;
    for (const Item& item : items) {
        // The writer gets this text as a C string and would cut it at an inner NUL. The loop ends
        // rather than skipping the item, because reread[i] is later paired with items[i].
        if (item.kind == kNulText && item.text.find('\0') != std::string::npos) break;
        write_item(writer, item);
        // Builds the byte that makes read_item choose the same kind and width: kInt32 with width 3
        // gives 2 + 9 * 3 = 29. The largest, kInt64 with width 8, is 75 and fits a char.
        kinds += static_cast<char>(item.kind + (item.kind == kInt32 || item.kind == kInt64
                                                    ? kKindCount * item.width
                                                    : 0));
    }
    // Switches the same stream to reading, so the items come back from the buffer just filled.
    writer.RewindStream(VBinaryStream::ReadMode);
    const std::vector<Item> reread = read_all(writer, kinds);
    writer.Close();
    // With equal counts, and `kinds` never longer than `items`, the index below is valid for both
    // lists.
    check(reread.size() == kinds.size(), "a written item does not read back");
    for (std::size_t i = 0; i < reread.size(); ++i) {
        const Item& a = items[i];
        const Item& b = reread[i];
        check(a.number == b.number && a.text == b.text && same_date(a.date, b.date),
              "an item read back differs", std::to_string(a.kind));
    }
    for (std::size_t i = 0; i < fromFile.size(); ++i)
        check(fromFile[i].number == items[i].number && fromFile[i].text == items[i].text,
              "file and memory streams read different items", std::to_string(items[i].kind));
    return 0;
}
