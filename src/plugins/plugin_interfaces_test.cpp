// Tests of the plug-in interfaces: every operation sits in its fixed virtual slot, the
// records crossing the boundary keep their field order and widths, and a real test plug-in
// receives every operation the host can call, the slots it never calls included.
#include "plugins/plugin_interfaces.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>

#include "plugins/host_services.h"
#include "plugins/plugin_test_libraries.h"
#include "plugins/plugin_test_support.h"

namespace {

// The index of a virtual operation in its class's table (the Itanium C++ ABI, which this
// platform uses: a pointer to a virtual member holds 1 plus the byte offset of its entry).
// The destructor takes the first two entries, so operation n of the tables (counting from 1
// after the destructor) sits at index n + 1.
template <class F>
long slot_of(F f) {
    // The size check holds where a member pointer is two words: the function word, then an
    // adjustment to the object pointer. Only the first word is used below. Building for an ABI
    // with another layout stops here instead of yielding wrong numbers.
    static_assert(sizeof f == 2 * sizeof(std::ptrdiff_t));
    std::ptrdiff_t words[2];
    // The bytes are copied because a member pointer cannot be cast to an integer.
    std::memcpy(words, &f, sizeof words);
    // Undoes the encoding and then counts from the first operation after the destructor. With
    // 8-byte pointers, IBackup::call sits at index 2, byte offset 16, so its pointer holds 17: (17
    // - 1) / 8 - 1 = 1. The result is meaningful for virtual members only, since a non-virtual
    // member's pointer holds a code address.
    return (words[0] - 1) / static_cast<std::ptrdiff_t>(sizeof(void*)) - 1;
}

using namespace Plugins;

// Libraries are called by table position, not by name, so inserting, removing or moving a virtual
// operation shifts those after it and calls land in the wrong function. Not each operation is
// listed, but a check on a later one also pins how many entries stand before it.
TEST(PluginInterfaces, OperationsSitInTheirFixedSlots) {
    EXPECT_EQ(slot_of(&IFactory::reserved1), 1);
    EXPECT_EQ(slot_of(&IFactory::initTrace), 3);
    EXPECT_EQ(slot_of(&IFactory::termTrace), 4);
    EXPECT_EQ(slot_of(&IFactory::newBrowse), 8);
    EXPECT_EQ(slot_of(&IFactory::newBackup), 10);
    EXPECT_EQ(slot_of(&IFactory::newSelectionProvider), 13);
    EXPECT_EQ(slot_of(&IFactory::deleteBrowse), 14);
    EXPECT_EQ(slot_of(&IFactory::deleteSelectionProvider), 18);

    // Each pair is the computed slot and the expected one. Slots 1 to 46 belong to IBackup, and
    // IBackup2 continues the same table at 47, so its operation n sits at 46 + n: processFile2 is
    // its second, hence 48, and initJob2 its eleventh, hence 57.
    const std::pair<long, long> backup[] = {
        {slot_of(&IBackup::call), 1},           {slot_of(&IBackup::initialize), 3},
        {slot_of(&IBackup::isYours), 7},        {slot_of(&IBackup::freeNameParts), 8},
        {slot_of(&IBackup::isRawProcessingNeeded), 9}, {slot_of(&IBackup::getNextRawFile), 11},
        {slot_of(&IBackup::getCurrentStreamInfo), 16}, {slot_of(&IBackup::isErrorSoFar), 20},
        {slot_of(&IBackup::isSelectionMatch), 22}, {slot_of(&IBackup::setLogService), 24},
        {slot_of(&IBackup::getOriginalName), 27}, {slot_of(&IBackup::initJob), 28},
        {slot_of(&IBackup::endBackup), 32},     {slot_of(&IBackup::taskEnded), 35},
        {slot_of(&IBackup::logHeaders), 38},    {slot_of(&IBackup::logFooters), 40},
        {slot_of(&IBackup::hasError), 44},      {slot_of(&IBackup::errorModule), 46},
        {slot_of(&IBackup2::reserved2_1), 47},  {slot_of(&IBackup2::processFile2), 48},
        {slot_of(&IBackup2::isOnTheFly), 51},   {slot_of(&IBackup2::deferralError2), 54},
        {slot_of(&IBackup2::initJob2), 57},
    };
    // EXPECT keeps the loop going, so one run shows all the mismatches. The message does not name
    // the operation, but the expected number occurs once in the table and identifies it.
    for (const auto& [actual, expected] : backup) EXPECT_EQ(actual, expected);

    // IRestore has its own numbering, so operations with the same name differ from IBackup:
    // isYours is 5 here and 7 there, errorModule 35 here and 46 there.
    const std::pair<long, long> restore[] = {
        {slot_of(&IRestore::call), 1},          {slot_of(&IRestore::isYours), 5},
        {slot_of(&IRestore::isRawProcessingNeeded), 7}, {slot_of(&IRestore::openFile), 8},
        {slot_of(&IRestore::writeStream), 10},  {slot_of(&IRestore::closeStream), 12},
        {slot_of(&IRestore::setLogService), 16}, {slot_of(&IRestore::beginRestore), 20},
        {slot_of(&IRestore::endRestore), 23},   {slot_of(&IRestore::taskEnded), 27},
        {slot_of(&IRestore::logFooters), 31},   {slot_of(&IRestore::isSelectionMatch), 32},
        {slot_of(&IRestore::errorModule), 35},
    };
    for (const auto& [actual, expected] : restore) EXPECT_EQ(actual, expected);

    EXPECT_EQ(slot_of(&ISelectionProvider::initialize), 1);
    EXPECT_EQ(slot_of(&ISelectionProvider::getNextExclude), 4);
    EXPECT_EQ(slot_of(&IConfigExtender::extendConfig), 3);

    // The host services: the lockable base's three operations come first. Here the tables
    // count the destructor as operation 1.
    EXPECT_EQ(slot_of(static_cast<bool (ILogService::*)()>(&ILogService::lock)) + 1, 2);
    // The cast picks one overload; the bare name stands for two functions and leaves the template
    // nothing to deduce. Overloads have separate slots, so their order in the class matters as
    // much as that of differently named operations.
    EXPECT_EQ(slot_of(static_cast<bool (ILogService::*)(unsigned)>(&ILogService::lock)) + 1, 3);
    EXPECT_EQ(slot_of(&ILogService::unlock) + 1, 4);
    // The service's own operations follow the three of the lockable base in one table: lock, lock
    // and unlock take 2 to 4, so the first logMessage must be 5.
    EXPECT_EQ(slot_of(static_cast<void (ILogService::*)(const char*, MsgType)>(
                  &ILogService::logMessage)) + 1, 5);
    EXPECT_EQ(slot_of(static_cast<void (ILogService::*)(VError*)>(&ILogService::logMessage)) + 1, 6);
    EXPECT_EQ(slot_of(&ILogService::GetGlobalLogger) + 1, 7);
    // With the destructor as 1, getStatusMsg at 2 is the first operation of this table, so no lock
    // operations stand before it.
    EXPECT_EQ(slot_of(&IProgressService::getStatusMsg) + 1, 2);
    EXPECT_EQ(slot_of(static_cast<void (IProgressService::*)(int)>(
                  &IProgressService::I18N_SetStatusMsg)) + 1, 4);
    EXPECT_EQ(slot_of(static_cast<void (IProgressService::*)(const I18NMessage::Message&)>(
                  &IProgressService::I18N_SetStatusMsg)) + 1, 8);
    EXPECT_EQ(slot_of(&IProgressService::setFileInfo) + 1, 9);
    EXPECT_EQ(slot_of(&IProgressService::addBytes) + 1, 12);
    EXPECT_EQ(slot_of(&IProgressService::getTotals) + 1, 16);
    EXPECT_EQ(slot_of(&IProgressService::getProgress) + 1, 17);
}

// Host and plug-in read the same bytes, so a field that moves or changes width corrupts the ones
// after it. An offset fixes a field's start, and the next offset fixes how much room it has:
// fileName has 512 bytes, fileValue 4 and fileSize 8.
TEST(PluginInterfaces, RecordsKeepFieldOrderAndWidths) {
    EXPECT_EQ(offsetof(FileInfo, fileName), 0u);
    EXPECT_EQ(offsetof(FileInfo, fileValue), 512u);
    // The 8-byte fileSize starts at 516, which is not a multiple of 8. That works only while its
    // type needs no more than 4-byte alignment; a native 64-bit integer would normally be moved to
    // 520 and push bytesDone along.
    EXPECT_EQ(offsetof(FileInfo, fileSize), 516u);
    EXPECT_EQ(offsetof(FileInfo, bytesDone), 524u);
    EXPECT_EQ(offsetof(Totals, statusText), 0u);
    EXPECT_EQ(offsetof(Totals, totalBytes), 512u);
    EXPECT_EQ(offsetof(Totals, totalFiles), 520u);
    EXPECT_EQ(offsetof(Totals, safesetBytes), 524u);
    // The name starts at 8 and takes 2049 bytes, so merge lands at 2057 and qualifier directly
    // after it at 2058, with no padding between them.
    EXPECT_EQ(offsetof(PLUGIN_SELECTION_ITEM, name), 8u);
    EXPECT_EQ(offsetof(PLUGIN_SELECTION_ITEM, merge), 8u + 2049u);
    EXPECT_EQ(offsetof(PLUGIN_SELECTION_ITEM, qualifier), 8u + 2050u);
    // An enumeration's width follows its underlying type, so a change of that type would alter how
    // logMessage receives its argument.
    EXPECT_EQ(sizeof(MsgType), 4u);

    // A VBigInt holds its high word first.
    const VBigInt value(0x11111111u, 0x22222222u);
    std::uint32_t words[2];
    // Two words and nothing else: a virtual function or an extra member in VBigInt would change
    // its size and fail the build here.
    static_assert(sizeof value == sizeof words);
    std::memcpy(words, &value, sizeof words);
    // The second constructor argument comes out as the first word in memory, so the argument order
    // is the reverse of the storage order. Swapping the two members would go unnoticed by the size
    // check but not by these two lines.
    EXPECT_EQ(words[0], 0x22222222u);
    EXPECT_EQ(words[1], 0x11111111u);
}

// Fixture for tests that drive plug-in objects through their interfaces and compare the names the
// plug-in logged.
class PluginObjects : public qk::test::PluginLibrariesTest {
protected:
    // Runs each call and returns what the plug-in recorded meanwhile.
    std::vector<std::string> recorded(const PLUGIN_INFO& info,
                                      const std::vector<std::function<void()>>& steps) {
        // A reference to the live log, not a copy, so the entries added by the steps show up in
        // it. Earlier entries stay in place and are skipped by position.
        std::vector<std::string>& all = calls(info);
        const std::size_t before = all.size();
        for (const auto& step : steps) step();
        // The iterators are taken after the steps, because a growing vector may move its elements.
        // If the log held 3 entries and the steps added 2, the result is entries 3 and 4. Steps
        // that log nothing give an empty vector.
        return std::vector<std::string>(all.begin() + static_cast<long>(before), all.end());
    }
};

TEST_F(PluginObjects, EveryOperationReachesTheTestPlugin) {
    install(Plugins::ORACLE);
    PLUGIN_INFO* info = IPlugins::instance()->loadPlugin(Plugins::ORACLE);
    ASSERT_NE(info, nullptr);
    IFactory* f = info->factory;
    IBackup* b = f->newBackup();
    // The cast relies on type information matching between the host and the separately loaded
    // library. The IBackup2 steps below go through b2, so the test stops here if the cast fails.
    auto* b2 = dynamic_cast<IBackup2*>(b);
    ASSERT_NE(b2, nullptr);
    EXPECT_EQ(dynamic_cast<IBackup3*>(b), nullptr);  // found across the library boundary
    IRestore* r = f->newRestore();
    // The backup object stops at IBackup2 while the restore object goes up to IRestore3, so the
    // casts are seen both to fail and to succeed.
    EXPECT_NE(dynamic_cast<IRestore3*>(r), nullptr);
    std::string s;
    std::string* text = nullptr;
    int pass = 0;
    NameParts* parts = nullptr;
    // The size matches the length of 8 passed to readStream below; the two must change together.
    char buffer[8];
    unsigned n = 0;
    bool end = false;

    // The steps run in list order and the whole vectors are compared, so a missing, extra or
    // misplaced call fails. A new step needs its name at the same position in the expected list. A
    // reserved operation logs its number, which agrees with the slots above: reserved10 gives
    // IBackup.10, while reserved2_9 gives IBackup2.9, slot 55. Return values and out parameters
    // are not examined.
    EXPECT_EQ(recorded(*info, {
        [&] { b->reserved2(); }, [&] { b->initialize(nullptr, nullptr, nullptr); },
        [&] { b->terminate(); }, [&] { b->reserved5(); }, [&] { b->reserved6(); },
        [&] { b->isYours("x", &parts); }, [&] { b->isRawProcessingNeeded(); },
        [&] { b->reserved10(); }, [&] { b->getNextRawFile(true, "", &text, &pass, nullptr); },
        [&] { b->freeRawFile(nullptr); }, [&] { b->getCurrentFileInfo(nullptr, nullptr, nullptr); },
        [&] { b->freeFileInfo(nullptr); }, [&] { b->reserved15(); },
        [&] { b->getCurrentStreamInfo(true, nullptr); }, [&] { b->readStream(buffer, 8, &n, &end); },
        [&] { b->closeStream(); }, [&] { b->closeFile(); }, [&] { b->isErrorSoFar(); },
        [&] { b->reserved21(); }, [&] { b->reserved23(); }, [&] { b->setLogService(nullptr); },
        [&] { b->setProgressService(nullptr); }, [&] { b->reserved26(); },
        [&] { b->getOriginalName("x", &text, &pass); }, [&] { b->initJob(nullptr, nullptr); },
        [&] { b->beginBackup(); }, [&] { b->processFile("x", "y", &text, &pass); },
        [&] { b->fileNotProcessed("x", "t", "r"); }, [&] { b->endBackup(); },
        [&] { b->abortBackup(); }, [&] { b->reserved34(); }, [&] { b->taskEnded(); },
        [&] { b->streamError("x"); }, [&] { b->deferralError("x"); }, [&] { b->logHeaders(); },
        [&] { b->logTotals(); }, [&] { b->logFooters(); }, [&] { b->reserved41(); },
        [&] { b->reserved42(); }, [&] { b->reserved43(); }, [&] { b->hasError(); },
        [&] { b->errorMessageId(); }, [&] { b->errorModule(); }, [&] { b2->reserved2_1(); },
        [&] { b2->processFile2("x", "y", &text, &pass, nullptr, nullptr); },
        [&] { b2->reserved2_3(); }, [&] { b2->reserved2_4(); }, [&] { b2->isOnTheFly(s); },
        [&] { b2->fileNotProcessed2("x", "t", "r", &text); }, [&] { b2->streamError2("x", &text); },
        [&] { b2->deferralError2("x", &text); }, [&] { b2->reserved2_9(); },
        [&] { b2->reserved2_10(); }, [&] { b2->initJob2(nullptr, nullptr, &text); },
    }), (std::vector<std::string>{
        "IBackup.2", "initialize", "terminate", "IBackup.5", "IBackup.6", "isYours",
        "isRawProcessingNeeded", "IBackup.10", "getNextRawFile", "freeRawFile",
        "getCurrentFileInfo", "freeFileInfo", "IBackup.15", "getCurrentStreamInfo", "readStream",
        "closeStream", "closeFile", "isErrorSoFar", "IBackup.21", "IBackup.23", "setLogService",
        "setProgressService", "IBackup.26", "getOriginalName", "initJob", "beginBackup",
        "processFile", "fileNotProcessed", "endBackup", "abortBackup", "IBackup.34", "taskEnded",
        "streamError", "deferralError", "logHeaders", "logTotals", "logFooters", "IBackup.41",
        "IBackup.42", "IBackup.43", "hasError", "errorMessageId", "errorModule", "IBackup2.1",
        "processFile2", "IBackup2.3", "IBackup2.4", "isOnTheFly", "fileNotProcessed2",
        "streamError2", "deferralError2", "IBackup2.9", "IBackup2.10", "initJob2"}));

    // The same comparison for the restore object. isSelectionMatch also logs its arguments, so
    // "a", "b" and 1 coming back as "a ~ b @1" shows that they arrive in the right order.
    EXPECT_EQ(recorded(*info, {
        [&] { r->reserved2(); }, [&] { r->initialize(nullptr, nullptr, nullptr); },
        [&] { r->terminate(); }, [&] { r->isYours("x", &parts); }, [&] { r->isRawProcessingNeeded(); },
        [&] { r->openFile("p", "o"); }, [&] { r->openStream(true, nullptr); },
        [&] { r->writeStream(buffer, 0, &n); }, [&] { r->reserved11(); }, [&] { r->closeStream(); },
        [&] { r->closeFile(); }, [&] { r->reserved14(); }, [&] { r->reserved15(); },
        [&] { r->setLogService(nullptr); }, [&] { r->setProgressService(nullptr); },
        [&] { r->getOriginalName("x", &text, &pass); }, [&] { r->closeStatus("x"); },
        [&] { r->beginRestore(nullptr); }, [&] { r->getTempName("x", &text, &pass); },
        [&] { r->reserved22(); }, [&] { r->endRestore(0, 0, 0); }, [&] { r->reserved24(); },
        [&] { r->abortRestore(0, 0, 0); }, [&] { r->reserved26(); }, [&] { r->taskEnded(0, 0, 0); },
        [&] { r->streamError("x"); }, [&] { r->logHeaders(); }, [&] { r->logTotals(); },
        [&] { r->logFooters(); }, [&] { r->isSelectionMatch("a", "b", 1); }, [&] { r->hasError(); },
        [&] { r->errorMessageId(); }, [&] { r->errorModule(); },
    }), (std::vector<std::string>{
        "IRestore.2", "initialize", "terminate", "isYours", "isRawProcessingNeeded", "openFile",
        "openStream", "writeStream", "IRestore.11", "closeStream", "closeFile", "IRestore.14",
        "IRestore.15", "setLogService", "setProgressService", "getOriginalName", "closeStatus",
        "beginRestore", "getTempName", "IRestore.22", "endRestore", "IRestore.24", "abortRestore",
        "IRestore.26", "taskEnded", "streamError", "logHeaders", "logTotals", "logFooters",
        "isSelectionMatch a ~ b @1", "hasError", "errorMessageId", "errorModule"}));

    PLUGIN_SELECTION_ITEM item{};
    // Factory calls, with the objects made and given back inside the recording. In the nested
    // calls the argument is evaluated first, so newBrowse precedes deleteBrowse. Both kinds of
    // browse object go back through deleteBrowse, which therefore appears twice. The backup and
    // restore objects were created before this recording, so only their deletion is expected;
    // those steps come last because b, b2 and r dangle afterwards.
    EXPECT_EQ(recorded(*info, {
        [&] { f->reserved1(); }, [&] { f->reserved2(); }, [&] { f->termTrace(); },
        [&] { f->reserved5(); }, [&] { f->reserved6(); }, [&] { f->reserved7(); },
        [&] { f->deleteBrowse(f->newBrowse()); }, [&] { f->deleteBrowse(f->newBrowseRestore()); },
        [&] {
            // The object goes back to the factory that made it, not to the host's delete, so
            // creation and destruction stay inside the library.
            IConfigExtender* e = f->newConfigExtender();
            e->initialize(nullptr);
            e->extendConfig(nullptr);
            e->terminate();
            f->deleteConfigExtender(e);
        },
        [&] {
            // The provider is used in the order initialize, includes, excludes, terminate, delete,
            // and the log must show the same sequence.
            ISelectionProvider* p = f->newSelectionProvider();
            p->initialize(0, nullptr, nullptr);
            p->getNextInclude(true, &item, nullptr);
            p->getNextExclude(true, &item, nullptr);
            p->terminate();
            f->deleteSelectionProvider(p);
        },
        [&] { f->deleteBackup(b); }, [&] { f->deleteRestore(r); },
    }), (std::vector<std::string>{
        "IFactory.1", "IFactory.2", "termTrace", "IFactory.5", "IFactory.6", "IFactory.7",
        "newBrowse", "deleteBrowse", "newBrowseRestore", "deleteBrowse", "newConfigExtender",
        "IConfigExtender.initialize", "extendConfig", "IConfigExtender.terminate",
        "deleteConfigExtender", "newSelectionProvider", "ISelectionProvider.initialize",
        "getNextInclude", "getNextExclude", "ISelectionProvider.terminate",
        "deleteSelectionProvider", "deleteBackup", "deleteRestore"}));
}

// Three plug-ins are loaded and only the VMWARE one is set up to claim names under /vm/. The test
// follows one name through the manager to that object and then checks what the others were asked.
TEST_F(PluginObjects, NamesRouteToTheLoadedPluginsObjects) {
    // Declared first and so destroyed last, after the closing loop has taken the backup objects
    // out of the manager.
    qk::test::NameRoutingGuard routing;
    IPlugins* manager = IPlugins::instance();
    // The position follows the loading order: 0 is ORACLE, 1 is SMS and 2 is VMWARE. The indexes
    // below and the closing loop depend on it.
    std::vector<IBackup*> objects;
    for (Plugins::PluginCode_ code : {Plugins::ORACLE, Plugins::SMS, Plugins::VMWARE}) {
        install(code);
        PLUGIN_INFO* info = manager->loadPlugin(code);
        ASSERT_NE(info, nullptr);
        objects.push_back(info->factory->newBackup());
        // The manager is only given the pointer; the test still has to delete the object through
        // its factory.
        manager->setBackupObject(code, objects.back());
    }
    // Three copies of one library: each keeps its own state.
    objects[2]->call(1, const_cast<char*>("/vm/"), nullptr);
    // The text before the bar is expected back as the object name and the text after it as the
    // rest. The preceding request sets the prefix to claim, and these requests go to the VMWARE
    // object alone.
    objects[2]->call(3, const_cast<char*>("$VM$|guest"), nullptr);
    bool raw = true;
    objects[2]->call(4, &raw, nullptr);
    manager->setOperationKind(Plugins::kOperationBackup);

    VFileName name("/vm/disk1", VFileName::kLocalNameSpace, false);
    std::string object;
    std::string rest;
    // The manager asks the plug-ins until one claims the name; the checks below show the ORACLE
    // object asked and passed over, and VMWARE becoming the current plug-in.
    EXPECT_TRUE(manager->isYours(name, &object, &rest, nullptr));
    EXPECT_EQ(object, "$VM$");
    EXPECT_EQ(rest, "guest");
    EXPECT_EQ(manager->currentPluginCode(), Plugins::VMWARE);
    EXPECT_EQ(manager->currentBackup(), objects[2]);
    void* out = nullptr;
    // Request 2 hands back the address of the plug-in's own call log through out.
    objects[2]->call(2, nullptr, &out);
    const auto& vmCalls = *static_cast<std::vector<std::string>*>(out);
    EXPECT_EQ(std::count(vmCalls.begin(), vmCalls.end(), "freeNameParts"), 1);  // its own answer
    // Reusing out does not disturb vmCalls, which is already bound to the other vector. Neither
    // reference may be used once the objects are deleted below.
    objects[0]->call(2, nullptr, &out);
    const auto& oracleCalls = *static_cast<std::vector<std::string>*>(out);
    // One isYours shows that ORACLE was really consulted, and just once for this name. Having
    // claimed nothing, it has no name parts to take back, hence no freeNameParts.
    EXPECT_EQ(std::count(oracleCalls.begin(), oracleCalls.end(), "isYours"), 1);
    EXPECT_EQ(std::count(oracleCalls.begin(), oracleCalls.end(), "freeNameParts"), 0);

    char channel[1024] = "/vm/disk1";
    // The true result depends on the raw flag sent with request 4 above.
    EXPECT_TRUE(manager->isRawProcessingNeeded(channel, nullptr, 3));
    // A different name under the same prefix, so the answer cannot come from /vm/disk1 being asked
    // for earlier.
    EXPECT_TRUE(manager->isOnTheFly("/vm/disk2"));

    for (std::size_t i = 0; i < objects.size(); ++i) {
        // Repeats the order of the loading loop by hand: a code added there needs its place here,
        // or an object goes to another library's factory.
        const Plugins::PluginCode_ code = i == 0 ? Plugins::ORACLE : i == 1 ? Plugins::SMS : Plugins::VMWARE;
        // Unregistered before deletion, so the manager never holds a pointer to a deleted object.
        manager->setBackupObject(code, nullptr);
        manager->getPluginInfo(code)->factory->deleteBackup(objects[i]);
    }
}

}  // namespace
