// What the stream record handlers (declared in record_handlers.h) share with the entry
// headers and trailers: the entry's stream state, and ending the open sub-stream of the
// entry being restored.
#pragma once

// The stream state of a new entry: every running stream CRC unused, the five per-entry
// sizes 0, no sub-stream open.
void rst_reset_entry_streams();

// Ends the sub-stream open on the file being restored (`substrm`), if any. In the threaded
// models the device's sub-stream is closed only after the pipeline has written every block
// queued before: an end-of-sub-stream block goes on the in queue and the caller waits until
// the writing stage has passed it. Then dev_closesubstream, and `substrm` becomes 0.
//
// 1 when nothing was open or the sub-stream was closed; -1 when the device refused to close
// it (`substrm` is kept). Throws csl::StreamError when the pipeline stopped or failed while
// it waited (the blocks before the marker may not all have been written).
int rst_close_substream();

// Threaded models: whether blocks handed to the pipeline are still on their way (not all are
// back in the pool); the end of a sub-stream waits for the pipeline only then.
bool rst_blocks_in_flight();
