// Tests of the pipeline's queues, pool, stream waiter and errors, with real threads.
#include "restore/stream_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "core/buffer.h"
#include "restore/buffer_pool.h"
#include "restore/stream_block.h"
#include "restore/stream_waiter.h"

namespace {

using namespace std::chrono_literals;
using csl::RStreamBlockPtr;
using csl::StreamQueueError;
using IntQueue = csl::QueueDataT<int>;

// Long enough for a thread that should be blocked to have returned had it not been.
constexpr auto kStillBlocked = 100ms;
// Upper bound for waits that should succeed; a passing run goes on as soon as the future is ready,
// so a generous limit costs nothing.
constexpr auto kEventually = 10s;

// A true answer takes the full 100 ms; a thread that has already returned gives false at once.
bool blocked(const std::future<void>& f) {
    return f.wait_for(kStillBlocked) == std::future_status::timeout;
}

// Expects that `call` throws the pipeline's queue error (module 60, message 8266, fatal).
template <class F>
void expect_queue_error(F call) {
    // ADD_FAILURE records the failure without throwing, so it does not end up in the handler
    // below. An exception of another type passes through to the caller; inside std::async it is
    // kept in the future until get().
    try {
        call();
        ADD_FAILURE() << "no StreamQueueError";
    } catch (const StreamQueueError& e) {
        EXPECT_EQ(e.Module(), csl::kStreamErrorModule);
        EXPECT_EQ(e.MessageId(), 8266);
        EXPECT_EQ(e.Severity(), I18NMessage::SeverityFatal);
    }
}

TEST(StreamQueue, FirstInFirstOutAndPopBlocksUntilAPush) {
    IntQueue queue(IntQueue::kUnbounded);
    // kUnbounded is -1, and its conversion to std::uint32_t wraps to 0xFFFFFFFF.
    EXPECT_EQ(queue.capacity(), 0xFFFFFFFFu);
    for (int i = 1; i <= 3; ++i) queue.push(i);
    EXPECT_EQ(queue.size(), 3u);
    EXPECT_EQ(queue.pop(), 1);
    EXPECT_EQ(queue.pop(), 2);
    EXPECT_EQ(queue.pop(), 3);
    EXPECT_EQ(queue.size(), 0u);

    int got = 0;
    auto popper = std::async(std::launch::async, [&] { got = queue.pop(); });
    EXPECT_TRUE(blocked(popper));
    queue.push(42);
    ASSERT_EQ(popper.wait_for(kEventually), std::future_status::ready);
    // Rethrows whatever the thread threw and orders its write to `got` before the read below.
    popper.get();
    EXPECT_EQ(got, 42);
}

TEST(StreamQueue, ThePushNeverBlocksWhateverTheCapacity) {
    IntQueue queue(2);
    EXPECT_EQ(queue.capacity(), 2u);
    // Ten pushes against a capacity of 2 with no consumer: a push that waited for room would hang
    // this loop.
    for (int i = 0; i < 10; ++i) queue.push(i);
    EXPECT_EQ(queue.size(), 10u);
}

TEST(StreamQueue, StopWakesBlockedPopsAndRefusesEverythingAfter) {
    IntQueue queue(IntQueue::kUnbounded);
    // Five blocked consumers: stop wakes every one of them with the error.
    std::vector<std::future<void>> pops;
    // Exactly as many consumers as stop() posts counts: each blocked pop uses up one, so a sixth
    // would have no count left to wake it.
    for (int i = 0; i < IntQueue::kStopWakeUps; ++i)
        pops.push_back(std::async(std::launch::async,
                                  [&] { expect_queue_error([&] { queue.pop(); }); }));
    // The pops must be inside acquire() before the stop; one that came later would throw at the
    // check ahead of the semaphore and leave the wake-up untested.
    for (auto& p : pops) EXPECT_TRUE(blocked(p));
    queue.stop();
    for (auto& p : pops) {
        ASSERT_EQ(p.wait_for(kEventually), std::future_status::ready);
        p.get();
    }
    // The woken pops have used up the five counts, so the pops from here on return only because
    // pop() looks at the stop flag before it touches the semaphore.
    expect_queue_error([&] { queue.push(1); });
    expect_queue_error([&] { queue.pop(); });
    queue.stop();  // a second stop changes nothing
    expect_queue_error([&] { queue.pop(); });
}

TEST(StreamQueue, ItemsQueuedAtTheStopStayButCannotBeTaken) {
    IntQueue queue(IntQueue::kUnbounded);
    queue.push(1);
    queue.push(2);
    queue.stop();
    // Two items and their counts are waiting, yet the stop flag is checked first and nothing is
    // taken; size() ignores the flag, so both still show below.
    expect_queue_error([&] { queue.pop(); });
    EXPECT_EQ(queue.size(), 2u);
}

TEST(StreamQueue, ManyItemsCrossBetweenThreadsInOrder) {
    IntQueue queue(IntQueue::kUnbounded);
    constexpr int kCount = 20000;
    auto consumer = std::async(std::launch::async, [&] {
        // The result is the first position whose item is out of order, or -1 when all 20000 match.
        // Leaving early cannot hang the producer, as a push does not wait for consumers.
        for (int i = 0; i < kCount; ++i)
            if (queue.pop() != i) return i;
        return -1;
    });
    for (int i = 0; i < kCount; ++i) queue.push(i);
    ASSERT_EQ(consumer.wait_for(kEventually * 3), std::future_status::ready);
    EXPECT_EQ(consumer.get(), -1);
}

class BufferPoolTest : public ::testing::Test {
  protected:
    // The pool and both queues are shared by the whole process, so they are released before and
    // after each test: blocks or a stop left by one would otherwise show up in the next.
    void SetUp() override { csl::releaseRQueuesAndPools(); }
    void TearDown() override { csl::releaseRQueuesAndPools(); }
};

TEST_F(BufferPoolTest, CapacitiesAndFills) {
    EXPECT_EQ(csl::getRBufferPool()->capacity(), 50u);
    EXPECT_EQ(csl::getRInQueue()->capacity(), 0xFFFFFFFFu);
    EXPECT_EQ(csl::getROutQueue()->capacity(), 0xFFFFFFFFu);
    // Capacity is only a reported number: the pool is empty until initRBufferPool() fills it.
    EXPECT_EQ(csl::getRBufferPool()->size(), 0u);
    csl::initRBufferPool();
    EXPECT_EQ(csl::getRBufferPool()->size(), 50u);
    csl::initRBufferPool();  // adds another 50 whatever the pool holds
    EXPECT_EQ(csl::getRBufferPool()->size(), 100u);
    // The getters hand out one queue each until the release.
    EXPECT_EQ(csl::getRInQueue(), csl::getRInQueue());
    EXPECT_NE(csl::getRInQueue(), csl::getROutQueue());
}

TEST_F(BufferPoolTest, ReleaseGivesFreshQueues) {
    csl::initRBufferPool();
    // Moves one block across, so the release has to clear an in-queue that holds an item as well
    // as a pool that still has 49.
    csl::getRInQueue()->push(csl::getRBufferPool()->pop());
    csl::getRInQueue()->stop();
    csl::getROutQueue()->stop();
    csl::getRBufferPool()->stop();
    csl::releaseRQueuesAndPools();
    // The queues are fetched again after the release, as pointers taken before it would name the
    // old ones.
    for (csl::RStreamBlockQueue* q :
         {csl::getRBufferPool(), csl::getRInQueue(), csl::getROutQueue()}) {
        EXPECT_EQ(q->size(), 0u);
        q->push(std::make_shared<csl::RStreamBlock>());  // not stopped
        EXPECT_EQ(q->size(), 1u);
    }
}

TEST_F(BufferPoolTest, PoolBlocksHaveTheirBuffersAndInitEmptiesThem) {
    csl::initRBufferPool();
    RStreamBlockPtr block = csl::getRBufferPool()->pop();
    auto* in = static_cast<buf_rec*>(block->ibuf);
    auto* out = static_cast<buf_rec*>(block->obuf);
    ASSERT_NE(in, nullptr);
    ASSERT_NE(out, nullptr);
    ASSERT_NE(block->view, nullptr);
    EXPECT_EQ(in->size, 32768u);
    EXPECT_EQ(out->size, 32768u);
    // A block fresh from the pool has not been through init(), which is what first sets `data`.
    EXPECT_EQ(block->data, nullptr);
    EXPECT_EQ(buf_write("abc", 3, block->ibuf), 3u);
    EXPECT_EQ(buf_write("de", 2, block->obuf), 2u);
    // Points `data` away from ibuf first, so that the check after init() proves it was set back.
    block->data = block->obuf;
    block->init();
    EXPECT_EQ(in->length, 0u);
    EXPECT_EQ(out->length, 0u);
    EXPECT_EQ(in->space, 32768u);
    EXPECT_EQ(block->data, block->ibuf);
    csl::getRBufferPool()->push(block);
}

TEST(StreamWaiter, OneBitFlagOverACountingSemaphore) {
    csl::StreamWaiter waiter;
    waiter.finished();
    waiter.finished();  // two before a wait count as one
    auto first = std::async(std::launch::async, [&] { waiter.wait(); });
    ASSERT_EQ(first.wait_for(kEventually), std::future_status::ready);
    first.get();
    // The second wait takes the surplus count, finds the flag clear and waits again.
    auto second = std::async(std::launch::async, [&] { waiter.wait(); });
    // Were the two earlier finished() calls counted separately, this wait would have returned at
    // once.
    EXPECT_TRUE(blocked(second));
    waiter.finished();
    ASSERT_EQ(second.wait_for(kEventually), std::future_status::ready);
    second.get();
    EXPECT_FALSE(waiter.hasFailed());
}

TEST(StreamWaiter, AFailureReleasesTheWaiterAndStaysMarked) {
    csl::StreamWaiter waiter;
    auto waiting = std::async(std::launch::async, [&] { waiter.wait(); });
    EXPECT_TRUE(blocked(waiting));
    waiter.failed();
    ASSERT_EQ(waiting.wait_for(kEventually), std::future_status::ready);
    // wait() returns normally after a failure, since get() would rethrow an exception; the waiting
    // side has to ask hasFailed() to tell the two outcomes apart.
    waiting.get();
    EXPECT_TRUE(waiter.hasFailed());
    // A later finished() releases the next wait but does not clear the failure mark.
    waiter.finished();
    waiter.wait();
    EXPECT_TRUE(waiter.hasFailed());
}

TEST(StreamErrors, MessagesOfTheUtilityModule) {
    const csl::StreamWriteError write;
    EXPECT_EQ(write.Module(), 60);
    EXPECT_EQ(write.MessageId(), 8268);
    EXPECT_EQ(write.Severity(), I18NMessage::SeverityFatal);
    const csl::StreamError general(4457, I18NMessage::Parameter("a"), I18NMessage::Parameter("b"));
    EXPECT_EQ(general.MessageId(), 4457);
    // Parameters come back as text, in the order they were given to the constructor.
    EXPECT_EQ(general.Parameters(), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(csl::StreamError().IsEmpty());
    // Both kinds are caught as the general one, and as VI18NError.
    try {
        // Thrown by value and caught by reference to the base, so the number set by the derived
        // constructor is still there to read.
        throw csl::StreamQueueError();
    } catch (const VI18NError& e) {
        EXPECT_EQ(e.MessageId(), 8266);
    }
}

}  // namespace
