// Tests of the hex dump texts and of the packet layer's error type.
#include "net/hex_dump.h"

#include <gtest/gtest.h>

#include <string>

#include "net/conn_error.h"
#include "tests/support/captured_messages.h"
#include "tests/support/trace_fixture.h"

namespace {

TEST(HexDump, ShowPadsTheLastLineWithZerosAndAtSigns) {
    // 20 bytes make one full line and one with 4 bytes and 12 padded places. The \xff byte shows
    // that a high byte prints as two digits, without sign extension.
    const std::string bytes = "ABCDEFGHIJKLMNOP\x01\xff" "yz";
    HexDump dump(bytes.data(), static_cast<int>(bytes.size()));
    EXPECT_FALSE(dump.text().has_value());
    dump.show();
    ASSERT_TRUE(dump.text().has_value());
    EXPECT_EQ(*dump.text(),
              "Hex dump (len = 20) ->\n"
              "000000\t 41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50\t|ABCDEFGHIJKLMNOP|\n"
              "000016\t 01 ff 79 7a 00 00 00 00 00 00 00 00 00 00 00 00\t|\x01\xffyz@@@@@@@@@@@@|\n"
              "<-\n");
    HexDump empty;
    empty.show();
    EXPECT_EQ(*empty.text(), "Hex dump (len = 0) ->\n<-\n");
    // The length 5 is dropped along with the null pointer, so the header reports 0 and no line is
    // built.
    HexDump none(nullptr, 5);
    none.show();
    EXPECT_EQ(*none.text(), "Hex dump (len = 0) ->\n<-\n");
}

TEST(HexDump, LogCarriesTheTextAsItsParameter) {
    qk::test::CapturedMessages messages;
    HexDump dump("hi", 2);
    // log() sends only what show() has built; without this call its parameter would be an empty
    // string.
    dump.show();
    dump.log();
    EXPECT_EQ(messages.count(4097, "BRTP", 'I', "Hex dump (len = 2)"), 1u);
}

class HexDumpTrace : public qk::test::RecordingTraceTest {
  protected:
    // The records without their line heads.
    std::vector<std::string> bodies() const {
        std::vector<std::string> out;
        for (const std::string& line : recorder_.records) {
            // Cuts after the first ") " only, so a later one inside the dumped characters stays in
            // the body. A record without it is kept whole.
            const auto at = line.find(") ");
            out.push_back(at == std::string::npos ? line : line.substr(at + 2));
        }
        return out;
    }
};

TEST_F(HexDumpTrace, OneRecordPerSixteenBytesWithPrintableCharacters) {
    // The bytes 0x7f and 0x7e stand on both sides of the printable limit: the first becomes a dot,
    // the second stays a tilde. The 17th byte forces a second record at offset 0010.
    const std::string bytes = "Hello, world!\t\x7f~Z";  // 17 bytes
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    HexDump::trace(false, data, 17, "out");
    EXPECT_TRUE(recorder_.records.empty());
    HexDump::trace(true, data, 17, "out");
    EXPECT_EQ(bodies(), (std::vector<std::string>{
                            "ENTER buf!=NULL [1] len [17]\n",
                            "out 0000  48656c6c6f2c20776f726c6421097f7e ** Hello, world!..~ **\n",
                            "out 0010  5a                               ** Z                **\n",
                            "EXIT\n"}));
    // Clearing first makes index 1 below the dump record of the new call, since index 0 is its
    // ENTER record.
    clearRecords();
    HexDump::trace(true, data, 1, nullptr);
    // With a null title the record starts at the offset, with no blank before it. The 15 absent
    // bytes leave 30 blanks in the hex column.
    EXPECT_EQ(bodies()[1], "0000  48                               ** H                **\n");
    clearRecords();
    // The entry and exit switches alone write only those records.
    motrace::tENTER = true;
    motrace::tEXIT = true;
    HexDump::trace(false, data, 17, "out");
    EXPECT_EQ(bodies(), (std::vector<std::string>{"ENTER buf!=NULL [1] len [17]\n", "EXIT\n"}));
}

TEST(ConnError, CodesTravelWithTheError) {
    const VI18NError plain(79, 8153, I18NMessage::SeverityError);
    // The plain error has no connection code to hand over, so the new object starts with the
    // initial value while the message id is carried across.
    const VI18NConnError fromPlain(plain);
    EXPECT_EQ(fromPlain.getVal(), PCKHDR_INITIAL_ERRVAL);
    EXPECT_EQ(fromPlain.MessageId(), 8153);
    EXPECT_EQ(VI18NConnError().getVal(), -65536);
    EXPECT_TRUE(VI18NConnError().IsEmpty());

    // Without a leading code the first number is the module; the severity in third place instead
    // of fourth tells this form from the one used for closed.
    const VI18NConnError noCode(79, 8153, I18NMessage::SeverityError, "a", "b");
    EXPECT_EQ(noCode.getVal(), PCKHDR_INITIAL_ERRVAL);
    EXPECT_EQ(noCode.Parameters(), (std::vector<std::string>{"a", "b"}));

    const VI18NConnError closed(kConnClosedByPeer, 79, 8153, I18NMessage::SeverityError, "x");
    EXPECT_EQ(closed.getVal(), -65532);
    EXPECT_EQ(closed.Module(), 79);
    // Copying and assigning must both carry the code as well as the base type's fields, so each is
    // checked separately.
    VI18NConnError copy(closed);
    EXPECT_EQ(copy.getVal(), -65532);
    EXPECT_EQ(copy.Parameters(), std::vector<std::string>{"x"});
    VI18NConnError assigned;
    assigned = closed;
    EXPECT_EQ(assigned.getVal(), -65532);
    EXPECT_TRUE(assigned == closed);

    // Caught by reference as the base type, the code is still there.
    try {
        // The thrown object must keep its derived type through TraceObject. Had it been reduced to
        // the base, the dynamic_cast below would give null.
        throw csl::MoTrace::TraceObject(__FILE__, "test", __LINE__, VI18NConnError(kConnGivenUp, 79, 8153,
                                                                                  I18NMessage::SeverityFatal));
    } catch (const VI18NError& e) {
        const auto* conn = dynamic_cast<const VI18NConnError*>(&e);
        // Stops the test on null before the pointer is used.
        ASSERT_NE(conn, nullptr);
        EXPECT_EQ(conn->getVal(), 99999);
    }
}

}  // namespace
