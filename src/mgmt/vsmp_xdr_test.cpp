// Tests of the element filters the management records share: a text decoded into the
// record's own buffer leaves other holders of that buffer and, on failure, the record alone;
// the caller's byte room; the version-gated texts.
#include "mgmt/vsmp_xdr.h"

#include <gtest/gtest.h>

#include <string>

#include "mgmt/mgmt_test_support.h"
#include "net/net_test_support.h"
#include "net/rpc_client.h"

namespace {

using qk::mgmt::vsmp_caller_bytes;
using qk::mgmt::vsmp_text_from;
using qk::mgmt::vsmp_vstring;
using qk::mgmt::vsmp_vstring_from;
using qk::mgmt::test::decoded;
using qk::mgmt::test::encoded;
using qk::net::test::be32;
using qk::net::test::counted;
using qk::net::test::hex;

TEST(VsmpElementText, DecodesWithoutTouchingSharersOrFailingHalfWay) {
    VString text = "original";
    const VString sharer = text;
    ASSERT_TRUE(decoded(counted("replaced"), 6002, [&](xdr* x) { return vsmp_vstring(x, &text); }));
    EXPECT_STREQ(text, "replaced");
    EXPECT_STREQ(sharer, "original");
    // Again into the same buffer, then a shorter and an empty text.
    ASSERT_TRUE(decoded(counted("REPLACED"), 6002, [&](xdr* x) { return vsmp_vstring(x, &text); }));
    EXPECT_STREQ(text, "REPLACED");
    ASSERT_TRUE(decoded(counted("ab"), 6002, [&](xdr* x) { return vsmp_vstring(x, &text); }));
    EXPECT_EQ(text.GetLength(), 2);
    ASSERT_TRUE(decoded(counted(std::string("a\0b", 3)), 6002, [&](xdr* x) { return vsmp_vstring(x, &text); }));
    EXPECT_EQ(text.GetLength(), 3) << "a NUL inside the text is kept";

    // A length past the stream's end or past the largest message fails and changes nothing.
    text = "kept";
    EXPECT_FALSE(decoded(be32(10) + "abc", 6002, [&](xdr* x) { return vsmp_vstring(x, &text); }, false));
    EXPECT_FALSE(decoded(be32(RPC_MAX_MESSAGE + 1) + std::string(RPC_MAX_MESSAGE + 1, 'x'), 6002,
                         [&](xdr* x) { return vsmp_vstring(x, &text); }, false));
    EXPECT_STREQ(text, "kept");
    ASSERT_TRUE(decoded(counted(""), 6002, [&](xdr* x) { return vsmp_vstring(x, &text); }));
    EXPECT_STREQ(text, "");
}

TEST(VsmpElementText, GatedTexts) {
    VString v = "stale";
    std::string s = "kept";
    EXPECT_EQ(hex(encoded(4200, [&](xdr* x) { return vsmp_vstring_from(x, 4201, &v) && vsmp_text_from(x, 4201, &s); })),
              "");
    EXPECT_STREQ(v, "") << "absent: emptied";
    EXPECT_EQ(s, "kept") << "absent: unchanged";
    v = "v";
    EXPECT_EQ(hex(encoded(4201, [&](xdr* x) { return vsmp_vstring_from(x, 4201, &v) && vsmp_text_from(x, 4201, &s); })),
              hex(counted("v") + counted("kept")));
}

TEST(VsmpElementBytes, StayInTheCallersRoom) {
    char room[4] = {};
    std::uint32_t length = 0;
    ASSERT_TRUE(decoded(counted("abcd"), 6002, [&](xdr* x) { return vsmp_caller_bytes(x, room, &length, 4); }));
    EXPECT_EQ(length, 4u);
    EXPECT_FALSE(decoded(counted("abcde"), 6002, [&](xdr* x) { return vsmp_caller_bytes(x, room, &length, 4); }));
    EXPECT_FALSE(decoded(counted("a"), 6002, [&](xdr* x) { return vsmp_caller_bytes(x, nullptr, &length, 4); }));
    EXPECT_EQ(length, 4u);
    length = 2;
    EXPECT_EQ(hex(encoded(6002, [&](xdr* x) { return vsmp_caller_bytes(x, room, &length, 0); })), hex(counted("ab")));
}

}  // namespace
