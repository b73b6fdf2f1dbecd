// The three process-wide queues of the restore pipeline: the pool of free blocks, the in
// queue (filled blocks and markers on their way to the processing stage) and the out queue
// (processed blocks on their way to a separate writing thread).
//
// Each is created by its first getter call and lives until releaseRQueuesAndPools, so the
// queues outlive a restore: a queue stopped by a failed restore stays stopped, and a second
// fill adds another 50 blocks. The getters and the release are not guarded; they are called
// on the driver's thread while no pipeline thread runs.
#pragma once

#include <cstdint>

#include "restore/stream_block.h"
#include "restore/stream_queue.h"

namespace csl {

using RStreamBlockQueue = QueueDataT<RStreamBlockPtr>;

inline constexpr std::int32_t kRBufferPoolCapacity = 50;

// The pool, capacity 50.
RStreamBlockQueue* getRBufferPool();
// The in queue, unbounded.
RStreamBlockQueue* getRInQueue();
// The out queue, unbounded.
RStreamBlockQueue* getROutQueue();

// Pushes as many new blocks as the pool's capacity into it, whatever it already holds.
void initRBufferPool();

// Deletes the in queue, the out queue and the pool (with any blocks still queued) and
// forgets them, so that the next getter makes a fresh one.
void releaseRQueuesAndPools();

}  // namespace csl
