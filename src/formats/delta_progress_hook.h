// The seam through which a long build in the delta files (the hash index) shows its status
// in the current job's progress. The job table registers the sink; without one, or while no
// job has a progress object, nothing is shown.
#pragma once

#include <string>
#include <vector>

// Sets the current job's status message to message `messageId` with the text parameters
// (none, or three).
using DeltaStatusSink = void (*)(int messageId, const std::vector<std::string>& parameters);

// Installs the sink; null removes it.
void dta_register_status_sink(DeltaStatusSink sink);
// Shows a status through the sink when there is one.
void dta_show_status(int messageId, const std::vector<std::string>& parameters = {});
