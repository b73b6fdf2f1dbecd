// Tests of the legacy message table and the operating-system error texts.
#include "os/message_texts.h"

#include <gtest/gtest.h>

#include "core/precondition.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// The buffer starts full of 0x7f bytes, so the returned string ends where sys_getstr put its
// terminator; converting from c_str() drops the filler behind it.
std::string getstr(unsigned long id, unsigned size = 512) {
    std::string buffer(size, '\x7f');
    EXPECT_EQ(sys_getstr(id, buffer.data(), size), 1);
    return buffer.c_str();
}

// Number of placeholders in a template body, or -1 when a '%' starts anything but
// the kinds the legacy formatter fills.
int count_placeholders(std::string_view body) {
    // Kinds are matched as prefixes from the '%' on, so each width or length form needs its own
    // entry: "%04X" does not start with "%X", nor "%ld" with "%d". A literal "%%" matches none and
    // gives -1.
    static constexpr std::string_view kinds[] = {"%s", "%d", "%ld", "%lu", "%X", "%04X"};
    int count = 0;
    for (std::size_t at = body.find('%'); at != std::string_view::npos; at = body.find('%', at + 1)) {
        const std::string_view rest = body.substr(at);
        if (std::none_of(std::begin(kinds), std::end(kinds),
                         [&](std::string_view kind) { return rest.starts_with(kind); }))
            return -1;
        ++count;
    }
    return count;
}

TEST(LegacyMessageTable, HasOneWellFormedEntryPerId) {
    ASSERT_EQ(std::size(messages), 541u);
    ASSERT_EQ(kLegacyMessageCount, 541u);
    for (unsigned long id = 0; id < kLegacyMessageCount; ++id) {
        SCOPED_TRACE(id);
        const std::string text = getstr(id);
        EXPECT_EQ(text, messages[id]);
        // "%s-" letter "-" the id in four digits " " text.
        ASSERT_GT(text.size(), 10u);
        // The length check above makes the fixed positions valid. In "%s-I-0016 created %s" the
        // letter is at index 3, the id at 5 to 8, the space at 9 and the text from 10.
        EXPECT_EQ(text.substr(0, 3), "%s-");
        EXPECT_NE(std::string_view("IWEFS").find(text[3]), std::string_view::npos) << text;
        EXPECT_EQ(text[4], '-');
        // Four digits and the terminator fill the array exactly, which is enough as ids end at
        // 540.
        char digits[5];
        std::snprintf(digits, sizeof digits, "%04lu", id);
        EXPECT_EQ(text.substr(5, 4), digits);
        EXPECT_EQ(text[9], ' ');
        // Counting starts behind the prefix, so the leading "%s" for the module code is left out;
        // a body without placeholders gives 0 and passes, and only -1 fails.
        EXPECT_GE(count_placeholders(text.substr(10)), 0) << text;
        // Every entry fits the smallest buffer a caller passes (128 bytes).
        EXPECT_LT(text.size(), 128u);
    }
}

TEST(LegacyMessageTable, FixedTextsAreExact) {
    const struct {
        unsigned long id;
        const char* text;
    } cases[] = {
        {0, "%s-I-0000 %s"},
        {1, "%s-I-0001 %s"},
        {2, "%s-W-0002 %s"},
        {3, "%s-E-0003 %s"},
        {4, "%s-F-0004 %s"},
        {5, "%s-E-0005 O/S message: %s"},
        {7, "%s-E-0007 network error: %s"},
        {16, "%s-I-0016 created %s"},
        {56, "%s-F-0056 error writing file %s"},
        {70, "%s-E-0070 file not found %s"},
        {371, "%s-E-0371 Unable to create semaphore because it exceeds the configured system limit"},
        {519, "%s-I-0519 Bandwidth usage is unlimited."},
        {520, "%s-I-0520 Bandwidth usage is now unlimited."},
        {522, "%s-I-0522 Bandwidth usage is now limited to %d kilobits per second."},
        // Wordings the session and channel code gives for ids 4096 + N.
        {13, "%s-F-0013 error allocating memory %ld bytes"},
        {48, "%s-F-0048 error opening file %s for input"},
        {112, "%s-E-0112 invalid SIDF table FID (0x%X)"},
        // The last entry.
        {540, "%s-E-0540 %s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(getstr(c.id), c.text);
    }
}

TEST(LegacyMessageTable, CopiesIntoABufferOfExactFit) {
    const std::size_t length = std::strlen(messages[371]);
    // Room for the text, its terminator and three guard bytes. The size passed below, length + 1,
    // is the smallest that meets the rule that the text be shorter than the buffer.
    std::string buffer(length + 4, '#');
    EXPECT_EQ(sys_getstr(371, buffer.data(), static_cast<unsigned>(length + 1)), 1);
    EXPECT_STREQ(buffer.c_str(), messages[371]);
    EXPECT_EQ(buffer.substr(length + 1), "###");  // nothing written past the text
}

// Runs sys_getstr where it must refuse, and gives the condition it names.
std::string refusal(unsigned long id, char* buffer, unsigned size) {
    // A call that wrongly succeeds yields "accepted", which matches no expected condition, so the
    // caller's comparison fails; an exception of another type passes through and fails the test.
    try {
        sys_getstr(id, buffer, size);
    } catch (const qk::PreconditionError& error) {
        return error.condition();
    }
    return "accepted";
}

TEST(LegacyMessageTable, IdOutsideTheTableIsAProgrammingError) {
    char buffer[512] = "untouched";
    // 541 is the first id past the last entry, 540; ~0UL is the largest id the parameter can hold.
    EXPECT_EQ(refusal(541, buffer, sizeof buffer), "*::messages[msgid]");
    EXPECT_EQ(refusal(~0UL, buffer, sizeof buffer), "*::messages[msgid]");
    EXPECT_STREQ(buffer, "untouched");
}

TEST(LegacyMessageTable, BufferNotLargerThanTheTextIsAProgrammingError) {
    char buffer[512] = "untouched";
    // Entry 5, "%s-E-0005 O/S message: %s", has 25 characters. A size of 25 leaves no room for the
    // terminator and is refused; 26 would be the first to pass.
    const auto length = static_cast<unsigned>(std::strlen(messages[5]));
    EXPECT_EQ(refusal(5, buffer, length), "strlen(::messages[msgid])<len");
    EXPECT_EQ(refusal(5, buffer, 0), "strlen(::messages[msgid])<len");
    // A null buffer is reported under the length condition even though 512 would be large enough.
    EXPECT_EQ(refusal(5, nullptr, 512), "strlen(::messages[msgid])<len");
    EXPECT_STREQ(buffer, "untouched");
}

TEST(SystemErrorText, CopiesTheLibraryText) {
    char buffer[1024];
    EXPECT_EQ(sys_getmsg(ENOENT, buffer, sizeof buffer, nullptr), 1);
    EXPECT_STREQ(buffer, std::strerror(ENOENT));
    EXPECT_STREQ(buffer, "No such file or directory");
}

TEST(SystemErrorText, CutsToTheBufferAndTerminatesAtItsLastByte) {
    char buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    // Size 4 leaves three characters, "No " with its space, and the terminator at index 3; the
    // bytes from index 4 on must keep their '#'.
    EXPECT_EQ(sys_getmsg(ENOENT, buffer, 4, nullptr), 1);
    EXPECT_STREQ(buffer, "No ");
    EXPECT_EQ(std::string(buffer + 4, 4), "####");  // nothing past `size`

    std::memset(buffer, '#', sizeof buffer);
    // With size 1 the only byte written is the terminator.
    EXPECT_EQ(sys_getmsg(ENOENT, buffer, 1, nullptr), 1);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(buffer[1], '#');

    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(sys_getmsg(ENOENT, buffer, 0, nullptr), 1);
    // The size is signed, so a negative value must count as no room rather than turn into a huge
    // unsigned length. The result is 1 even when nothing is written.
    EXPECT_EQ(sys_getmsg(ENOENT, buffer, -5, nullptr), 1);
    EXPECT_EQ(sys_getmsg(ENOENT, nullptr, 16, nullptr), 1);
    EXPECT_EQ(buffer[0], '#');  // a buffer of no bytes is left alone
}

TEST(SystemErrorText, NumberWithoutItsOwnTextGetsTheLibrarysText) {
    char buffer[128];
    EXPECT_EQ(sys_getmsg(99999, buffer, sizeof buffer, nullptr), 1);
    EXPECT_STREQ(buffer, std::strerror(99999));
    // The comparison with strerror shows that both agree; the literal also pins the wording,
    // including the number in it.
    EXPECT_STREQ(buffer, "Unknown error 99999");
}

}  // namespace
