// The status seam of the delta files.
#include "formats/delta_progress_hook.h"

#include <atomic>

namespace {
// A probe for the reader: dta_show_status loads this pointer once, so its null test and its call
// use the same sink.
std::atomic<DeltaStatusSink> g_sink{nullptr};
}

void dta_register_status_sink(DeltaStatusSink sink) { g_sink.store(sink); }

void dta_show_status(int messageId, const std::vector<std::string>& parameters) {
    if (const DeltaStatusSink sink = g_sink.load(); sink != nullptr) sink(messageId, parameters);
}
