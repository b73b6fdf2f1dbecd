// Tests of the plug-in manager's part in ending tracing.
#include <gtest/gtest.h>

#include "tests/support/trace_fixture.h"
#include "plugins/plugin_manager.h"

namespace {

class PluginTracesTest : public qk::test::TraceTest {};

TEST_F(PluginTracesTest, LifeManagerEndsPluginTracesThroughTheManager) {
    EXPECT_TRUE(IPlugins::instance()->terminate_all_plugin_traces());
    EXPECT_EQ(csl::GetPluginTraceTerminator(), nullptr);
    IPlugins::registerTraceTerminator();
    ASSERT_NE(csl::GetPluginTraceTerminator(), nullptr);
    motrace::tPLUGIN = true;
    { csl::TraceData::LifeManager life("host"); }
    EXPECT_FALSE(motrace::tPLUGIN);
}

}  // namespace
