// Lends the diagnostics layer the job layer's services (job log, console output, cancel
// state, programs folder), which it cannot call directly. A program calls this once at
// start-up, before it logs or shows messages.
#pragma once

void job_register_diag_services();
