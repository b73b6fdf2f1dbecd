// Tests of the job totals: defining, changing and reading slots, reporting them as messages,
// and the processor-time mark.
#include "core/vtotals.h"

#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <vector>

#include "diag/diag_test_support.h"
#include "diag/message.h"
#include "diag/message_parser.h"

namespace {

using I18NMessage::Message;

// Checks the counter table and the processor-time functions through their return codes and
// results. The slot tests take one VTotals through several states in sequence, so an expectation
// depends on the calls before it. The reporting tests hold a RecordedLogging object while they
// print, then look at what it recorded. The clock test builds a mark that lies in the past instead
// of waiting.
TEST(VTotals, OnlyDefinedSlotsInsideTheTableCount) {
    VTotals totals;
    // -1 and 32 are the nearest values outside the two ends of the table; 1000 lies far beyond it.
    for (int slot : {-1, 32, 1000}) {
        EXPECT_EQ(totals.InitTotal(slot, 18, VBigInt(1u)), -1) << slot;
        EXPECT_EQ(totals.SetTotal(slot, VBigInt(1u)), -1);
        EXPECT_EQ(totals.AddToTotal(slot, VBigInt(1u)), -1);
        EXPECT_EQ(totals.IncrementTotal(slot), -1);
        EXPECT_EQ(totals.GetTotal(slot), VBigInt());
    }
    // Slot 4 is undefined: nothing changes it.
    EXPECT_EQ(totals.SetTotal(4, VBigInt(9u)), -1);
    EXPECT_EQ(totals.AddToTotal(4, VBigInt(9u)), -1);
    EXPECT_EQ(totals.IncrementTotal(4), -1);
    EXPECT_EQ(totals.GetTotal(4), VBigInt());

    EXPECT_EQ(totals.InitTotal(4, 22, VBigInt(5u)), 1);
    EXPECT_EQ(totals.InitTotal(4, 23, VBigInt(7u)), -1);  // the first definition stays
    EXPECT_EQ(totals.GetTotal(4), VBigInt(5u));
    EXPECT_EQ(totals.IncrementTotal(4), 1);
    EXPECT_EQ(totals.AddToTotal(4, VBigInt(10u)), 1);
    EXPECT_EQ(totals.GetTotal(4), VBigInt(16u));
    // Both 32-bit halves are full, so the value is 2^64 - 1 and the next increment carries out of
    // the top.
    EXPECT_EQ(totals.SetTotal(4, VBigInt(0xFFFFFFFFu, 0xFFFFFFFFu)), 1);
    EXPECT_EQ(totals.IncrementTotal(4), 1);
    EXPECT_EQ(totals.GetTotal(4), VBigInt());  // wraps modulo 2^64

    // Init clears the id as well as the value, which is why id 23, refused above, is accepted
    // below.
    totals.Init();
    EXPECT_EQ(totals.GetTotal(4), VBigInt());
    EXPECT_EQ(totals.InitTotal(4, 23, VBigInt(7u)), 1);
    EXPECT_EQ(totals.GetTotal(4), VBigInt(7u));
}

TEST(VTotals, ASlotWithANegativeIdCountsButIsNeverReported) {
    qk::test::RecordedLogging logging;
    VTotals totals;
    // -5 is not 0, so defined() accepts the slot, but it is not above 0 either, so PrintTotals
    // skips it.
    EXPECT_EQ(totals.InitTotal(2, -5, VBigInt(1u)), 1);
    EXPECT_EQ(totals.SetTotal(2, VBigInt(3u)), 1);
    EXPECT_EQ(totals.GetTotal(2), VBigInt(3u));
    EXPECT_EQ(totals.PrintTotals(12), 1);
    EXPECT_TRUE(logging.services.logged.empty());
    EXPECT_EQ(totals.InitTotal(2, 20, VBigInt(4u)), 1);  // can be defined again
    EXPECT_EQ(totals.GetTotal(2), VBigInt(4u));
}

TEST(VTotals, ReportsOneMessagePerDefinedSlotInSlotOrder) {
    qk::test::RecordedLogging logging;
    VTotals totals;
    EXPECT_EQ(totals.PrintTotals(12), 1);  // nothing defined: nothing logged
    EXPECT_TRUE(logging.services.logged.empty());

    // Slot 3 is defined before slot 0, so finding id 18 first below proves that the table order
    // decides and not the order of definition.
    totals.InitTotal(3, 21, VBigInt(0u));
    totals.InitTotal(0, 18, VBigInt(2u));
    totals.SetTotal(3, VBigInt(0u, 1u));  // 2^32
    EXPECT_EQ(totals.PrintTotals(12), 1);
    ASSERT_EQ(logging.services.logged.size(), 2u);
    I18NMessage::MessageParser parser;
    std::vector<std::unique_ptr<Message>> logged;
    for (const auto& entry : logging.services.logged) {
        // The unique_ptr in the vector owns the parsed message, which keeps it alive for the
        // checks after the loop.
        logged.emplace_back(parser.FromString(entry.text));
        EXPECT_EQ(entry.severity, 'I');
    }
    EXPECT_EQ(logged[0]->m_id, 18);
    EXPECT_EQ(logged[0]->m_component, "REST");
    ASSERT_EQ(logged[0]->m_parameters.size(), 1u);
    EXPECT_EQ(logged[0]->m_parameters[0].m_type, I18NMessage::ParamBigInt);
    EXPECT_EQ(logged[0]->m_parameters[0].m_value, "2");
    EXPECT_EQ(logged[1]->m_id, 21);
    EXPECT_EQ(logged[1]->m_parameters[0].m_value, "4294967296");

    std::vector<Message> collected;
    // The same table is reported for module 11 instead of 12, so the component has to change from
    // REST to BKUP while ids and order stay.
    EXPECT_EQ(totals.I18NPrintTotals(11, &collected), 1);
    ASSERT_EQ(collected.size(), 2u);
    EXPECT_EQ(collected[0].m_id, 18);
    EXPECT_EQ(collected[0].m_component, "BKUP");
    EXPECT_EQ(collected[0].m_severity, I18NMessage::SeverityInfo);
    EXPECT_EQ(collected[1].m_id, 21);
    EXPECT_EQ(totals.I18NPrintTotals(11, nullptr), 0);
    EXPECT_EQ(logging.services.logged.size(), 2u);  // collecting logs nothing
}

TEST(ProcessorTime, CountsTenthsOfASecondSinceTheMark) {
    unsigned mark = 0;
    ASSERT_EQ(tsk_markCPU(&mark), 1);
    // The later clock reading cannot be below the mark unless the low 32 bits wrap between the two
    // calls.
    EXPECT_LE(mark, static_cast<unsigned>(std::clock()));

    // A mark 2.35 seconds of processor time ago. The subtraction wraps below 0 when the test
    // has used less than that so far, as the 32-bit clock wraps on a long job.
    mark = static_cast<unsigned>(std::clock()) - 2350000u;
    ASSERT_EQ(tsk_calcCPU(&mark), 1);
    // 2350000 * 10 / 1000000 is 23.5, which the cast cuts to 23. The result stays 23 as long as
    // less than 50000 microseconds pass between setting the mark and reading it.
    EXPECT_EQ(mark, 23u);
}

}  // namespace
