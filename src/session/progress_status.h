// The status messages of the packet connection manager go to the job's progress object,
// which the session connect hands it.
#pragma once

// Fills the connection manager's progress-status seam; called once at start-up.
void ss_register_progress_status();
