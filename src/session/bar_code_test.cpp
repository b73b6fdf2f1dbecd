// Bar codes between text and record, one table of texts with the record and answer each
// must give.
#include "session/bar_code.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

struct Parts {
    const char* first;
    const char* second;
    const char* third;
};

_MMSBarCodeInfo record_of(const Parts& p) {
    _MMSBarCodeInfo bc;
    std::snprintf(bc.first, sizeof bc.first, "%s", p.first);
    std::snprintf(bc.second, sizeof bc.second, "%s", p.second);
    std::snprintf(bc.third, sizeof bc.third, "%s", p.third);
    return bc;
}

std::string parts_of(const _MMSBarCodeInfo& bc) {
    return std::string(bc.first) + "|" + bc.second + "|" + bc.third;
}

struct ParseCase {
    std::string text;
    Parts before;
    int answer;
    const char* after;  // the record's parts joined with "|"
};

TEST(BarCodes, TextsParseIntoTheRecord) {
    const std::string long64 = "ABCD-01-" + std::string(56, 'x');  // 64 characters
    const ParseCase cases[] = {
        {"ABCD-01-VOL1", {"", "", ""}, 1, "ABCD|01|VOL1"},
        {"ABCD-ON-VOL1", {"", "", ""}, 0, "ABCD|ON|VOL1"},
        {"ABCD-on-VOL1", {"", "", ""}, 0, "ABCD|on|VOL1"},
        {"ABC-01-VOL1", {"WXYZ", "77", "OLD"}, 0, "WXYZ|77|OLD"},
        {"ABCDE", {"WXYZ", "77", "OLD"}, 0, "WXYZ|77|OLD"},
        {"", {"WXYZ", "77", "OLD"}, 0, "WXYZ|77|OLD"},
        {"---", {"WXYZ", "77", "OLD"}, 0, "WXYZ|77|OLD"},
        // Two parts: only a fitting first part is taken.
        {"ABCDE-X", {"WXYZ", "77", "OLD"}, 0, "ABCDE|77|OLD"},
        {"ABCDEF-01", {"WXYZ", "77", "OLD"}, 0, "WXYZ|77|OLD"},
        // The first part that does not fit ends the parse; earlier parts stay.
        {"ABCD-1-VOL1", {"WXYZ", "77", "OLD"}, 0, "ABCD|77|OLD"},
        {"ABCD-01-V", {"WXYZ", "77", "OLD"}, 0, "ABCD|01|OLD"},
        {"ABCD-01-VOLUME1234", {"WXYZ", "77", "OLD"}, 0, "ABCD|01|OLD"},
        {"ABCD-01-VOLUME123", {"", "", ""}, 1, "ABCD|01|VOLUME123"},
        // Runs of "-" are one separator, also at the ends; parts after the third are ignored.
        {"--ABCD---01--VOL1--", {"", "", ""}, 1, "ABCD|01|VOL1"},
        {"ABCD-01-VOL1-EXTRA-MORE", {"", "", ""}, 1, "ABCD|01|VOL1"},
        // Only the first 64 characters are read: the third part is cut to 56 characters, or
        // it is lost in a run of "-" and two parts remain.
        {long64 + "-ABCD", {"", "", ""}, 0, "ABCD|01|"},
        {"ABCD-01-" + std::string(200, '-') + "VOL1", {"", "", ""}, 0, "ABCD||"},
    };
    for (const ParseCase& c : cases) {
        _MMSBarCodeInfo bc = record_of(c.before);
        EXPECT_EQ(vtms_str2bc(&bc, c.text.c_str()), c.answer) << c.text;
        EXPECT_EQ(parts_of(bc), c.after) << c.text;
    }
}

TEST(BarCodes, RecordsWriteTheirTextForm) {
    const struct {
        Parts parts;
        int answer;
        const char* text;
    } cases[] = {
        {{"", "", "07"}, 1, "07"},
        {{"ABCD", "", "07"}, 1, "ABCD-07"},
        {{"ABCD", "01", "VOL1"}, 1, "ABCD-01-VOL1"},
        {{"ABCDE", "01", "VOLUME123"}, 1, "ABCDE-01-VOLUME123"},  // 18 characters, the most
        {{"", "01", ""}, 1, "01"},
        {{"", "", ""}, 0, ""},
    };
    for (const auto& c : cases) {
        const _MMSBarCodeInfo bc = record_of(c.parts);
        char text[kBarCodeTextSize];
        std::memset(text, 'z', sizeof text);
        EXPECT_EQ(vtms_bc2str(text, &bc), c.answer) << c.text;
        EXPECT_STREQ(text, c.text);
    }
    // A part that fills its field without a NUL is read to the field's end, never further.
    _MMSBarCodeInfo bc;
    std::memset(bc.first, 'F', sizeof bc.first);
    std::memset(bc.second, 'S', sizeof bc.second);
    std::memset(bc.third, 'T', sizeof bc.third);
    char text[kBarCodeTextSize];
    EXPECT_EQ(vtms_bc2str(text, &bc), 1);
    EXPECT_STREQ(text, "FFFFF-SS-TTTTTTTTT");
}

TEST(BarCodes, NullArgumentsAnswerZero) {
    _MMSBarCodeInfo bc;
    char text[kBarCodeTextSize] = "keep";
    EXPECT_EQ(vtms_str2bc(nullptr, "ABCD-01-VOL1"), 0);
    EXPECT_EQ(vtms_str2bc(&bc, nullptr), 0);
    EXPECT_EQ(vtms_bc2str(nullptr, &bc), 0);
    EXPECT_EQ(vtms_bc2str(text, nullptr), 0);
    EXPECT_STREQ(text, "keep");
}

}  // namespace
