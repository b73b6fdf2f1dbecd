// Tests of the shared job table's life cycle with real System V shared memory and
// semaphores and real forked processes: creation and format, a second process that attaches
// and sees what the first published, removal by the last process out, a process that waits
// while the table is removed under it, wrong formats and failures, and the scheduler flag.
#include "jobtable/process_manager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>

#include "diag/i18n_error.h"
#include "os/test_gate.h"
#include "os/test_processes.h"
#include "jobtable/activity_event.h"
#include "jobtable/job_table_test_support.h"
#include "jobtable/process_entry.h"
#include "jobtable/vprogress.h"
#include "tests/support/captured_messages.h"

namespace {

using csl::JOB_STATE_ACTIVE;
using qk::test::ForkedChild;
using qk::test::Gate;
using qk::test::JobTableTest;
using qk::test::SegmentView;

// Copies the four bytes out instead of casting the pointer, so the offset needs no alignment. The
// word is read in the machine's own byte order, as the table stores it.
std::uint32_t wordAt(const unsigned char* bytes, std::size_t offset) {
    std::uint32_t word;
    std::memcpy(&word, bytes + offset, sizeof word);
    return word;
}

// A size of 0 without IPC_CREAT makes shmget look up a segment and never create one. When the key
// names none, shmget gives -1, shmctl fails on that id and the result is -1. The mask keeps only
// the permission bits, as Linux also stores status flags in the mode.
int modeOfSegment(key_t key) {
    shmid_ds status{};
    if (shmctl(shmget(key, 0, 0), IPC_STAT, &status) != 0) return -1;
    return status.shm_perm.mode & 0777;
}

TEST_F(JobTableTest, TheFirstProcessMakesTheFolderTheKeyFileAndAFormattedSegment) {
    // The folder must be absent before the first use of the table, or the checks below would not
    // show that initialize made it.
    ASSERT_FALSE(std::filesystem::exists(dir_.path() / "run"));
    table();
    struct stat key {};
    ASSERT_EQ(stat(keyFile_.c_str(), &key), 0);
    EXPECT_EQ(key.st_mode & 0777, 0600u);

    shmid_ds segment{};
    ASSERT_EQ(shmctl(shmget(segmentKey_, 0, 0), IPC_STAT, &segment), 0);
    EXPECT_EQ(segment.shm_segsz, 1592584u);
    EXPECT_EQ(segment.shm_perm.mode & 0777, 0600);
    // Taken before the SegmentView below exists, since an attachment of its own would be counted
    // here too.
    EXPECT_EQ(segment.shm_nattch, 1u);
    semid_ds lock{};
    const int semaphore = semget(lockKey_, 1, 0);
    ASSERT_EQ(semctl(semaphore, 0, IPC_STAT, &lock), 0);
    EXPECT_EQ(lock.sem_perm.mode & 0777, 0600);
    // A value of 1 means the lock is free, so initialize has released it after formatting.
    EXPECT_EQ(semctl(semaphore, 0, GETVAL), 1);

    const SegmentView view(keyFile_);
    ASSERT_TRUE(view);
    const unsigned char* bytes = view.bytes();
    // Literal offsets check the raw bytes independently of the structure declarations. The words
    // run from magic at 0 to processSlots at 20, and the scheduler flag is the single byte at 24.
    EXPECT_EQ(wordAt(bytes, 0), 0xDEADBEEFu);
    EXPECT_EQ(wordAt(bytes, 4), 4u);
    EXPECT_EQ(wordAt(bytes, 8), 1592584u);
    EXPECT_EQ(wordAt(bytes, 12), 0u);
    EXPECT_EQ(wordAt(bytes, 16), 0u);
    EXPECT_EQ(wordAt(bytes, 20), 300u);
    EXPECT_EQ(bytes[24], 1);
    // The entries begin after the header and the events: 28 + 303 x 1,252 = 379,384. The last of
    // the 300 starts at 1,588,540 and ends 4,044 bytes later at 1,592,584, the end of the segment.
    const std::size_t lastEntry = 379384 + 299 * 4044;
    for (std::size_t entry : {std::size_t{379384}, lastEntry}) {
        // The first four words, procPID, tpid, infoWord1 and infoWord2, are all -1 in a free
        // entry. The word at 16 is the start of jobName and is already zero.
        for (std::size_t field = 0; field < 16; field += 4)
            EXPECT_EQ(wordAt(bytes, entry + field), 0xFFFFFFFFu) << entry << "+" << field;
        EXPECT_EQ(wordAt(bytes, entry + 16), 0u);
    }
    EXPECT_EQ(wordAt(bytes, 1592584 - 4), 0u);
    EXPECT_EQ(table().getProcessesCounter(), 0);
}

TEST_F(JobTableTest, AnotherProcessSeesAndChangesWhatThisOnePublished) {
    auto entry = job(7, JOB_STATE_ACTIVE);
    ASSERT_TRUE(entry);
    csl::MEM_PROCESS_INFO info = qk::test::jobInfo(JOB_STATE_ACTIVE);
    // Only moves into or out of the active state are counted, so storing an active state again
    // must not raise the counter above the 1 that the child expects.
    csl::putText(info.jobName, "Nightly");
    ASSERT_TRUE(entry->set(info));
    VProgress progress(&table());
    // Startup gets the same process and thread ids as the job, so the size of 1,000 and the 100
    // bytes done land in that job's status block, where the child reads them.
    progress.Startup(getpid(), 7);
    progress.SetFileInfo("/data/a.dat", 1, VBigInt(1000u));
    progress.AddBytes(100);
    table().setActivityEvent(5, "", "parent", nullptr);
    const unsigned parent = static_cast<unsigned>(getpid());

    // The child reports through its exit code, since a failed expectation there would not reach
    // this process. Each step has its own number, so the code tells which one failed.
    ForkedChild other([&] {
        csl::ProcessManager own(keyFile_);
        own.initialize();
        if (own.getProcessesCounter() != 1) return 1;
        auto found = own.findProcess(parent, 7);
        csl::MEM_PROCESS_INFO seen{};
        if (!found || !found->get(seen) || csl::textOf(seen.jobName) != "Nightly") return 2;
        VProgress* theirs = ProgressMgr::Instance();  // started by findProcess
        unsigned type = 0;
        VBigInt size;
        VBigInt done;
        if (theirs == nullptr || std::string(theirs->GetFileInfo(type, size, done)) != "/data/a.dat" ||
            size != VBigInt(1000u) || done != VBigInt(100u))
            return 3;
        // The flag is set in the shared status block, so the parent's progress object sees it
        // without any message between the two processes.
        theirs->SetCancelFlag();
        std::vector<std::unique_ptr<csl::ActivityEventEntry>> events;
        if (own.findActivityEvents(events, 5, "", "parent") != 1) return 4;
        // Event 150 is in the range identified by number, name and value, while event 5 above is
        // identified by number and value alone. The parent finds this one by name, with the empty
        // value matching any.
        own.setActivityEvent(150, "child", "", nullptr);
        auto mine = own.addProcess(static_cast<unsigned>(getpid()), 1, 0);
        csl::MEM_PROCESS_INFO active = qk::test::jobInfo(JOB_STATE_ACTIVE);
        if (!mine || !mine->set(active) || own.getProcessesCounter() != 2) return 5;
        return 0;  // ends without leaving its entry
    });
    ASSERT_EQ(other.exitCode(), 0);

    EXPECT_TRUE(progress.IsCancelled());
    EXPECT_TRUE(progress.AddBytes(1));
    std::vector<std::unique_ptr<csl::ActivityEventEntry>> events;
    EXPECT_EQ(table().findActivityEvents(events, 150, "child", ""), 1);
    // The child's job still counts although its process has ended, because nothing has run the
    // expiry pass since.
    EXPECT_EQ(table().getProcessesCounter(), 2);
    // The other job's process is gone: the expiry pass makes its entry inactive, which
    // takes it out of the count.
    csl::PEList list;
    // The child's entry is not freed in this pass: without an end or expiry time it only becomes
    // inactive and gets an expiry time an hour ahead. The list therefore still holds two entries
    // while the counter drops to 1.
    ASSERT_TRUE(table().getProcessList(&list, true));
    EXPECT_EQ(list.size(), 2u);
    EXPECT_EQ(table().getProcessesCounter(), 1);
}

TEST_F(JobTableTest, TheLastProcessOutRemovesSegmentKeyFileAndLock) {
    // The gates fix the order: the child attaches once the job is registered, this process leaves
    // once the child is attached, and the child leaves after the checks in between.
    Gate attach;
    Gate attached;
    Gate leave;
    const unsigned parent = static_cast<unsigned>(getpid());
    // Forked before this process attaches, so that it inherits no attachment.
    ForkedChild other([&] {
        if (!attach.wait()) return 10;
        {
            csl::ProcessManager own(keyFile_);
            own.initialize();
            attached.open();
            if (!leave.wait()) return 11;
            // Still readable after the first process left.
            if (!own.findProcess(parent, 3)) return 12;
        }
        return 0;
    });
    ASSERT_TRUE(other.started());
    auto entry = job(3, JOB_STATE_ACTIVE);
    // Destroying the accessor does not free the entry in the table, so the child can still find
    // job 3 after this process has gone.
    entry.reset();
    attach.open();
    ASSERT_TRUE(attached.wait());

    // The child is still attached, so this process is not the last one out and must leave the
    // segment, the key file and the semaphore in place.
    endTable();
    EXPECT_TRUE(segmentLeft()) << "the other process still uses it";
    EXPECT_TRUE(std::filesystem::exists(keyFile_));
    EXPECT_TRUE(lockLeft());
    leave.open();
    // Waiting for the exit code also waits for the removal, because the child's manager is
    // destroyed at the end of its inner block, before the child returns.
    ASSERT_EQ(other.exitCode(), 0);
    EXPECT_FALSE(segmentLeft());
    EXPECT_FALSE(lockLeft());
    EXPECT_FALSE(std::filesystem::exists(keyFile_));
    EXPECT_TRUE(std::filesystem::exists(dir_.path() / "run/pelder")) << "the folder stays";
}

TEST_F(JobTableTest, ATableMadeLaterUnderTheSameKeysIsNoLeftoverOfThisOne) {
    table();
    // A second name of the key file's inode: a key file made there has the same keys, as has
    // one that a test running beside this one makes on the inode of a removed key file.
    const std::string sameInode = dir_.file("same-inode");
    // ftok builds a key from the file's inode and device and the project letter, not from its
    // path, so a hard link gives the same keys. The link also keeps the inode in use after
    // endTable removes the first name.
    ASSERT_EQ(link(keyFile_.c_str(), sameInode.c_str()), 0);
    endTable();
    EXPECT_FALSE(segmentLeft());
    EXPECT_FALSE(lockLeft());
    csl::ProcessManager later(sameInode);
    later.initialize();
    EXPECT_NE(shmget(segmentKey_, 0, 0), -1) << "the keys name the later table's segment";
    EXPECT_NE(semget(lockKey_, 1, 0), -1);
    // The key alone cannot answer this, as the two lines above have just found objects under it.
    // The helpers must tell this table's own segment and semaphore from later ones with the same
    // keys.
    EXPECT_FALSE(segmentLeft()) << "which is not this one's";
    EXPECT_FALSE(lockLeft());
}

TEST_F(JobTableTest, AProcessWaitingWhileTheTableIsRemovedStartsAgainUnderTheSameKey) {
    Gate holderGo;
    Gate holding;
    Gate holderRelease;
    Gate waiterGo;
    Gate waiterReady;
    Gate waiterEnd;
    const unsigned parent = static_cast<unsigned>(getpid());
    // Both children are forked before job() attaches this process. A child that inherited the
    // attachment would count as a user of the segment, and this process would not be the last one
    // out.
    ForkedChild holder([&] {  // holds the table's lock without being attached
        if (!holderGo.wait()) return 10;
        OS::NamedRecursiveLock lock(keyFile_);
        if (!lock.lock()) return 11;
        holding.open();
        if (!holderRelease.wait()) return 12;
        lock.unlock();
        return 0;
    });
    ForkedChild waiter([&] {
        if (!waiterGo.wait()) return 20;
        csl::ProcessManager own(keyFile_);
        own.initialize();  // waits on the lock; the table goes away meanwhile
        // Had the waiter attached to the old table, job 0 of the parent would be found and the
        // child would end with 21.
        if (own.findProcess(parent, 0)) return 21;  // a new table: the old job is not in it
        auto mine = own.addProcess(static_cast<unsigned>(getpid()), 1, 0);
        if (!mine) return 22;
        // Only the accessor goes; the entry stays in the new table, where the later manager looks
        // for it.
        mine.reset();
        waiterReady.open();
        if (!waiterEnd.wait()) return 23;
        return 0;
    });
    job(0, JOB_STATE_ACTIVE).reset();
    holderGo.open();
    ASSERT_TRUE(holding.wait());
    // GETNCNT gives the number of processes waiting for the semaphore's value to rise, so it shows
    // who is queued on the lock: 1 is the leaving thread alone, 2 is that thread and the waiter.
    const int semaphore = semget(lockKey_, 1, 0);
    auto waiting = [&](int count) {
        return qk::test::eventually([&] { return semctl(semaphore, 0, GETNCNT) == count; });
    };
    // This process leaves first: as the last one attached, it waits for the lock to remove
    // the table. Then the waiter queues up behind it.
    auto leaving = std::async(std::launch::async, [this] { endTable(); });
    // The leaving thread must be queued before the waiter is let go. If the waiter got the lock
    // first, it would attach to the old table, which would then not be removed.
    ASSERT_TRUE(waiting(1));
    waiterGo.open();
    ASSERT_TRUE(waiting(2));
    holderRelease.open();
    // Returns once this process has detached and removed the table; only then can the waiter build
    // its new one.
    leaving.get();
    ASSERT_TRUE(waiterReady.wait());

    // A process that starts now finds the waiter's new table.
    noteKeys();
    {
        csl::ProcessManager later(keyFile_);
        later.initialize();
        EXPECT_TRUE(later.findProcess(static_cast<unsigned>(waiter.pid()), 0) != nullptr);
        // The waiter ends while this manager is still attached, so this manager is the last one
        // out and its destructor removes the key file that is checked below.
        waiterEnd.open();
        EXPECT_EQ(waiter.exitCode(), 0);
        EXPECT_EQ(holder.exitCode(), 0);
    }
    EXPECT_FALSE(std::filesystem::exists(keyFile_));
}

TEST_F(JobTableTest, ASegmentOfAnotherVersionIsRefused) {
    std::filesystem::create_directories(dir_.path() / "run/pelder");
    dir_.write("run/pelder/pelderProcessIndx", "");
    // The key file has to exist before this call, since ftok reads its file status. The letter 'm'
    // gives the segment's key and 's' the key of the lock's semaphore.
    const key_t key = ftok(keyFile_.c_str(), 'm');
    const int foreign = shmget(key, 1592584, IPC_CREAT | IPC_EXCL | 0600);
    ASSERT_NE(foreign, -1);
    {
        SegmentView view(keyFile_);
        ASSERT_TRUE(view);
        // The size and the magic are right and only the version differs, so the refusal can come
        // from nothing but the version check. The view closes with this block, so it does not
        // count in the attachments checked later.
        view->header.magic = 0xDEADBEEF;
        view->header.version = 3;
    }
    // Stays empty when nothing is thrown, so the comparison after the handler also fails if
    // initialize succeeds.
    std::vector<std::string> parameters;
    try {
        table_->initialize();
    } catch (const VI18NError& error) {
        EXPECT_EQ(error.Module(), 60);
        EXPECT_EQ(error.MessageId(), 8018);
        parameters = error.Parameters();
    }
    EXPECT_EQ(parameters, std::vector<std::string>{"3 deadbeef"});
    EXPECT_FALSE(table_->isInitialized());
    shmid_ds status{};
    ASSERT_EQ(shmctl(foreign, IPC_STAT, &status), 0);
    EXPECT_EQ(status.shm_nattch, 0u) << "nothing stays attached after the refusal";
    // The refused manager leaves the foreign segment alone, and System V objects outlive their
    // process, so the test removes the segment and the semaphore itself.
    shmctl(foreign, IPC_RMID, nullptr);
    semctl(semget(ftok(keyFile_.c_str(), 's'), 1, 0), 0, IPC_RMID);
}

TEST_F(JobTableTest, AKeyFileThatCannotBeMadeGives7179) {
    // A regular file stands where the path needs a folder, so creating the key file's folder fails
    // with ENOTDIR, the number expected as the error's parameter.
    dir_.write("plain", "");
    csl::ProcessManager blocked(dir_.file("plain/pelderProcessIndx"));
    std::vector<std::string> parameters;
    int child = 0;
    try {
        blocked.initialize();
    } catch (const VI18NError& error) {
        EXPECT_EQ(error.MessageId(), 7179);
        parameters = error.Parameters();
        child = dynamic_cast<const VI18NError*>(error.GetChildError())->MessageId();
    }
    EXPECT_EQ(parameters, std::vector<std::string>{std::to_string(ENOTDIR)});
    EXPECT_EQ(child, 8235);
    EXPECT_FALSE(blocked.isInitialized());
}

TEST_F(JobTableTest, TheSchedulerFlagLogsOnlyChanges) {
    qk::test::CapturedMessages messages;
    // A new segment has the flag on, so setting it to true next changes nothing and logs nothing.
    // Of the two calls with false only the first is a change, and the last call turns it on again:
    // two messages in all.
    EXPECT_TRUE(table().SchedulerActive());
    EXPECT_TRUE(table().SchedulerActive(true));
    EXPECT_TRUE(messages.texts.empty());
    EXPECT_FALSE(table().SchedulerActive(false));
    EXPECT_FALSE(table().SchedulerActive(false));
    EXPECT_FALSE(table().SchedulerActive());
    EXPECT_TRUE(table().SchedulerActive(true));
    EXPECT_EQ(messages.count(6048, "AGNT", 'I'), 1u);
    EXPECT_EQ(messages.count(6049, "AGNT", 'I'), 1u);
    EXPECT_EQ(messages.texts.size(), 2u);
}

TEST(ProcessManager, TheProcessWideManagerUsesTheSystemKeyFileUntilATestInstallsItsOwn) {
    EXPECT_EQ(csl::ProcessManager::instance().keyFile(), "/var/run/pelder/pelderProcessIndx");
    EXPECT_FALSE(csl::ProcessManager::instance().isInitialized());
    // Constructing a manager touches neither files nor the segment, so a path that does not exist
    // does no harm here.
    csl::ProcessManager own("/nowhere/key");
    csl::ProcessManager::setInstance(&own);
    EXPECT_EQ(&csl::ProcessManager::instance(), &own);
    // setInstance does not take ownership, so the pointer must be withdrawn before the local
    // manager is destroyed.
    csl::ProcessManager::setInstance(nullptr);
    EXPECT_NE(&csl::ProcessManager::instance(), &own);
}

// The system's own key file, as the agent's processes use it. Runs only when asked for, as
// root, on a computer where no job table is in use; it leaves nothing behind.
TEST(ProcessManager, RealKeyFileAsRoot) {
    const char* asked = std::getenv("QK_TEST_REAL_JOB_TABLE");
    if (asked == nullptr || std::string(asked) != "1")
        GTEST_SKIP() << "set QK_TEST_REAL_JOB_TABLE=1 and run as root to use the system key file";
    if (geteuid() != 0) GTEST_SKIP() << "the system key file needs root";
    const std::string keyFile = csl::ProcessManager::PROCESS_INDEX_FILE;
    const std::filesystem::path folder = std::filesystem::path(keyFile).parent_path();
    // An existing key file means that other processes may be using the table, and this test would
    // add its job to it.
    if (std::filesystem::exists(keyFile)) GTEST_SKIP() << "a job table is in use on this computer";
    const bool folderExisted = std::filesystem::exists(folder);

    key_t segmentKey = -1;
    key_t lockKey = -1;
    {
        csl::ProcessManager table;
        table.initialize();
        // The keys are taken while the manager holds the table, because ftok fails once the key
        // file is gone. They are needed after the block to look for leftovers.
        segmentKey = ftok(keyFile.c_str(), 'm');
        lockKey = ftok(keyFile.c_str(), 's');
        EXPECT_EQ(modeOfSegment(segmentKey), 0600);
        auto entry = table.addProcess(static_cast<unsigned>(getpid()), 1, 0);
        ASSERT_TRUE(entry);
        csl::MEM_PROCESS_INFO info = qk::test::jobInfo(JOB_STATE_ACTIVE);
        csl::putText(info.jobName, "RealPath");
        ASSERT_TRUE(entry->set(info));
        const unsigned parent = static_cast<unsigned>(getpid());
        ForkedChild other([&] {
            csl::ProcessManager own;
            own.initialize();
            // The lower-case name also shows that the search ignores case, as the job was stored
            // as "RealPath".
            auto found = own.findLatestProcessJob("realpath", nullptr);
            return found && found->pid() == parent && own.getProcessesCounter() == 1 ? 0 : 1;
        });
        EXPECT_EQ(other.exitCode(), 0);
    }
    EXPECT_FALSE(std::filesystem::exists(keyFile));
    EXPECT_EQ(shmget(segmentKey, 0, 0), -1);
    EXPECT_EQ(semget(lockKey, 1, 0), -1);
    // Removes the folder only if this run made it; remove deletes a folder only when it is empty.
    if (!folderExisted) std::filesystem::remove(folder);
}

}  // namespace
