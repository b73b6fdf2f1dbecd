// Tests of the plug-in manager's module codes and their use by the message module table.
#include "plugins/plugin_manager.h"

#include <gtest/gtest.h>

#include "core/precondition.h"
#include "diag/diag_test_support.h"
#include "diag/module_table.h"

namespace {

TEST(IPlugins, ModuleCodesOfTheLogCodes) {
    IPlugins* manager = IPlugins::instance();
    EXPECT_EQ(manager, IPlugins::instance());
    EXPECT_STREQ(manager->mod2str(200), "EXDB");
    EXPECT_STREQ(manager->mod2str(203), "ORCL");
    EXPECT_STREQ(manager->mod2str(205), "OTM ");
    EXPECT_STREQ(manager->mod2str(215), "EX10");
    EXPECT_THROW(manager->mod2str(199), qk::PreconditionError);
    EXPECT_THROW(manager->mod2str(216), qk::PreconditionError);

    EXPECT_EQ(manager->str2mod("OTM "), 205);
    EXPECT_EQ(manager->str2mod("OTM"), 0);
    EXPECT_EQ(manager->str2mod("orcl"), 203);
    EXPECT_EQ(manager->str2mod("ss  "), 210);
    EXPECT_EQ(manager->str2mod("XXXX"), 0);
    EXPECT_EQ(manager->str2mod(""), 0);
    EXPECT_EQ(manager->str2mod(nullptr), 0);
}

TEST(IPlugins, RegisteredCodesServeTheMessageModuleTable) {
    qk::test::LoggingStateGuard guard;
    IPlugins::registerModuleCodes();
    EXPECT_STREQ(msg_mod2str(204), "RMAN");
    EXPECT_EQ(msg_str2mod("rman"), 204);
    EXPECT_EQ(msg_str2mod("SMS "), 102);  // the table comes first
    EXPECT_EQ(msg_str2mod("VMWR"), 209);
    EXPECT_EQ(msg_str2mod("NOPE"), 0);
}

}  // namespace
