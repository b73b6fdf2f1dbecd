// csl::Threading over POSIX threads, with cooperative stopping (see threading.h).
#include "os/threading.h"

#include <stdexcept>
#include <utility>

#include "core/precondition.h"

namespace csl {
namespace detail {

// One started thread, shared by its handle and the thread itself.
struct ThreadRecord {
    pthread_t id{};
    ThreadRunnable* object = nullptr;
    std::atomic<bool> running{true};  // written by the thread, read by any
    bool joined = false;              // written and read by the handle's owner
};

}  // namespace detail

namespace {

using RecordRef = std::shared_ptr<detail::ThreadRecord>;

// Clears the running flag when the body returns or unwinds.
class RunningFlag {
public:
    explicit RunningFlag(detail::ThreadRecord& record) : record_(record) {}
    ~RunningFlag() { record_.running.store(false); }
    RunningFlag(const RunningFlag&) = delete;
    RunningFlag& operator=(const RunningFlag&) = delete;

private:
    detail::ThreadRecord& record_;
};

// Entry of every thread: the argument is a heap copy of the record's shared pointer,
// which keeps the record alive for as long as the thread runs.
void* threadProcEntry(void* argument) {
    std::unique_ptr<RecordRef> keep(static_cast<RecordRef*>(argument));
    detail::ThreadRecord* record = keep ? keep->get() : nullptr;
    if (record == nullptr || record->object == nullptr)
        throw std::runtime_error("The object does not support ThreadRunnable interface.");
    RunningFlag flag(*record);
    record->object->run();
    return nullptr;
}

int join(detail::ThreadRecord& record) {
    int rc = pthread_join(record.id, nullptr);
    if (rc == 0) record.joined = true;
    return rc;
}

}  // namespace

ThreadHandle& ThreadHandle::operator=(ThreadHandle&& other) noexcept {
    if (this != &other) {
        release();
        m_record = std::move(other.m_record);
    }
    return *this;
}

ThreadHandle& ThreadHandle::operator=(std::nullptr_t) noexcept {
    release();
    return *this;
}

ThreadHandle::~ThreadHandle() { release(); }

void ThreadHandle::release() noexcept {
    if (m_record && !m_record->joined) pthread_detach(m_record->id);
    m_record.reset();
}

bool Threading::startThread(ThreadRunnable* object, ThreadHandle* thread) {
    qk::require(object != nullptr, "object != 0");
    qk::require(thread != nullptr, "thread != 0");
    *thread = nullptr;
    auto record = std::make_shared<detail::ThreadRecord>();
    record->object = object;
    auto argument = std::make_unique<RecordRef>(record);
    if (pthread_create(&record->id, nullptr, threadProcEntry, argument.get()) != 0)
        return false;
    argument.release();  // the thread owns it now
    thread->m_record = std::move(record);
    return true;
}

bool Threading::terminateThread(ThreadHandle* thrd) {
    qk::require(thrd != nullptr, "thrd != 0");
    if (!*thrd) return true;
    detail::ThreadRecord& record = *thrd->m_record;
    record.object->stop();
    if (join(record) != 0) return false;
    *thrd = nullptr;
    return true;
}

bool Threading::isThreadRunning(ThreadHandle* thrd) {
    qk::require(thrd != nullptr, "thrd != 0");
    if (!*thrd) return false;
    return thrd->m_record->running.load();
}

int Threading::waitThread(ThreadHandle* thread, unsigned /*timeout*/) {
    if (thread == nullptr || !*thread) return 0;
    int rc = join(*thread->m_record);
    if (rc == 0) *thread = nullptr;
    return rc;
}

void Threading::freeResources(ThreadHandle* /*thread*/) {}

bool Threading::isAlive(ThreadHandle* thread) { return thread != nullptr && *thread; }

unsigned Threading::getThreadExitCode(ThreadHandle* /*thread*/) { return 0; }

unsigned Threading::getCurrentThreadId() { return 0; }

}  // namespace csl
