// Streams through whole restores of save sets a local session wrote on real files, in each
// thread model: every entry's security stream before its data (one of them cut into several
// records), security streams whose length was unknown when the backup wrote them, an empty
// file, streams stored raw, compressed by sub-block and compressed as a whole, a stream kind
// the file system has no place for, and stream types the restore refuses. What comes back is
// read from the disk, the totals from the request, and the messages from the real job log,
// translated with the shipped language file.
#include <gtest/gtest.h>
#include <sys/acl.h>
#include <sys/xattr.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/kp_helpers.h"
#include "diag/message.h"
#include "diag/message_logger.h"
#include "records/restore_request.h"
#include "restore/entry_records.h"
#include "restore/restore_driver.h"
#include "restore/restore_fixture.h"
#include "restore/restore_job_log.h"
#include "selection/selection_list.h"
#include "tests/support/captured_messages.h"
#include "tests/support/process_entries.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fx = qk::test::restore_fixture;

constexpr int kStreamsModels[] = {0, 4, 5};

// An ACL whose text is long enough to fill several records of 4-byte sub-blocks.
constexpr const char* kStreamsLongAcl =
    "u::rw-,u:1001:r--,u:1002:r--,u:1003:rw-,u:1004:r--,u:1005:--x,u:1006:r--,u:1007:r--,"
    "u:1008:rw-,g::r--,g:2001:r--,g:2002:rw-,m::rw-,o::---";
constexpr const char* kStreamsShortAcl = "u::rw-,u:1234:r--,g::r--,m::r--,o::---";
constexpr const char* kStreamsOlderCopy = "the file that was there";

// A folder of files, each showing one way streams are stored.
fx::Tree streams_tree() {
    constexpr std::int64_t t = 1610000000;
    fx::Tree tree;
    auto add = [&](const char* path, bool folder, std::size_t size, const char* acl) -> fx::Entry& {
        fx::Entry& e = tree.emplace_back();
        e.path = path;
        e.folder = folder;
        e.data = fx::contents(size, static_cast<std::uint32_t>(size + tree.size()));
        e.mode = folder ? 0755 : 0640;
        e.mtime = t + static_cast<std::int64_t>(tree.size());
        e.atime = e.mtime + 3;
        e.acl = acl;
        return e;
    };
    add("s", true, 0, "");
    add("s/acl-records", false, 40000, kStreamsLongAcl);
    add("s/empty", false, 0, "");
    add("s/length-unknown", false, 3000, kStreamsShortAcl);
    add("s/length-unknown-no-original", false, 3000, kStreamsShortAcl);
    add("s/xattrs", false, 70000, "").xattrs = {{"user.first", "one"}, {"user.second", fx::Bytes("two\0bytes", 9)}};
    return tree;
}

// The variants the tree's files are stored with. A record of compressed sub-blocks is a
// delta record whenever the bytes it covers differ from its expanded size, so only the other
// packings can go without a pre-delta size.
std::map<std::string, fx::StreamVariant> streams_variants(fx::Packing packing) {
    std::map<std::string, fx::StreamVariant> variants;
    variants["s/acl-records"].securityBlockSize = 4;
    variants["s/length-unknown"].unknownLength = true;
    variants["s/length-unknown-no-original"].unknownLength = true;
    variants["s/length-unknown-no-original"].noOriginalSize = packing != fx::Packing::Blocks;
    return variants;
}

// "12,345": the number format of the shipped language file.
std::string streams_grouped(std::uint64_t n) {
    std::string digits = std::to_string(n);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<std::size_t>(at), ",");
    return digits;
}

class StreamsRestore : public ::testing::Test {
  protected:
    void SetUp() override {
        xattrs = fx::supports_user_xattrs(work.path().string());
        std::filesystem::create_directories(source());
        fx::make_tree(source(), tree, xattrs);
        fx::select_below(selections, source());
    }

    std::string source() const { return work.file("source"); }

    fx::SaveSet saveSet(const fx::SaveSetOptions& options) {
        const std::string folder = work.file("set");
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        return fx::write_save_set(source(), folder, options);
    }

    static fx::SaveSetOptions options(fx::Packing packing) {
        fx::SaveSetOptions o;
        o.packing = packing;
        o.streamVariants = streams_variants(packing);
        return o;
    }

    // A one-part restore of `set` into `folder` in `model`, as a job of its own, with its
    // messages in the real job log (of the tree's selections unless `chosen` are given). The
    // exit code; the log's messages are in `logged`.
    int restore(rstreq& r, const fx::SaveSet& set, int model, const std::string& folder,
                VSelectionList* chosen = nullptr) {
        fx::RestoreJobState::reset();
        std::filesystem::create_directories(folder);
        fx::restore_request(r, set, model, folder, chosen != nullptr ? chosen : &selections);
        return fx::restore_with_job_log(r, folder, shipped, logged);
    }

    // The texts of the logged messages of these ids, in order.
    std::vector<std::string> texts(std::initializer_list<int> ids) const {
        std::vector<std::string> out;
        for (const fx::LoggedMessage& l : logged)
            for (int id : ids)
                if (l.id == id) out.push_back(l.text);
        return out;
    }
    const fx::LoggedMessage* first(int id) const {
        for (const fx::LoggedMessage& l : logged)
            if (l.id == id) return &l;
        return nullptr;
    }
    std::vector<std::string> failures() const { return fx::failure_lines(logged); }

    // The restore line of a file: its original size, and its stored size where that differs.
    static std::string restoredLine(const std::string& path, const fx::StoredSizes& sizes) {
        if (sizes.dataStored == sizes.dataOriginal)
            return "Restored " + path + " (" + streams_grouped(sizes.dataOriginal) + " bytes).";
        return "Restored " + path + " (" + streams_grouped(sizes.dataOriginal) + " bytes, " +
               streams_grouped(sizes.dataStored) + " bytes stored).";
    }

    // A save set of the tree whose file `rel` has one more stream, of SIDF type `type`.
    fx::SaveSet saveSetWithExtraStream(const std::string& rel, std::uint16_t type) {
        fx::SaveSetOptions o = options(fx::Packing::Blocks);
        o.streamVariants[rel].extraType = type;
        return saveSet(o);
    }

    // Restores `set` into `folder` over an older copy of `rel` that the request lets it
    // overwrite; the exit code. `rel` is not restored in these cases: its older copy stays,
    // and nothing is left running or open.
    int restoreOverAnOlderCopy(rstreq& r, const fx::SaveSet& set, int model, const std::string& folder,
                               const std::string& rel) {
        std::filesystem::create_directories(std::filesystem::path(folder + "/" + rel).parent_path());
        std::ofstream(folder + "/" + rel) << kStreamsOlderCopy;
        r.renameOverwrite = kRstModeOverwrite;
        r.rstopt.filopt |= kRestoreOverwrite;
        const std::size_t threads = qk::test::threads_now();
        const std::size_t descriptors = qk::test::descriptors_now();
        const int exitCode = restore(r, set, model, folder);
        EXPECT_EQ(r.exitcode, exitCode);
        EXPECT_EQ(fx::read_file(folder + "/" + rel), kStreamsOlderCopy);
        EXPECT_EQ(qk::test::descriptors_now(), descriptors);
        EXPECT_LE(qk::test::threads_settled(threads), threads);
        fx::release_session(r);
        return exitCode;
    }

    // The index of the tree's entry at `path`.
    std::size_t entryOf(const std::string& path) const {
        for (std::size_t i = 0; i < tree.size(); ++i)
            if (tree[i].path == path) return i;
        ADD_FAILURE() << "no entry " << path;
        return 0;
    }

    fx::RestoreJobState job;
    qk::test::TempDir work;
    qk::test::CapturedMessages messages;  // what is logged outside the restore
    fx::ShippedTexts shipped;
    VSelectionList selections;
    fx::Tree tree = streams_tree();
    bool xattrs = false;
    std::vector<fx::LoggedMessage> logged;
};

// ---- every stream restored ------------------------------------------------------------------

// Each file comes back with its bytes, mode, times, attributes and ACL whether its streams
// were stored raw, compressed by sub-block or compressed as a whole: the ACL spread over
// several records is complete before the data stream opens, and the security streams written
// with an unknown length still reach the file; the empty file's record of size 0 makes it,
// and the records of all 32 sub-blocks keep every block length. The totals and each file's
// line carry the sizes the records declare, the stored size wherever it differs from the
// original.
TEST_F(StreamsRestore, EveryPackingComesBackWithItsSizesInEachModel) {
    if (!xattrs) std::cerr << "the temporary folder's file system takes no user attributes: restored without\n";
    const struct {
        const char* what;
        fx::Packing packing;
        bool storedDiffers;  // the data streams' stored sizes differ from their original sizes
    } cases[] = {
        {"raw", fx::Packing::Raw, false},
        {"compressed sub-blocks", fx::Packing::Blocks, true},
        {"compressed as a whole", fx::Packing::Stream, true},
    };
    for (const auto& c : cases) {
        const fx::SaveSet set = saveSet(options(c.packing));
        ASSERT_EQ(set.sizes.size(), tree.size());
        fx::StoredSizes total;
        std::uint64_t fileBytes = 0;
        for (std::size_t i = 0; i < tree.size(); ++i) {
            total += set.sizes[i];
            fileBytes += tree[i].data.size();
        }
        // What the save set declares is what the files hold.
        ASSERT_EQ(total.dataOriginal, fileBytes) << c.what;
        ASSERT_EQ(total.dataStored != total.dataOriginal, c.storedDiffers) << c.what;

        for (int model : kStreamsModels) {
            SCOPED_TRACE(testing::Message() << c.what << ", model " << model);
            rstreq r;
            const std::string folder = work.file(std::string("target-") + std::to_string(static_cast<int>(c.packing)) +
                                                 "-" + std::to_string(model));
            const std::size_t threads = qk::test::threads_now();
            EXPECT_EQ(restore(r, set, model, folder), 1);
            EXPECT_EQ(r.exitcode, 1);
            EXPECT_EQ(fx::tree_differences(source(), folder), std::vector<std::string>{});
            EXPECT_EQ(failures(), std::vector<std::string>{});

            EXPECT_EQ(r.totals.files, VBigInt(5u));
            EXPECT_EQ(r.totals.directories, VBigInt(1u));
            EXPECT_EQ(r.totals.errors, VBigInt(0u));
            EXPECT_EQ(r.totals.dataBytes, VBigInt(total.dataOriginal));
            EXPECT_EQ(r.totals.origBytes, VBigInt(total.original));
            EXPECT_EQ(r.totals.deltaBytes, VBigInt(total.expanded));
            EXPECT_EQ(r.totals.storedBytes, VBigInt(total.stored));

            std::vector<std::string> lines;
            for (std::size_t i = 1; i < tree.size(); ++i)
                lines.push_back(restoredLine(folder + "/" + tree[i].path, set.sizes[i]));
            EXPECT_EQ(texts({8213, 8214}), lines);
            EXPECT_EQ(texts({23, 24}), (std::vector<std::string>{"Files restored: 5", "Directories restored: 1"}));
            const struct {
                int id;
                std::uint64_t value;
            } counters[] = {{25, total.dataOriginal}, {26, total.original}, {28, total.stored}};
            for (const auto& counter : counters) {
                const fx::LoggedMessage* l = first(counter.id);
                ASSERT_NE(l, nullptr) << counter.id;
                EXPECT_EQ(l->firstParameter, std::to_string(counter.value)) << counter.id;
            }
            EXPECT_LE(qk::test::threads_settled(threads), threads);
            fx::release_session(r);
        }
    }
}

// A file the restore makes takes an ACL from its folder's default ACL, if the folder has one;
// the restore asks a folder once whether it passes one on rather than asking each file. Each
// file comes back with the ACL it was saved with, or none: several files to a folder, in a
// folder with a default ACL and in one without, in each model (where the folder's own ACL is
// set on one thread while its files are made on another).
TEST_F(StreamsRestore, FilesGetTheirOwnAclWhateverTheirFolderPassesOn) {
    fx::Tree aclTree;
    for (const char* folder : {"plain", "passing"}) {
        fx::Entry& f = aclTree.emplace_back();
        f.path = folder;
        f.folder = true;
        f.mode = 0755;
        f.mtime = 1610000000;
        for (int i = 0; i < 5; ++i) {
            fx::Entry& e = aclTree.emplace_back();
            e.path = std::string(folder) + "/f" + std::to_string(i);
            e.data = fx::contents(100, static_cast<std::uint32_t>(i));
            e.mode = 0640;
            e.mtime = 1610000000 + i;
            if (i == 2) e.acl = kStreamsShortAcl;
        }
    }
    const std::string aclSource = work.file("acl-source");
    std::filesystem::create_directories(aclSource);
    fx::make_tree(aclSource, aclTree, false);
    // Set after its files were made, which keep the ACL they have.
    const std::string passing = aclSource + "/passing";
    acl_t defaults = acl_from_text("u::rwx,u:1234:rwx,g::r-x,m::rwx,o::---");
    ASSERT_NE(defaults, nullptr);
    ASSERT_EQ(acl_set_file(passing.c_str(), ACL_TYPE_DEFAULT, defaults), 0);
    acl_free(defaults);
    const auto has_acl = [](const std::string& path) {
        return getxattr(path.c_str(), "system.posix_acl_access", nullptr, 0) >= 0;
    };
    const auto default_acl = [](const std::string& path) {
        std::string out;
        acl_t acl = acl_get_file(path.c_str(), ACL_TYPE_DEFAULT);
        if (char* text = acl != nullptr ? acl_to_any_text(acl, nullptr, ',', TEXT_NUMERIC_IDS) : nullptr) {
            out = text;
            acl_free(text);
        }
        acl_free(acl);
        return out;
    };
    ASSERT_NE(default_acl(passing), "");
    const std::string setFolder = work.file("acl-set");
    std::filesystem::create_directories(setFolder);
    const fx::SaveSet set = fx::write_save_set(aclSource, setFolder, fx::SaveSetOptions{});
    VSelectionList aclSelections;
    fx::select_below(aclSelections, aclSource);
    for (int model : kStreamsModels) {
        SCOPED_TRACE(testing::Message() << "model " << model);
        rstreq r;
        const std::string folder = work.file("acl-target-" + std::to_string(model));
        EXPECT_EQ(restore(r, set, model, folder, &aclSelections), 1);
        EXPECT_EQ(failures(), std::vector<std::string>{});
        EXPECT_EQ(fx::tree_differences(aclSource, folder), std::vector<std::string>{});
        EXPECT_EQ(default_acl(folder + "/passing"), default_acl(passing));
        EXPECT_EQ(default_acl(folder + "/plain"), "");
        for (const fx::Entry& e : aclTree) {
            if (!e.folder) {
                EXPECT_EQ(has_acl(folder + "/" + e.path), !e.acl.empty()) << e.path;
            }
        }
        fx::release_session(r);
    }
}

// ---- refused streams ------------------------------------------------------------------------

// A file whose last stream is of a kind the file system has no place for: the device refuses
// the sub-stream, the file is closed without its new data (the older copy already at its name
// stays as it was) and passed over, and the restore goes on with the files after it. The
// device's message is an error of the job: exit 2, and the totals count the other files only.
TEST_F(StreamsRestore, AStreamKindTheFileSystemRefusesSkipsItsFileAndTheRestoreGoesOn) {
    const std::string refused = "s/acl-records";
    // Reparse point, property data, object id, sparse data.
    for (std::uint16_t type : {14, 15, 16, 17}) {
        const fx::SaveSet set = saveSetWithExtraStream(refused, type);
        fx::StoredSizes others;
        for (std::size_t i = 0; i < tree.size(); ++i)
            if (tree[i].path != refused) others += set.sizes[i];
        for (int model : kStreamsModels) {
            SCOPED_TRACE(testing::Message() << "type " << type << ", model " << model);
            const std::string folder = work.file("target-" + std::to_string(type) + "-" + std::to_string(model));
            rstreq r;
            EXPECT_EQ(restoreOverAnOlderCopy(r, set, model, folder, refused), 2);
            // The device's refusal names the file; the new data is discarded at its close.
            const std::string path = folder + "/" + refused;
            EXPECT_EQ(failures(), (std::vector<std::string>{
                                      "DISK 7242 F: The sub-stream kind is not known here.",
                                      "DISK 4145 F: Error opening the file " + path + " for writing.",
                                      "DISK 4148 F: Error closing the file " + path + ".",
                                  }));
            for (const fx::Entry& e : tree) {
                if (e.folder || e.path == refused) continue;
                EXPECT_TRUE(fx::read_file(folder + "/" + e.path) == e.data) << e.path;
            }
            EXPECT_EQ(texts({23}), std::vector<std::string>{"Files restored: 4"});
            EXPECT_EQ(r.totals.errors, VBigInt(3u));  // as many as the job log's errors
            EXPECT_EQ(r.totals.dataBytes, VBigInt(others.dataOriginal));
            EXPECT_EQ(r.totals.origBytes, VBigInt(others.original));
            EXPECT_EQ(r.totals.storedBytes, VBigInt(others.stored));
        }
    }
}

// Resource data and link data have no sub-stream in this restore: the first record of such a
// stream ends the restore as failed, in every model, with nothing left running. The files
// before it are restored; the older copy at the refused file's name stays as it was, and
// nothing after it is made.
TEST_F(StreamsRestore, StreamTypesTheRestoreRefusesEndIt) {
    const std::string refused = "s/length-unknown";
    for (std::uint16_t type : {1, 13}) {
        const fx::SaveSet set = saveSetWithExtraStream(refused, type);
        for (int model : kStreamsModels) {
            SCOPED_TRACE(testing::Message() << "type " << type << ", model " << model);
            const std::string folder = work.file("target-" + std::to_string(type) + "-" + std::to_string(model));
            rstreq r;
            EXPECT_EQ(restoreOverAnOlderCopy(r, set, model, folder, refused), -1);
            // The threaded models' queues are stopped to end their threads, which say so;
            // the file open at the end is closed without its new data.
            std::vector<std::string> expected;
            if (model != 0) expected.push_back("UTIL 8266 F: A queue of the restore pipeline was stopped.");
            expected.push_back("REST 4110 F: The job failed.");
            expected.push_back("DISK 4148 F: Error closing the file " + folder + "/" + refused + ".");
            EXPECT_EQ(failures(), expected);
            const std::size_t at = entryOf(refused);
            for (std::size_t i = 1; i < tree.size(); ++i) {
                const std::string path = folder + "/" + tree[i].path;
                if (i < at) {
                    EXPECT_TRUE(fx::read_file(path) == tree[i].data) << tree[i].path;
                } else if (i > at) {
                    EXPECT_FALSE(std::filesystem::exists(path)) << tree[i].path;
                }
            }
            EXPECT_EQ(r.totals.files, VBigInt(static_cast<unsigned>(at - 1)));
            EXPECT_EQ(texts({8213, 8214}).size(), at - 1);
        }
    }
}

}  // namespace
