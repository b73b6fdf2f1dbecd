// Tests of the trace records that the host look-ups write.
#include "os/util_trace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/trace_fixture.h"
#include "diag/traceformatter.h"
#include "os/environment.h"
#include "os/host_settings.h"
#include "os/message_texts.h"

namespace {

// Checks which records the host look-ups write under which trace switches, comparing the text
// after the line head. The fixture's recorder_ collects the lines, and each test sets its
// switches, makes its calls and then compares what records() or recorder_ holds.
class UtilTrace : public qk::test::RecordingTraceTest {
protected:
    // The records written so far, each without its line head.
    std::vector<std::string> records() const {
        std::vector<std::string> out;
        for (const std::string& line : recorder_.records) {
            const auto at = line.find(") ");
            out.push_back(at == std::string::npos ? line : line.substr(at + 2));
        }
        return out;
    }
};

TEST_F(UtilTrace, LookUpsWriteEntryAndExitRecordsUnderTheUtilitySwitch) {
    motrace::tUTIL = true;
    unsigned port = 0;
    sys_getregnum("AgentPortNumber", &port, 808);
    std::string value;
    // A null key name is traced as (null). With an empty default the result is 0, and the exit
    // record then has no value part.
    sys_getconfigstr(nullptr, value, "");
    EXPECT_EQ(records(), (std::vector<std::string>{
                             "ENTER keyname [AgentPortNumber] default [808]\n",
                             "EXIT result [1] value [808]\n",
                             "ENTER keyname [(null)] default []\n",
                             "EXIT result [0]\n",
                         }));
}

TEST_F(UtilTrace, EntryAndExitSwitchesSelectTheirRecords) {
    motrace::tENTER = true;
    std::string value;
    sys_getvar("QK_OS_TRACE_TEST_UNSET", value, 3);
    EXPECT_EQ(records(), std::vector<std::string>{"ENTER name [QK_OS_TRACE_TEST_UNSET] index [3]\n"});
    // The entry switch goes off before the exit switch comes on, so the next look-up adds just its
    // exit record.
    motrace::tENTER = false;
    motrace::tEXIT = true;
    char buffer[64];
    sys_getstr(16, buffer, sizeof buffer);
    // The recorder still holds the entry record from above, so the last record is the one to
    // compare.
    EXPECT_EQ(records().back(), "EXIT text [%s-I-0016 created %s] result [1]\n");
}

TEST_F(UtilTrace, NothingIsWrittenWithTheSwitchesOffOrForTheNumberSetter) {
    unsigned n = 0;
    sys_getconfignum("BypassSatellite", &n, 0);
    motrace::tUTIL = motrace::tENTER = motrace::tEXIT = true;
    // The getter ran before the switches came on and the setter runs after, so one empty recorder
    // at the end proves both cases.
    sys_setconfignum("BypassSatellite", 1, false);
    EXPECT_TRUE(recorder_.records.empty());
}

}  // namespace
