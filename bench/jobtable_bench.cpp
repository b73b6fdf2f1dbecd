// Cost of publishing job progress in the shared job table: VProgress::AddBytes calls per
// second, by one process alone and while a second process updates its own job in the same
// table, beside a bare lock and unlock of a recursive mutex and a System V semaphore (the
// two halves of the table's lock), paired in the same run (bench/paired.h).
#include <pthread.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/sem.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <string>

#include "jobtable/process_entry.h"
#include "jobtable/process_manager.h"
#include "jobtable/vprogress.h"
#include "paired.h"

namespace {

constexpr int kCalls = qkbench::sized(20000, 200);

// A job table in a folder of its own, with one job of this process registered.
class BenchTable {
public:
    BenchTable() {
        char pattern[] = "/tmp/qk-jobtable-bench-XXXXXX";
        folder_ = mkdtemp(pattern);
        keyFile_ = folder_ + "/key";
        manager_ = std::make_unique<csl::ProcessManager>(keyFile_);
        manager_->initialize();
        entry_ = manager_->addProcess(static_cast<unsigned>(getpid()), 1, 0);
        progress_ = std::make_unique<VProgress>(manager_.get());
        progress_->Startup(static_cast<unsigned>(getpid()), 0);
        progress_->SetFileInfo("/bench/file", 0, VBigInt(0xFFFFFFFFu, 0xFFu));
    }
    ~BenchTable() {
        progress_.reset();
        entry_.reset();
        manager_.reset();
        std::filesystem::remove_all(folder_);
    }

    VProgress& progress() { return *progress_; }
    const std::string& keyFile() const { return keyFile_; }

private:
    std::string folder_;
    std::string keyFile_;
    std::unique_ptr<csl::ProcessManager> manager_;
    std::unique_ptr<csl::ProcessEntry> entry_;
    std::unique_ptr<VProgress> progress_;
};

// The bare halves of the table's lock: a recursive mutex and a semaphore taken and given
// back with SEM_UNDO.
class BareLock {
public:
    BareLock() {
        pthread_mutexattr_t attributes;
        pthread_mutexattr_init(&attributes);
        pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
        pthread_mutex_init(&mutex_, &attributes);
        pthread_mutexattr_destroy(&attributes);
        semaphore_ = semget(IPC_PRIVATE, 1, IPC_CREAT | 0600);
        semctl(semaphore_, 0, SETVAL, 1);
    }
    ~BareLock() {
        semctl(semaphore_, 0, IPC_RMID);
        pthread_mutex_destroy(&mutex_);
    }
    bool isFree() { return semctl(semaphore_, 0, GETVAL) == 1; }
    void lockAndUnlock() {
        sembuf take{0, -1, SEM_UNDO};
        sembuf give{0, 1, SEM_UNDO};
        pthread_mutex_lock(&mutex_);
        semop(semaphore_, &take, 1);
        semop(semaphore_, &give, 1);
        pthread_mutex_unlock(&mutex_);
    }

private:
    pthread_mutex_t mutex_;
    int semaphore_ = -1;
};

// A second process that counts bytes of its own job in the same table until told to stop.
class Contender {
public:
    explicit Contender(const std::string& keyFile) {
        stop_ = static_cast<std::atomic<int>*>(mmap(nullptr, sizeof(std::atomic<int>),
                                                    PROT_READ | PROT_WRITE,
                                                    MAP_SHARED | MAP_ANONYMOUS, -1, 0));
        new (stop_) std::atomic<int>(0);
        pid_ = fork();
        if (pid_ == 0) {
            {
                csl::ProcessManager own(keyFile);
                own.initialize();
                auto entry = own.addProcess(static_cast<unsigned>(getpid()), 1, 0);
                VProgress progress(&own);
                progress.Startup(static_cast<unsigned>(getpid()), 0);
                progress.SetFileInfo("/bench/other", 0, VBigInt(0xFFFFFFFFu, 0xFFu));
                while (stop_->load(std::memory_order_relaxed) == 0) progress.AddBytes(1);
                own.removeProcessEntry(static_cast<unsigned>(getpid()), 0);
            }
            _exit(0);
        }
    }
    ~Contender() {
        stop_->store(1);
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
        munmap(stop_, sizeof(std::atomic<int>));
    }

private:
    std::atomic<int>* stop_ = nullptr;
    pid_t pid_ = -1;
};

// kCalls of each per pair, timed by the wall clock: waiting for the other process is part of
// the cost measured. After every pair, AddBytes must have counted every call and the bare
// lock must be free again.
void measure(benchmark::State& state, VProgress& progress) {
    BareLock bare;
    unsigned type = 0;
    VBigInt size, done;
    progress.GetFileInfo(type, size, done);
    std::uint64_t expected = (std::uint64_t{done.GetHigh()} << 32) | done.GetLow();
    qkbench::Paired(
        state, "bare recursive mutex + SysV semaphore lock and unlock",
        [&] {
            for (int i = 0; i < kCalls; ++i) benchmark::DoNotOptimize(progress.AddBytes(1));
            expected += kCalls;
        },
        [&] {
            for (int i = 0; i < kCalls; ++i) bare.lockAndUnlock();
        },
        [&] {
            progress.GetFileInfo(type, size, done);
            return ((std::uint64_t{done.GetHigh()} << 32) | done.GetLow()) == expected &&
                   bare.isFree();
        },
        qkbench::Clock::Wall);
}

void BM_AddBytes_OneProcess(benchmark::State& state) {
    BenchTable table;
    measure(state, table.progress());
}
BENCHMARK(BM_AddBytes_OneProcess)->Apply(qkbench::Pairs)->Iterations(qkbench::pairs(31));

void BM_AddBytes_TwoProcesses(benchmark::State& state) {
    BenchTable table;
    Contender other(table.keyFile());
    measure(state, table.progress());
}
BENCHMARK(BM_AddBytes_TwoProcesses)->Apply(qkbench::Pairs)->Iterations(qkbench::pairs(31));

}  // namespace

int main(int argc, char** argv) { return qkbench::Main(argc, argv); }
