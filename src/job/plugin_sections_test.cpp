// Tests of finding a plug-in's section through a task document and through the host's
// configuration service.
#include "job/plugin_sections.h"

#include <gtest/gtest.h>

#include <string>

#include "job/cfg_service_impl.h"
#include "job/job_setup_fixture.h"

namespace {

// The global settings name one plug-in once, in slot 2, and another twice with different case, in
// slots 4 and 7. Both sources then get the same questions and must give the same answers.
class PluginSectionsTest : public qk::test::JobSetupTest {
  protected:
    void SetUp() override {
        JobSetupTest::SetUp();
        // The configuration service route needs an initialised store, and the store answers -1
        // without a command-line layer.
        cmdCfg = std::make_unique<VTaskData>("", true);
        gblCfg = std::make_unique<VTaskData>("", true);
        ASSERT_EQ(gblCfg->SetString(13112, "Oracle", true), 1);  // Plugin2.Code
        ASSERT_EQ(gblCfg->SetString(13114, "VMWARE", true), 1);
        ASSERT_EQ(gblCfg->SetString(13117, "vmware", true), 1);
    }
};

TEST_F(PluginSectionsTest, TheSingleSlotNamingThePlugin) {
    // The null entry stands for the configuration service, not for a missing document.
    for (VTaskData* source : {gblCfg.get(), static_cast<VTaskData*>(nullptr)}) {
        std::string text = "unchanged";
        I18NMessage::Message message;
        // The type of out selects the text or the message overload.
        const auto find = [&](const std::string& name, auto& out) {
            return source != nullptr ? findPluginSection(source, name, out)
                                     : findPluginSection(getCfgService(), name, out);
        };
        EXPECT_EQ(find("ORACLE", text), 2);
        EXPECT_EQ(find("EXCH", text), -1);
        // This has to be checked before the ambiguous look-up, which overwrites the text.
        EXPECT_EQ(text, "unchanged");
        EXPECT_EQ(find("VMWARE", text), -1);
        EXPECT_EQ(text, " (ambiguous VMWARE plugin sections detected in Global.kpc file)");
        EXPECT_EQ(find("ORACLE", message), 2);
        EXPECT_TRUE(message == I18NMessage::Message());  // unchanged
        EXPECT_EQ(find("VMWARE", message), -1);
        EXPECT_TRUE(message == I18NMessage::Message(0, 6663, std::string("VMWARE")));
    }
}

}  // namespace
