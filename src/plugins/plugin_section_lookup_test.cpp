// findPluginSection by plug-in code: the code's name is looked for in the Plugin% slots.
#include "plugins/plugin_section_lookup.h"

#include <gtest/gtest.h>

#include <string>

#include "core/precondition.h"
#include "job/vtaskdata.h"

namespace {

TEST(PluginSectionLookup, FindsTheSlotNamingTheCodesPlugin) {
    VTaskData global(std::string(""), true);
    ASSERT_EQ(global.SetString(13112, "Oracle", true), 1);  // Plugin2.Code
    // Slots 4 and 7 name the same plug-in in different case, which makes VMWARE ambiguous for the
    // checks below.
    ASSERT_EQ(global.SetString(13114, "VMWARE", true), 1);  // Plugin4.Code
    ASSERT_EQ(global.SetString(13117, "vmware", true), 1);  // Plugin7.Code
    ASSERT_EQ(global.SetString(13118, "exchange_2010", true), 1);

    std::string text = "unchanged";
    EXPECT_EQ(findPluginSection(&global, Plugins::ORACLE, text), 2);
    // 13118 is the Code field of slot 8, since the fields count up from 13110 for slot 0.
    EXPECT_EQ(findPluginSection(&global, Plugins::EXCHANGE_2010, text), 8);
    EXPECT_EQ(findPluginSection(&global, Plugins::SMS, text), -1);
    EXPECT_EQ(findPluginSection(&global, Plugins::UNDEFINED, text), -1);
    // Must stay ahead of the VMWARE look-up: a hit and a miss both leave the text alone, and only
    // the ambiguous case writes to it. A caller can thus tell the two kinds of -1 apart.
    EXPECT_EQ(text, "unchanged");
    EXPECT_EQ(findPluginSection(&global, Plugins::VMWARE, text), -1);
    EXPECT_EQ(text, " (ambiguous VMWARE plugin sections detected in Global.kpc file)");

    I18NMessage::Message message;
    EXPECT_EQ(findPluginSection(&global, Plugins::ORACLE, message), 2);
    EXPECT_EQ(findPluginSection(&global, Plugins::VMWARE, message), -1);
    EXPECT_TRUE(message == I18NMessage::Message(0, 6663, std::string("VMWARE")));
}

TEST(PluginSectionLookup, ACodeOutsideTheTableIsAProgrammingError) {
    VTaskData global(std::string(""), true);
    std::string text;
    // 17 is the first value above UNDEFINED, which is 16 and still allowed; the cast is needed
    // because no enumerator has this value.
    EXPECT_THROW(findPluginSection(&global, static_cast<Plugins::PluginCode_>(17), text),
                 qk::PreconditionError);
}

}  // namespace
