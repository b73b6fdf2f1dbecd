// Tests of the out-of-memory log entry of the procedural modules, read back from what the
// job log receives through the process's message logger.
#include "core/out_of_memory_log.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "diag/diag_test_support.h"
#include "diag/message_parser.h"

namespace {

// The message a logged XML text holds.
std::unique_ptr<I18NMessage::Message> parsed(const std::string& xml) {
    I18NMessage::MessageParser parser;
    return std::unique_ptr<I18NMessage::Message>(parser.FromString(xml));
}

TEST(OutOfMemoryLog, LogsAFatal4109OfTheModuleWithTheUnsignedByteCount) {
    qk::test::RecordedLogging logging;
    struct {
        long module;
        std::uint32_t bytes;
        const char* code;
    } cases[] = {
        {27, 1032, "CRCK"},
        {16, 4294967295u, "BFFR"},
    };  // the second count is written unsigned, not as a negative int
    for (const auto& c : cases) {
        logging.services.logged.clear();
        log_out_of_memory(c.module, c.bytes);
        ASSERT_EQ(logging.services.logged.size(), 1u) << c.code;
        EXPECT_EQ(logging.services.logged[0].severity, 'F');
        const auto message = parsed(logging.services.logged[0].text);
        EXPECT_EQ(message->m_id, 4109);
        EXPECT_EQ(message->m_component, c.code);
        EXPECT_EQ(message->m_severity, I18NMessage::SeverityFatal);
        ASSERT_EQ(message->m_parameters.size(), 1u);
        EXPECT_EQ(message->m_parameters[0].m_type, I18NMessage::ParamInteger);
        EXPECT_EQ(message->m_parameters[0].m_value, std::to_string(c.bytes));
    }
}

}  // namespace
