// Cost of publishing job progress in the shared job table: VProgress::AddBytes calls per
// second, by one process alone and while a second process updates its own job in the same
// table, beside a bare lock and unlock of a recursive mutex and a System V semaphore (the
// two halves of the table's lock) on the same machine in the same run, with their ratio.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/sem.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <string>

#include "os/jobtable/process_entry.h"
#include "os/jobtable/process_manager.h"
#include "os/jobtable/vprogress.h"

namespace {

constexpr int kCalls = 20000;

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

// Each iteration makes kCalls of each, so their ratio holds on a noisy machine.
void measure(benchmark::State& state, VProgress& progress) {
    BareLock bare;
    using Clock = std::chrono::steady_clock;
    double ours = 0;
    double anchor = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int i = 0; i < kCalls; ++i) benchmark::DoNotOptimize(progress.AddBytes(1));
        const auto t1 = Clock::now();
        for (int i = 0; i < kCalls; ++i) bare.lockAndUnlock();
        const auto t2 = Clock::now();
        ours += std::chrono::duration<double>(t1 - t0).count();
        anchor += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t2 - t0).count());
    }
    const double calls = static_cast<double>(kCalls) * static_cast<double>(state.iterations());
    state.counters["AddBytes_per_s"] = calls / ours;
    state.counters["bare_lock_per_s"] = calls / anchor;
    state.counters["time_ratio"] = ours / anchor;  // above 1: AddBytes costs more
}

void BM_AddBytes_OneProcess(benchmark::State& state) {
    BenchTable table;
    measure(state, table.progress());
}
BENCHMARK(BM_AddBytes_OneProcess)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_AddBytes_TwoProcesses(benchmark::State& state) {
    BenchTable table;
    Contender other(table.keyFile());
    measure(state, table.progress());
}
BENCHMARK(BM_AddBytes_TwoProcesses)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
