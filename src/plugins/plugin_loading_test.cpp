// Tests of loading plug-in libraries (real shared objects through the dynamic loader): the
// version check and its failures, the file checks before opening, use counts, loading the
// job's plug-ins and starting and ending their tracing.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "job/plugin_traces_hook.h"
#include "plugins/plugin_test_libraries.h"
#include "tests/support/captured_messages.h"
#include "tests/support/trace_fixture.h"

namespace {

using qk::test::expected_error;
using qk::test::library_open;
using qk::test::raised_by;
using qk::test::raised_value;

class PluginLoading : public qk::test::PluginLibrariesTest {};

// Follows one library through the counts 1, 2, 1, 0 and back to 1. The loader is used directly
// because the manager's own loadPlugin takes no second use for a listed code.
TEST_F(PluginLoading, TwoLoadsShareOneLibraryWhichClosesOnTheLastUnloadAndOpensAgain) {
    const std::string path = install(Plugins::ORACLE);
    PluginLoader& loader = IPlugins::instance()->loader();
    const PLUGIN_INFO first = loader.loadPlugin(Plugins::ORACLE);
    ASSERT_NE(first.handle, nullptr);
    ASSERT_NE(first.factory, nullptr);
    EXPECT_EQ(first.code, Plugins::ORACLE);
    const PLUGIN_INFO second = loader.loadPlugin(Plugins::ORACLE);
    // Equal handle and factory show that the second load reused the record instead of asking the
    // library again.
    EXPECT_EQ(second.handle, first.handle);
    EXPECT_EQ(second.factory, first.factory);
    EXPECT_EQ(loader.useCount(Plugins::ORACLE), 2);
    // The version check has to be the first call the library sees. The number repeats kHostVersion
    // and must change with it.
    EXPECT_EQ(calls(first).front(), "checkPluginVersion 6.73.3141");

    loader.unloadPlugin(first);
    EXPECT_TRUE(library_open(path));
    loader.unloadPlugin(second);
    EXPECT_EQ(loader.useCount(Plugins::ORACLE), 0);
    EXPECT_FALSE(library_open(path));

    const PLUGIN_INFO again = loader.loadPlugin(Plugins::ORACLE);
    EXPECT_TRUE(library_open(path));
    // A fresh copy: the record holds its own version check only.
    const std::vector<std::string>& fresh = calls(again);
    // A library that had stayed in memory would still hold the check of the first load and count 2
    // here.
    EXPECT_EQ(std::count(fresh.begin(), fresh.end(), "checkPluginVersion 6.73.3141"), 1);
    loader.unloadPlugin(again);
}

// Each variant is tried twice: through the loader, which throws the specific error, and through
// the manager, which replaces it by 5735 with the name of its own method. The specific reason is
// then found only in the log.
TEST_F(PluginLoading, EachFailedCheckIsLoggedAtOnceClosesTheLibraryAndReachesTheCallerAs5735) {
    struct Case {
        const char* variant;
        int id;
        std::vector<std::string> parameters;
    };
    // The parameter order belongs to the message: 8095 starts with the host's version, 8096 ends
    // with it. An empty list means that the parameters are not compared.
    const Case cases[] = {
        {"qk_test_plugin_vm1", 8095, {"6.73.3141", "ORACLE", "1.2.3-test"}},
        {"qk_test_plugin_v1", 8096, {"ORACLE", "1.2.3-test", "6.73.3141"}},
        {"qk_test_plugin_nover", 8093, {"ORACLE", "6.73.3141"}},
        {"qk_test_plugin_nofactory", 4099, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variant);
        const std::string path = install(Plugins::ORACLE, c.variant);
        qk::test::CapturedMessages log;
        const auto raised =
            raised_by([] { IPlugins::instance()->loader().loadPlugin(Plugins::ORACLE); });
        EXPECT_EQ(raised.module, 86);
        EXPECT_EQ(raised.id, c.id);
        if (!c.parameters.empty()) {
            EXPECT_EQ(raised.parameters, c.parameters);
        }
        // Exactly one record: the loader logs before it throws, and the helper that catches the
        // error must not add a second.
        EXPECT_EQ(log.count(c.id, "PLGN", 'E'), 1u);
        EXPECT_FALSE(library_open(path));
        // A refused library leaves no use behind, so the next variant can be installed under the
        // same name and is really opened.
        EXPECT_EQ(IPlugins::instance()->loader().useCount(Plugins::ORACLE), 0);

        EXPECT_EQ(raised_value([] { IPlugins::instance()->loadPlugin(Plugins::ORACLE); }),
                  expected_error(86, 5735, {"loadPlugin()"}));
        // The loader throws while the argument of push_back is still being worked out, so no
        // half-filled record reaches the list.
        EXPECT_EQ(IPlugins::instance()->getPluginInfo(Plugins::ORACLE), nullptr);
    }
}

// Both variants go under the same code. The unload at the end of each round is needed, since
// otherwise the second loadPlugin would return the listed record and never open the second
// variant.
TEST_F(PluginLoading, VersionAnswersOtherThanMinusOneAndOneAreAccepted) {
    for (const char* variant : {"qk_test_plugin", "qk_test_plugin_v2"}) {
        install(Plugins::VMWARE, variant);
        PLUGIN_INFO* info = IPlugins::instance()->loadPlugin(Plugins::VMWARE);
        ASSERT_NE(info, nullptr) << variant;
        EXPECT_NE(info->factory, nullptr);
        EXPECT_TRUE(IPlugins::instance()->unloadPlugin(Plugins::VMWARE));
    }
}

TEST_F(PluginLoading, FilesThatMayNotBeLoadedAreRefusedBeforeTheyAreOpened) {
    // Writable by group, by others, and a folder (a code without a library names the folder).
    struct Case {
        Plugins::PluginCode_ code;
        unsigned mode;
        const char* why;
    };
    // The modes differ from an acceptable 0755 by one bit each: 0775 adds write for the group,
    // 0757 write for others. EXCH has an empty library name, so its path is the folder itself and
    // the mode plays no part.
    const Case cases[] = {
        {Plugins::SMS, 0775, "writable by group or others"},
        {Plugins::SMS, 0757, "writable by group or others"},
        {Plugins::EXCH, 0755, "not a regular file"},
    };
    for (const Case& c : cases) {
        std::string path = dir.path().string() + "/";
        // A code without a library has nothing to install; its path stays the folder with the
        // closing slash.
        if (Plugins::dll_names[c.code][0] != '\0') path = install(c.code, "qk_test_plugin", c.mode);
        qk::test::CapturedMessages log;
        const auto raised =
            raised_by([&] { IPlugins::instance()->loader().loadPlugin(c.code); });
        EXPECT_EQ(raised.id, 4099) << path;
        ASSERT_EQ(raised.parameters.size(), 1u);
        // Only the reason is searched for, because the parameter holds the path as well.
        EXPECT_NE(raised.parameters[0].find(c.why), std::string::npos) << raised.parameters[0];
        EXPECT_EQ(log.count(4099, "PLGN", 'E'), 1u);
        EXPECT_FALSE(library_open(path));
    }
    // A missing file is reported with the system's reason before its owner matters, so the uid
    // given here has no influence.
    EXPECT_EQ(plugin_file_refusal("/no/such/library.so", 0),
              "/no/such/library.so: No such file or directory");
}

TEST_F(PluginLoading, ALibraryThatCannotBeBoundOrReadIsALoadErrorNamingItsPathAndTheReason) {
    // A function nobody provides: refused at load, the process goes on.
    const std::string path = install(Plugins::ORACLE, "qk_test_plugin_unresolved");
    auto raised = raised_by([] { IPlugins::instance()->loader().loadPlugin(Plugins::ORACLE); });
    EXPECT_EQ(raised.id, 4099);
    ASSERT_EQ(raised.parameters.size(), 1u);
    // rfind with start position 0 can match only at the beginning, so this checks that the text
    // starts with the path.
    EXPECT_EQ(raised.parameters[0].rfind(path, 0), 0u) << raised.parameters[0];
    EXPECT_NE(raised.parameters[0].find("undefined symbol: qk_test_plugin_missing_function"),
              std::string::npos)
        << raised.parameters[0];
    EXPECT_FALSE(library_open(path));

    // No library at the path.
    const std::string missing = dir.path().string() + "/" + Plugins::dll_names[Plugins::SMS];
    raised = raised_by([] { IPlugins::instance()->loader().loadPlugin(Plugins::SMS); });
    EXPECT_EQ(raised.id, 4099);
    EXPECT_EQ(raised.parameters, (std::vector<std::string>{missing + ": No such file or directory"}));

    // A library this user may not read (a second uid in a child).
    if (geteuid() != 0) GTEST_SKIP() << "needs root to load as a second user";
    // Owned by root and not writable by group or others, so the file passes the ownership and mode
    // checks. What fails is the reading, which 0700 denies to the second user.
    const std::string locked = install(Plugins::VMWARE, "qk_test_plugin", 0700);
    // The second user must be able to pass through the folder; otherwise the refusal could come
    // from the folder and not from the library.
    chmod(dir.path().c_str(), 0755);
    // Giving up root cannot be undone within a process, so a child does it and the test program
    // keeps its rights.
    const pid_t child = fork();
    if (child == 0) {
        // The group goes first, since a process that has given up the root user may no longer
        // change its group freely. Real, effective and saved ids are all set, so root cannot be
        // taken back.
        if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(2);
        const auto seen =
            raised_by([] { IPlugins::instance()->loader().loadPlugin(Plugins::VMWARE); });
        // _exit ends the child without running the test framework's or the manager's exit code a
        // second time. The status tells the cases apart: 0 as expected, 2 the ids could not be
        // changed, 3 a different error.
        _exit(seen.id == 4099 && seen.parameters ==
                                     std::vector<std::string>{locked + ": Permission denied"}
                  ? 0
                  : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(PluginLoading, LibrariesComeFromTheProgramsFolderByAbsolutePath) {
    EXPECT_EQ(PluginLoader::libraryFolder(), dir.path().string() + "/");
    // Never the working folder: a library there is not found.
    const std::filesystem::path working = std::filesystem::current_path();
    // The programs folder stays dir while the working folder becomes dir/sub. The library is
    // copied to the second only, under the exact name the loader looks for.
    std::filesystem::current_path(dir.path());
    std::filesystem::create_directory("sub");
    std::filesystem::current_path(dir.path() / "sub");
    std::filesystem::copy_file(qk::test::test_plugin_path("qk_test_plugin"),
                               Plugins::dll_names[Plugins::ORACLE]);
    // With an acceptable mode, the place of the file is the only thing left that can make the load
    // fail.
    chmod(Plugins::dll_names[Plugins::ORACLE], 0755);
    const auto raised = raised_by([] { IPlugins::instance()->loader().loadPlugin(Plugins::ORACLE); });
    // Put back before the check, because the working folder belongs to the whole process and later
    // tests would inherit it.
    std::filesystem::current_path(working);
    EXPECT_EQ(raised.id, 4099);
}

TEST_F(PluginLoading, LoadAllPluginsSkipsRepeatsAndUnknownNamesAndStopsAtTheFirstFailure) {
    install(Plugins::ORACLE);
    install(Plugins::SMS);
    IPlugins* manager = IPlugins::instance();
    // Five pieces: "oracle" loads, "ORACLE" is a repeat, the empty piece and "nothing" give
    // UNDEFINED, and "SMS" loads. The blanks around the names are trimmed first.
    manager->setPluginsString(" oracle , ORACLE,,nothing , SMS");
    EXPECT_TRUE(manager->loadAllPlugins());
    ASSERT_NE(manager->getPluginInfo(Plugins::ORACLE), nullptr);
    ASSERT_NE(manager->getPluginInfo(Plugins::SMS), nullptr);
    // A repeat is skipped before the loader is asked; had it been passed on, the count would be 2.
    EXPECT_EQ(manager->loader().useCount(Plugins::ORACLE), 1);
    EXPECT_EQ(manager->getPluginInfo(Plugins::UNDEFINED), nullptr);
    // Empties the list, so that the second text starts with nothing loaded.
    manager->unloadAllPlugins();
    EXPECT_FALSE(manager->isPluginLoaded(Plugins::ORACLE));

    // VMWARE has no library installed: ORACLE stays loaded, SMS is never tried.
    manager->setPluginsString("ORACLE,VMWARE,SMS");
    EXPECT_EQ(raised_value([&] { manager->loadAllPlugins(); }),
              expected_error(86, 5735, {"loadAllPlugins()"}));
    EXPECT_EQ(qk::test::describe(&manager->lastError()),
              expected_error(86, 5735, {"loadAllPlugins()"}));
    EXPECT_TRUE(manager->isPluginLoaded(Plugins::ORACLE));
    EXPECT_FALSE(manager->isPluginLoaded(Plugins::VMWARE));
    EXPECT_FALSE(manager->isPluginLoaded(Plugins::SMS));
}

// Sets up one real ORACLE library and a recorder for the host's trace. It keeps no plug-in loaded
// by itself: each test decides whether a tracer is set before the load, which is what the tests
// compare.
class PluginTracing : public qk::test::TraceTest {
protected:
    void SetUp() override {
        TraceTest::SetUp();
        const std::filesystem::path target = dir.path() / Plugins::dll_names[Plugins::ORACLE];
        std::filesystem::copy_file(qk::test::test_plugin_path("qk_test_plugin"), target);
        chmod(target.c_str(), 0755);
        IPlugins::instance()->setPluginsString("ORACLE");
    }
    void TearDown() override {
        // The manager outlives the test, so its list and text are emptied here, while the folder
        // and the recorder, members of the fixture, still exist.
        IPlugins::instance()->unloadAllPlugins();
        IPlugins::instance()->setPluginsString("");
        TraceTest::TearDown();
    }
    // Reads the library's own record of calls and keeps the tracing ones, in order. An empty
    // result means either that no tracing call was made or that the plug-in is not loaded.
    static std::vector<std::string> traceCalls() {
        std::vector<std::string> found;
        PLUGIN_INFO* info = IPlugins::instance()->getPluginInfo(Plugins::ORACLE);
        if (info == nullptr) return found;
        Plugins::IBackup* backup = info->factory->newBackup();
        void* out = nullptr;
        // Call number 2 of the test library hands out a pointer to its list of calls. The texts
        // are copied below, since the list goes away with the library.
        backup->call(2, nullptr, &out);
        info->factory->deleteBackup(backup);
        for (const std::string& call : *static_cast<std::vector<std::string>*>(out))
            if (call.starts_with("initTrace") || call == "termTrace") found.push_back(call);
        return found;
    }

    qk::test::TempDir dir;
    // Declared after dir because its initializer uses the folder's path; members are built in the
    // order of their declaration.
    qk::test::ProgramsFolder programs{dir.path()};
    qk::test::TraceRecorder recorder;
};

TEST_F(PluginTracing, TracingStartsOnLoadOnlyWithATracerOutput) {
    ASSERT_EQ(csl::MoTrace::GetOutputPolicy(), nullptr);
    EXPECT_TRUE(IPlugins::instance()->loadAllPlugins());
    EXPECT_TRUE(traceCalls().empty());
    // Without this the second load would find ORACLE listed, skip it and never reach initTrace.
    IPlugins::instance()->unloadAllPlugins();

    csl::MoTrace::SetOutputPolicy(&recorder);
    EXPECT_TRUE(IPlugins::instance()->loadAllPlugins());
    EXPECT_EQ(traceCalls(), std::vector<std::string>{"initTrace cfg=null trace=set"});
}

TEST_F(PluginTracing, TheJobsTraceSetUpHandsEveryPluginTheServiceAndTheTracer) {
    ASSERT_NE(job::GetPluginTracesInitializer(), nullptr);
    csl::MoTrace::SetOutputPolicy(&recorder);
    job::InitializePluginTraces();  // nothing listed yet: loads first
    // The load makes the first entry, without a configuration service; the loop over the listed
    // plug-ins makes the second, with it.
    EXPECT_EQ(traceCalls(), (std::vector<std::string>{"initTrace cfg=null trace=set",
                                                       "initTrace cfg=set trace=set"}));
    EXPECT_TRUE(IPlugins::instance()->initialize_all_plugin_traces());  // listed: no new load
    // Still one use: the second run found the list filled and only called initTrace again.
    EXPECT_EQ(IPlugins::instance()->loader().useCount(Plugins::ORACLE), 1);
    EXPECT_TRUE(IPlugins::instance()->terminate_all_plugin_traces());
    EXPECT_EQ(traceCalls().back(), "termTrace");
}

TEST_F(PluginTracing, LifeManagerEndsPluginTracesThroughTheManager) {
    // SetUp gives only the text, so no plug-in is listed and the empty loop still answers true.
    EXPECT_TRUE(IPlugins::instance()->terminate_all_plugin_traces());
    // Holds only as long as nothing in this process has registered a terminator before.
    EXPECT_EQ(csl::GetPluginTraceTerminator(), nullptr);
    IPlugins::registerTraceTerminator();
    ASSERT_NE(csl::GetPluginTraceTerminator(), nullptr);
    // Switched on by hand so that the check after the block shows the life manager's end switching
    // it off.
    motrace::tPLUGIN = true;
    { csl::TraceData::LifeManager life("host"); }
    EXPECT_FALSE(motrace::tPLUGIN);
}

TEST(PluginLibrary, ExportsTheThreeEntrySymbols) {
    const std::string command = "nm -D " + qk::test::test_plugin_path("qk_test_plugin");
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe.get()) != nullptr) output += buffer;
    // The blank before T and the line end after the name make each match a whole name of an
    // exported function. A name mangled by C++ would not be found.
    for (const char* symbol : {" T checkPluginVersion\n", " T getPluginVersion\n",
                               " T getFactory2\n"})
        EXPECT_NE(output.find(symbol), std::string::npos) << symbol << output;
}

}  // namespace
