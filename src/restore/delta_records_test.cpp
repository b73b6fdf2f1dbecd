// The delta-recreation handlers through the safeset input interpreter: save sets the restore
// fixture wrote on real files, restored by the driver with its delta-recreation flag, the
// delta file and its index read back through their own readers. Every hash record holds the
// digest and CRC its stream trailer carried (taken from the fixture's input), or zeros for a
// block without a digest; the file entries carry the names, the stream entries the codes,
// lengths and sizes of the safeset. And the handlers' edge cases called one by one.
#include "restore/delta_recreation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/kp_helpers.h"
#include "formats/delta_hash_stream.h"
#include "formats/sidf_codec.h"
#include "names/name_spaces.h"
#include "names/vfilename.h"
#include "records/restore_request.h"
#include "restore/delta_recreation_fixture.h"
#include "restore/restore_driver.h"
#include "restore/restore_fixture.h"
#include "restore/restore_wide_state.h"
#include "selection/selection_list.h"
#include "session/disconnect.h"
#include "session/session.h"
#include "session/session_clock.h"
#include "tests/support/captured_messages.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fx = qk::test::restore_fixture;
namespace dt = qk::test::delta_recreation;
using csl::DeltaRecreation;

// A folder, a file of two records and an empty file, each with its own times.
fx::Tree dr_tree() {
    constexpr std::int64_t t = 1600000000;
    fx::Tree tree;
    fx::Entry folder;
    folder.path = "d";
    folder.folder = true;
    folder.mode = 0755;
    folder.mtime = t;
    tree.push_back(folder);
    for (const auto& [name, size] : {std::pair<const char*, std::size_t>{"d/big", 40000},
                                     {"d/empty", 0}, {"d/small", 100}}) {
        fx::Entry file;
        file.path = name;
        file.data = fx::contents(size, static_cast<std::uint32_t>(size + 3));
        file.mode = 0644;
        file.mtime = t + static_cast<std::int64_t>(size % 89);
        tree.push_back(file);
    }
    return tree;
}

class DeltaRecords : public ::testing::Test {
  protected:
    void SetUp() override {
        RstGlobalObjectHandler().RstInit();
        ss_set_sleep([](int) {});
        std::filesystem::create_directories(source());
        std::filesystem::create_directories(workdir() + "/TASK");
        fx::make_tree(source(), tree, false);
        selections.Add(VSelectionItem(VSelectionItem::SelInclude, VFileName("*", SIDF_LCL_NS, false), 0, true),
                       VSORT_APPEND, false);
    }
    void TearDown() override {
        DeltaRecreation::finalize();
        ss_set_sleep(nullptr);
        RstGlobalObjectHandler().RstInit();
    }

    std::string source() const { return work.file("source"); }
    std::string workdir() const { return work.file("work"); }
    std::string deltaFile() const { return workdir() + "/TASK/00000001.DTA"; }
    std::string indexFile() const { return workdir() + "/TASK/00000001.DTX"; }

    fx::SaveSet saveSet(fx::SaveSetOptions options) {
        const std::string folder = work.file("set");
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        options.aclsAndXattrs = false;
        return fx::write_save_set(source(), folder, options);
    }

    void start() {
        std::string agent, task = "TASK";
        DeltaRecreation::initialize("", workdir(), agent, task, nullptr);
    }

    // The driver in its delta-recreation mode over a local session on the save set.
    int run(const fx::SaveSet& set) {
        rstreq r;
        ss* s = new ss;
        s->type = kSessionLocalDevice;
        s->devmode = 2;
        kp_strcpy(s->devname, set.folder.c_str(), sizeof s->devname);
        r.pss = s;
        r.inpspec = set.name;
        r.inpdopt.flags = kDevoptRead;
        r.inpdopt.bufsize = set.setBlock;
        r.inpdopt.blksize = set.setBlock;
        r.threadModel = 4;
        r.catalogs = 1;
        r.deltaRecreation = 1;
        r.destination = work.file("target");
        r.pSelList = &selections;
        std::strcpy(r.taskname, "TASK");
        const int answer = rst_safeset(&r);
        if (r.pss != nullptr) {
            isotime ended{};
            (void)ss_disconnect(r.pss, &ended, nullptr, nullptr);
        }
        return answer;
    }

    qk::test::TempDir work;
    qk::test::CapturedMessages messages;
    VSelectionList selections;
    fx::Tree tree = dr_tree();
};

TEST_F(DeltaRecords, EveryBlockRecordHoldsTheDigestAndCrcItsTrailerCarried) {
    fx::SaveSetOptions options;
    options.digests = true;
    const fx::SaveSet set = saveSet(options);
    start();
    ASSERT_EQ(run(set), 1) << ::testing::PrintToString(messages.texts);
    EXPECT_FALSE(std::filesystem::exists(work.file("target") + "/d"));
    // The big file's two records, the small file's one, the empty file's empty stream.
    EXPECT_EQ(DeltaRecreation::totalBlocks, 4u);
    EXPECT_EQ(DeltaRecreation::blocksRecreated, 4u);
    DeltaRecreation::finalize();

    const dt::DeltaFile delta = dt::read_delta_file(deltaFile());
    EXPECT_EQ(delta.synchnum, 1u);
    EXPECT_EQ(delta.serial, 1u);
    EXPECT_EQ(delta.synchcmp, 0u);
    EXPECT_EQ(delta.blocksize, 1024u);
    EXPECT_EQ(delta.comptype, 5u);
    EXPECT_EQ(delta.percentSet, 1u);
    EXPECT_EQ(delta.percent, 100u);
    isotime backup{};
    dat_seconds2iso(&backup, fx::kBackupTime);
    EXPECT_EQ(std::memcmp(&delta.backuptime, &backup, sizeof backup), 0);
    ASSERT_EQ(delta.files.size(), 4u);
    for (const fx::Entry& e : tree) {
        SCOPED_TRACE(e.path);
        const dt::FileEntry* file = delta.find(source() + "/" + e.path);
        ASSERT_NE(file, nullptr);
        if (e.folder) {
            EXPECT_TRUE(file->streams.empty());
            continue;
        }
        ASSERT_EQ(file->streams.size(), 1u);
        const dt::StreamEntry& data = file->streams[0];
        EXPECT_EQ(data.type, 20);
        EXPECT_EQ(data.length, e.data.size());
        EXPECT_EQ(data.nominal, e.data.size());
        EXPECT_EQ(data.records, dt::expected_records(e.data));
    }
}

}  // namespace
