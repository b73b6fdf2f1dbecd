// The restore driver over save sets that a local session wrote on real files (the restore
// fixture's writer): the messages of a job in their order, the engine events, a job of three
// parts, the failed, cancel and common ends, the report mail through a real SMTP server, the
// encoding and platform properties of a safeset, and the driver's own message texts.
#include "restore/restore_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <atomic>
#include <cerrno>
#include <iostream>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/kp_helpers.h"
#include "device/device_channel.h"
#include "device/restore_place.h"
#include "diag/i18n_string_translator.h"
#include "diag/i18n_error.h"
#include "diag/message.h"
#include "diag/message_logger.h"
#include "diag/translation_engine.h"
#include "job/job_log.h"
#include "job/parameter_store.h"
#include "job/parameter_texts.h"
#include "job/task_name.h"
#include "job/vtaskdata.h"
#include "jobtable/vprogress.h"
#include "mail/notify_report.h"
#include "names/name_spaces.h"
#include "net/vault_records.h"
#include "objects/catalog_object.h"
#include "objects/obj_override.h"
#include "records/restore_request.h"
#include "records/restore_state.h"
#include "restore/entry_records.h"
#include "restore/restore_fixture.h"
#include "resync/lvr_processor.h"
#include "resync/lvr_test_support.h"
#include "restore/restore_wide_state.h"
#include "selection/selection_list.h"
#include "session/disconnect.h"
#include "session/safeset_input.h"
#include "session/session.h"
#include "session/session_clock.h"
#include "tests/support/aiosmtpd_server.h"
#include "tests/support/captured_messages.h"
#include "tests/support/shipped_text.h"
#include "tests/support/process_entries.h"
#include "tests/support/temp_dir.h"
#include "tests/support/trace_fixture.h"

namespace {

namespace fx = qk::test::restore_fixture;

// ---- the engine callback of the tests ------------------------------------------------------

struct DriverEvent {
    int code;
    bool withList;  // the request's override list was handed over
    bool ownRequest;
    bool operator==(const DriverEvent&) const = default;
};

struct DriverCallbackState {
    std::vector<DriverEvent> events;
    rstreq* request = nullptr;
    std::set<int> refused;  // codes answered 0
    int rebootAnswer = 0;   // the answer to 26
};
DriverCallbackState* g_driverCallback = nullptr;

int driver_record_event(int code, std::string*, std::string*, VOverrideInfoList* list, void* request) {
    DriverCallbackState& s = *g_driverCallback;
    s.events.push_back({code, list != nullptr && list == s.request->ovrInfoList.get(), request == s.request});
    if (s.refused.count(code) != 0) return 0;
    return code == 26 ? s.rebootAnswer : 1;
}

std::vector<int> codes_of(const std::vector<DriverEvent>& events) {
    std::vector<int> out;
    for (const DriverEvent& e : events) out.push_back(e.code);
    return out;
}

// ---- a progress object ---------------------------------------------------------------------

// Records its statuses; cancelled from the start, or once the safeset is open (the
// interpreter's start state), which is after the session's own checks and before streaming.
class DriverProgress : public VProgress {
  public:
    bool IsCancelled() override {
        return cancelled || (cancelOnceOpen && rst::ssi != nullptr && rst::ssi->state == kSsiStart);
    }
    void I18N_SetStatusMsg(int id, bool) override { shown.push_back(id); }
    void I18N_SetStatusMsg(int id, I18NMessage::Parameter, bool) override { shown.push_back(id); }
    void SetCancelFlag() override { cancelled = true; }
    // Unbound to a job table: the counters go nowhere.
    void SetStatusMsg(const char*, bool) override {}
    void SetFileInfo(const char*, unsigned, VBigInt) override {}
    // Cancelled once `cancelAfterWrites` writes were counted (0: never).
    bool AddBytes(unsigned) override {
        const bool before = cancelled;
        if (cancelAfterWrites != 0 && ++writes >= cancelAfterWrites) cancelled = true;
        return before;
    }
    void AddTotalBytes(VBigInt) override {}
    void AddTotalFiles(unsigned) override {}
    void AddSafesetBytes(unsigned) override {}
    std::atomic<bool> cancelled{false};
    bool cancelOnceOpen = false;
    std::atomic<int> writes{0};
    int cancelAfterWrites = 0;
    std::vector<int> shown;
};

// ---- the fixture ---------------------------------------------------------------------------

// The ids of the messages the driver itself logs (module 12), in the order logged.
const std::set<int> kDriverIds = {4110, 4111, 4126, 4127, 4128, 4129, 4314, 4574, 4575, 4734,
                                  4735, 4736, 4737, 4738, 4832, 4833, 4834, 4835, 4836, 4837,
                                  4838, 4839, 4840, 4841, 4842, 4843, 4379, 7699, 8859, 4096};

class RestoreDriver : public ::testing::Test {
  protected:
    void SetUp() override {
        RstGlobalObjectHandler().RstInit();
        prmCfg.clear();
        prmCfgI = 0;
        selFirst = selLast = true;
        callback.request = &request;
        g_driverCallback = &callback;
        ss_set_sleep([this](int seconds) { sleeps.push_back(seconds); });
        std::filesystem::create_directories(setFolder());
        std::filesystem::create_directories(target());
    }
    void TearDown() override {
        releaseSession(request);
        ss_set_sleep(nullptr);
        g_driverCallback = nullptr;
        prmCfg.clear();
        prmCfgI = 0;
        moccl::Encoding::s_toCodePage.init(moccl::Encoding::CodePageUtf8);
        RstGlobalObjectHandler().RstInit();
    }

    std::string setFolder() const { return work.file("set"); }
    std::string target() const { return work.file("target"); }

    // An empty safeset (file-set header and trailer only).
    fx::SaveSet emptySet(fx::SaveSetOptions options = {}) {
        return fx::SaveSetWriter(setFolder(), options).close();
    }

    // A local session on the save set's folder, as the connect makes one for a disk.
    static ss* localSession(const fx::SaveSet& set) {
        ss* s = new ss;
        s->type = kSessionLocalDevice;
        s->devmode = 2;
        kp_strcpy(s->devname, set.folder.c_str(), sizeof s->devname);
        return s;
    }

    // The request of one part restoring `set` into the target folder.
    void prepare(rstreq& r, const fx::SaveSet& set, int model = 4) {
        r.pss = localSession(set);
        r.inpspec = set.name;
        r.inpdopt.flags = kDevoptRead;
        r.inpdopt.bufsize = set.setBlock;
        r.inpdopt.blksize = set.setBlock;
        r.threadModel = model;
        r.catalogs = 1;  // no alternate-vault step: no vault behind a local save set
        r.destination = target();
        r.pSelList = &selections;
        r.ovrproc = &driver_record_event;
        r.log.detail = 0x4;
        r.progress = &progress;
        std::strcpy(r.taskname, "TASK");
        r.rstopt.rsttime = startTime();
    }

    static isotime startTime() {
        isotime t = NULL_ISOTIME;
        dat_seconds2iso(&t, 1772359200);  // 2026-03-01 10:00:00 UTC
        return t;
    }

    std::vector<int> driverMessages() const {
        std::vector<int> out;
        for (const std::string& text : messages.texts) {
            if (text.find("C=\"REST\"") == std::string::npos) continue;
            const auto at = text.find("ID=\"");
            if (at == std::string::npos) continue;
            const int id = std::stoi(text.substr(at + 4));
            if (kDriverIds.count(id) != 0) out.push_back(id);
        }
        return out;
    }
    // The driver's own statuses among those the session showed.
    std::vector<int> driverStatuses() const {
        std::vector<int> out;
        for (int id : progress.shown)
            if (id == 5478 || (id >= 5509 && id <= 5511)) out.push_back(id);
        return out;
    }
    // A new request for one case of a table: the callback's record emptied (answering 0 to
    // `refused`, when given), a cancel once the safeset is open when `cancel`, a new empty
    // save set.
    void freshCase(rstreq& r, int refused = 0, bool cancel = false) {
        callback = DriverCallbackState{};
        callback.request = &r;
        if (refused != 0) callback.refused = {refused};
        progress.cancelOnceOpen = cancel;
        std::filesystem::remove_all(setFolder());
        std::filesystem::create_directories(setFolder());
        prepare(r, emptySet());
    }
    // A session the driver never handed to the interpreter stays the caller's.
    static void releaseSession(rstreq& r) { qk::test::restore_fixture::release_session(r); }
    std::size_t count(int id, char severity = 'I', const char* module = "REST") const {
        return messages.count(id, module, severity);
    }

    qk::test::TempDir work;
    qk::test::CapturedMessages messages;
    VSelectionList selections;
    DriverProgress progress;
    DriverCallbackState callback;
    std::vector<int> sleeps;
    rstreq request;
};

// ---- one part: the whole job -----------------------------------------------------------------

TEST_F(RestoreDriver, AOnePartJobLogsItsMessagesInOrderAndSendsEveryEvent) {
    // An include of the system's own, as a plug-in adds one: that the empty save set holds
    // nothing of it fails no job (one of the user's own would: that job restored nothing).
    selections.Add(VSelectionItem(VSelectionItem::SelInclude, VFileName("/src/*", SIDF_LCL_NS, false), 0, false),
                   VSORT_APPEND, false);
    selections.Add(VSelectionItem(VSelectionItem::SelExclude, VFileName("/src/tmp", SIDF_LCL_NS, false), 0, true),
                   VSORT_APPEND, false);
    prepare(request, emptySet());
    EXPECT_EQ(rst_safeset(&request), 1);
    EXPECT_EQ(request.exitcode, 1);
    EXPECT_EQ(request.running, 0);
    EXPECT_EQ(request.pss, nullptr);
    const std::vector<int> expected = {
        4314, 4127, 4126, 4734,
        4832, 4096, 4835, 4833, 4096, 4836, 4834, 4837,  // the selection listing
        4839, 4843, 4736, 4738,                          // destination and options
        4574,                                            // the safeset's UTF-8 property
        4128, 4129};
    EXPECT_EQ(driverMessages(), expected);
    EXPECT_EQ(messages.count(4314, "REST", 'I', "6.73.3141 Oct  4 2010 23:02:26"), 1u);
    EXPECT_EQ(messages.count(4839, "REST", 'I', target()), 1u);
    // The totals at detail bit 0x4: the thirteen counters, errors first.
    for (int id : {18, 19, 20, 21, 22, 23, 24, 25, 26, 28, 29, 30, 31}) EXPECT_EQ(count(id), 1u) << id;
    EXPECT_EQ(count(27), 0u);

    const std::vector<DriverEvent> events = {{20, true, true}, {41, false, true}, {23, true, true},
                                             {24, true, true}, {26, false, true}, {41, false, true},
                                             {40, false, true}, {42, false, true}};
    EXPECT_EQ(callback.events, events);
    EXPECT_EQ(driverStatuses(), (std::vector<int>{5478, 5509}));
    EXPECT_TRUE(sleeps.empty());
    EXPECT_EQ(RstGbl::strmcrc, nullptr);
    EXPECT_EQ(strmbuf, nullptr);
}

TEST_F(RestoreDriver, OptionMessagesFollowTheRequest) {
    const struct {
        std::int32_t oriloc, mode, dirCreate;
        std::uint32_t filopt;
        std::vector<int> expected;
    } cases[] = {
        {1, 0, 0, 0, {4838, 4843, 4736, 4738}},
        {0, 1, 1, kRestoreIgnoreAltData, {4839, 4842, 4735, 4737}},
        {0, 2, 0, 0, {4839, 4841, 4736, 4738}},
        // Existing files are overwritten only with the overwrite option; without it the
        // operator is asked about each, and the log says so.
        {0, 3, 7, kRestoreOverwrite, {4839, 4840, 4735, 4738}},
        {0, 3, 7, 0, {4839, 4379, 4735, 4738}},
        // The other modes never look at the option.
        {0, 2, 1, kRestoreOverwrite, {4839, 4841, 4735, 4738}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        messages.texts.clear();
        rstreq r;
        callback.request = &r;
        std::filesystem::remove_all(setFolder());
        std::filesystem::create_directories(setFolder());
        prepare(r, emptySet());
        r.rstopt.oriloc = c.oriloc;
        r.renameOverwrite = c.mode;
        r.dirCreate = c.dirCreate;
        r.rstopt.filopt = c.filopt;
        EXPECT_EQ(rst_safeset(&r), 1);
        std::vector<int> options;
        for (int id : driverMessages())
            if ((id >= 4735 && id <= 4843 && (id < 4832 || id > 4837)) || id == 4379) options.push_back(id);
        EXPECT_EQ(options, c.expected);
    }
}

TEST_F(RestoreDriver, ThreadModelsEndTheirThreadsAndLeaveTheQueuesForTheNext) {
    for (int model : {0, 4, 5, 9}) {
        SCOPED_TRACE(model);
        rstreq r;
        callback.request = &r;
        std::filesystem::remove_all(setFolder());
        std::filesystem::create_directories(setFolder());
        prepare(r, emptySet(), model);
        EXPECT_EQ(rst_safeset(&r), 1);
        EXPECT_EQ(rstThrds, nullptr);
        EXPECT_EQ(rstRsb, nullptr);
        // Every block is back in the pool: 50 blocks, none held by a thread.
        ASSERT_NE(bufferPool, nullptr);
        EXPECT_EQ(bufferPool->size(), 50u);
    }
}

// ---- a job of three parts -------------------------------------------------------------------

TEST_F(RestoreDriver, AJobOfThreePartsCarriesLogTotalsAndConnectionAndReportsOnce) {
    for (int i = 0; i < 3; ++i) prmCfg.push_back(std::make_unique<VTaskData>("p.kpp", false));
    const fx::SaveSet set = emptySet();
    std::strcpy(request.coninf.taskname, "FIRST");

    // The first part: the log opened, the totals defined, the connection saved.
    prmCfgI = 0;
    prepare(request, set);
    request.log.toFile = 1;
    kp_strcpy(request.log.path, work.file("restore.log").c_str(), sizeof request.log.path);
    request.totals.examined = VBigInt(5u);
    ASSERT_EQ(getRestoreState(), 13u);
    EXPECT_EQ(rst_safeset(&request), 1);
    ASSERT_NE(request.log.log, nullptr);
    logblk* const log = request.log.log;
    EXPECT_EQ(std::string(gConnectionConfig.taskname), "FIRST");
    EXPECT_EQ(codes_of(callback.events), (std::vector<int>{20, 41, 23, 24, 26, 41, 40}));
    EXPECT_EQ(count(4314), 1u);
    EXPECT_EQ(count(4128), 0u);
    EXPECT_EQ(count(18), 0u);  // no totals before the last part

    // The second part: no job header, the first part's log, totals and connection.
    for (int part = 1; part < 3; ++part) {
        SCOPED_TRACE(part);
        prmCfgI = static_cast<std::size_t>(part);
        messages.texts.clear();
        callback.events.clear();
        rstreq next;
        callback.request = &next;
        prepare(next, set);
        next.catalogs = 0;  // only a first part runs the alternate-vault step: no vault is asked
        std::strcpy(next.coninf.taskname, "OTHER");
        EXPECT_EQ(rst_safeset(&next), 1);
        EXPECT_EQ(std::string(next.coninf.taskname), "FIRST");
        EXPECT_EQ(next.totals.examined, VBigInt(5u));
        for (int id : {4314, 4127, 4126, 4839, 4843, 4736, 4738}) EXPECT_EQ(count(id), 0u) << id;
        EXPECT_EQ(count(4734), 1u);
        EXPECT_EQ(count(4832), 1u);  // the selection listing comes with every part
        EXPECT_EQ(count(4574), 1u);
        if (part == 1) {
            EXPECT_EQ(next.log.log, log);  // the same open log
            EXPECT_EQ(codes_of(callback.events), (std::vector<int>{20, 41, 23, 24, 26, 41, 40}));
            EXPECT_EQ(count(4128), 0u);
        } else {
            EXPECT_EQ(next.log.log, nullptr);  // closed by the report
            EXPECT_EQ(rst::logopt.log, nullptr);
            EXPECT_EQ(codes_of(callback.events), (std::vector<int>{20, 41, 23, 24, 26, 41, 40, 42}));
            EXPECT_EQ(count(4128), 1u);
            EXPECT_EQ(count(4129), 1u);
            EXPECT_EQ(count(20), 1u);  // the totals, once
        }
    }
    // The log took the stamped name beside the one asked for.
    bool stamped = false;
    for (const auto& it : std::filesystem::directory_iterator(work.path()))
        stamped = stamped || it.path().filename().string().rfind("RST", 0) == 0;
    EXPECT_TRUE(stamped);
}

// A request that names no start time, as the request builder makes it, starts when its job's
// first part does: the job log's start and elapsed time are the job's (not a null date and
// some 18,000 days), and a later part takes the first part's start. The time is the job's
// own: the caller's request keeps naming none (run again, it would log this job's start).
TEST_F(RestoreDriver, WithoutAStartTimeTheJobStartsWhenItsFirstPartDoes) {
    for (int i = 0; i < 2; ++i) prmCfg.push_back(std::make_unique<VTaskData>("p.kpp", false));
    const fx::SaveSet set = emptySet();
    prmCfgI = 0;
    prepare(request, set);
    request.rstopt.rsttime = NULL_ISOTIME;
    EXPECT_EQ(rst_safeset(&request), 1);
    EXPECT_TRUE(dat_isnull(request.rstopt.rsttime));
    EXPECT_EQ(count(4127), 1u);

    prmCfgI = 1;
    rstreq last;
    callback.request = &last;
    prepare(last, set);
    last.rstopt.rsttime = NULL_ISOTIME;
    EXPECT_EQ(rst_safeset(&last), 1);
    EXPECT_TRUE(dat_isnull(last.rstopt.rsttime));
    // The elapsed time from the job's start: under a minute on any machine that runs the test.
    EXPECT_EQ(messages.count(4129, "REST", 'I', ">00:00:"), 1u);
}

TEST_F(RestoreDriver, APartThatFailsClosesTheLogForTheRestOfTheJob) {
    for (int i = 0; i < 3; ++i) prmCfg.push_back(std::make_unique<VTaskData>("p.kpp", false));
    const fx::SaveSet set = emptySet();
    prepare(request, set);
    request.log.toFile = 1;
    kp_strcpy(request.log.path, work.file("restore.log").c_str(), sizeof request.log.path);
    ASSERT_EQ(rst_safeset(&request), 1);
    ASSERT_NE(rst::logopt.log, nullptr);

    // The second part fails: its end closes the job's log, and the third part finds none
    // rather than a freed one.
    for (int part = 1; part < 3; ++part) {
        SCOPED_TRACE(part);
        prmCfgI = static_cast<std::size_t>(part);
        rstreq next;
        callback = DriverCallbackState{};
        callback.request = &next;
        if (part == 1) callback.refused = {20};
        prepare(next, set);
        // The last part reports the job's errors: the failed part's 4110 among them.
        EXPECT_EQ(rst_safeset(&next), part == 1 ? -1 : 2);
        EXPECT_EQ(next.log.log, nullptr);
        EXPECT_EQ(rst::logopt.log, nullptr);
        releaseSession(next);
    }
}

// ---- the failed, cancel and common ends -------------------------------------------------------

TEST_F(RestoreDriver, ACancelBeforeStreamingEndsWithExitZeroAndTheAbortEvents) {
    progress.cancelOnceOpen = true;
    prepare(request, emptySet());
    EXPECT_EQ(rst_safeset(&request), 0);
    EXPECT_EQ(request.exitcode, 0);
    EXPECT_EQ(count(4111, 'F'), 1u);
    EXPECT_EQ(count(4110, 'F'), 0u);
    EXPECT_EQ(driverStatuses(), (std::vector<int>{5510, 5510}));
    EXPECT_EQ(request.progress, nullptr);
    EXPECT_EQ(codes_of(callback.events), (std::vector<int>{20, 25, 41, 40, 42}));
    EXPECT_EQ(sleeps, (std::vector<int>{1}));  // the common end's second, on the session's clock
    EXPECT_EQ(request.pss, nullptr);
    EXPECT_EQ(rst::ssi, nullptr);
    EXPECT_EQ(request.running, 0);
}

TEST_F(RestoreDriver, RefusedEventsTakeTheirEnds) {
    const struct {
        int refused;
        bool failedMessage;  // 4110 logged
        std::vector<int> events;
    } cases[] = {
        {20, true, {20, 25, 41, 40, 42}},
        {41, true, {20, 41, 25, 41, 40, 42}},
        {23, false, {20, 41, 23, 25, 41, 40, 42}},   // the common end without 4110
        {24, false, {20, 41, 23, 24, 25, 41, 40, 42}},
        {40, true, {20, 41, 23, 24, 26, 41, 40, 25, 41, 40, 42}},
        {42, true, {20, 41, 23, 24, 26, 41, 40, 42, 25, 41, 40, 42}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refused);
        messages.texts.clear();
        progress.shown.clear();
        rstreq r;
        callback = DriverCallbackState{};
        callback.request = &r;
        callback.refused = {c.refused};
        std::filesystem::remove_all(setFolder());
        std::filesystem::create_directories(setFolder());
        prepare(r, emptySet());
        EXPECT_EQ(rst_safeset(&r), -1);
        EXPECT_EQ(count(4110, 'F'), c.failedMessage ? 1u : 0u);
        EXPECT_EQ(codes_of(callback.events), c.events);
        EXPECT_EQ(driverStatuses().back(), 5511);
        EXPECT_EQ(r.progress, nullptr);
        EXPECT_EQ(r.running, 0);
        releaseSession(r);
    }
}

TEST_F(RestoreDriver, MissingSecuredSettingsStopAllButTheDatabasePlugins) {
    const struct {
        const char* plugins;
        bool missing;         // the task blanks a credential no layer supplies
        int exitCode;         // -1: stopped with 4571
        bool destination;     // 4838/4839 logged
    } cases[] = {
        {"", true, -1, true},
        {"EXCH", true, -1, false},
        {"ORACLE", true, 1, true},
        {"SQLSERVER_70", true, 1, false},
        {"ORACLE,EXCH", true, -1, true},  // the whole text, exactly
        {"EXCHMAPI", false, 1, false},
        {"", false, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.plugins + "\" " + (c.missing ? "missing" : "complete"));
        messages.texts.clear();
        currentTaskName = "TASK";
        cmdCfg = std::make_unique<VTaskData>("", true);
        tskCfg = std::make_unique<VTaskData>("", true);
        ASSERT_EQ(tskCfg->SetString(14, c.plugins, true), 1);
        if (c.missing) {
            ASSERT_EQ(tskCfg->SetString(104, "", true), 1);  // Enc_Password
        }
        rstreq r;
        callback = DriverCallbackState{};
        callback.request = &r;
        std::filesystem::remove_all(setFolder());
        std::filesystem::create_directories(setFolder());
        prepare(r, emptySet());
        EXPECT_EQ(rst_safeset(&r), c.exitCode);
        EXPECT_EQ(messages.count(4571, "BKUP", 'F'), c.exitCode == -1 ? 1u : 0u);
        if (c.exitCode == 1) {
            EXPECT_EQ(count(4838) + count(4839), c.destination ? 1u : 0u);
        }
        releaseSession(r);
        prs_cleanup();
    }
}

// A part the driver calls may throw (the engine callback here): the job still takes its
// failed end, and nothing reaches the caller.
int g_driverThrowAt = 0;
int driver_throwing_event(int code, std::string* a, std::string* b, VOverrideInfoList* l, void* r) {
    if (code == g_driverThrowAt) {
        if (code == 20) throw std::runtime_error("not one of ours");
        throw new VI18NError(12L, 4129, I18NMessage::SeverityError);
    }
    return driver_record_event(code, a, b, l, r);
}

// Thrown again at 42 by the common end itself, whose events are not tested: the rest of the
// end still runs (the log closed, the buffers released, the plug-ins ended, 5511 shown).
TEST_F(RestoreDriver, AnErrorThrownByACalledPartIsTheFailedEndNotTheCallers) {
    const struct {
        int throwAt;
        std::size_t shown;  // the error thrown, shown as 4129 E each time
        std::vector<int> events;
    } cases[] = {
        {20, 0, {25, 41, 40, 42}},
        {23, 1, {20, 41, 25, 41, 40, 42}},
        {42, 2, {20, 41, 23, 24, 26, 41, 40, 25, 41, 40}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.throwAt);
        messages.texts.clear();
        progress.shown.clear();
        rstreq r;
        callback = DriverCallbackState{};
        callback.request = &r;
        std::filesystem::remove_all(setFolder());
        std::filesystem::create_directories(setFolder());
        prepare(r, emptySet());
        r.log.toFile = 1;
        kp_strcpy(r.log.path, work.file("restore.log").c_str(), sizeof r.log.path);
        r.ovrproc = &driver_throwing_event;
        g_driverThrowAt = c.throwAt;
        int exitCode = 0;
        EXPECT_NO_THROW(exitCode = rst_safeset(&r));
        g_driverThrowAt = 0;
        EXPECT_EQ(exitCode, -1);
        EXPECT_EQ(r.exitcode, -1);
        EXPECT_EQ(count(4110, 'F'), 1u);
        EXPECT_EQ(count(4129, 'E'), c.shown);
        EXPECT_EQ(codes_of(callback.events), c.events);
        EXPECT_EQ(r.running, 0);
        EXPECT_EQ(rst::ssi, nullptr);
        EXPECT_EQ(r.pss == nullptr, c.throwAt != 20);  // the interpreter had it by then
        EXPECT_EQ(r.log.log, nullptr);
        EXPECT_EQ(rst::logopt.log, nullptr);
        EXPECT_EQ(strmbuf, nullptr);
        EXPECT_EQ(RstGbl::strmcrc, nullptr);
        ASSERT_FALSE(driverStatuses().empty());
        EXPECT_EQ(driverStatuses().back(), 5511);
        EXPECT_EQ(r.progress, nullptr);
        releaseSession(r);
    }
}

// The way to a closing sequence is traced once, where it is taken: the call and its answer
// when the answer was compared with 1, else the label alone; the call is framed by its entry
// and exit records.
TEST_F(RestoreDriver, TheWayToEachEndIsTracedOnce) {
    const struct {
        const char* what;
        int refused;
        bool cancel;
        int exitCode;
        const char* way;  // null: no closing sequence
    } cases[] = {
        {"clean", 0, false, 1, nullptr},
        {"RST_BEGIN refused", 20, false, -1, "ovrproc(RST_BEGIN)[0]is <1 - goto [failed]"},
        {"RST_END refused", 23, false, -1, "ovrproc(RST_END)[0]is <1 - goto [E]"},
        {"cancelled before streaming", 0, true, 0, " Goto called: [cancel]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        rstreq r;
        freshCase(r, c.refused, c.cancel);
        int exitCode = 0;
        std::vector<std::string> ways, entered, exited;
        {
            qk::test::CategoryTraceCapture trace(motrace::tRST);
            exitCode = rst_safeset(&r);
            ways = trace.containing("oto ");
            entered = trace.containing("ENTER");
            exited = trace.containing("EXIT");
        }
        EXPECT_EQ(exitCode, c.exitCode);
        if (c.way == nullptr) {
            EXPECT_EQ(ways, std::vector<std::string>{});
        } else {
            ASSERT_EQ(ways.size(), 1u) << (ways.empty() ? std::string() : ways.back());
            EXPECT_NE(ways[0].find(c.way), std::string::npos) << ways[0];
        }
        EXPECT_EQ(entered.size(), 1u);
        ASSERT_EQ(exited.size(), 1u);
        EXPECT_NE(exited[0].find("exitcode [" + std::to_string(c.exitCode) + "]"), std::string::npos)
            << exited[0];
        releaseSession(r);
    }
    progress.cancelOnceOpen = false;
}

TEST_F(RestoreDriver, TheRebootAnswerIsAddedToTheRequestsFlag) {
    callback.rebootAnswer = 1;
    prepare(request, emptySet());
    EXPECT_EQ(rst_safeset(&request), 1);
    EXPECT_EQ(request.reboot, 1);
}

TEST_F(RestoreDriver, FailuresBeforeTheLoopTakeTheFailedEnd) {
    const struct {
        const char* what;
        void (*spoil)(rstreq&, const std::string& folder);
        bool sessionShut;  // the interpreter had the session: it is gone with it
    } cases[] = {
        {"log in a missing folder",
         [](rstreq& r, const std::string& folder) {
             r.log.toFile = 1;
             kp_strcpy(r.log.path, (folder + "/missing/restore.log").c_str(), sizeof r.log.path);
         },
         false},
        {"no such safeset", [](rstreq& r, const std::string&) { r.inpspec += ".gone"; }, true},
        // The delta recreation's handlers without a recreation started: no delta processor.
        {"delta recreation not started", [](rstreq& r, const std::string&) { r.deltaRecreation = 1; }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        messages.texts.clear();
        rstreq r;
        callback = DriverCallbackState{};
        callback.request = &r;
        std::filesystem::remove_all(setFolder());
        std::filesystem::create_directories(setFolder());
        prepare(r, emptySet());
        c.spoil(r, work.path().string());
        EXPECT_EQ(rst_safeset(&r), -1);
        EXPECT_EQ(r.exitcode, -1);
        EXPECT_EQ(count(4110, 'F'), 1u);
        EXPECT_EQ(codes_of(callback.events).back(), 42);
        EXPECT_EQ(r.pss == nullptr, c.sessionShut);
        EXPECT_EQ(rst::ssi, nullptr);
        EXPECT_EQ(r.log.log, nullptr);
        releaseSession(r);
    }
}

TEST_F(RestoreDriver, WithoutCallbackProgressOrTotalsTheJobStillRuns) {
    prepare(request, emptySet());
    request.ovrproc = nullptr;
    request.progress = nullptr;
    request.log.detail = 0x3;  // no totals without bit 0x4
    EXPECT_EQ(rst_safeset(&request), 1);
    EXPECT_TRUE(progress.shown.empty());
    EXPECT_TRUE(callback.events.empty());
    EXPECT_EQ(count(18), 0u);
    EXPECT_EQ(count(4129), 1u);
}

// ---- the safeset's properties ----------------------------------------------------------------

TEST(RestoreDriverEncoding, AgentsFrom660To671WroteUtf8Names) {
    const struct {
        const char* version;
        moccl::Encoding::CodePages_e in;
        moccl::Encoding::CodePages_e out;
    } cases[] = {
        {"6.65", moccl::Encoding::CodePageAnsi, moccl::Encoding::CodePageUtf8},
        {"6.71", moccl::Encoding::CodePageAnsi, moccl::Encoding::CodePageUtf8},
        {"6.60", moccl::Encoding::CodePageAnsi, moccl::Encoding::CodePageUtf8},
        {"6.72", moccl::Encoding::CodePageAnsi, moccl::Encoding::CodePageAnsi},
        {"6.59", moccl::Encoding::CodePageAnsi, moccl::Encoding::CodePageAnsi},
        {"6.65", moccl::Encoding::CodePageWin1252, moccl::Encoding::CodePageWin1252},
        {"6.7", moccl::Encoding::CodePageAnsi, moccl::Encoding::CodePageAnsi},  // no version
        {"", moccl::Encoding::CodePageAnsi, moccl::Encoding::CodePageAnsi},
        {"junk", moccl::Encoding::CodePageAnsi, moccl::Encoding::CodePageAnsi},
    };
    for (const auto& c : cases) {
        moccl::Encoding::CodePages_e page = c.in;
        CheckANSIBackupEncoding(c.version, page);
        EXPECT_EQ(page, c.out) << c.version;
    }
}

TEST_F(RestoreDriver, TheSafesetsPropertiesSetCodePageAndPlatform) {
    const struct {
        const char* comment;
        int message;  // 4574 or 4575
        moccl::Encoding::CodePages_e page;
        std::uint32_t platform;
        bool unended;  // 7699
    } cases[] = {
        {"filename_encoding=utf8;os_platform=12;", 4574, moccl::Encoding::CodePageUtf8, 12, false},
        {"os_platform=3;", 4575, moccl::Encoding::CodePageAnsi, 3, false},  // version 6.73
        {"filename_encoding=utf8;os_platform=12", 4574, moccl::Encoding::CodePageUtf8, 77, true},
        {"", 4575, moccl::Encoding::CodePageAnsi, 77, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.comment);
        messages.texts.clear();
        rstreq r;
        callback.request = &r;
        r.backupPlatform = 77;
        std::filesystem::remove_all(setFolder());
        std::filesystem::create_directories(setFolder());
        fx::SaveSetOptions options;
        options.comment = c.comment;
        prepare(r, emptySet(options));
        EXPECT_EQ(rst_safeset(&r), 1);
        EXPECT_EQ(count(c.message), 1u);
        EXPECT_EQ(moccl::Encoding::s_toCodePage.type(), c.page);
        EXPECT_EQ(r.backupPlatform, c.platform);
        EXPECT_EQ(messages.count(7699, "REST", 'W', c.comment), c.unended ? 1u : 0u);
    }
}

// ---- the vault's catalog reply ---------------------------------------------------------------

// The reply comes after the safeset was opened, when the interpreter has its own copy of the
// file options already: the characteristics records test that copy for the delta bit, so the
// bit the reply decides must reach it too, and every other bit of it stays.
TEST(RestoreDriverCatalogReply, TheDeltaBitReachesTheInterpretersOptions) {
    constexpr std::uint32_t kDelta = 0x800;
    constexpr std::uint32_t kOthers = 0x1000 | 0x4;  // bits the reply has nothing to say about
    const struct {
        const char* what;
        std::int32_t count;
        std::uint32_t category;  // of the first entry
        std::uint32_t before;    // the delta bit as the request builder set it
        std::uint32_t after;
    } cases[] = {
        {"one delta entry", 1, 0x10 | 0x1, 0, kDelta},
        {"one full entry", 1, 0x1, kDelta, 0},
        {"one full entry, bit clear", 1, 0x1, 0, 0},
        {"two entries keep the bit", 2, 0x10, 0, 0},
        {"two entries keep it set", 2, 0x1, kDelta, kDelta},
        {"no entry", 0, 0x10, kDelta, kDelta},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        rstreq request;
        request.rstopt.filopt = kOthers | c.before;
        ssi in;
        in.options = request.rstopt.filopt;  // as the open copied it
        auto reply = std::make_unique<catgret_args>();
        reply->count = c.count;
        reply->entries[0].m_flags = c.category;
        rst_take_catalog_reply(request, in, *reply);
        EXPECT_EQ(request.rstopt.filopt, kOthers | c.after);
        EXPECT_EQ(in.options, kOthers | c.after);
    }
}

// ---- a real tree ---------------------------------------------------------------------------

// A fault on the file system: the write slot fails every call after the first `goodWrites`.
std::atomic<int> g_driverWritesLeft{0};
int (*g_driverRealWrite)(void*, const void*, unsigned, unsigned*) = nullptr;
int driver_failing_write(void* handle, const void* buffer, unsigned size, unsigned* written) {
    if (g_driverWritesLeft.fetch_sub(1) <= 0) {
        errno = EIO;
        if (written != nullptr) *written = 0;
        return 0;
    }
    return g_driverRealWrite(handle, buffer, size, written);
}

class RestoreDriverTree : public RestoreDriver {
  protected:
    void SetUp() override {
        RestoreDriver::SetUp();
        xattrs = fx::supports_user_xattrs(work.path().string());
        std::filesystem::create_directories(source());
        fx::make_tree(source(), tree, xattrs);
        selections.Add(VSelectionItem(VSelectionItem::SelInclude,
                                      VFileName(source() + "/./*", SIDF_LCL_NS, false), 0, true),
                       VSORT_APPEND, false);
    }
    void TearDown() override {
        if (g_driverRealWrite != nullptr) dev_kind_table(DeviceKind::FileSystem).ops.write = g_driverRealWrite;
        g_driverRealWrite = nullptr;
        RestoreDriver::TearDown();
    }

    std::string source() const { return work.file("source"); }

    // The request of a restore of `set` into a fresh target folder.
    void into(rstreq& r, const fx::SaveSet& set, int model, const std::string& folder) {
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        prepare(r, set, model);
        std::string destination = folder;
        _MakeWild(destination, 1);
        r.destination = destination;
        r.dirCreate = 1;  // folders made with their own modes, times and attributes
    }

    std::vector<std::string> differences(const std::string& folder) const {
        return fx::tree_differences(source(), folder);
    }

    fx::Tree tree = fx::standard_tree();
    bool xattrs = false;
};

TEST_F(RestoreDriverTree, TheTreeComesBackTheSameInEveryThreadModel) {
    if (!xattrs) std::cerr << "the temporary folder's file system takes no user attributes: restored without\n";
    fx::SaveSetOptions options;
    options.passKey = "the pass key";
    const fx::SaveSet set = fx::write_save_set(source(), setFolder(), options);
    const std::size_t descriptors = qk::test::descriptors_now();
    const std::size_t threads = qk::test::threads_now();
    for (int model : {0, 4, 5}) {
        SCOPED_TRACE(model);
        rstreq r;
        callback = DriverCallbackState{};
        callback.request = &r;
        const std::string folder = work.file("target" + std::to_string(model));
        into(r, set, model, folder);
        kp_strcpy(r.encopt.paskey, "the pass key", sizeof r.encopt.paskey);
        EXPECT_EQ(rst_safeset(&r), 1);
        EXPECT_EQ(differences(folder), std::vector<std::string>{});
        EXPECT_EQ(r.totals.files + r.totals.directories, VBigInt(static_cast<unsigned>(tree.size())));
        EXPECT_EQ(qk::test::descriptors_now(), descriptors);
        EXPECT_LE(qk::test::threads_settled(threads), threads);
    }
}

TEST_F(RestoreDriverTree, AWriteFailureEndsTheRestoreInBoundedTime) {
    const fx::SaveSet set = fx::write_save_set(source(), setFolder(), {});
    DeviceOps& ops = dev_kind_table(DeviceKind::FileSystem).ops;
    g_driverRealWrite = ops.write;
    ops.write = &driver_failing_write;
    for (int model : {0, 4, 5}) {
        SCOPED_TRACE(model);
        messages.texts.clear();
        g_driverWritesLeft = 2;
        rstreq r;
        callback = DriverCallbackState{};
        callback.request = &r;
        into(r, set, model, work.file("target" + std::to_string(model)));
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(rst_safeset(&r), -1);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
        EXPECT_EQ(count(4110, 'F'), 1u);
        EXPECT_EQ(codes_of(callback.events).back(), 42);
        EXPECT_EQ(rstThrds, nullptr);
        releaseSession(r);
    }
}

TEST_F(RestoreDriverTree, ErrorsInTheJobLogGiveExitTwo) {
    fx::SaveSetOptions options;
    options.wrongCrc = {"top-level"};
    const fx::SaveSet set = fx::write_save_set(source(), setFolder(), options);
    into(request, set, 4, target());
    request.log.toFile = 1;
    kp_strcpy(request.log.path, work.file("restore.log").c_str(), sizeof request.log.path);
    // The job log counts what it writes: for this run the messages go to it.
    I18NMessage::Logger* const capture = I18NMessage::Message::s_defaultLogger;
    I18NMessage::Message::s_defaultLogger = I18NMessage::FileLogger::GetGlobalLogger();
    const int exitCode = rst_safeset(&request);
    I18NMessage::Message::s_defaultLogger = capture;
    EXPECT_EQ(exitCode, 2);
    EXPECT_EQ(request.exitcode, 2);
    // The one damaged file is the one error, as the job log counted it.
    EXPECT_EQ(g_ErrTotalE + g_ErrTotalF, 1);
    EXPECT_EQ(request.totals.errors, VBigInt(1u));
}

// A target whose ".." steps back out of a folder that is not there, or is a file, is refused
// once, at the start, as a path walk refuses it: the folder the walk stopped at with the
// system's reason, and the target; nothing is written. Where that folder stands, ".." steps
// back out of it and the tree comes back.
TEST_F(RestoreDriverTree, ADotDotAfterAFolderThatIsNotThereRefusesTheTargetOnce) {
    const fx::SaveSet set = fx::write_save_set(source(), setFolder(), {});
    const std::string base = work.file("dotdot");
    const struct {
        const char* what;
        const char* target;  // below the base
        const char* reason;  // of the refusal; null: restored
    } cases[] = {
        {"nothing", "rel3/../down", "No such file or directory"},
        // The folder named is the one missing, not the deepest the ".." steps back from.
        {"nothing", "rel3/sub/../../down", "No such file or directory"},
        {"a file", "rel3/../down", "Not a directory"},
        {"a folder", "rel3/../down", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " " + c.target);
        std::filesystem::remove_all(base);
        std::filesystem::create_directories(base);
        if (std::string(c.what) == "a file") std::ofstream(base + "/rel3") << "a file";
        if (std::string(c.what) == "a folder") std::filesystem::create_directory(base + "/rel3");
        messages.texts.clear();
        rstreq r;
        prepare(r, set, 4);
        std::string destination = base + "/" + c.target;
        _MakeWild(destination, 1);
        r.destination = destination;
        r.dirCreate = 1;
        const int exitCode = rst_safeset(&r);
        std::size_t errors = 0;
        for (const std::string& text : messages.texts)
            errors += text.find(" S=\"E\"") != std::string::npos ? 1 : 0;
        if (c.reason == nullptr) {
            EXPECT_EQ(exitCode, 1);
            EXPECT_EQ(errors, 0u);
            EXPECT_EQ(differences(base + "/down"), std::vector<std::string>{});
        } else {
            EXPECT_EQ(exitCode, -1);
            EXPECT_EQ(messages.count(4101, "REST", 'E', base + "/rel3: " + c.reason), 1u);
            EXPECT_EQ(messages.count(4341, "REST", 'E', base + "/" + c.target + "<"), 1u);
            EXPECT_EQ(errors, 2u);
            EXPECT_FALSE(std::filesystem::exists(base + "/down"));
        }
        releaseSession(r);
    }
}

// A selection that matches nothing in the save set (a folder named other than it was backed
// up, or mistyped) restored nothing: said at the end of the job, each such selection once;
// one that matched is not. Where another selection matched, each is a warning and the
// restore succeeds; where none did, the job restored nothing it was asked for: each is an
// error and the job fails (4110), as a script must read it. A list run again reports what
// its new job matched. A save set that holds no entry at all (the backup of an empty folder)
// left nothing undone: it is said once (4844), no selection is named, the target folder is
// made where it is missing, and the restore succeeds.
TEST_F(RestoreDriverTree, ASelectionThatMatchesNothingIsSaidAtTheEndAndNoneMatchingFails) {
    const std::string mistyped = work.file("sorce") + "/./*";
    const std::string whole = source() + "/./*";
    const auto item = [](const std::string& pattern) {
        return VSelectionItem(VSelectionItem::SelInclude, VFileName(pattern, SIDF_LCL_NS, false), 0, true);
    };
    const fx::SaveSet set = fx::write_save_set(source(), work.file("whole"), {});
    const struct {
        const char* what;
        std::vector<std::string> includes;
        bool empty;      // over a save set that holds nothing
        int result;
        char severity;   // of each 4115
        std::vector<std::string> unmatched;
    } cases[] = {
        {"one of two matches", {whole, mistyped}, false, 1, 'W', {mistyped}},
        {"the only one matches nothing", {mistyped}, false, -1, 'E', {mistyped}},
        {"neither matches", {mistyped, work.file("sorce2") + "/./*"}, false, -1, 'E',
         {mistyped, work.file("sorce2") + "/./*"}},
        {"a save set that holds nothing", {whole, mistyped}, true, 1, 'E', {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        messages.texts.clear();
        VSelectionList list;
        for (const std::string& pattern : c.includes) list.Add(item(pattern), VSORT_APPEND, false);
        rstreq r;
        callback = DriverCallbackState{};
        callback.request = &r;
        into(r, c.empty ? emptySet() : set, 4, target());
        std::filesystem::remove(target());  // made by the restore, or not at all
        r.pSelList = &list;
        EXPECT_EQ(rst_safeset(&r), c.result);
        EXPECT_EQ(r.exitcode, c.result);
        std::vector<std::string> said;
        for (const std::string& text : messages.texts)
            if (text.starts_with("<M ID=\"4115\" C=\"BKUP\"")) said.push_back(qk::test::shipped_text(text));
        std::vector<std::string> expected;
        for (const std::string& pattern : c.unmatched) expected.push_back("No files match the selection " + pattern + ".");
        EXPECT_EQ(said, expected);
        EXPECT_EQ(messages.count(4115, "BKUP", c.severity), c.unmatched.size());
        EXPECT_EQ(count(4110, 'F'), c.result == -1 ? 1u : 0u);
        EXPECT_EQ(count(4844), c.empty ? 1u : 0u);
        if (c.empty) {
            EXPECT_TRUE(std::filesystem::is_directory(target()));
            EXPECT_TRUE(std::filesystem::is_empty(target()));
            EXPECT_EQ(r.totals.warnings, VBigInt(0u));
        } else if (c.result == 1) {
            EXPECT_EQ(differences(target()), std::vector<std::string>{});
            EXPECT_EQ(r.totals.warnings, VBigInt(1u));
        } else {
            EXPECT_FALSE(std::filesystem::exists(target()));
        }
        releaseSession(r);
    }
}

TEST_F(RestoreDriverTree, ALinkPlantedInTheTargetLeadsNowhere) {
    const fx::SaveSet set = fx::write_save_set(source(), setFolder(), {});
    into(request, set, 4, target());
    const std::string outside = work.file("outside");
    std::filesystem::create_directories(outside);
    std::filesystem::create_directory_symlink(outside, target() + "/docs");
    // The folder under the link cannot be reached: its entries are passed over, each one
    // named and counted as an error (the messages go to the test's logger, not to a job log),
    // writing nothing outside; the rest of the save set is restored.
    EXPECT_EQ(rst_safeset(&request), 2);
    EXPECT_EQ(request.totals.errors, VBigInt(11u));
    EXPECT_TRUE(std::filesystem::is_empty(outside));
    EXPECT_TRUE(std::filesystem::is_symlink(target() + "/docs"));
    EXPECT_EQ(count(4391, 'E', "DISK"), 11u);  // "docs" and every entry below it
    EXPECT_EQ(count(4341, 'E', "DISK"), 0u);   // no folder failed: a link stood there
    for (const fx::Entry& e : tree) {
        if (e.folder || e.path.rfind("docs/", 0) == 0) continue;
        EXPECT_TRUE(fx::read_file(target() + "/" + e.path) == e.data) << e.path;
    }
    EXPECT_EQ(dsk_restore_root(), "");  // the root lasts as long as the restore
}

TEST_F(RestoreDriverTree, ACancelDuringTheLoopEndsEveryThreadAndExitsZero) {
    const fx::SaveSet set = fx::write_save_set(source(), setFolder(), {});
    const std::size_t threads = qk::test::threads_now();
    for (int model : {0, 4, 5}) {
        SCOPED_TRACE(model);
        messages.texts.clear();
        progress.cancelled = false;
        progress.writes = 0;
        progress.cancelAfterWrites = 3;  // inside the 1 MiB file
        rstreq r;
        callback = DriverCallbackState{};
        callback.request = &r;
        into(r, set, model, work.file("target" + std::to_string(model)));
        EXPECT_EQ(rst_safeset(&r), 0);
        EXPECT_EQ(count(4111, 'F'), 1u);
        EXPECT_EQ(count(4110, 'F'), 0u);
        const std::vector<int> codes = codes_of(callback.events);
        ASSERT_GE(codes.size(), 4u);
        EXPECT_EQ(std::vector<int>(codes.end() - 4, codes.end()), (std::vector<int>{25, 41, 40, 42}));
        EXPECT_LE(qk::test::threads_settled(threads), threads);
        EXPECT_EQ(rstThrds, nullptr);
        EXPECT_EQ(r.progress, nullptr);
        releaseSession(r);
    }
}

// A file the restore could not finish never takes its name: an older file there keeps its
// bytes, a name that was free stays free, and no temporary file is left behind. Both a cancel
// inside the large file and a record of it that does not expand end the restore there. In
// the modes that keep both versions the older file goes back to its name from the numbered
// one it was moved to, and no placeholder stays.
std::vector<std::string> driver_regular_files(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& it : std::filesystem::recursive_directory_iterator(folder))
        if (it.is_regular_file()) out.push_back(std::filesystem::relative(it.path(), folder).string());
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(RestoreDriverTree, AnUnfinishedFileNeverReplacesTheOlderOne) {
    const std::string older = "the older file's bytes\n";
    struct Case {
        const char* what;
        bool damaged;
        int exitCode;
    };
    const Case cases[] = {{"cancel", false, 0}, {"damaged record", true, -1}};
    for (const Case& c : cases) {
        fx::SaveSetOptions options;
        if (c.damaged) options.damagedData = {"docs/big"};
        std::filesystem::remove_all(setFolder());
        std::filesystem::create_directories(setFolder());
        const fx::SaveSet set = fx::write_save_set(source(), setFolder(), options);
        for (const auto& [existed, mode] : {std::pair{true, kRstModeOverwrite}, {false, kRstModeOverwrite},
                                            {true, kRstModeIncoming}, {true, kRstModeExisting}}) {
            for (int model : {0, 4, 5}) {
                SCOPED_TRACE(testing::Message() << c.what << (existed ? ", older file" : ", no file")
                                                << ", mode " << mode << ", model " << model);
                progress.cancelled = false;
                progress.writes = 0;
                progress.cancelAfterWrites = c.damaged ? 0 : 3;  // inside the 1 MiB file
                rstreq r;
                callback = DriverCallbackState{};
                callback.request = &r;
                const std::string folder = work.file("target" + std::to_string(model));
                into(r, set, model, folder);
                r.renameOverwrite = mode;  // "Overwrite": replaced without a question
                r.rstopt.filopt |= kRestoreOverwrite;
                std::filesystem::remove_all(folder);
                if (existed) {
                    std::filesystem::create_directories(folder + "/docs");
                    std::ofstream(folder + "/docs/big", std::ios::binary) << older;
                }
                EXPECT_EQ(rst_safeset(&r), c.exitCode);
                if (existed) {
                    const fx::Bytes now = fx::read_file(folder + "/docs/big");
                    EXPECT_TRUE(now == older) << "the file now holds " << now.size() << " bytes";
                    EXPECT_EQ(driver_regular_files(folder), std::vector<std::string>{"docs/big"});
                } else {
                    EXPECT_EQ(driver_regular_files(folder), std::vector<std::string>{});
                }
                releaseSession(r);
            }
        }
    }
    progress.cancelAfterWrites = 0;
}

// Model 5: the processing thread fails on a damaged record queued just before the file's
// trailer while the writer thread is still inside a write on the file's handle. The trailer
// finds the pipeline stopped; the handle must outlive that write. The writer's first write is
// slow; the record loop reads the damaged record only once that write is under way (so the
// writer holds the first record), and then gives the processing thread time to fail.
std::atomic<int> g_driverSlowWrites{0};
std::atomic<bool> g_driverSlowWriteUnderWay{false};
int driver_slow_write(void* handle, const void* buffer, unsigned size, unsigned* written) {
    if (g_driverSlowWrites.fetch_add(1) == 0) {
        g_driverSlowWriteUnderWay = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    }
    const int result = g_driverRealWrite(handle, buffer, size, written);
    g_driverSlowWriteUnderWay = false;
    return result;
}

// Both calls come from the record loop's thread.
class HeldBackProgress : public DriverProgress {
  public:
    // After each data record was queued.
    bool IsCancelled() override {
        if (streams >= 2 && g_driverSlowWriteUnderWay) std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return DriverProgress::IsCancelled();
    }
    // At each stream record's header, before its data is read.
    void AddTotalBytes(VBigInt) override {
        if (++streams != 2) return;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (g_driverSlowWrites == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::atomic<int> streams{0};
};

TEST_F(RestoreDriverTree, AProcessingFailureBeforeATrailerWaitsForTheWriter) {
    const std::string file = source() + "/two-records";
    {
        const fx::Bytes bytes = fx::contents(40000, 7);  // a full record and a part of one
        std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    fx::SaveSetWriter writer(setFolder(), {});
    writer.entry(file, fx::back_up(file, false), false, true);
    const fx::SaveSet set = writer.close();

    DeviceOps& ops = dev_kind_table(DeviceKind::FileSystem).ops;
    g_driverRealWrite = ops.write;
    ops.write = &driver_slow_write;
    g_driverSlowWrites = 0;
    HeldBackProgress held;
    const std::string folder = work.file("target5");
    into(request, set, 5, folder);
    request.progress = &held;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(rst_safeset(&request), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    EXPECT_GE(held.streams, 2);
    EXPECT_GE(g_driverSlowWrites, 1);
    EXPECT_EQ(count(4110, 'F'), 1u);
    EXPECT_EQ(driver_regular_files(folder), std::vector<std::string>{});
    releaseSession(request);
}

// A "$CAT$" object restored away from the original location goes where the catalog object
// puts it, the job's folder, which lies outside the destination.
TEST_F(RestoreDriverTree, ACatalogFileGoesToTheJobFolderTheCatalogObjectNames) {
    const std::string original = work.file("catalogs/00000003.CAT");
    std::filesystem::create_directories(work.file("catalogs"));
    const fx::Bytes bytes = fx::contents(3000, 3);
    std::ofstream(original, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    fx::SaveSetWriter writer(setFolder(), {});
    writer.entry("/$CAT$" + original, fx::back_up(original, false));
    const fx::SaveSet set = writer.close();

    into(request, set, 4, target());
    selections.Add(VSelectionItem(VSelectionItem::SelInclude, VFileName("/$CAT$/./*", SIDF_LCL_NS, false), 0, true),
                   VSORT_APPEND, false);
    request.datadir = work.path().string() + "/";
    std::filesystem::create_directories(work.path() / "TASK");
    request.ovrproc = &ObjOverride;
    EXPECT_EQ(rst_safeset(&request), 1);
    EXPECT_EQ(messages.count(4393, "DISK", 'E'), 0u);  // not refused as outside the destination
    EXPECT_TRUE(fx::read_file(work.file("TASK/00000003.CAT")) == bytes);
    EXPECT_EQ(driver_regular_files(target()), std::vector<std::string>{});
    EXPECT_EQ(Catalog::current(), nullptr);
}

// One run through the engine callback the request builders set: RST_BEGIN makes the catalog
// object current for a "$CAT$" selection and TASK_ENDED removes it.
struct DriverCatalogSeen {
    bool atBegin = false;
    bool afterEnd = true;
};
DriverCatalogSeen* g_driverCatalog = nullptr;
int driver_through_objects(int code, std::string* name, std::string* temp, VOverrideInfoList* list, void* request) {
    const int answer = ObjOverride(code, name, temp, list, request);
    if (code == 20) g_driverCatalog->atBegin = Catalog::current() != nullptr;
    if (code == 42) g_driverCatalog->afterEnd = Catalog::current() != nullptr;
    return answer;
}

TEST_F(RestoreDriverTree, TheEngineCallbackReachesTheCatalogObject) {
    const fx::SaveSet set = fx::write_save_set(source(), setFolder(), {});
    into(request, set, 4, target());
    selections.Add(VSelectionItem(VSelectionItem::SelOverride, VFileName("/$CAT$/*.CAT", SIDF_LCL_NS, false), 0, true),
                   VSORT_APPEND, false);
    request.datadir = work.path().string() + "/";
    std::filesystem::create_directories(work.path() / "TASK");
    request.ovrproc = &driver_through_objects;
    DriverCatalogSeen seen;
    g_driverCatalog = &seen;
    EXPECT_EQ(rst_safeset(&request), 1);
    g_driverCatalog = nullptr;
    EXPECT_TRUE(seen.atBegin);
    EXPECT_FALSE(seen.afterEnd);
    EXPECT_EQ(Catalog::current(), nullptr);
    EXPECT_EQ(differences(target()), std::vector<std::string>{});
}

// ---- the alternate-vault step -------------------------------------------------------------

class RestoreDriverVaults : public qk::resync::test::LvrTest {
  protected:
    void SetUp() override {
        LvrTest::SetUp();
        RstGlobalObjectHandler().RstInit();
        LVRProcessor::resetProcessedForRestore();
    }
    void TearDown() override {
        LVRProcessor::resetProcessedForRestore();
        RstGlobalObjectHandler().RstInit();
        LvrTest::TearDown();
    }
};

TEST_F(RestoreDriverVaults, APreferredVaultThatRejectsTheAgentFailsTheRestore) {
    rstreq& r = make_request<rstreq>();
    r.inpspec = "127.0.0.1\"acct user MYTASK 00000005\"::";
    vaults[0]->fault(qk::test::vault::HandshakeFault::WrongPasswordKey);
    EXPECT_EQ(rst_safeset(&r), -1);
    EXPECT_GE(vaults[0]->tries(), 1);
    // The step reports the vault it could not use; the restore then fails.
    EXPECT_EQ(messages.count(4752, "SSET", 'F'), 1u);
    EXPECT_EQ(messages.count(7715, "RSYN", 'W'), 1u);
    EXPECT_EQ(messages.count(4110, "REST", 'F'), 1u);
    // No session was made for the restore itself.
    EXPECT_EQ(messages.count(4734, "REST", 'I'), 1u);
    EXPECT_EQ(messages.count(4315, "REST", 'I'), 0u);
}

// ---- the report mail -----------------------------------------------------------------------

// The report is translated with the shipped language file, as a program has it.
class RestoreDriverMail : public RestoreDriver {
  protected:
    void SetUp() override {
        RestoreDriver::SetUp();
        savedLanguages_ = I18NTranslation::I18NStringTranslator::Instance()->GetLanguagePath();
        I18NTranslation::I18NStringTranslator::Instance()->Initialize(QK_LANGUAGES_DIR);
    }
    void TearDown() override {
        if (!savedLanguages_.empty())
            I18NTranslation::I18NStringTranslator::Instance()->Initialize(savedLanguages_);
        RestoreDriver::TearDown();
    }
    std::string savedLanguages_;

    static std::string subject_of(const qk::test::AiosmtpdServer::Received& r) {
        for (const auto& [name, value] : r.headers)
            if (name == "Subject") return value;
        return "<none>";
    }
    void mailTo(rstreq& r, int port) {
        r.notify.mailOnFailure = r.notify.mailOnError = r.notify.mailOnSuccess = true;
        r.notify.server = "127.0.0.1";
        r.notify.port = port;
        r.notify.recipients = "ops@example.test";
        r.notify.sender = "agent@example.test";
    }
};

TEST_F(RestoreDriverMail, EachEndMailsOneReportWithItsOutcome) {
    qk::test::AiosmtpdServer server;
    if (!server.failure().empty()) GTEST_SKIP() << server.failure();
    const struct {
        const char* what;
        bool cancel;
        int refused;
        int exitCode;
        const char* subject;
    } cases[] = {
        {"clean", false, 0, 1, "RESTORE job TASK: The job ended without errors or warnings."},
        // The cancel's own 4111 is a fatal message, and the job's count has it.
        {"cancelled", true, 0, 0, "RESTORE job TASK: The job was cancelled with 1 errors and 0 warnings."},
        {"failed", false, 20, -1, "RESTORE job TASK: The job failed with "},
    };
    std::size_t mailed = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        rstreq r;
        freshCase(r, c.refused, c.cancel);
        mailTo(r, server.port());
        EXPECT_EQ(rst_safeset(&r), c.exitCode);
        releaseSession(r);
        const auto received = server.messages();
        ASSERT_EQ(received.size(), ++mailed);
        EXPECT_EQ(subject_of(received.back()).rfind(c.subject, 0), 0u) << subject_of(received.back());
        if (c.exitCode == 1) {
            EXPECT_NE(received.back().data.find("Files restored: 0"), std::string::npos);
        }
    }
}

TEST_F(RestoreDriverMail, ACancelSeenAtTheEndOfTheLastPartReportsOnlyTheCancel) {
    qk::test::AiosmtpdServer server;
    if (!server.failure().empty()) GTEST_SKIP() << server.failure();
    // Cancelled while the end events are sent, after the loop.
    struct CancelOnEnd {
        static int call(int code, std::string* a, std::string* b, VOverrideInfoList* l, void* r) {
            if (code == 40) static_cast<rstreq*>(r)->progress->SetCancelFlag();
            return driver_record_event(code, a, b, l, r);
        }
    };
    prepare(request, emptySet());
    request.ovrproc = &CancelOnEnd::call;
    mailTo(request, server.port());
    EXPECT_EQ(rst_safeset(&request), 0);
    const auto received = server.messages();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_NE(subject_of(received[0]).find("cancelled"), std::string::npos);
    EXPECT_EQ(count(4128), 0u);
    EXPECT_EQ(codes_of(callback.events), (std::vector<int>{20, 41, 23, 24, 26, 41, 40, 42, 25, 41, 40, 42}));
}

// ---- message texts -------------------------------------------------------------------------

TEST(RestoreDriverMessages, ReadAsTheShippedLanguageFileHasThem) {
    I18NTranslation::TranslationEngine engine;
    engine.Initialize(QK_LANGUAGES_DIR);
    const struct {
        int id;
        const char* module;
        const char* parameter;  // null: none
        const char* expected;
    } cases[] = {
        {4129, "REST", "01:01:01", "Elapsed time: 01:01:01"},
        {4571, "BKUP", nullptr, "Secured settings of the task are missing: the job cannot run."},
        {4574, "REST", nullptr, "The safeset's file names are in UTF-8."},
        {4575, "REST", nullptr, "The safeset's file names are in the local code page."},
        {4734, "REST", "00000007", "Safeset: 00000007"},
        {4735, "REST", nullptr, "Missing directories are created."},
        {4736, "REST", nullptr, "Missing directories are not created."},
        {4737, "REST", nullptr, "Alternate data is not restored."},
        {4738, "REST", nullptr, "Alternate data is restored."},
        {4832, "REST", nullptr, "Include selections:"},
        {4833, "REST", nullptr, "Exclude selections:"},
        {4834, "REST", nullptr, "Override selections:"},
        {4835, "REST", nullptr, "End of the include selections."},
        {4836, "REST", nullptr, "End of the exclude selections."},
        {4837, "REST", nullptr, "End of the override selections."},
        {4838, "REST", nullptr, "Files are restored to their original location."},
        {4839, "REST", "/restore/here", "Files are restored to /restore/here."},
        {4840, "REST", nullptr, "Existing files are overwritten."},
        {4841, "REST", nullptr, "Existing files are skipped."},
        {4842, "REST", nullptr, "An existing file is renamed and the restored file takes its name."},
        {4843, "REST", nullptr, "A restored file whose name exists is restored under a new name."},
        {4379, "REST", nullptr, "The operator is asked whether to overwrite each existing file."},
        {5478, "REST", nullptr, "Restoring"},
        {5509, "REST", nullptr, "Restore complete"},
        {5510, "REST", nullptr, "Restore cancelled"},
        {5511, "REST", nullptr, "Restore failed"},
        {7699, "REST", "os_platform=12", "The safeset's properties have no \";\" after \"os_platform=\": os_platform=12"},
        {8859, "REST", "UTF-8", "The safeset's file names are read as UTF-8, as the agent that wrote them stored them."},
    };
    for (const auto& c : cases) {
        I18NMessage::Message m(c.id, c.module, I18NMessage::SeverityInfo);
        if (c.parameter != nullptr) m.AddParameter(std::string(c.parameter));
        EXPECT_EQ(engine.Translate(&m, I18NTranslation::MsgFormatText), c.expected) << c.id;
    }
}

}  // namespace
