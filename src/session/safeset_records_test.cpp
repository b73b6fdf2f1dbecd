// The safeset service's records over the session's records: device options, retention,
// open request and reply by version, selection lists decoded through the list's own add,
// and the selectors record before and from version 3000. Expected bytes are written from
// the record layouts.
#include "session/safeset_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "names/raw_selection_list.h"
#include "net/net_test_support.h"
#include "core/kp_helpers.h"
#include "net/rpc_client.h"

namespace {

using qk::net::test::be32;
using qk::net::test::counted;
using qk::net::test::hex;
using qk::net::test::unhex;

// Runs an encoding filter on a 4096-byte buffer and returns just the bytes written, cut at the
// stream's position. A filter that fails marks the test as failed but does not stop it.
std::string record_bytes(std::uint32_t vers, const std::function<int(xdr*)>& filter) {
    std::string buf(4096, '\0');
    xdr x;
    xdrmem_create(&x, buf.data(), static_cast<unsigned>(buf.size()), XDR_ENCODE);
    x.vers = vers;
    EXPECT_EQ(filter(&x), 1);
    return buf.substr(0, x_getpostn(&x));
}

// Holds the bytes together with the decoding stream that reads them. The stream points into
// `storage`, so a reader has to stay where it was built; copying or moving it would leave the
// stream on the old object's bytes.
struct RecordReader {
    RecordReader(std::string bytes, std::uint32_t vers) : storage(std::move(bytes)) {
        xdrmem_create(&x, storage.data(), static_cast<unsigned>(storage.size()), XDR_DECODE);
        x.vers = vers;
    }
    // True when the filter read exactly the whole record, which catches a field skipped at the end
    // even if the values compared are right.
    bool consumed() { return x_getpostn(&x) == storage.size(); }
    std::string storage;
    xdr x;
};

// flags, block size, buffer size, a null time, the label.
std::string devopt_bytes(const std::string& label) {
    // The null time takes 20 bytes, so with an empty label the record is 12 + 20 + 4 = 36 bytes.
    return be32(0x21) + be32(512) + be32(4096) + std::string(20, '\0') + counted(label);
}

devopt sample_options(const std::string& label) {
    devopt d;
    d.flags = 0x21;
    d.blksize = 512;
    d.bufsize = 4096;
    kp_strcpy(d.label, label.c_str(), sizeof d.label);
    std::strcpy(d.barcode.first, "ABCD");  // never sent
    return d;
}

// Runs an empty, a short and a full 64-character label both ways, then one character too many.
TEST(SafesetRecords, DeviceOptionsCarryTheLabelUpToSixtyFourCharacters) {
    for (const std::string& label : {std::string(), std::string("VOLSET"), std::string(64, 'L')}) {
        SCOPED_TRACE(label.size());
        devopt d = sample_options(label);
        EXPECT_EQ(hex(record_bytes(0, [&](xdr* x) { return xdr_devopt(x, &d); })), hex(devopt_bytes(label)));
        RecordReader r(devopt_bytes(label), 0);
        devopt back;
        ASSERT_EQ(xdr_devopt(&r.x, &back), 1);
        EXPECT_TRUE(r.consumed());
        EXPECT_EQ(std::string(back.label), label);
        EXPECT_EQ(back.bufsize, 4096u);
        // The bar code set in the sample must not show up here: the decoded record keeps its own
        // empty one.
        EXPECT_EQ(back.barcode.first[0], '\0');
    }
    RecordReader tooLong(devopt_bytes(std::string(65, 'L')), 0);
    devopt kept;
    // The 7 is a marker. The flags are the first field read and the label the last, so the marker
    // survives only if the decode writes back after every field has succeeded.
    kept.flags = 7;
    EXPECT_EQ(xdr_devopt(&tooLong.x, &kept), 0);
    EXPECT_EQ(kept.flags, 7u);
}

TEST(SafesetRecords, RetentionIsSixWords) {
    // The negative value shows that the words are signed: -6 travels as 0xFFFFFFFA. The trailing
    // text is set to show that it stays out of the record.
    retopt r{1, 2, 3, 4, 5, -6, "not sent"};
    EXPECT_EQ(record_bytes(0, [&](xdr* x) { return xdr_retopt(x, &r); }),
              be32(1) + be32(2) + be32(3) + be32(4) + be32(5) + be32(0xFFFFFFFA));
}

TEST(SafesetRecords, OpenRequestAndReplyByVersion) {
    char name[] = "SET.0001";
    devopt d = sample_options("V");
    fset_hdr header;
    header.file_set_id = 42;
    openinp in{name, &d, &header};
    // Both options and header are set in the request, so it is the version alone that picks which
    // one is sent.
    EXPECT_EQ(record_bytes(2, [&](xdr* x) { return xdr_openinp(x, &in); }), counted("SET.0001") + devopt_bytes("V"));
    const std::string v3 = record_bytes(3, [&](xdr* x) { return xdr_openinp(x, &in); });
    // The name takes 4 bytes of count and 8 of text with no padding, so the header starts at byte
    // 12.
    EXPECT_EQ(v3.substr(0, 12), counted("SET.0001"));
    EXPECT_EQ(v3.substr(12, 12), std::string(8, '\0') + be32(42));  // words 0, 1 and the id

    RecordReader r2(be32(1) + devopt_bytes("V"), 2);
    devopt back;
    openret ret2{0, &back, nullptr, nullptr};
    ASSERT_EQ(xdr_openret(&r2.x, &ret2), 1);
    EXPECT_EQ(ret2.result, 1);
    EXPECT_STREQ(back.label, "V");

    fset_hdr backHeader;
    openret ret3{0, nullptr, nullptr, &backHeader};
    // The header bytes are taken from the request encoded above, which spares the test from
    // spelling out the whole header layout.
    RecordReader r3(be32(2) + counted("vault text") + v3.substr(12), 3);
    ASSERT_EQ(xdr_openret(&r3.x, &ret3), 1);
    EXPECT_TRUE(r3.consumed());
    EXPECT_STREQ(ret3.text, "vault text");
    EXPECT_EQ(backHeader.file_set_id, 42u);
    xdr freeing;
    // A free reads and writes no stream bytes, so the stream needs no buffer.
    xdrmem_create(&freeing, nullptr, 8, XDR_FREE);
    EXPECT_EQ(xdr_openret(&freeing, &ret3), 1);
    EXPECT_EQ(ret3.text, nullptr);
    x_destroy(&freeing);

    // A text over 512 characters fails.
    openret ret4{0, nullptr, nullptr, &backHeader};
    RecordReader r4(be32(2) + counted(std::string(513, 't')) + v3.substr(12), 3);
    EXPECT_EQ(xdr_openret(&r4.x, &ret4), 0);
    // Releases whatever the failed decode may have left in the text; free accepts null.
    std::free(ret4.text);
}

// Expected bytes of one item: the type, the counted pattern and the name-space word that belongs
// to the file name.
std::string item_bytes(int type, const std::string& pattern) {
    return be32(static_cast<std::uint32_t>(type)) + counted(pattern) + be32(VFileName::kLocalNameSpace);
}

TEST(SafesetRecords, SelectionListDecodesThroughTheListsOwnAdd) {
    // The sender's order: a folder include, a more specific exclude, and a file include the
    // first one covers.
    const std::string bytes = be32(3) + item_bytes(VSelectionItem::SelInclude, "/x/*") +
                              item_bytes(VSelectionItem::SelExclude, "/x/y/*") +
                              item_bytes(VSelectionItem::SelInclude, "/x/a.txt");
    RecordReader r(bytes, 3000);
    VSelectionList list;
    ASSERT_EQ(xdr_VSelectionList(&r.x, &list), 1);
    EXPECT_TRUE(r.consumed());
    ASSERT_EQ(list.GetSize(), 2u);
    EXPECT_STREQ(list.GetItems()[0].GetSelName().GetName(), "/x/y/*");
    EXPECT_EQ(list.GetItems()[0].GetSelType(), VSelectionItem::SelExclude);
    EXPECT_STREQ(list.GetItems()[1].GetSelName().GetName(), "/x/*");

    // Encoding sends the list in its own order.
    EXPECT_EQ(record_bytes(3000, [&](xdr* x) { return xdr_VSelectionList(x, &list); }),
              be32(2) + item_bytes(VSelectionItem::SelExclude, "/x/y/*") +
                  item_bytes(VSelectionItem::SelInclude, "/x/*"));

    const unsigned saved = RPC_MAX_MESSAGE;
    // The limit is a global, so it is put back below. The check in between is an EXPECT, which
    // does not leave the test early and skip the restore. With the limit at 2, the count of 3 is
    // refused.
    RPC_MAX_MESSAGE = 2;
    RecordReader tooMany(bytes, 3000);
    VSelectionList other;
    EXPECT_EQ(xdr_VSelectionList(&tooMany.x, &other), 0);
    RPC_MAX_MESSAGE = saved;
}

TEST(SafesetRecords, SelectorsAreRawListsBelow3000AndTheListFrom3000) {
    // The lists hold one, no and two names; the empty one in the middle shows that a zero count is
    // followed directly by the next list's count.
    const std::string raw = be32(1) + counted("/a") + be32(0) + be32(2) + counted("/b") + counted("/c");
    RecordReader r(raw, 2999);
    selectors sel;
    ASSERT_EQ(xdr_selectors(&r.x, &sel), 1);
    EXPECT_TRUE(r.consumed());
    EXPECT_EQ(sel.counts[0], 1);
    EXPECT_EQ(sel.counts[1], 0);
    EXPECT_EQ(sel.counts[2], 2);
    EXPECT_EQ(sel.lists[0][0].name, "/a");
    EXPECT_EQ(sel.lists[2][1].name, "/c");
    EXPECT_EQ(sel.lists[2][2].name, "");  // count + 1 entries
    EXPECT_EQ(record_bytes(2999, [&](xdr* x) { return xdr_selectors(x, &sel); }), raw);

    // From 3000 only the list travels; a decode first frees the raw lists.
    VSelectionList list;
    sel.list = &list;
    // `sel` still holds the raw arrays from the first part, so this decode also shows them being
    // released and their counts reset.
    RecordReader r3(be32(1) + item_bytes(VSelectionItem::SelInclude, "/q/*"), 3000);
    ASSERT_EQ(xdr_selectors(&r3.x, &sel), 1);
    EXPECT_EQ(sel.lists[0], nullptr);
    EXPECT_EQ(sel.counts[2], 0);
    EXPECT_EQ(list.GetSize(), 1u);

    // A count beyond the stream allocates nothing and fails.
    RecordReader huge(be32(1000000), 2999);
    selectors refused;
    EXPECT_EQ(xdr_selectors(&huge.x, &refused), 0);
    EXPECT_EQ(refused.lists[0], nullptr);
    xdr freeing;
    xdrmem_create(&freeing, nullptr, 8, XDR_FREE);
    // Freeing after a refused decode must work as well, with all three arrays still null.
    EXPECT_EQ(xdr_selectors(&freeing, &refused), 1);
    x_destroy(&freeing);
}

}  // namespace
