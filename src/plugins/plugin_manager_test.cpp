// Tests of the plug-in manager's module codes and their use by the message module table, and
// of the plug-ins text that a task file hands over.
#include "plugins/plugin_manager.h"

#include <gtest/gtest.h>

#include "core/precondition.h"
#include "diag/diag_test_support.h"
#include "diag/module_table.h"
#include "job/plugins_list_hook.h"
#include "job/vtaskdata.h"
#include "tests/support/raised_error.h"
#include "tests/support/temp_dir.h"
#include "plugins/plugin_test_libraries.h"
#include "plugins/plugin_test_support.h"

namespace {

// Module codes run from 200 to 215, and each stands for a text of exactly four characters, padded
// with blanks where the name is shorter. Going from code to text is strict and throws outside the
// range, while going from text to code is lenient and answers 0 for a text it does not know.
TEST(IPlugins, ModuleCodesOfTheLogCodes) {
    IPlugins* manager = IPlugins::instance();
    EXPECT_EQ(manager, IPlugins::instance());
    EXPECT_STREQ(manager->mod2str(200), "EXDB");
    EXPECT_STREQ(manager->mod2str(203), "ORCL");
    EXPECT_STREQ(manager->mod2str(205), "OTM ");
    EXPECT_STREQ(manager->mod2str(215), "EX10");
    // 199 and 216 are the direct neighbours of the range 200 to 215, so an off-by-one in either
    // bound check shows up here.
    EXPECT_THROW(manager->mod2str(199), qk::PreconditionError);
    EXPECT_THROW(manager->mod2str(216), qk::PreconditionError);

    EXPECT_EQ(manager->str2mod("OTM "), 205);
    // The padding is part of the text: "OTM" has three characters and does not match "OTM ",
    // whereas the case of the letters makes no difference in the lines below.
    EXPECT_EQ(manager->str2mod("OTM"), 0);
    EXPECT_EQ(manager->str2mod("orcl"), 203);
    EXPECT_EQ(manager->str2mod("ss  "), 210);
    EXPECT_EQ(manager->str2mod("XXXX"), 0);
    EXPECT_EQ(manager->str2mod(""), 0);
    // Null is a permitted argument and gives the same 0 as an unknown text, so callers need no
    // check of their own.
    EXPECT_EQ(manager->str2mod(nullptr), 0);
}

TEST(IPlugins, RegisteredCodesServeTheMessageModuleTable) {
    // Declared before the registration, so its destructor runs when the test ends, also after a
    // failed expectation.
    qk::test::LoggingStateGuard guard;
    IPlugins::registerModuleCodes();
    EXPECT_STREQ(msg_mod2str(204), "RMAN");
    EXPECT_EQ(msg_str2mod("rman"), 204);
    // The manager's own code for "SMS " is 208, as mod2str(208) shows in NamesToCodes, so an
    // answer of 102 proves that the registered codes are asked only after the table has found
    // nothing.
    EXPECT_EQ(msg_str2mod("SMS "), 102);  // the table comes first
    EXPECT_EQ(msg_str2mod("VMWR"), 209);
    EXPECT_EQ(msg_str2mod("NOPE"), 0);
}

TEST(IPlugins, TheFirstTaskFileReadWithPlugInsSetsThePluginsText) {
    // The flag is static and shared by the whole process, so an earlier test may have left it set.
    // It is cleared to make the LoadFile below count as the first, and its old value is put back
    // at the end.
    const bool loaded = VTaskData::extensionLoaded;
    VTaskData::extensionLoaded = false;
    IPlugins::registerPluginsStringReceiver();
    IPlugins* manager = IPlugins::instance();
    // Null is accepted and reads back as an empty text, which also removes whatever an earlier
    // test left, so the text expected after LoadFile can only come from the file.
    manager->setPluginsString(nullptr);
    EXPECT_STREQ(manager->pluginsString(), "");

    qk::test::TempDir dir;
    VTaskData job(dir.write("JOB.kpc", "KpCVersion = 672\r\nPlugins = ORACLE,SS\r\n"), false);
    EXPECT_EQ(job.LoadFile("", true), 1);
    EXPECT_STREQ(manager->pluginsString(), "ORACLE,SS");

    // Withdraws the receiver before the flag is restored, so that task files read by later tests
    // do not change the manager's text.
    job::RegisterPluginsStringReceiver(nullptr);
    VTaskData::extensionLoaded = loaded;
    manager->setPluginsString("VMWARE");
    EXPECT_STREQ(manager->pluginsString(), "VMWARE");
}

// Plain names match in any case, but the longer ORACLE_8I_SOLARIS matches in capitals only. Blanks
// are not trimmed here, so "ORACLE " is UNDEFINED; splitPluginsText is what removes them from a
// plug-ins text.
TEST(IPlugins, NamesToCodes) {
    const std::pair<const char*, Plugins::PluginCode_> cases[] = {
        {"oracle", Plugins::ORACLE},          {"Oracle", Plugins::ORACLE},
        {"ORACLE", Plugins::ORACLE},          {"ORACLE_8I_SOLARIS", Plugins::ORACLE},
        {"oracle_8i_solaris", Plugins::UNDEFINED}, {"", Plugins::UNDEFINED},
        {"ORACLE ", Plugins::UNDEFINED},      {"exchange_2010", Plugins::EXCHANGE_2010},
        {"EXCH", Plugins::EXCH},              {"VMWARE", Plugins::VMWARE},
    };
    for (const auto& [name, code] : cases) {
        // Both overloads must give the same code for each name; the name is streamed so that a
        // failure tells which pair broke.
        EXPECT_EQ(string2code(std::string(name)), code) << name;
        EXPECT_EQ(string2code(VString(name)), code) << name;
    }
    IPlugins* manager = IPlugins::instance();
    EXPECT_EQ(manager->str2mod("rman"), 204);
    EXPECT_EQ(manager->str2mod("SS"), 0);
    EXPECT_EQ(manager->str2mod("SS  "), 210);
    EXPECT_EQ(manager->str2mod("ZRK "), 206);
    EXPECT_STREQ(manager->mod2str(208), "SMS ");
    for (int code = 0; code < Plugins::kPluginCount; ++code) {
        // The position in the table fixes the log code: VMWARE is 9, and its module text "VMWR"
        // has the code 209. Inserting a plug-in in the middle would shift the codes of those after
        // it.
        EXPECT_EQ(Plugins::log_codes[code], 200 + code);
        EXPECT_EQ(std::string(Plugins::mod_strs[code]).size(), 4u);
        // Libraries exist for ORACLE, ORACLE_RMAN, SMS and VMWARE only.
        const bool library = code == 3 || code == 4 || code == 8 || code == 9;
        // An entry that starts with the terminator means that the plug-in has no library, so this
        // check must change together with the table when a library is added.
        EXPECT_EQ(Plugins::dll_names[code][0] != '\0', library) << code;
    }
    // The tables hold one entry beyond the kPluginCount plug-ins, which makes UNDEFINED a valid
    // index rather than an overrun.
    EXPECT_EQ(Plugins::log_codes[Plugins::UNDEFINED], 0);
    EXPECT_STREQ(Plugins::plugin_names[Plugins::UNDEFINED], "");
}

TEST(IPlugins, PluginsTextPieces) {
    using Pieces = std::vector<std::pair<std::string, Plugins::PluginCode_>>;
    // Four commas give five pieces, because empty pieces are kept, including the one after the
    // last comma. Blanks around a piece are dropped but those inside stay, so "  x y " becomes "x
    // y", which names no plug-in.
    EXPECT_EQ(Plugins::splitPluginsText(" oracle ,,SMS,  x y ,"),
              (Pieces{{"oracle", Plugins::ORACLE}, {"", Plugins::UNDEFINED},
                      {"SMS", Plugins::SMS}, {"x y", Plugins::UNDEFINED},
                      {"", Plugins::UNDEFINED}}));
    EXPECT_EQ(Plugins::splitPluginsText(""), (Pieces{{"", Plugins::UNDEFINED}}));
}

// Gives the shared fixture a name of its own for the tests below; the inherited TearDown unloads
// the plug-ins even when an ASSERT ends a test early.
class LoadedPlugins : public qk::test::PluginLibrariesTest {};

TEST_F(LoadedPlugins, InfoOfUndefinedIsNullAndOnTheFlyNeedsAClaim) {
    // The library must be in the programs folder before loadPlugin is called, as that is where it
    // is looked for.
    install(Plugins::ORACLE);
    IPlugins* manager = IPlugins::instance();
    PLUGIN_INFO* info = manager->loadPlugin(Plugins::ORACLE);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(manager->loadPlugin(Plugins::ORACLE), info);  // listed: no second load
    // The second loadPlugin handed back the same info without raising the use count, so repeated
    // loads need no matching number of unloads.
    EXPECT_EQ(manager->loader().useCount(Plugins::ORACLE), 1);
    EXPECT_EQ(manager->getPluginInfo(Plugins::UNDEFINED), nullptr);
    // SMS was neither installed nor loaded; asking for its info gives null and does not try to
    // load it.
    EXPECT_EQ(manager->getPluginInfo(Plugins::SMS), nullptr);
    EXPECT_EQ(manager->getPluginInfo(Plugins::ORACLE), info);
    // The guard's constructor sets the backup and restore objects of all codes to null, so nothing
    // is left that could claim "/db/x" although ORACLE is still loaded.
    qk::test::NameRoutingGuard routing;
    EXPECT_FALSE(manager->isOnTheFly("/db/x"));
}

TEST(IPlugins, RegisteredPluginsAreFoundInSlotsZeroToNineOfTheGlobalFile) {
    qk::test::TempDir dir;
    VTaskData global(dir.file("Global.kpc"), false);
    // The slot number is the last digit of the field: 13110 is slot 0 and 13119 is slot 9, the two
    // ends of the range.
    ASSERT_EQ(global.SetString(13119, "vmware", true), 1);  // Plugin9.Code
    ASSERT_EQ(global.SetString(13110, "", true), 1);
    ASSERT_GT(global.SaveToFile(""), 0);
    const std::string task = dir.file("JOB.kpc");  // only its folder counts
    IPlugins* manager = IPlugins::instance();
    // The slot holds "vmware" in small letters, so the match with the plug-in's name ignores case.
    EXPECT_TRUE(manager->isPluginRegistered(task, Plugins::VMWARE));
    EXPECT_FALSE(manager->isPluginRegistered(task, Plugins::ORACLE));
    EXPECT_FALSE(manager->isPluginRegistered(task, Plugins::UNDEFINED));

    // Sections are numbered 0 to 9: a file with a section above 9 does not load.
    std::string text;
    ASSERT_GT(global.Serialize(text), 0);
    const auto at = text.find("Plugin9");
    ASSERT_NE(at, std::string::npos) << text;
    // Replaces the 7 characters of "Plugin9" by the 8 of "Plugin10", which leaves the rest of the
    // saved text as it was and makes the section number the only reason for the failure.
    text.replace(at, 7, "Plugin10");
    qk::test::TempDir other;
    other.write("Global.kpc", text);
    qk::test::TempDir empty;
    // One folder holds a global file that does not load and the other holds none; both must raise
    // the same error, naming the path of the global file and not that of the task.
    for (const qk::test::TempDir* folder : {&other, &empty}) {
        try {
            manager->isPluginRegistered(folder->file("JOB.kpc"), Plugins::VMWARE);
            ADD_FAILURE() << "nothing thrown";
        } catch (const VI18NError& error) {
            EXPECT_EQ(qk::test::describe(&error),
                      qk::test::expected_error(86, 5736, {"isPluginRegistered()",
                                                          folder->file("Global.kpc")}));
        }
    }
}

}  // namespace
