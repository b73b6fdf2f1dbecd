// Tests of the message module table and the number/code conversions.
#include "diag/module_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/precondition.h"
#include "diag/diag_test_support.h"
#include "diag/plugin_module_codes.h"
#include "tests/support/raised_error.h"

namespace {

// The codes of modules 0 to 107, blank-padded to four characters.
const char* const kCodes[kModuleCount] = {
    "NONE", "AGNT", "OPSY", "AGNT", "DAEM", "MIGR", "UPDT", "SSIN", "SSOT", "GENC",
    "COPY", "BKUP", "REST", "MERG", "LIST", "DEVC", "BFFR", "SIDF", "DELT", "NDIR",
    "NCFG", "CLNT", "SRVC", "CXXX", "SXXX", "RPCE", "CMPR", "CRCK", "DATE", "HEDR",
    "CTLG", "VIMA", "DISK", "TAPE", "SOCK", "ACCT", "SYNC", "ENCR", "BILL", "LOGS",
    "FNAM", "VACS", "SSET", "SYST", "LIBR", "PARS", "VRFY", "PURG", "COMP", "RSYN",
    "RGST", "NDSV", "BIND", "QMGR", "POOL", "BSTR", "PMGR", "PIDX", "PFLL", "ALYZ",
    "UTIL", "PROG", "SMGR", "ROBL", "DBUT", "PIPE", "PMGR", "ROBA", "SCSI", "ROBT",
    "ACNT", "ACSM", "SCRB", "LIBN", "SERG", "VSTR", "JMGR", "CONV", "FLM ", "BRTP",
    "HTML", "INDX", "SS  ", "SCAN", "VSMP", "RENM", "PLGN", "EXDB", "EXMA", "    ",
    "GCFG", "MGMT", "RSM ", "EVTL", "TS  ", "VSS ", "FLT ", "CLUS", "PWHD", "SQL ",
    "SOAP", "CAT ", "SMS ", "VM30", "SPP ", "BMR ", "QFS ", "ENVC",
};

// The second check compares addresses, not text: the returned pointer must be the table row
// itself, which stays valid for the whole run. The inner loop covers bytes 4 to 11, which the
// array initializer fills with zeros after the four characters.
TEST(ModuleTable, EveryEntryIsFourCharactersAndNulBytes) {
    for (int module = 0; module < kModuleCount; ++module) {
        SCOPED_TRACE(module);
        EXPECT_STREQ(msg_mod2str(module), kCodes[module]);
        EXPECT_EQ(msg_mod2str(module), modtxt[module]);
        for (int i = 4; i < 12; ++i) EXPECT_EQ(modtxt[module][i], '\0');
    }
}

// Every row expecting 0 except "NONE" misses the table, so the call goes on to the plug-in
// provider. These rows therefore need a provider that is already set and answers 0; with a null
// one the call would throw instead.
TEST(ModuleTable, CodesGiveTheFirstModuleWithThatCode) {
    struct Case {
        const char* code;
        int module;
    };
    const Case cases[] = {
        {"bstr", 55}, {"BSTR", 55}, {"AGNT", 1},  {"PMGR", 56}, {"NONE", 0},
        {"FLM ", 78}, {"flm ", 78}, {"SS  ", 82}, {"    ", 89}, {"ENVC", 107},
        {"FLM", 0},   {"SS", 0},    {"", 0},      {"XXXX", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(msg_str2mod(c.code), c.module) << '"' << c.code << '"';
}

// Equality with the module number cannot be asked for, because some codes occur twice: module 3 is
// "AGNT" and finds 1, module 66 is "PMGR" and finds 56. So the test asks for the same text at the
// same or an earlier row.
TEST(ModuleTable, EveryCodeFindsItsModule) {
    for (int module = 0; module < kModuleCount; ++module) {
        const int found = msg_str2mod(kCodes[module]);
        EXPECT_STREQ(kCodes[found], kCodes[module]);
        EXPECT_LE(found, module);
    }
}

// Stands in for the plug-in manager and knows one pair, 203 and "ORCL".
class FakePluginCodes : public diag::PluginModuleCodes {
public:
    const char* mod2str(int module) override { return module == 203 ? "ORCL" : "????"; }
    int str2mod(const char* code) override {
        // Noted before the answer is worked out, so unknown codes leave a trace too and a test can
        // tell whether the provider was asked at all.
        lastAsked = code;
        return std::strcmp(code, "ORCL") == 0 ? 203 : 0;
    }
    std::string lastAsked;
};

TEST(ModuleTable, PluginModulesGoToThePluginManager) {
    qk::test::LoggingStateGuard guard;
    FakePluginCodes plugins;
    diag::set_plugin_module_codes(&plugins);
    EXPECT_STREQ(msg_mod2str(203), "ORCL");
    EXPECT_EQ(msg_str2mod("ORCL"), 203);
    // Answered from row 55, so the provider is not called and lastAsked keeps the code from the
    // question before.
    EXPECT_EQ(msg_str2mod("BSTR"), 55);
    EXPECT_EQ(plugins.lastAsked, "ORCL");  // the table is searched first
    EXPECT_EQ(msg_str2mod("WXYZ"), 0);
}

// 108 and 199 are the two ends of the gap between the table and the plug-in range. With the
// provider set to null, a number that slipped past the range check into the plug-in branch would
// raise the seam error rather than PreconditionError.
TEST(ModuleTable, NumbersWithoutACodeAreProgrammingErrors) {
    qk::test::LoggingStateGuard guard;
    diag::set_plugin_module_codes(nullptr);
    EXPECT_THROW(msg_mod2str(-1), qk::PreconditionError);
    EXPECT_THROW(msg_mod2str(108), qk::PreconditionError);
    EXPECT_THROW(msg_mod2str(199), qk::PreconditionError);
    EXPECT_THROW(msg_str2mod(nullptr), qk::PreconditionError);
}

TEST(ModuleTable, WithoutThePluginManagerItsQuestionsFailLoudly) {
    qk::test::LoggingStateGuard guard;
    // Removed: only the plug-in manager knows these codes, and no answer may be made up.
    diag::set_plugin_module_codes(nullptr);
    const qk::test::RaisedError seam = qk::test::expected_seam_error(diag::kPluginModuleCodesSeam);
    // 200 is the first number that leaves the table branch, so it meets the null provider; the
    // next line reaches the same error from the other direction, after the scan has found no
    // match.
    EXPECT_EQ(qk::test::raised_by([] { msg_mod2str(200); }), seam);
    EXPECT_EQ(qk::test::raised_by([] { msg_str2mod("WXYZ"); }), seam);
    EXPECT_STREQ(msg_mod2str(55), "BSTR");  // the table needs no plug-in manager
    EXPECT_EQ(msg_str2mod("bstr"), 55);
}

}  // namespace
