// IsObject and isOnFly: the built-in object names, the catalog level, plug-in claims first;
// and the raw-processing question the disk channel asks.
#include "plugins/special_objects.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugins/plugin_manager.h"
#include "plugins/plugin_test_support.h"

namespace {

using qk::test::NameRoutingGuard;
using qk::test::ScriptedNameOwner;

// These tests check how names are split into an object and a rest, and which object the plug-in
// manager asks about raw processing. The table runs with no plug-in owner routed, so it shows the
// built-in answers alone; the later tests route a scripted owner and look for a changed answer.
// The manager is a singleton, so the operation kind and the routes are shared state, and each test
// declares its routing guard before touching them.
struct Split {
    bool object;
    std::string objectPart;
    std::string restPart;
};

Split split(const char* text)
{
    VFileName name(text, -1, false);
    // The "unset" marks make untouched outputs visible: a refused name must leave both, and an
    // object without a directory level must leave the rest.
    Split out{false, "unset", "unset"};
    out.object = IsObject(name, &out.objectPart, &out.restPart);
    return out;
}

TEST(SpecialObjects, BuiltInNamesAndTheCatalogLevel)
{
    NameRoutingGuard routing;
    struct Case {
        const char* name;
        bool object;
        const char* objectPart;
        const char* restPart;
    } cases[] = {
        {"$RSM$:/lib/x", true, "$RSM$", "lib"},
        {"$SYSST$:/a/b", true, "$SYSST$", "a"},
        {"$BIN$:x", true, "$BIN$", "unset"},  // no level: rest stays as it was
        {"$rsm$:/lib/x", false, "unset", "unset"},
        {"$RSM:/lib/x", false, "unset", "unset"},
        {"$SMS$:/a/b", false, "unset", "unset"},
        {"/$CAT$/x/y", true, "$CAT$", "$CAT$"},
        {"/data/$CAT$/y", false, "unset", "unset"},
        {"/plain/file", false, "unset", "unset"},
    };
    for (const Case& c : cases) {
        const Split s = split(c.name);
        EXPECT_EQ(s.object, c.object) << c.name;
        EXPECT_EQ(s.objectPart, c.objectPart) << c.name;
        EXPECT_EQ(s.restPart, c.restPart) << c.name;
    }
    VFileName onFly("$SYSST$:/x/./y", -1, false);
    VFileName notOnFly("$SYSST$:/x/z/y", -1, false);
    // This name has "." as its second level too, so a false answer shows that the object's name
    // counts as well as the form.
    VFileName other("$RSM$:/x/./y", -1, false);
    EXPECT_TRUE(isOnFly(onFly, "", "")) << ToStdString(onFly.GetPathPart(2, false, false, false));
    EXPECT_FALSE(isOnFly(notOnFly, "", ""));
    EXPECT_FALSE(isOnFly(other, "", ""));
}

TEST(SpecialObjects, PluginClaimsComeFirst)
{
    NameRoutingGuard routing;
    // Without an owner this name splits into "$RSM$" and "lib", as in the table above, so getting
    // "$MINE$" and "rest" proves the claim won.
    ScriptedNameOwner owner("$RSM$", {"$MINE$", "rest"});
    IPlugins::instance()->setOperationKind(Plugins::kOperationBackup);
    qk::test::route(4, Plugins::kOperationBackup, owner);
    const Split s = split("$RSM$:/lib/x");
    EXPECT_TRUE(s.object);
    EXPECT_EQ(s.objectPart, "$MINE$");
    EXPECT_EQ(s.restPart, "rest");
}

// A name owner whose objects take their data raw.
struct RawOwner : qk::test::ScriptedNameOwner {
    // The flag is a base class member, so it is set in the body and not in the initialiser list.
    RawOwner() : ScriptedNameOwner("/$DB$", {"$DB$"}) { raw = true; }
};

TEST(SpecialObjects, RawProcessingIsTheCurrentObjectsAnswer)
{
    NameRoutingGuard routing;
    char channel[1024] = "/$DB$/orders";  // a disk channel begins with its name
    RawOwner owner;
    EXPECT_FALSE(IPlugins::instance()->isRawProcessingNeeded(channel, nullptr, 3));  // no job
    IPlugins::instance()->setOperationKind(Plugins::kOperationBackup);
    EXPECT_FALSE(IPlugins::instance()->isRawProcessingNeeded(channel, nullptr, 3));  // no owner
    qk::test::route(1, Plugins::kOperationBackup, owner);
    EXPECT_TRUE(IPlugins::instance()->isRawProcessingNeeded(channel, nullptr, 3));
    char plain[1024] = "/home/file";
    // The owner is still routed here, but it claims only names beginning with "/$DB$".
    EXPECT_FALSE(IPlugins::instance()->isRawProcessingNeeded(plain, nullptr, 3));
    // A restore asks the restore object, of which there is none.
    IPlugins::instance()->setOperationKind(Plugins::kOperationRestore);
    EXPECT_FALSE(IPlugins::instance()->isRawProcessingNeeded(channel, nullptr, 4));
}

}  // namespace
