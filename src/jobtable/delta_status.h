// The job table's side of the delta files' status seam: a hash-index build shows its status
// in the process's current progress object.
#pragma once

// Installs the sink of formats/delta_progress_hook.h; called once by the start-up.
void progress_register_delta_status();
