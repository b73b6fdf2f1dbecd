// Test support for the shared job table: a fixture whose table lives under a key file in the
// test's own temporary folder (so tests that run side by side never meet), installed as the
// process-wide manager while the test runs; a direct view of the segment, attached as any
// other process would attach it; and a process id that is known to be gone.
//
// At its end the fixture checks that neither the segment nor the lock's semaphore is left
// in the system, and removes what is. It knows them by their ids, not by their keys: once
// the key file is gone, a key file that another test makes on the same inode has the same
// keys, and what they name then belongs to that test.
#pragma once

#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "diag/i18n_error.h"
#include "jobtable/process_entry.h"
#include "jobtable/process_manager.h"
#include "tests/support/temp_dir.h"

namespace qk::test {

// The segment of a key file, attached read-write, or nothing.
class SegmentView {
  public:
    explicit SegmentView(const std::string& keyFile) {
        const key_t key = ftok(keyFile.c_str(), 'm');
        const int id = key == -1 ? -1 : shmget(key, 0, 0);
        void* address = id == -1 ? reinterpret_cast<void*>(-1) : shmat(id, nullptr, 0);
        if (address != reinterpret_cast<void*>(-1))
            table_ = static_cast<csl::PROCESS_TABLE*>(address);
    }
    ~SegmentView() {
        if (table_ != nullptr) shmdt(table_);
    }
    SegmentView(const SegmentView&) = delete;
    SegmentView& operator=(const SegmentView&) = delete;

    explicit operator bool() const { return table_ != nullptr; }
    csl::PROCESS_TABLE& operator*() const { return *table_; }
    csl::PROCESS_TABLE* operator->() const { return table_; }
    const unsigned char* bytes() const { return reinterpret_cast<const unsigned char*>(table_); }

  private:
    csl::PROCESS_TABLE* table_ = nullptr;
};

// The id of a process that has ended and been collected.
inline unsigned gonePid() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return static_cast<unsigned>(child);
}

// Job information with the given state and operation and everything else empty.
inline csl::MEM_PROCESS_INFO jobInfo(std::uint32_t state, std::uint32_t operation = 1) {
    csl::MEM_PROCESS_INFO info{};
    info.jobState = state;
    info.operation = operation;
    return info;
}

class JobTableTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Two levels that do not exist yet: initialize makes them.
        keyFile_ = dir_.file("run/pelder/pelderProcessIndx");
        table_ = std::make_unique<csl::ProcessManager>(keyFile_);
        csl::ProcessManager::setInstance(table_.get());
    }

    void TearDown() override {
        csl::ProcessManager::setInstance(nullptr);
        table_.reset();
        EXPECT_FALSE(segmentLeft()) << "segment left behind";
        EXPECT_FALSE(lockLeft()) << "semaphore set left behind";
        if (segmentLeft()) shmctl(segmentId_, IPC_RMID, nullptr);
        if (lockLeft()) semctl(lockId_, 0, IPC_RMID);
    }

    // The test's table, initialised; its keys are noted for the final check.
    csl::ProcessManager& table() {
        if (!table_->isInitialized()) {
            try {
                table_->initialize();
            } catch (const VI18NError& error) {
                ADD_FAILURE() << "initialize raised message " << error.MessageId() << " "
                              << ::testing::PrintToString(error.Parameters());
                throw;
            }
            noteKeys();
        }
        return *table_;
    }

    // Notes the keys of the key file as it is now, and the segment and the semaphore set
    // that they name now.
    void noteKeys() {
        segmentKey_ = ftok(keyFile_.c_str(), 'm');
        lockKey_ = ftok(keyFile_.c_str(), 's');
        segmentId_ = segmentKey_ == -1 ? -1 : shmget(segmentKey_, 0, 0);
        lockId_ = lockKey_ == -1 ? -1 : semget(lockKey_, 1, 0);
    }

    // Whether the noted segment and semaphore set are still in the system.
    bool segmentLeft() const {
        shmid_ds status{};
        return segmentId_ != -1 && shmctl(segmentId_, IPC_STAT, &status) == 0;
    }
    bool lockLeft() const {
        semid_ds status{};
        return lockId_ != -1 && semctl(lockId_, 0, IPC_STAT, &status) == 0;
    }

    // Ends this process's attachment, as the process's exit would.
    void endTable() { table_.reset(); }

    // Registers a job of this process under thread id `tid` in state `state`.
    std::unique_ptr<csl::ProcessEntry> job(unsigned tid, std::uint32_t state,
                                           std::uint32_t operation = 1) {
        auto entry = table().addProcess(static_cast<unsigned>(getpid()), operation, tid);
        if (entry) {
            csl::MEM_PROCESS_INFO info = jobInfo(state, operation);
            entry->set(info);
        }
        return entry;
    }

    TempDir dir_;
    std::string keyFile_;
    std::unique_ptr<csl::ProcessManager> table_;
    key_t segmentKey_ = -1;
    key_t lockKey_ = -1;
    int segmentId_ = -1;
    int lockId_ = -1;
};

}  // namespace qk::test
