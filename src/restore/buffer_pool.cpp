// The pipeline's process-wide queues and pool.
#include "restore/buffer_pool.h"

#include <memory>

namespace csl {

namespace {

std::unique_ptr<RStreamBlockQueue> g_pool;
std::unique_ptr<RStreamBlockQueue> g_in;
std::unique_ptr<RStreamBlockQueue> g_out;

// Builds the queue on the first call and lends out a raw pointer; the global stays the owner, so
// the pointer is dead after releaseRQueuesAndPools. The capacity matters only on the call that
// creates the queue.
RStreamBlockQueue* get(std::unique_ptr<RStreamBlockQueue>& queue, std::int32_t capacity) {
    if (!queue) queue = std::make_unique<RStreamBlockQueue>(capacity);
    return queue.get();
}

}  // namespace

RStreamBlockQueue* getRBufferPool() {
    return get(g_pool, kRBufferPoolCapacity);
}

RStreamBlockQueue* getRInQueue() {
    return get(g_in, RStreamBlockQueue::kUnbounded);
}

RStreamBlockQueue* getROutQueue() {
    return get(g_out, RStreamBlockQueue::kUnbounded);
}

void initRBufferPool() {
    RStreamBlockQueue* pool = getRBufferPool();
    // Read from the queue rather than the constant, so the fill follows whatever capacity the pool
    // was made with.
    const std::uint32_t count = pool->capacity();
    for (std::uint32_t i = 0; i < count; ++i) pool->push(std::make_shared<RStreamBlock>());
}

void releaseRQueuesAndPools() {
    g_in.reset();
    g_out.reset();
    g_pool.reset();
}

}  // namespace csl
