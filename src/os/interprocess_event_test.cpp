// Tests of the inter-process events between real processes: the waiter runs in a forked
// child, which only calls sys_WaitEvent and ends with a code that tells how the wait went;
// the test process signals it and checks what is left in the kernel and the key folder.
#include "os/interprocess_event.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "os/test_processes.h"
#include "tests/support/temp_dir.h"

namespace {

using qk::test::eventually;
using qk::test::ForkedChild;

constexpr const char* kEvent = "OperResult";

// Exit codes of a waiting child.
constexpr int kSignalled = 0;
constexpr int kInterrupted = 2;
constexpr int kOtherFailure = 3;

int wait_in_child(unsigned pid, const char* name = kEvent) {
    const int result = sys_WaitEvent(0, name, pid);
    if (result == 1) return kSignalled;
    return errno == EINTR ? kInterrupted : kOtherFailure;
}

class InterprocessEvent : public ::testing::Test {
  protected:
    void SetUp() override { sys_set_event_folder(dir_.path().c_str()); }
    void TearDown() override { sys_set_event_folder(nullptr); }

    std::string keyPath(unsigned pid, const std::string& name = kEvent) const {
        return dir_.file("Kp-" + name + "-" + std::to_string(pid));
    }
    // The semaphore of an event once its waiter blocks on it; -1 when none appears in time.
    int blockedSemaphore(unsigned pid, const std::string& name = kEvent) const {
        int semid = -1;
        eventually([&] {
            const key_t key = ftok(keyPath(pid, name).c_str(), 's');
            semid = key == -1 ? -1 : semget(key, 1, 0);
            return semid != -1 && semctl(semid, 0, GETNCNT) == 1;
        });
        return semid != -1 && semctl(semid, 0, GETNCNT) == 1 ? semid : -1;
    }
    bool folderIsEmpty() const { return std::filesystem::is_empty(dir_.path()); }

    qk::test::TempDir dir_;
};

bool semaphore_exists(int semid) {
    return semctl(semid, 0, GETVAL) != -1;
}

TEST_F(InterprocessEvent, SignalReachesAWaiterInAnotherProcessAndNothingStaysBehind) {
    const unsigned pid = 4242;
    ForkedChild waiter([pid] { return wait_in_child(pid); });
    ASSERT_TRUE(waiter.started());
    const int semid = blockedSemaphore(pid);
    ASSERT_NE(semid, -1);

    // Key file and semaphore belong to the waiter's user alone.
    struct stat file {};
    ASSERT_EQ(lstat(keyPath(pid).c_str(), &file), 0);
    EXPECT_TRUE(S_ISREG(file.st_mode));
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    semid_ds status{};
    ASSERT_EQ(semctl(semid, 0, IPC_STAT, &status), 0);
    EXPECT_EQ(status.sem_perm.mode & 0777, 0600u);

    EXPECT_EQ(sys_SignalEvent(kEvent, pid), 1);
    EXPECT_EQ(waiter.exitCode(), kSignalled);
    EXPECT_FALSE(semaphore_exists(semid));
    EXPECT_TRUE(folderIsEmpty());
    // The event is gone with its waiter: a late signal is lost.
    EXPECT_EQ(sys_SignalEvent(kEvent, pid), -1);
}

TEST_F(InterprocessEvent, SignalWithoutWaiterFailsAndCreatesNothing) {
    errno = 0;
    EXPECT_EQ(sys_SignalEvent(kEvent, 4243), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_TRUE(folderIsEmpty());

    // A key file without a semaphore (its waiter has not made it yet) is no waiter either.
    dir_.write("Kp-OperResult-4243", "");
    EXPECT_EQ(sys_SignalEvent(kEvent, 4243), -1);
}

TEST_F(InterprocessEvent, SecondWaiterOnTheSameEventFailsAtOnce) {
    const unsigned pid = 4244;
    ForkedChild first([pid] { return wait_in_child(pid); });
    ASSERT_TRUE(first.started());
    ASSERT_NE(blockedSemaphore(pid), -1);

    errno = 0;
    EXPECT_EQ(sys_WaitEvent(0, kEvent, pid), -1);
    EXPECT_EQ(errno, EEXIST);
    // The first waiter's event is untouched and still works.
    EXPECT_EQ(sys_SignalEvent(kEvent, pid), 1);
    EXPECT_EQ(first.exitCode(), kSignalled);
    EXPECT_TRUE(folderIsEmpty());
}

TEST_F(InterprocessEvent, KeyPathTakenBeforehandIsNeverUsed) {
    // A file left by a waiter that died, and a link planted towards another file: the wait
    // fails at once and leaves both as they were.
    const std::string stale = dir_.write("Kp-OperResult-4245", "stale");
    errno = 0;
    EXPECT_EQ(sys_WaitEvent(0, kEvent, 4245), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(qk::test::TempDir::read(stale), "stale");

    const std::string target = dir_.file("target");
    std::filesystem::create_symlink(target, keyPath(4246));
    EXPECT_EQ(sys_WaitEvent(0, kEvent, 4246), -1);
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_TRUE(std::filesystem::is_symlink(keyPath(4246)));
}

TEST_F(InterprocessEvent, InterruptedWaitFailsAndCleansUp) {
    const unsigned pid = 4247;
    ForkedChild waiter([pid] {
        struct sigaction action {};
        action.sa_handler = [](int) {};
        sigemptyset(&action.sa_mask);
        sigaction(SIGUSR1, &action, nullptr);  // no SA_RESTART
        return wait_in_child(pid);
    });
    ASSERT_TRUE(waiter.started());
    const int semid = blockedSemaphore(pid);
    ASSERT_NE(semid, -1);
    ASSERT_EQ(kill(waiter.pid(), SIGUSR1), 0);
    EXPECT_EQ(waiter.exitCode(), kInterrupted);
    EXPECT_FALSE(semaphore_exists(semid));
    EXPECT_TRUE(folderIsEmpty());
}

TEST_F(InterprocessEvent, KeyPathLongerThanSixtyThreeCharactersIsRefused) {
    // The path as the peer formats it would be cut: refuse instead of using another one.
    const std::string folder = dir_.path().string();
    const std::size_t room = 63 - folder.size() - std::string("/Kp--4248").size();
    const std::string fits(room, 'e');
    const std::string tooLong(room + 1, 'e');

    errno = 0;
    EXPECT_EQ(sys_WaitEvent(0, tooLong.c_str(), 4248), -1);
    EXPECT_EQ(errno, ENAMETOOLONG);
    EXPECT_EQ(sys_SignalEvent(tooLong.c_str(), 4248), -1);
    EXPECT_EQ(errno, ENAMETOOLONG);
    EXPECT_EQ(sys_WaitEvent(0, nullptr, 4248), -1);
    EXPECT_TRUE(folderIsEmpty());

    // The longest name that fits is an event like any other.
    ForkedChild waiter([&fits] { return wait_in_child(4248, fits.c_str()); });
    ASSERT_TRUE(waiter.started());
    ASSERT_NE(blockedSemaphore(4248, fits), -1);
    EXPECT_EQ(sys_SignalEvent(fits.c_str(), 4248), 1);
    EXPECT_EQ(waiter.exitCode(), kSignalled);
}

TEST_F(InterprocessEvent, APendingEventCountsSignalsThatComeBeforeTheWait) {
    const unsigned pid = 4249;
    {
        PendingEvent event(kEvent, pid);
        ASSERT_TRUE(event.ready());
        // Signalled from another process before anybody waits: kept until taken.
        ForkedChild signaller([pid] { return sys_SignalEvent(kEvent, pid) == 1 ? 0 : 1; });
        ASSERT_TRUE(signaller.started());
        EXPECT_EQ(signaller.exitCode(), 0);
        EXPECT_EQ(event.wait(std::chrono::milliseconds(0)), 1);
        // One signal, one wait: the next wait finds none.
        errno = 0;
        EXPECT_EQ(event.wait(std::chrono::milliseconds(20)), -1);
        EXPECT_EQ(errno, EAGAIN);
        // A second event on the same name is refused while the first is held.
        PendingEvent second(kEvent, pid);
        EXPECT_FALSE(second.ready());
        EXPECT_EQ(errno, EEXIST);
        EXPECT_EQ(second.wait(std::chrono::milliseconds(0)), -1);
    }
    EXPECT_TRUE(folderIsEmpty());
    EXPECT_EQ(sys_SignalEvent(kEvent, pid), -1);
}

TEST_F(InterprocessEvent, ABoundedWaitEndsWithTheSignalOrTheLimit) {
    const unsigned pid = 4250;
    PendingEvent event(kEvent, pid);
    ASSERT_TRUE(event.ready());
    ForkedChild signaller([pid] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        return sys_SignalEvent(kEvent, pid) == 1 ? 0 : 1;
    });
    ASSERT_TRUE(signaller.started());
    EXPECT_EQ(event.wait(std::chrono::seconds(5)), 1);
    EXPECT_EQ(signaller.exitCode(), 0);

    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(event.wait(std::chrono::milliseconds(50)), -1);
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(50));
}

}  // namespace
