// The parts of the restore-wide state whose types belong to the restore engine and the
// folders below it (the directory stack, the session interpreter, the pipeline's block,
// queues and thread record), and RstGlobalObjectHandler, which resets and releases the
// whole state. The rest of the state is in records/restore_wide_state.h.
#pragma once

#include <atomic>
#include <memory>
#include <stack>

#include "device/directory_info.h"
#include "restore/buffer_pool.h"
#include "records/restore_wide_state.h"

struct ssi;

namespace csl {
class RBlockProcessor;
struct RStreamBlockProcessorContext;
class RStreamBlockWriterContext;
}  // namespace csl

// The restore's thread record: the chains and the two contexts of the pipeline. They are
// held by shared pointers so that the record can be released here, where their classes are
// not complete; the pipeline threads only borrow them.
struct RstThreads {
    std::shared_ptr<csl::RBlockProcessor> first;   // the processing (or the only) chain
    std::shared_ptr<csl::RBlockProcessor> second;  // the writing chain of the split model
    std::shared_ptr<csl::RStreamBlockProcessorContext> processorContext;
    std::shared_ptr<csl::RStreamBlockWriterContext> writerContext;
};

// Restored directories whose mode and times are still to be set, innermost last. Only the
// innermost few hold their folder open (push): a folder below them is let go, keeping what
// identifies it, so a restore of any depth or shape holds a bounded number of descriptors.
class DirectoryStack : public std::stack<csl::DirectoryInfo> {
  public:
    static constexpr std::size_t kHeld = 8;
    void push(csl::DirectoryInfo info);
};
extern DirectoryStack directoryStack;
// The block being filled by the stream records.
extern csl::RStreamBlockPtr rstRsb;
// The in queue, the out queue and the pool of free blocks of the restore in progress (the
// process-wide queues; not owned).
extern csl::RStreamBlockQueue* queueIn;
extern csl::RStreamBlockQueue* queueOut;
extern csl::RStreamBlockQueue* bufferPool;
// The thread record of the restore in progress, or null.
extern std::unique_ptr<RstThreads> rstThrds;

// The operator answered CANCEL to a question of this restore: the job ends there, and the
// pipeline's threads, stopped because of it, do not report the stop as an error of theirs.
// Set on the restore's thread, read by the pipeline's.
extern std::atomic<bool> operatorCancelled;

namespace rst {
// The safeset session interpreter of the restore in progress. (In the namespace because its
// name is the name of its type.)
extern ::ssi* ssi;
}  // namespace rst

// The state at the start of each restore: the interpreter, the open search, the stream
// buffer, the channel and the file handle forgotten; the entry's names and the device name
// emptied; the first-entry flag set, no sub-stream open, the operator's answers and the
// special-object flag and the operator's cancel cleared; the request and its totals made the current ones; no target
// name given yet (rst_given_targets). (The stream CRC generator is the driver's to make.)
void rst_begin_restore_state(rstreq* request);

// Resets and releases the restore-wide state for a host program that runs restores: made, it
// resets the state; destroyed, it releases what the last restore left. Nothing inside the
// system creates one.
class RstGlobalObjectHandler {
  public:
    RstGlobalObjectHandler() { RstInit(); }
    virtual ~RstGlobalObjectHandler() { RstRelease(); }
    RstGlobalObjectHandler(const RstGlobalObjectHandler&) = delete;
    RstGlobalObjectHandler& operator=(const RstGlobalObjectHandler&) = delete;

    // Every flag, counter, name and pointer back to its value at process start, the job
    // log's counting switch and counts cleared, the restore's own message counts begun anew, the pipeline's thread record released and its
    // queues deleted (fresh ones are made on next use); then RstRelease.
    void RstInit();
    // Releases what a restore leaves in the state (the parameter store, the driver's stream
    // buffer, the entry's names, the target names it gave, the per-restore instance, the current block, the thread
    // record) without touching the flags and counters. Safe to call again.
    void RstRelease();
};
