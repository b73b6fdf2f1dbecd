// ObjDecorate and ObjUndecorate on local names, with the built-in objects and a plug-in's
// claim; the decoration trace under the DSK switch.
#include "jobtable/object_names.h"

#include <gtest/gtest.h>

#include <string>

#include "diag/motrace.h"
#include "plugins/plugin_manager.h"
#include "plugins/plugin_test_support.h"
#include "plugins/special_objects.h"
#include "tests/support/trace_fixture.h"

namespace {

std::string str(const VString& text) { return static_cast<const char*>(text); }

TEST(ObjDecorate, ReplacesTheFileOfTheDecoratedName) {
    struct Case {
        const char* decorated;
        const char* real;
        const char* expected;
    };
    const Case cases[] = {
        {"/object/a/b/old.dat", "/data/x/new.txt", "/object/a/b/new.txt"},
        {"/object/a/", "/data/file", "/object/a/file"},
        {"/object/a/b.c", "/data/dir/", "/object/a/"},  // no file in the real name
        // A device keeps its colon.
        {"$SYSST$:/reg/hive", "/tmp/copy.bin", "$SYSST$:/reg/copy.bin"},
        {"vol:/a/old", "/tmp/new", "vol:/a/new"},
        {"", "/x/y.z", "y.z"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(str(ObjDecorate(c.decorated, c.real, nullptr)), c.expected) << c.decorated;
    }
}

TEST(ObjDecorate, NullNamesAreEmpty) {
    EXPECT_EQ(str(ObjDecorate(nullptr, "/a/f", nullptr)), "f");
    EXPECT_EQ(str(ObjDecorate("/a/f", nullptr, nullptr)), "/a/");
}

TEST(ObjUndecorate, TakesTheFirstLevelOutOfObjectNames) {
    struct Case {
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        {"/$CAT$/a/b", "/a/b"},            // the catalog: first level
        {"/$CAT$/f.txt", "/f.txt"},
        {"/$CAT$/", "/"},                  // only the separator after the object's level
        {"$RSM$:/lib/x/y", "/x/y"},        // device objects: their first level goes too
        {"$SYSST$:/x", ""},                // an object without a directory level
        {"/plain/a/b", ""},                // no object
        {"$OTHER$:/lib/x", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(str(ObjUndecorate(c.name, 0)), c.expected) << c.name;
    }
    EXPECT_EQ(str(ObjUndecorate(nullptr, 0)), "");
}

// A decorated object name is still a name of the same object, and undecorating it gives
// its levels below the object's first one with the real file.
TEST(ObjDecorate, EverySpecialObjectSurvivesDecoration) {
    struct Case {
        const char* object;     // as IsObject names it
        const char* decorated;  // an object name with a first level and a file
        const char* undecorated;
    };
    const Case cases[] = {
        {"$SYSST$", "$SYSST$:/reg/hive", "/copy.bin"},
        {"$RSM$", "$RSM$:/lib/x/old", "/x/copy.bin"},
        {"$EVTL$", "$EVTL$:/logs/app/old.evt", "/app/copy.bin"},
        {"$TS$", "$TS$:/ts/a", "/copy.bin"},
        {"$NDS$", "$NDS$:/tree/o/ou/old", "/o/ou/copy.bin"},
        {"$BIN$", "$BIN$:/srv/old", "/copy.bin"},
        {"$CAT$", "/$CAT$/c/old", "/c/copy.bin"},
    };
    for (const Case& c : cases) {
        const std::string decorated = str(ObjDecorate(c.decorated, "/tmp/copy.bin", nullptr));
        VFileName name(decorated, -1, false);
        std::string object;
        EXPECT_TRUE(IsObject(name, &object, nullptr)) << decorated;
        EXPECT_EQ(object, c.object) << decorated;
        EXPECT_EQ(str(ObjUndecorate(decorated.c_str(), 0)), c.undecorated) << decorated;
    }

    // A name a plug-in claims.
    qk::test::NameRoutingGuard guard;
    qk::test::ScriptedNameOwner owner("/mailstore/", {"MAIL", "box1"});
    qk::test::route(2, Plugins::kOperationBackup, owner);
    IPlugins::instance()->setOperationKind(Plugins::kOperationBackup);
    const std::string decorated = str(ObjDecorate("/mailstore/box1/old", "/tmp/copy.bin", nullptr));
    EXPECT_EQ(decorated, "/mailstore/box1/copy.bin");
    EXPECT_EQ(str(ObjUndecorate(decorated.c_str(), 0)), "/box1/copy.bin");
}

TEST(ObjUndecorate, NamesAPluginClaims) {
    qk::test::NameRoutingGuard guard;
    qk::test::ScriptedNameOwner owner("/mailstore/", {"MAIL", "box1"});
    qk::test::route(2, Plugins::kOperationBackup, owner);
    IPlugins::instance()->setOperationKind(Plugins::kOperationBackup);
    EXPECT_EQ(str(ObjUndecorate("/mailstore/box1/msg", 0)), "/box1/msg");
    EXPECT_EQ(str(ObjUndecorate("/elsewhere/box1/msg", 0)), "");
}

class ObjDecorateTrace : public qk::test::RecordingTraceTest {};

TEST_F(ObjDecorateTrace, RecordsTheRealFileAndTheResultUnderDsk) {
    motrace::tDSK = true;
    ObjDecorate("/object/a/old", "/d/new.txt", nullptr);
    const std::string text = recorder_.text();
    EXPECT_NE(text.find("sReal [new.txt]"), std::string::npos) << text;
    EXPECT_NE(text.find(" returning name: /object/a/new.txt"), std::string::npos) << text;
}

}  // namespace
