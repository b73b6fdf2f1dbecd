// Tests of the XDR stream and filters: the bytes of every primitive filter against byte
// tables written from the wire rules (big-endian words, single-byte characters, counted
// bytes and texts without padding), and the filters' failure rules.
#include "net/xdr.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "net/net_test_support.h"
#include "tests/support/trace_fixture.h"

namespace {

using namespace qk::net::test;



// The bytes a filter writes into a fresh stream.
std::string encoded(const std::function<int(xdr*)>& filter) {
    // The checks are EXPECT_ because ASSERT_ needs a function returning void. After a failed
    // filter the helper still returns the bytes written so far, and the caller's comparison then
    // fails on them.
    char buf[256];
    xdr x;
    EXPECT_EQ(xdrmem_create(&x, buf, sizeof buf, XDR_ENCODE), 1);
    EXPECT_EQ(filter(&x), 1);
    // The cursor is the length: only what the filter wrote is turned to hex, so a filter that
    // writes one word gives exactly 8 digits.
    return hex(buf, x_getpostn(&x));
}

// A decoding stream over the given hex bytes (kept in `storage`).
struct XdrDecoder {
    // The stream reads straight from the buffer of `storage`, which is complete before the body
    // runs. Use a decoder where it was built and leave `storage` alone: a copy's stream would
    // still point at the first decoder's bytes.
    explicit XdrDecoder(const std::string& h) : storage(unhex(h)) {
        xdrmem_create(&x, storage.data(), static_cast<unsigned>(storage.size()), XDR_DECODE);
    }
    std::string storage;
    xdr x;
};

TEST(Xdr, IntegersAreBigEndianWordsAndCharactersSingleBytes) {
    int i = -2;
    unsigned u = 0x01020304u;
    long l = -1;
    // Needs a 64-bit long. The value has nine hex digits and the wire word holds eight, so the top
    // digit is dropped and 23456789 is written.
    long wide = 0x123456789L;
    unsigned long ul = 0xFFFFFFFFul;
    // The two short types widen differently: -2 is sign-extended to fffffffe, while the unsigned
    // 0xFFFF is filled with zeros to 0000ffff.
    short s = -2;
    unsigned short us = 0xFFFF;
    char c = 'A';
    unsigned char uc = 0xFF;
    // 2^32 + 5: only the low 32 bits go out, so the filter succeeds and writes 5.
    std::size_t sz = 0x100000005ull;
    int e = 7;
    EXPECT_EQ(encoded([&](xdr* x) { return xdr_int(x, &i); }), "fffffffe");
    EXPECT_EQ(encoded([&](xdr* x) { return xdr_u_int(x, &u); }), "01020304");
    EXPECT_EQ(encoded([&](xdr* x) { return xdr_long(x, &l); }), "ffffffff");
    EXPECT_EQ(encoded([&](xdr* x) { return xdr_long(x, &wide); }), "23456789");
    EXPECT_EQ(encoded([&](xdr* x) { return xdr_u_long(x, &ul); }), "ffffffff");
    EXPECT_EQ(encoded([&](xdr* x) { return xdr_short(x, &s); }), "fffffffe");
    EXPECT_EQ(encoded([&](xdr* x) { return xdr_u_short(x, &us); }), "0000ffff");
    EXPECT_EQ(encoded([&](xdr* x) { return xdr_char(x, &c); }), "41");
    EXPECT_EQ(encoded([&](xdr* x) { return xdr_u_char(x, &uc); }), "ff");
    EXPECT_EQ(encoded([&](xdr* x) { return xdr_sizet(x, &sz); }), "00000005");
    EXPECT_EQ(encoded([&](xdr* x) { return xdr_enum(x, &e); }), "00000007");
    // A byte field puts the next word off alignment; the word is still exact.
    EXPECT_EQ(encoded([&](xdr* x) { return xdr_u_char(x, &uc) && xdr_u_int(x, &u) && xdr_char(x, &c); }),
              "ff0102030441");
}

TEST(Xdr, PrimitiveBytesDoNotDependOnThePeerVersion) {
    // Record filters consult the version; the primitives below them never do.
    for (std::uint32_t vers : {0u, 3u, 3000u, 3341u, 6002u}) {
        int i = -2;
        unsigned short us = 0xFFFF;
        unsigned char uc = 0xFF;
        std::string text = "hello";
        // An empty list still writes its count, the four zero bytes at the end of the expected
        // text.
        std::vector<std::string> none;
        EXPECT_EQ(encoded([&](xdr* x) {
                      // The version is set inside the filter because `encoded` builds its stream
                      // itself, and a new stream starts with version 0.
                      x->vers = vers;
                      return xdr_int(x, &i) && xdr_u_short(x, &us) && xdr_u_char(x, &uc) &&
                             xdr_std_string(x, &text) && xdr_std_stringvector(x, none);
                  }),
                  "fffffffe" "0000ffff" "ff" "0000000568656c6c6f" "00000000")
            << vers;
    }
}

TEST(Xdr, DecodingWidensAsTheTypeSays) {
    // One field for each variable below, in the order of the chained calls: six words, a single
    // byte, and a last word that therefore starts at offset 24 + 1 = 25.
    XdrDecoder d("ffffffff" "ffffffff" "ffffffff" "0001fffe" "0001ffff" "ffffffff" "ff" "80000000");
    long l = 0;
    unsigned long ul = 0;
    std::size_t sz = 0;
    short s = 0;
    unsigned short us = 0;
    int i = 0;
    unsigned char uc = 0;
    int minimum = 0;
    // The calls depend on each other, since each one starts where the one before left the cursor.
    // The && chain stops at the first failure, and ASSERT_ keeps the checks below from running on
    // half-read values.
    ASSERT_TRUE(xdr_long(&d.x, &l) && xdr_u_long(&d.x, &ul) && xdr_sizet(&d.x, &sz) &&
                xdr_short(&d.x, &s) && xdr_u_short(&d.x, &us) && xdr_int(&d.x, &i) &&
                xdr_u_char(&d.x, &uc) && xdr_int(&d.x, &minimum));
    EXPECT_EQ(l, -1);
    // The same word ffffffff gives -1 as a long but 4294967295 here: only the signed type spreads
    // the top bit over a 64-bit value.
    EXPECT_EQ(ul, 4294967295ul);
    EXPECT_EQ(sz, 4294967295ul);
    EXPECT_EQ(s, -2);  // low 16 bits
    // As with the short before it, the 0001 in the upper half of the word is dropped without an
    // error.
    EXPECT_EQ(us, 0xFFFF);
    EXPECT_EQ(i, -1);
    EXPECT_EQ(uc, 0xFF);
    EXPECT_EQ(minimum, INT_MIN);
    // Seven words and one byte: 7 * 4 + 1 = 29, the whole input.
    EXPECT_EQ(x_getpostn(&d.x), 29u);
}

TEST(Xdr, CountedBytesAndTextsCarryNoPadding) {
    char hello[] = "hello";
    char* p = hello;
    std::string text = "hello";
    // The zero in the middle shows that counted bytes go by their count and do not stop at a NUL,
    // unlike the text `cut` further down.
    char bytes[] = {'a', '\0', 'b'};
    char* b = bytes;
    unsigned blen = 3;
    std::vector<char> v = {1, 2};
    std::vector<std::string> list = {"ab", "", "c"};
    // Written with "z" first on purpose. std::map iterates in key order, so "a" comes first on the
    // wire, while the vector of pairs below keeps the order it was given.
    std::map<std::string, std::string> map = {{"z", "1"}, {"a", "22"}};
    std::vector<std::pair<std::string, std::string>> pairs = {{"z", "1"}, {"a", ""}};
    EXPECT_EQ(encoded([&](xdr* x) { return xdr_string(x, &p, 100); }), "0000000568656c6c6f");
    // The size 6 is that of the array, five letters and the NUL. The NUL itself is not sent, so
    // the bytes equal those of the other two text filters.
    EXPECT_EQ(encoded([&](xdr* x) { return xdr_char_string(x, hello, 6); }), "0000000568656c6c6f");
    EXPECT_EQ(encoded([&](xdr* x) { return xdr_std_string(x, &text); }), "0000000568656c6c6f");
    EXPECT_EQ(encoded([&](xdr* x) { return xdr_bytes(x, &b, &blen, 1); }), "00000003610062")
        << "the maximum is not checked when encoding";
    EXPECT_EQ(encoded([&](xdr* x) { return xdr_std_bytevector(x, v); }), "000000020102");
    EXPECT_EQ(encoded([&](xdr* x) { return xdr_opaque(x, bytes, 3); }), "610062");
    EXPECT_EQ(encoded([&](xdr* x) { return xdr_std_stringvector(x, list); }),
              "00000003" "000000026162" "00000000" "0000000163");
    EXPECT_EQ(encoded([&](xdr* x) { return xdr_std_stringstringmap(x, map); }),
              "00000002" "0000000161" "000000023232" "000000017a" "0000000131");
    EXPECT_EQ(encoded([&](xdr* x) { return xdr_std_stringstringpairvector(x, pairs); }),
              "00000002" "000000017a" "0000000131" "0000000161" "00000000");
    char* none = nullptr;
    // A null text is encoded as an empty one, a count of 0. Decoding that count with the same
    // filter fails, as TextDecodingRules shows, so this value does not survive a round trip.
    EXPECT_EQ(encoded([&](xdr* x) { return xdr_string(x, &none, 0); }), "00000000");
    char cut[] = "ab\0cd";
    char* pc = cut;
    // The length is taken up to the first NUL, so "cd" is not sent. The maximum 0 does not hold
    // back the two characters.
    EXPECT_EQ(encoded([&](xdr* x) { return xdr_string(x, &pc, 0); }), "000000026162");
}

TEST(Xdr, StreamOperationsKeepTheCursorWithinTheBuffer) {
    // Seven bytes hold one word with 3 left over, which lets the test meet a write that does not
    // fit as well as an exactly full buffer.
    char buf[7];
    xdr x;
    ASSERT_EQ(xdrmem_create(&x, buf, sizeof buf, XDR_ENCODE), 1);
    EXPECT_EQ(x.vers, 0u);
    EXPECT_EQ(x.userbuf, buf);
    EXPECT_EQ(x.ownbuf, nullptr);
    EXPECT_EQ(x.ops->x_getpostn(&x), 0u);
    std::int32_t w = 1;
    ASSERT_EQ(x_putlong(&x, &w), 1);
    EXPECT_EQ(x_putlong(&x, &w), 0) << "3 bytes left";
    EXPECT_EQ(x.error, XDR_OVERRUN);
    // The refused word moved nothing: the cursor is still behind the first one.
    EXPECT_EQ(x_getpostn(&x), 4u);
    x.error = 0;
    // 4 + 3 = 7 fills the buffer to its last byte.
    ASSERT_EQ(x_putbytes(&x, "abc", 3), 1);
    EXPECT_EQ(x_putbytes(&x, "z", 0), 1) << "nothing to write on a full stream";
    EXPECT_EQ(x_putbytes(&x, "z", 1), 0);
    EXPECT_EQ(x_getbytes(&x, buf, 0), 1);
    // The end itself is a valid position, one past it is not. The refused call leaves the cursor
    // at 7.
    EXPECT_EQ(x_setpostn(&x, 7), 1);
    EXPECT_EQ(x_setpostn(&x, 8), 0);
    EXPECT_EQ(x_getpostn(&x), 7u);
    ASSERT_EQ(x_setpostn(&x, 2), 1);
    // x_inline hands out the address at the cursor and moves past the bytes asked for: from 2,
    // five bytes lead to 7. The next request, for a single byte, gets null and moves nothing.
    EXPECT_EQ(x_inline(&x, 5), buf + 2);
    EXPECT_EQ(x_getpostn(&x), 7u);
    EXPECT_EQ(x_inline(&x, 1), nullptr);
    EXPECT_EQ(x_getpostn(&x), 7u);

    // The size only ever shrinks.
    EXPECT_EQ(xdrmem_change(&x, 100), 1);
    EXPECT_EQ(x.size, 7u);
    EXPECT_EQ(xdrmem_change(&x, 0), 1);
    EXPECT_EQ(x.size, 7u);
    EXPECT_EQ(xdrmem_change(&x, 5), 1);
    EXPECT_EQ(x.size, 5u);
    EXPECT_EQ(xdrmem_change(nullptr, 5), 1);
    // The cursor now lies past the end: nothing more fits.
    EXPECT_EQ(x_getbytes(&x, buf, 0), 0);
    // The argument comes back, and the operation table is cleared, so the stream cannot be used
    // again until it is created anew.
    EXPECT_EQ(x_destroy(&x), &x);
    EXPECT_EQ(x.ops, nullptr);
    EXPECT_EQ(x_destroy(nullptr), nullptr);

    // Without a buffer the stream owns one of its size.
    xdr own;
    ASSERT_EQ(xdrmem_create(&own, nullptr, 12, XDR_ENCODE), 1);
    EXPECT_NE(own.ownbuf, nullptr);
    EXPECT_EQ(own.userbuf, nullptr);
    // Twelve bytes hold exactly three words; the fourth is refused just as in a caller's buffer.
    for (std::int32_t i = 0; i < 3; ++i) EXPECT_EQ(x_putlong(&own, &i), 1);
    EXPECT_EQ(x_putlong(&own, &w), 0);
    // The owned buffer goes here. XdrDecoder makes no such call, as its stream works on memory
    // that belongs to `storage`.
    x_destroy(&own);
    EXPECT_EQ(own.ownbuf, nullptr);
}

TEST(Xdr, AFailedDecodeLeavesTheTargetAndSetsTheOverrunCode) {
    // Three bytes, one short of a word.
    XdrDecoder d("000102");
    int i = 77;
    EXPECT_EQ(xdr_int(&d.x, &i), 0);
    EXPECT_EQ(i, 77);
    EXPECT_EQ(d.x.error, XDR_OVERRUN);
    // The three bytes are not consumed: a failed read leaves the cursor where the word began.
    EXPECT_EQ(x_getpostn(&d.x), 0u);
}

TEST(Xdr, TextDecodingRules) {
    {  // length 0 fails without a code
        XdrDecoder d("00000000");
        char* p = nullptr;
        // Only xdr_string refuses the length 0; the fixed-array and standard-string filters below
        // take it as an empty text.
        EXPECT_EQ(xdr_string(&d.x, &p, 10), 0);
        EXPECT_EQ(p, nullptr);
        EXPECT_EQ(d.x.error, 0);
    }
    {  // into a null pointer: an allocation of length + 1
        XdrDecoder d("00000003616263");
        char* p = nullptr;
        ASSERT_EQ(xdr_string(&d.x, &p, 0), 1);
        ASSERT_NE(p, nullptr);
        // Comparing four bytes includes the NUL that the filter adds, as it is not on the wire.
        EXPECT_EQ(std::memcmp(p, "abc", 4), 0);
        // The filter that allocated also frees: under XDR_FREE it releases the text and sets the
        // pointer to null.
        d.x.op = XDR_FREE;
        EXPECT_EQ(xdr_string(&d.x, &p, 0), 1);
        EXPECT_EQ(p, nullptr);
    }
    {  // a non-zero maximum bounds the allocation as well
        XdrDecoder d("00000003616263");
        char* p = nullptr;
        // Length 3 against a maximum of 2. The pointer stays null, so there is nothing for the
        // caller to free.
        EXPECT_EQ(xdr_string(&d.x, &p, 2), 0);
        EXPECT_EQ(p, nullptr);
    }
    {  // an existing buffer holds max + 1 bytes
        XdrDecoder d("00000003616263" "00000003646566");
        // Filled with 'x' so that the text comparison below can only pass if the filter writes the
        // closing NUL into the fourth byte.
        char buf[4] = {'x', 'x', 'x', 'x'};
        char* p = buf;
        ASSERT_EQ(xdr_string(&d.x, &p, 3), 1);
        EXPECT_STREQ(buf, "abc");
        EXPECT_EQ(xdr_string(&d.x, &p, 2), 0);
    }
    {  // a length past the stream's end is an overrun
        XdrDecoder d("00000009616263");
        char* p = nullptr;
        // The maximum 0 means no limit here, so the end of the stream is what stops the length: 9
        // bytes are announced and 3 are left.
        EXPECT_EQ(xdr_string(&d.x, &p, 0), 0);
        EXPECT_EQ(d.x.error, XDR_OVERRUN);
        EXPECT_EQ(p, nullptr);
    }
    {  // a fixed array must hold the NUL as well
        XdrDecoder d("00000003616263" "00000003616263");
        char small[3] = {};
        char fits[4] = {};
        // Three letters and the NUL need 4 bytes and the array has 3. The overrun code stays
        // clear, because the stream itself had enough bytes.
        EXPECT_EQ(xdr_char_string(&d.x, small, sizeof small), 0);
        EXPECT_EQ(d.x.error, 0);
        // Rewinds so that the same text is read again, whatever the refused call consumed.
        ASSERT_EQ(x_setpostn(&d.x, 0), 1);
        ASSERT_EQ(xdr_char_string(&d.x, fits, sizeof fits), 1);
        EXPECT_STREQ(fits, "abc");
        // The second text starts at offset 4 + 3 = 7, directly behind the first, so this read also
        // shows that no padding is skipped.
        ASSERT_EQ(xdr_char_string(&d.x, fits, sizeof fits), 1);
        XdrDecoder empty("00000000");
        fits[0] = 'q';
        // A size of 1 is enough for an empty text, and the 'q' set before proves that the NUL is
        // written.
        ASSERT_EQ(xdr_char_string(&empty.x, fits, 1), 1);
        EXPECT_STREQ(fits, "");
    }
    {  // standard strings: empty is fine; the stream's end is the only limit
        XdrDecoder d("00000000" "0000000178" "00000005");
        std::string s = "old";
        ASSERT_EQ(xdr_std_string(&d.x, &s), 1);
        EXPECT_EQ(s, "");
        ASSERT_EQ(xdr_std_string(&d.x, &s), 1);
        EXPECT_EQ(s, "x");
        // Five bytes are announced and none are left. The string keeps the "x" of the read before,
        // so a failure does not clear the target.
        EXPECT_EQ(xdr_std_string(&d.x, &s), 0);
        EXPECT_EQ(d.x.error, XDR_OVERRUN);
        EXPECT_EQ(s, "x");
        EXPECT_EQ(xdr_std_string(&d.x, nullptr), 0);
    }
}

TEST(Xdr, CountedBytesDecodingRules) {
    {  // over the maximum: fails, no code
        XdrDecoder d("00000003616263");
        char* p = nullptr;
        unsigned len = 0;
        EXPECT_EQ(xdr_bytes(&d.x, &p, &len, 2), 0);
        EXPECT_EQ(d.x.error, 0);
        EXPECT_EQ(p, nullptr);
    }
    {  // count 0 leaves the pointer; otherwise a null pointer is allocated
        XdrDecoder d("00000000" "00000003616263");
        char keep = 'k';
        char* p = &keep;
        unsigned len = 9;
        // `len` starts at 9 to show that it is overwritten with 0 although the pointer is not
        // touched.
        ASSERT_EQ(xdr_bytes(&d.x, &p, &len, 8), 1);
        EXPECT_EQ(len, 0u);
        EXPECT_EQ(p, &keep);
        // Without this reset the next read would put three bytes into `keep`, which holds one. A
        // null pointer asks the filter to allocate.
        p = nullptr;
        ASSERT_EQ(xdr_bytes(&d.x, &p, &len, 8), 1);
        EXPECT_EQ(len, 3u);
        // The length is given explicitly because counted bytes need not end in a NUL.
        EXPECT_EQ(std::string(p, 3), "abc");
        d.x.op = XDR_FREE;
        EXPECT_EQ(xdr_bytes(&d.x, &p, &len, 8), 1);
        EXPECT_EQ(p, nullptr);
    }
    {  // a count past the end
        XdrDecoder d("0000000861");
        char* p = nullptr;
        unsigned len = 0;
        // The count 8 is under the maximum of 100 but only one byte follows, so this failure sets
        // the overrun code. A count over the maximum, as in the first block, sets none.
        EXPECT_EQ(xdr_bytes(&d.x, &p, &len, 100), 0);
        EXPECT_EQ(d.x.error, XDR_OVERRUN);
        EXPECT_EQ(p, nullptr);
    }
    {  // byte vectors: 0 keeps, 8 resizes exactly
        XdrDecoder d("00000000" "00000008" "0102030405060708" "00000009");
        std::vector<char> v(5, 'x');
        ASSERT_EQ(xdr_std_bytevector(&d.x, v), 1);
        EXPECT_EQ(v.size(), 5u);
        ASSERT_EQ(xdr_std_bytevector(&d.x, v), 1);
        EXPECT_EQ(v, (std::vector<char>{1, 2, 3, 4, 5, 6, 7, 8}));
        EXPECT_EQ(xdr_std_bytevector(&d.x, v), 0);
        EXPECT_EQ(d.x.error, XDR_OVERRUN);
        // The count 9 failed before the vector was resized; it still has the 8 bytes of the read
        // before.
        EXPECT_EQ(v.size(), 8u);
    }
}

TEST(Xdr, ContainerDecodingAppendsOrReplacesAsEachSays) {
    {
        XdrDecoder d("00000002" "0000000162" "0000000163");
        std::vector<std::string> v = {"a"};
        ASSERT_EQ(xdr_std_stringvector(&d.x, v), 1);
        EXPECT_EQ(v, (std::vector<std::string>{"a", "b", "c"}));
    }
    {  // empty lists: nothing appended, the map and the pair list emptied
        XdrDecoder d("00000000" "00000000" "00000000");
        std::vector<std::string> v = {"a"};
        std::map<std::string, std::string> m = {{"k", "v"}};
        std::vector<std::pair<std::string, std::string>> pv = {{"a", "b"}};
        ASSERT_TRUE(xdr_std_stringvector(&d.x, v) && xdr_std_stringstringmap(&d.x, m) &&
                    xdr_std_stringstringpairvector(&d.x, pv));
        EXPECT_EQ(v, std::vector<std::string>{"a"});
        EXPECT_TRUE(m.empty());
        EXPECT_TRUE(pv.empty());
    }
    {  // a failure keeps the strings already appended
        XdrDecoder d("00000003" "0000000162" "00000009");
        std::vector<std::string> v;
        // Three strings are announced, the first is complete, and the second claims 9 bytes where
        // none are left.
        EXPECT_EQ(xdr_std_stringvector(&d.x, v), 0);
        EXPECT_EQ(v, std::vector<std::string>{"b"});
    }
    {  // the map is emptied first; a repeated key keeps the later value
        XdrDecoder d("00000002" "000000016b" "0000000131" "000000016b" "0000000132");
        std::map<std::string, std::string> m = {{"old", "x"}};
        ASSERT_EQ(xdr_std_stringstringmap(&d.x, m), 1);
        EXPECT_EQ(m, (std::map<std::string, std::string>{{"k", "2"}}));
    }
    {
        XdrDecoder d("00000001" "0000000161" "0000000162");
        std::vector<std::pair<std::string, std::string>> v = {{"old", "x"}};
        ASSERT_EQ(xdr_std_stringstringpairvector(&d.x, v), 1);
        EXPECT_EQ(v, (std::vector<std::pair<std::string, std::string>>{{"a", "b"}}));
    }
    {  // a peer's count far beyond the stream is not trusted for the reservation
        XdrDecoder d("7fffffff" "0000000161" "0000000162");
        std::vector<std::pair<std::string, std::string>> v;
        // The first pair is read and the second finds the stream empty. Reserving by the count
        // would ask for 2147483647 pairs, whereas the capacity check allows room for 2 at most.
        EXPECT_EQ(xdr_std_stringstringpairvector(&d.x, v), 0);
        EXPECT_EQ(v.size(), 1u);
        EXPECT_LE(v.capacity(), 2u);
    }
}

TEST(Xdr, FixedArraysGoElementByElement) {
    unsigned short in[3] = {1, 0xFFFF, 3};
    EXPECT_EQ(encoded([&](xdr* x) {
                  // The element size is the step in memory, 2 bytes for a short, while each
                  // element takes a 4-byte word on the wire.
                  return xdr_vector(x, reinterpret_cast<char*>(in), 3, sizeof in[0],
                                    xdr_proc<xdr_u_short>);
              }),
              "00000001" "0000ffff" "00000003");
    XdrDecoder d("00000007" "00000008");
    unsigned short out[3] = {0, 0, 99};
    // Three elements are wanted and two words are there. The ones already read stay in place, and
    // the third keeps its 99.
    EXPECT_EQ(xdr_vector(&d.x, reinterpret_cast<char*>(out), 3, sizeof out[0], xdr_proc<xdr_u_short>), 0);
    EXPECT_EQ(out[0], 7);
    EXPECT_EQ(out[1], 8);
    EXPECT_EQ(out[2], 99);
}

TEST(Xdr, AnUnknownOperationFailsEveryFilter) {
    char buf[64] = {};
    xdr x;
    // The cast makes an operation value that is none of encode, decode and free.
    xdrmem_create(&x, buf, sizeof buf, static_cast<xdr_op>(3));
    int i = 0;
    unsigned u = 0;
    long l = 0;
    unsigned long ul = 0;
    short s = 0;
    unsigned short us = 0;
    char c = 0;
    unsigned char uc = 0;
    std::size_t sz = 0;
    char* p = nullptr;
    unsigned len = 0;
    std::string str;
    std::vector<char> bv;
    std::vector<std::string> sv;
    std::map<std::string, std::string> m;
    std::vector<std::pair<std::string, std::string>> pv;
    // The filters answer 1 or 0, so a sum of 0 means that every one of them failed. The position
    // check below adds that none moved the cursor.
    EXPECT_EQ(xdr_int(&x, &i) + xdr_u_int(&x, &u) + xdr_long(&x, &l) + xdr_u_long(&x, &ul) +
                  xdr_enum(&x, &i) + xdr_sizet(&x, &sz) + xdr_short(&x, &s) + xdr_u_short(&x, &us) +
                  xdr_char(&x, &c) + xdr_u_char(&x, &uc) + xdr_opaque(&x, buf, 1) +
                  xdr_bytes(&x, &p, &len, 9) + xdr_string(&x, &p, 9) + xdr_char_string(&x, buf, 9) +
                  xdr_std_string(&x, &str) + xdr_std_bytevector(&x, bv) + xdr_std_stringvector(&x, sv) +
                  xdr_std_stringstringmap(&x, m) + xdr_std_stringstringpairvector(&x, pv),
              0);
    EXPECT_EQ(x_getpostn(&x), 0u);
    EXPECT_EQ(xdr_void(), 1);
    // With zero elements the element filter is never called, so the unknown operation goes
    // unnoticed and the answer is 1.
    EXPECT_EQ(xdr_vector(&x, buf, 0, 1, xdr_proc<xdr_char>), 1);
    // Freeing plain values does nothing.
    x.op = XDR_FREE;
    EXPECT_EQ(xdr_int(&x, &i) + xdr_char(&x, &c) + xdr_std_stringvector(&x, sv), 3);
}

class XdrTrace : public qk::test::RecordingTraceTest {};

TEST_F(XdrTrace, StringVectorsTraceTheirStepsUnderTheNetworkSwitch) {
    motrace::tNET = true;
    // Two strings are announced: "a" is complete, and the next claims 7 bytes that are not there.
    // One call thus goes through both the success and the failure trace.
    XdrDecoder d("00000002" "0000000161" "00000007");
    std::vector<std::string> v;
    EXPECT_EQ(xdr_std_stringvector(&d.x, v), 0);
    const std::string all = recorder_.text();
    EXPECT_NE(all.find("ENTER xdrs ["), std::string::npos) << all;
    EXPECT_NE(all.find("vers [0]"), std::string::npos);
    EXPECT_NE(all.find("count [2]"), std::string::npos);
    EXPECT_NE(all.find("string [a]"), std::string::npos);
    EXPECT_NE(all.find("decoding string failed"), std::string::npos);
}

}  // namespace
