// The reader and writer threads of a safeset session with real threads, real System V
// semaphores and real files: the ring's order over many buffers, the end-of-medium detours
// of both threads, the flush modes, the shutdown from every wait with nothing left behind,
// the system's semaphore limit (in an IPC namespace of its own) and the keep-alive of a
// session whose reader is mid-stream.
#include "session/safeset_threads.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/buffer.h"
#include "device/device_channel.h"
#include "formats/sidf_codec.h"
#include "jobtable/vprogress.h"
#include "os/private_semaphore.h"
#include "session/disconnect.h"
#include "session/local_media.h"
#include "session/local_media_test_support.h"
#include "session/safeset_data.h"
#include "session/safeset_open_close.h"
#include "session/session_clock.h"
#include "session/session_status.h"
#include "tests/support/captured_messages.h"
#include "tests/support/temp_dir.h"
#include "tests/support/terminating_run.h"

namespace {

constexpr std::uint32_t kRingBlock = 4096;

std::string ring_data(std::size_t n) {
    std::string out(n, '\0');
    std::uint32_t x = 0x9E3779B9u;
    for (auto& c : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    return out;
}

// The five semaphore ids of a thread record.
std::vector<int> semaphore_ids(const ss* s) {
    const info& t = s->threadInfo;
    return {t.hFullSemaphore, t.hEmptySemaphore, t.hNewVolumeSemaphore, t.hSuspendedSemaphore,
            t.hWriterShutdown};
}

// Whether the system no longer knows any of these semaphores.
bool all_removed(const std::vector<int>& ids) {
    for (int id : ids) {
        semid_ds state{};
        if (id != -1 && (semctl(id, 0, IPC_STAT, &state) != -1 || errno != EINVAL)) return false;
    }
    return true;
}

// The threads of this process.
std::size_t thread_count() {
    std::size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        (void)entry;
        ++n;
    }
    return n;
}

// How many threads wait on the semaphore.
int waiting_on(int semid) { return semctl(semid, 0, GETNCNT); }

// Polls until `done` holds (10 seconds at most).
bool eventually(const std::function<bool()>& done) {
    for (int i = 0; i < 2000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string buffer_bytes(void* b) {
    const auto* r = static_cast<const buf_rec*>(b);
    return {r->data, r->length};
}

// A progress object whose byte count (made by the writer thread after each buffer) can be
// held at a gate; it records its status messages.
class GateProgress : public VProgress {
  public:
    bool IsCancelled() override { return false; }
    void I18N_SetStatusMsg(int id, bool) override { shown(id, ""); }
    void I18N_SetStatusMsg(int id, I18NMessage::Parameter p, bool) override { shown(id, p.GetString()); }
    void AddSafesetBytes(unsigned n) override {
        std::unique_lock<std::mutex> hold(lock_);
        ++arrived_;
        changed_.notify_all();
        changed_.wait(hold, [this] { return open_; });
        bytes_ += n;
    }
    void close() {
        std::lock_guard<std::mutex> hold(lock_);
        open_ = false;
    }
    void open() {
        std::lock_guard<std::mutex> hold(lock_);
        open_ = true;
        changed_.notify_all();
    }
    // Waits until `n` buffers have reached the gate.
    bool reached(int n) {
        std::unique_lock<std::mutex> hold(lock_);
        return changed_.wait_for(hold, std::chrono::seconds(10), [&] { return arrived_ >= n; });
    }
    std::uint64_t bytes() {
        std::lock_guard<std::mutex> hold(lock_);
        return bytes_;
    }
    std::vector<std::string> statuses() {
        std::lock_guard<std::mutex> hold(lock_);
        return statuses_;
    }

  private:
    void shown(int id, const std::string& parameter) {
        std::lock_guard<std::mutex> hold(lock_);
        statuses_.push_back(std::to_string(id) + ":" + parameter);
    }
    std::mutex lock_;
    std::condition_variable changed_;
    bool open_ = true;
    int arrived_ = 0;
    std::uint64_t bytes_ = 0;
    std::vector<std::string> statuses_;
};

class SessionThreads : public ::testing::Test {
  protected:
    void SetUp() override { ss_set_clock([] { return qk::session::media_test::kNow; }); }
    void TearDown() override {
        for (ss* s : sessions) _ss_cleanup(s);
        ss_set_disk_volume_limit(0);
        ss_set_clock(nullptr);
    }
    // A session on the disk save-set channel of the temporary folder, readied as volume 1.
    ss* disk_session(std::uint32_t flags) {
        ss* s = new ss;
        sessions.push_back(s);
        s->type = kSessionLocalDevice;
        s->sidf = sidf_create(false);
        s->devopt.bufsize = kRingBlock;
        s->devopt.blksize = kRingBlock;
        s->devopt.flags = flags;
        s->volseq = 1;
        s->dev = dev_assign(dir.file("set").c_str(), 0);
        EXPECT_NE(s->dev, nullptr);
        EXPECT_EQ(dev_getinfo(s->dev, 5, &s->devclass), 1);
        EXPECT_EQ(dev_getinfo(s->dev, 10, &s->devkind), 1);
        return s;
    }
    // Opens a safeset for writing and codes one stream header; the writer runs.
    ss* open_writer() {
        ss* s = disk_session(kDevoptWrite);
        fset_hdr header;
        header.file_set_id = 41;
        std::strcpy(header.file_set_label, "Ring");
        EXPECT_EQ(ss_open(s, path.c_str(), nullptr, &header), 1);
        EXPECT_TRUE(ss_writer_thread_runs(s));
        return s;
    }
    // Writes a safeset of one stream of `data` through the writer thread.
    void write_stream(const std::string& data) {
        ss* s = open_writer();
        s->sidf->smh.stream_type = 1;
        s->sidf->smh.stream_type_sequence = 1;
        s->sidf->smh.stream_length = VBigInt(static_cast<unsigned>(data.size()), 0u);
        ASSERT_EQ(ss_put_sidftbl(s, SIDF_STREAM_HEADER, nullptr), 1);
        std::string copy = data;
        ASSERT_EQ(ss_put_sidfdata(s, copy.data(), static_cast<unsigned>(copy.size()), nullptr), 1);
        ASSERT_EQ(ss_put_sidftbl(s, SIDF_STREAM_TRAILER, nullptr), 1);
        const std::vector<int> ids = semaphore_ids(s);
        ASSERT_EQ(ss_close(s, 0, false, true), 1);
        EXPECT_FALSE(ss_thread_runs(s));
        EXPECT_TRUE(all_removed(ids));
    }
    // Opens the safeset for reading; the reader runs.
    ss* open_reader() {
        ss* s = disk_session(kDevoptRead);
        EXPECT_EQ(ss_open(s, path.c_str(), nullptr, nullptr), 1);
        EXPECT_TRUE(ss_thread_runs(s));
        EXPECT_EQ(s->threadInfo.bReader, 1);
        return s;
    }
    // Reads the stream of the safeset back (in odd pieces, so that reads straddle buffer
    // ends) up to its file-set trailer: 1, or the failing answer.
    int read_stream(ss* s, std::string* data) {
        unsigned id = 0;
        int answer = ss_get_sidftbl(s, 0, &id);
        if (answer != 1) return answer;
        EXPECT_EQ(id, SIDF_STREAM_HEADER);
        return read_rest(s, data);
    }
    int read_rest(ss* s, std::string* data) {
        const unsigned length = s->sidf->smh.stream_length.GetLow();
        data->assign(length, '\0');
        for (unsigned at = 0; at < length;) {
            const unsigned piece = std::min(1237u, length - at);
            const int answer = ss_get_sidfdata(s, data->data() + at, piece, nullptr);
            if (answer != 1) return answer;
            at += piece;
        }
        unsigned id = 0;
        int answer = ss_get_sidftbl(s, 0, &id);
        if (answer != 1) return answer;
        EXPECT_EQ(id, SIDF_STREAM_TRAILER);
        answer = ss_get_sidftbl(s, 0, &id);
        if (answer != 1) return answer;
        EXPECT_EQ(id, SIDF_FILE_SET_TRAILER);
        return 1;
    }

    qk::test::TempDir dir;
    std::string path = dir.file("sets/ring.dat");
    std::vector<ss*> sessions;
};

TEST_F(SessionThreads, RingKeepsTheOrderOfManyBuffers) {
    const std::size_t before = thread_count();
    const std::string data = ring_data(40 * kRingBlock + 123);
    write_stream(data);
    EXPECT_GE(file_bytes(path).size(), 42 * kRingBlock);

    ss* s = open_reader();
    const std::vector<int> ids = semaphore_ids(s);
    std::string back;
    ASSERT_EQ(read_stream(s, &back), 1);
    EXPECT_TRUE(back == data);
    ASSERT_EQ(ss_close(s, 0, false, false), 1);
    EXPECT_FALSE(ss_thread_runs(s));
    EXPECT_EQ(s->curbuf, nullptr);
    EXPECT_TRUE(all_removed(ids));
    // A joined thread may linger in the task list for a moment.
    EXPECT_TRUE(eventually([&] { return thread_count() <= before; }));
}

// A full disk volume makes the writer answer 2 with the buffer kept: the session goes on in
// the next volume file, where the same buffer is written first, and the reader walks the
// volume files back in order.
TEST_F(SessionThreads, WriterEndOfMediumGoesOnInTheNextVolumeFile) {
    ss_set_disk_volume_limit(4 * kRingBlock);
    const std::string data = ring_data(10 * kRingBlock);
    write_stream(data);
    ss_set_disk_volume_limit(0);
    // Each volume file but the last holds its file-set header and three data buffers; each
    // opens with a file-set header.
    std::vector<std::string> volumes{file_bytes(path)};
    for (int v = 2; std::filesystem::exists(dir.file("sets/ring.S0" + std::to_string(v))); ++v)
        volumes.push_back(file_bytes(dir.file("sets/ring.S0" + std::to_string(v))));
    ASSERT_GE(volumes.size(), 3u);
    qk::session::media_test::Decoder decoder;
    for (std::size_t v = 0; v < volumes.size(); ++v) {
        SCOPED_TRACE(v + 1);
        if (v + 1 < volumes.size()) {
            EXPECT_EQ(volumes[v].size(), 4 * kRingBlock);
        }
        const unsigned id = decoder.decode(volumes[v].substr(0, kRingBlock));
        EXPECT_TRUE(id == SIDF_FILE_SET_HEADER || id == SIDF_FILE_SET_HEADER_NEXT) << id;
    }

    ss* s = open_reader();
    std::string back;
    ASSERT_EQ(read_stream(s, &back), 1);
    EXPECT_TRUE(back == data);
    EXPECT_EQ(s->volseq, volumes.size());
    EXPECT_EQ(ss_close(s, 0, false, false), 1);
}

// The reader meets the end of the medium with two filled buffers queued: the caller takes
// both, in order, before it hears of the end.
TEST_F(SessionThreads, ReaderEndOfMediumComesAfterTheQueuedBuffers) {
    write_stream(ring_data(2 * kRingBlock - 200));
    // Header and two data buffers, without the trailer: the file ends after them.
    const std::string whole = file_bytes(path);
    std::filesystem::resize_file(path, 3 * kRingBlock);

    ss* s = open_reader();
    info& t = s->threadInfo;
    ASSERT_TRUE(eventually([&] { return waiting_on(t.hEmptySemaphore) == 1; }));
    ASSERT_EQ(_GetSemaphore(t.hFullSemaphore), 2);
    // The caller's first buffer goes back to the reader, which then meets the end.
    ASSERT_EQ(_ReaderMoveToNextBuffer(s), 1);
    EXPECT_TRUE(buffer_bytes(s->curbuf) == whole.substr(kRingBlock, kRingBlock));
    ASSERT_TRUE(eventually([&] { return waiting_on(t.hNewVolumeSemaphore) == 1; }));
    EXPECT_EQ(_GetSemaphore(t.hFullSemaphore), 2);  // a buffer and the end's word
    ASSERT_EQ(_ReaderMoveToNextBuffer(s), 1);
    EXPECT_TRUE(buffer_bytes(s->curbuf) == whole.substr(2 * kRingBlock, kRingBlock));
    EXPECT_EQ(_ReaderMoveToNextBuffer(s), 2);
    EXPECT_EQ(t.bEOM, 0);
    const std::vector<int> ids = semaphore_ids(s);
    EXPECT_TRUE(_ReaderShutdown(s));
    EXPECT_TRUE(all_removed(ids));
}

// The reader sets its end-of-medium flag before it posts its word: a caller that meets the
// flag while taking the last filled buffer still gets that buffer, and the end comes with
// the next word. The reader is held before the vault streams, so the test posts the words.
TEST_F(SessionThreads, EndOfMediumFlagMetWithAFilledBufferStillDeliversIt) {
    const std::size_t before = thread_count();
    ss* s = new ss;
    sessions.push_back(s);
    s->type = kSessionVault;
    s->devopt.flags = kDevoptRead;
    s->buf = buf_create(nullptr, 64);
    ASSERT_TRUE(_ReaderStartup(s));
    info& t = s->threadInfo;
    ASSERT_TRUE(eventually([&] { return waiting_on(t.hSuspendedSemaphore) == 1; }));
    ASSERT_EQ(buf_write("filled", 6, t.buffers[1]), 6u);
    t.bEOM = 1;
    ASSERT_EQ(_SignalSemaphore(t.hFullSemaphore), 0);
    ASSERT_EQ(_ReaderMoveToNextBuffer(s), 1);
    EXPECT_EQ(s->curbuf, t.buffers[1]);
    EXPECT_EQ(buffer_bytes(s->curbuf), "filled");
    ASSERT_EQ(_SignalSemaphore(t.hFullSemaphore), 0);
    EXPECT_EQ(_ReaderMoveToNextBuffer(s), 2);
    // Shut down while still held: the cleanup releases the hold too.
    const std::vector<int> ids = semaphore_ids(s);
    EXPECT_TRUE(_ReaderShutdown(s));
    EXPECT_TRUE(all_removed(ids));
    // A joined thread may linger in the task list for a moment.
    EXPECT_TRUE(eventually([&] { return thread_count() <= before; }));
}

TEST_F(SessionThreads, FlushModes) {
    struct Case {
        const char* what;
        int mode;
        unsigned full;        // full buffers handed over before the flush
        unsigned partial;     // bytes in the current buffer when flushing
        bool waits;           // until the writer has emptied the ring
        unsigned handedOver;  // buffers the flush hands over
    };
    const Case cases[] = {
        {"nothing to do", SS_FLUSH_NONE, 2, 100, false, 0},
        {"drain, empty current buffer", 0, 2, 0, true, 0},
        {"drain, partial buffer", 0, 2, 100, true, 1},
        {"no wait", 2, 1, 100, false, 1},
    };
    const std::string twoLeft = "5546:" + I18NMessage::Parameter(2).GetString();
    const std::string oneLeft = "5546:" + I18NMessage::Parameter(1).GetString();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(dir.file("sets"));
        GateProgress gate;
        ss* s = open_writer();
        s->progress = &gate;
        info& t = s->threadInfo;
        // The writer is held after writing the first buffer handed over.
        gate.close();
        std::string bytes = ring_data(c.full * kRingBlock + c.partial);
        ASSERT_EQ(ss_write(s, bytes.data(), static_cast<unsigned>(bytes.size()), nullptr), 1);
        ASSERT_TRUE(gate.reached(1));
        auto flushed = std::async(std::launch::async, [&] { return _WriterFlush(s, c.mode); });
        if (c.waits) {
            // The flush blocks on the free buffers the held writer cannot give back.
            EXPECT_TRUE(eventually([&] { return waiting_on(t.hEmptySemaphore) == 1; }));
            EXPECT_NE(flushed.wait_for(std::chrono::seconds(0)), std::future_status::ready);
        } else {
            // The flush returns while the writer is still held at the gate: it never waited
            // on the writer. (The bound only turns a hang into a failure.)
            EXPECT_EQ(flushed.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        }
        gate.open();
        EXPECT_EQ(flushed.get(), 1);
        if (c.waits) {
            // Every buffer is back free, the counts as before, each wait shown.
            EXPECT_EQ(gate.bytes(), (c.full + c.handedOver) * kRingBlock);
            EXPECT_EQ(_GetSemaphore(t.hEmptySemaphore), 2);
            const auto shown = gate.statuses();
            EXPECT_EQ(std::count(shown.begin(), shown.end(), twoLeft), 1);
            EXPECT_EQ(std::count(shown.begin(), shown.end(), oneLeft), 1);
            EXPECT_EQ(qk::session::media_test::translated(
                          I18NMessage::Message::GetXML(5546, I18NMessage::Parameter(2))),
                      "Writing the last buffers: 2 left");
        }
        EXPECT_EQ(static_cast<buf_rec*>(s->curbuf)->length, c.mode == SS_FLUSH_NONE ? c.partial : 0u);
        ASSERT_EQ(ss_close(s, 0, false, true), 1);
        s->progress = nullptr;
        // What was handed over reached the file between the file-set header and trailer;
        // the close flushed what the first case kept.
        const std::size_t buffers = c.full + c.handedOver + (c.mode == SS_FLUSH_NONE ? 1 : 0);
        EXPECT_EQ(file_bytes(path).size(), (2 + buffers) * kRingBlock);
        _ss_cleanup(s);
        sessions.pop_back();
    }
}

// A progress object that cancels the job once the test lets the writer ask.
class CancelledJob : public VProgress {
  public:
    bool IsCancelled() override {
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait(hold, [this] { return released_; });
        return true;
    }
    void release() {
        std::lock_guard<std::mutex> hold(lock_);
        released_ = true;
        changed_.notify_all();
    }
    void I18N_SetStatusMsg(int, bool) override {}
    void I18N_SetStatusMsg(int, I18NMessage::Parameter, bool) override {}
    void AddSafesetBytes(unsigned) override {}

  private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool released_ = false;
};

// A writer that stops on its own hands the caller its answer at the next hand-over; the
// close that follows does not wait for buffers the writer will never free.
TEST_F(SessionThreads, WriterStoppedByACancelEndsTheCloseWithoutWaiting) {
    ss* s = open_writer();
    CancelledJob cancelled;
    s->progress = &cancelled;
    std::string bytes = ring_data(3 * kRingBlock);
    // Two buffers handed over while the writer is still at its first.
    ASSERT_EQ(ss_write(s, bytes.data(), 2 * kRingBlock, nullptr), 1);
    cancelled.release();
    // The writer ends after the first buffer; the next hand-over takes its last word.
    ASSERT_TRUE(eventually([s] { return _GetSemaphore(s->threadInfo.hWriterShutdown) == 1; }));
    EXPECT_EQ(ss_write(s, bytes.data() + 2 * kRingBlock, kRingBlock, nullptr), 0);
    EXPECT_EQ(s->curbuf, nullptr);
    EXPECT_EQ(s->threadInfo.errNum, 0);
    s->progress = nullptr;  // the close's flush is not cancelled by the job
    const std::vector<int> ids = semaphore_ids(s);
    auto closed = std::async(std::launch::async, [s] { return ss_close(s, 0, false, true); });
    if (closed.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "the close waits for the stopped writer";
        for (int i = 0; i < 2; ++i) (void)_SignalSemaphore(s->threadInfo.hEmptySemaphore);
    }
    EXPECT_EQ(closed.get(), 0);  // the flush failed
    EXPECT_TRUE(_WriterShutdown(s));
    EXPECT_TRUE(all_removed(ids));
}

// Wherever the thread waits, the shutdown wakes it, joins it and removes everything; also
// after ss_CancelWriterShutdown has taken the thread's last word away.
TEST_F(SessionThreads, ShutdownFromEveryWaitLeavesNothingBehind) {
    write_stream(ring_data(8 * kRingBlock));
    const std::string written = file_bytes(path);
    struct Case {
        const char* what;
        std::function<ss*()> start;  // the session with its thread on its way to the wait
        bool reader;
        int info::*wait;
        bool cancelFirst;
    };
    auto fresh_writer = [this] {
        std::filesystem::remove_all(dir.file("sets"));
        return open_writer();
    };
    auto writer_at_end_of_volume = [this, fresh_writer] {
        ss* s = fresh_writer();
        ss_set_disk_volume_limit(kRingBlock);  // the file-set header fills the volume
        EXPECT_EQ(buf_write(nullptr, kRingBlock, s->curbuf), kRingBlock);
        EXPECT_EQ(_WriterMoveToNextBuffer(s), 1);
        return s;
    };
    auto reader_with_the_ring_full = [this, written] {
        std::ofstream(path, std::ios::binary) << written;
        return open_reader();
    };
    auto reader_at_end_of_data = [this, written] {
        // The file-set header and one data buffer: the second fill meets the end.
        std::ofstream(path, std::ios::binary) << written.substr(0, 2 * kRingBlock);
        return open_reader();
    };
    auto held_vault_reader = [this] {
        ss* s = new ss;
        sessions.push_back(s);
        s->type = kSessionVault;
        s->devopt.flags = kDevoptRead;
        s->buf = buf_create(nullptr, 64);
        EXPECT_TRUE(_ReaderStartup(s));
        return s;
    };
    const Case cases[] = {
        {"writer waiting for a full buffer", fresh_writer, false, &info::hFullSemaphore, false},
        {"writer waiting for a new volume", writer_at_end_of_volume, false, &info::hNewVolumeSemaphore, false},
        {"reader waiting for a free buffer", reader_with_the_ring_full, true, &info::hEmptySemaphore, false},
        {"reader waiting for a new volume", reader_at_end_of_data, true, &info::hNewVolumeSemaphore, false},
        {"vault reader held before the stream", held_vault_reader, true, &info::hSuspendedSemaphore, false},
        {"writer, shutdown word cancelled", fresh_writer, false, &info::hFullSemaphore, true},
        {"held reader, shutdown word cancelled", held_vault_reader, true, &info::hSuspendedSemaphore, true},
    };
    const std::size_t before = thread_count();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ss* s = c.start();
        ASSERT_TRUE(ss_thread_runs(s));
        info& t = s->threadInfo;
        const int waitedOn = t.*c.wait;
        ASSERT_TRUE(eventually([&] { return waiting_on(waitedOn) == 1; }));
        const std::vector<int> ids = semaphore_ids(s);
        if (c.cancelFirst) {
            ss_CancelWriterShutdown(s);
            EXPECT_EQ(t.hWriterShutdown, -1);
            EXPECT_TRUE(all_removed({ids.back()}));
        }
        EXPECT_TRUE(c.reader ? _ReaderShutdown(s) : _WriterShutdown(s));
        EXPECT_FALSE(ss_thread_runs(s));
        EXPECT_EQ(s->curbuf, nullptr);
        EXPECT_EQ(semaphore_ids(s), std::vector<int>(5, -1));
        EXPECT_EQ(t.buffers[0], nullptr);
        EXPECT_TRUE(all_removed(ids));
        // A joined thread may linger in the task list for a moment.
        EXPECT_TRUE(eventually([&] { return thread_count() <= before; }));
        ss_set_disk_volume_limit(0);
    }
}

// A semaphore removed from outside (ipcrm, say) fails the caller's hand-over with the
// system's error; the shutdown still ends the writer.
TEST_F(SessionThreads, SemaphoreRemovedFromOutsideFailsTheHandOver) {
    ss* s = open_writer();
    info& t = s->threadInfo;
    ASSERT_TRUE(eventually([&] { return waiting_on(t.hFullSemaphore) == 1; }));
    ASSERT_EQ(semctl(t.hEmptySemaphore, 0, IPC_RMID), 0);
    qk::test::CapturedMessages messages;
    EXPECT_EQ(_WriterMoveToNextBuffer(s), THREAD_STATUS_ERROR);
    EXPECT_EQ(s->curbuf, nullptr);
    EXPECT_EQ(t.errNum, EINVAL);
    EXPECT_EQ(messages.count(4101, "SSET", 'E', std::strerror(EINVAL)), 1u);
    EXPECT_TRUE(_WriterShutdown(s));
    EXPECT_FALSE(ss_thread_runs(s));
}

TEST_F(SessionThreads, CleanupWithoutAThreadDoesNothing) {
    ss s;
    s.curbuf = &s;  // not the thread's: left alone
    EXPECT_TRUE(_ThreadCleanup(&s, true));
    EXPECT_TRUE(_ThreadCleanup(&s, false));
    EXPECT_EQ(s.curbuf, &s);
    EXPECT_EQ(semaphore_ids(&s), std::vector<int>(5, -1));
    s.curbuf = nullptr;
}

// The reader stops when the job's run manager says the run is terminating, and wakes the
// caller with the error instead of leaving it waiting for a buffer: from its first buffer
// on, or mid-stream while it waits for the caller to free one. The status reaches the
// thread through start-up's registration.
TEST_F(SessionThreads, ReaderStoppedByTheRunsEndWakesTheCaller) {
    write_stream(ring_data(6 * kRingBlock));
    ss* s = nullptr;
    {
        const qk::test::TerminatingRun terminating;
        s = open_reader();
        qk::test::CapturedMessages messages;
        std::string back;
        EXPECT_EQ(read_stream(s, &back), -1);
        EXPECT_EQ(s->curbuf, nullptr);
        EXPECT_EQ(s->threadInfo.errNum, THREAD_STATUS_ERROR);
        EXPECT_EQ(messages.count(7229, "SSET", 'E', "ring"), 1u);
        EXPECT_EQ(messages.count(4101, "SSET", 'E'), 0u);  // the thread status is no system error
    }
    EXPECT_EQ(ss_close(s, 0, false, false), 1);
    EXPECT_FALSE(ss_thread_runs(s));
}

TEST_F(SessionThreads, ReaderStoppedMidStreamHandsOverWhatItReadThenTheError) {
    const std::string data = ring_data(12 * kRingBlock);
    write_stream(data);
    ss* s = open_reader();
    unsigned id = 0;
    ASSERT_EQ(ss_get_sidftbl(s, 0, &id), 1);
    ASSERT_EQ(id, SIDF_STREAM_HEADER);
    info& t = s->threadInfo;
    // The ring is full: the reader waits for the caller to free a buffer.
    ASSERT_TRUE(eventually([&] { return waiting_on(t.hEmptySemaphore) == 1; }));
    const qk::test::TerminatingRun terminating;
    qk::test::CapturedMessages messages;
    std::string back(data.size(), '\0');
    unsigned at = 0;
    int answer = 1;
    while (at < data.size()) {
        const unsigned piece = std::min<unsigned>(1237u, static_cast<unsigned>(data.size()) - at);
        answer = ss_get_sidfdata(s, back.data() + at, piece, nullptr);
        if (answer != 1) break;
        at += piece;
    }
    EXPECT_EQ(answer, -1);
    // What was in the ring came through whole; the rest of the stream was never read.
    const unsigned ring = static_cast<unsigned>(t.nBuffers) * kRingBlock;
    EXPECT_GE(at, ring - 2 * kRingBlock);
    EXPECT_LE(at, ring);
    EXPECT_TRUE(back.compare(0, at, data, 0, at) == 0);
    EXPECT_EQ(t.errNum, THREAD_STATUS_ERROR);
    EXPECT_EQ(messages.count(7229, "SSET", 'E', "ring"), 1u);
    EXPECT_EQ(ss_close(s, 0, false, false), 1);
    EXPECT_FALSE(ss_thread_runs(s));
}

// The keep-alive of a session whose reader is mid-stream adds no word to the reader's
// filled-buffer count: the caller's next buffer is still a filled one.
TEST_F(SessionThreads, KeepAliveLeavesTheReadersCountAlone) {
    const std::string data = ring_data(12 * kRingBlock);
    write_stream(data);
    ss* s = open_reader();
    unsigned id = 0;
    ASSERT_EQ(ss_get_sidftbl(s, 0, &id), 1);
    ASSERT_EQ(id, SIDF_STREAM_HEADER);
    info& t = s->threadInfo;
    ASSERT_TRUE(eventually([&] { return waiting_on(t.hEmptySemaphore) == 1; }));
    const int filled = _GetSemaphore(t.hFullSemaphore);
    EXPECT_EQ(ss_tickle(s), 1);
    EXPECT_EQ(_GetSemaphore(t.hFullSemaphore), filled);
    EXPECT_EQ(t.bStatusCall, 0);
    std::string back;
    ASSERT_EQ(read_rest(s, &back), 1);
    EXPECT_TRUE(back == data);
}

// A keep-alive that finds the writer's last one still pending adds no wake-up: one wake-up
// per call, or the writer would take the next for a buffer the caller has not handed over.
TEST_F(SessionThreads, APendingKeepAliveIsNotPostedTwice) {
    ss* s = open_writer();
    info& t = s->threadInfo;
    ASSERT_TRUE(eventually([&] { return waiting_on(t.hFullSemaphore) == 1; }));
    t.bStatusCall = 1;  // a call the writer has not made yet
    const int posted = _GetSemaphore(t.hFullSemaphore);
    EXPECT_EQ(ss_tickle(s), 1);
    EXPECT_EQ(_GetSemaphore(t.hFullSemaphore), posted);
    t.bStatusCall = 0;
    EXPECT_EQ(ss_close(s, 1, false, false), 1);
    EXPECT_FALSE(ss_thread_runs(s));
}

// At the system's semaphore limit the start-up fails with message 4467 and removes the
// semaphores it made. Run in a child with an IPC namespace of its own whose limit is three
// semaphore sets.
TEST_F(SessionThreads, SemaphoreLimitReleasesEverything) {
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        if (unshare(CLONE_NEWIPC) != 0) _exit(100);
        {
            std::ofstream limits("/proc/sys/kernel/sem");
            limits << "250 32000 32 3";
            limits.flush();
            if (!limits) _exit(101);
        }
        int failed = 0;
        ss s;
        s.buf = buf_create(nullptr, 64);
        {
            qk::test::CapturedMessages messages;
            if (_WriterStartup(&s)) failed |= 1;
            if (messages.texts.size() != 1 || messages.count(4467, "SSET", 'E', "28") != 1 ||
                qk::session::media_test::translated(messages.texts[0]) !=
                    "The system's semaphore limit is reached (28).")
                failed |= 2;
        }
        if (semaphore_ids(&s) != std::vector<int>(5, -1) || s.curbuf != nullptr || s.threadInfo.thread != -1 ||
            s.threadInfo.buffers[0] != nullptr)
            failed |= 4;
        // The three sets made before the failure were removed: three can be made again.
        std::vector<int> again;
        for (int i = 0; i < 3; ++i) again.push_back(_CreateSemaphore(0));
        for (int id : again) {
            if (id == -1) failed |= 8;
            else _ReleaseSemaphore(id);
        }
        buf_remove(s.buf);
        s.buf = nullptr;
        _exit(failed);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 100) GTEST_SKIP() << "no IPC namespace of our own (unshare not permitted)";
    if (WEXITSTATUS(status) == 101) GTEST_SKIP() << "the namespace's semaphore limits cannot be set";
    const int failed = WEXITSTATUS(status);
    EXPECT_EQ(failed & 1, 0) << "the start-up succeeded";
    EXPECT_EQ(failed & 2, 0) << "message 4467 missing or its text wrong";
    EXPECT_EQ(failed & 4, 0) << "the thread record kept a handle, buffer or thread";
    EXPECT_EQ(failed & 8, 0) << "semaphores made before the failure were left behind";
}

}  // namespace

namespace {

using qk::session::media_test::kBufSize;

// Takes the drive's write limit away when the full medium is unloaded, so that the next one
// takes every record.
class MediumSwap : public VProgress {
  public:
    explicit MediumSwap(qk::test::FakeTape& tape) : tape_(tape) {}
    bool IsCancelled() override { return false; }
    void I18N_SetStatusMsg(int id, bool) override {
        if (id == 5513) tape_.setWriteLimit(std::nullopt);  // unloading
    }
    void I18N_SetStatusMsg(int, I18NMessage::Parameter, bool) override {}
    void AddSafesetBytes(unsigned) override {}

  private:
    qk::test::FakeTape& tape_;
};

class TapeRing : public qk::session::media_test::TapeSession {
  protected:
    void SetUp() override {
        TapeSession::SetUp();
        assign();
        std::strcpy(s->task, "Daily");
        s->devopt.blksize = kBufSize;
        s->progress = &swap;
    }
    MediumSwap swap{tape};
};

// The medium ends under the writer thread: the caller mounts the next tape of the row and the
// writer writes the refused buffer there first; the reader walks both tapes back in order.
TEST_F(TapeRing, WriterEndOfMediumGoesOnOnTheNextTape) {
    const std::string data = ring_data(12 * kBufSize);
    qk::test::CapturedMessages messages;
    s->devopt.flags = kDevoptWrite;
    tape.waiting = {{}, {}};
    ASSERT_EQ(_ReadyMedia(s, true), 1);
    fset_hdr header;
    header.file_set_id = 9;
    std::strcpy(header.file_set_label, "NIGHTLY");
    std::strcpy(header.task_name, "Daily");
    ASSERT_EQ(ss_open(s, "/dev/fake0/NIGHTLY", nullptr, &header), 1);
    ASSERT_TRUE(ss_writer_thread_runs(s));
    s->sidf->smh.stream_type = 1;
    s->sidf->smh.stream_length = VBigInt(static_cast<unsigned>(data.size()), 0u);
    ASSERT_EQ(ss_put_sidftbl(s, SIDF_STREAM_HEADER, nullptr), 1);
    std::string copy = data;
    const unsigned half = static_cast<unsigned>(data.size() / 2);
    ASSERT_EQ(ss_put_sidfdata(s, copy.data(), half, nullptr), 1);
    // Once the writer has written what it holds, the medium takes nothing more.
    info& t = s->threadInfo;
    ASSERT_TRUE(eventually([&] { return _GetSemaphore(t.hEmptySemaphore) == 2 && waiting_on(t.hFullSemaphore) == 1; }));
    tape.setWriteLimit(0);
    ASSERT_EQ(ss_put_sidfdata(s, copy.data() + half, static_cast<unsigned>(data.size()) - half, nullptr), 1);
    ASSERT_EQ(ss_put_sidftbl(s, SIDF_STREAM_TRAILER, nullptr), 1);
    ASSERT_EQ(ss_close(s, 0, false, false), 1);
    EXPECT_FALSE(ss_thread_runs(s));
    ASSERT_EQ(tape.unloaded.size(), 2u);  // the blank medium first in the drive, the full one
    EXPECT_EQ(s->volseq, 2u);
    // The drive took none of the refused record; the file set starts on both tapes.
    EXPECT_EQ(messages.count(4376, "TAPE", 'I', ">0<"), 1u);
    EXPECT_EQ(messages.count(4108, "SSET", 'I', "/dev/fake0/NIGHTLY"), 2u);
    messages.texts.clear();

    tape.waiting = {tape.unloaded[1], tape.items};
    tape.items.clear();
    tape.unloaded.clear();
    if (s->fsearch != nullptr) (void)dev_fsearch(s->dev, s->fsearch, nullptr, nullptr, static_cast<req*>(nullptr));
    s->fsearch = nullptr;
    s->devopt.flags = kDevoptRead;
    s->devopt.barcode = _MMSBarCodeInfo{};  // a new job asks for no bar code
    s->volseq = 0;
    ASSERT_EQ(_ReadyMedia(s, true), 1);
    ASSERT_EQ(ss_open(s, "/dev/fake0/NIGHTLY", nullptr, nullptr), 1);
    ASSERT_TRUE(ss_thread_runs(s));
    unsigned id = 0;
    ASSERT_EQ(ss_get_sidftbl(s, 0, &id), 1);
    ASSERT_EQ(id, SIDF_STREAM_HEADER);
    std::string back(data.size(), '\0');
    ASSERT_EQ(ss_get_sidfdata(s, back.data(), static_cast<unsigned>(back.size()), nullptr), 1);
    EXPECT_TRUE(back == data);
    ASSERT_EQ(ss_get_sidftbl(s, 0, &id), 1);
    EXPECT_EQ(id, SIDF_STREAM_TRAILER);
    EXPECT_EQ(s->volseq, 2u);
    EXPECT_EQ(ss_close(s, 0, false, false), 1);
    EXPECT_EQ(messages.count(4108, "SSET", 'I', "/dev/fake0/NIGHTLY"), 2u);
}

}  // namespace
