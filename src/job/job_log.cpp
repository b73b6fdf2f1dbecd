// The writer of message texts into the job log, in its first form: capture texts and the
// console.
#include "job/job_log.h"

#include <algorithm>
#include <cstring>

#include "job/console_output.h"

namespace {

// Appends the line and a line feed to the capture text; what does not fit is dropped, so
// the text never runs past its buffer.
void append_to_collect(const logopt& options, const std::string& text) {
    if (options.collectSize == 0) return;
    std::string line = text.substr(0, kCollectLineLimit);
    line += '\n';
    const std::size_t used = std::strlen(options.collect);
    if (used + 1 >= options.collectSize) return;
    const std::size_t room = options.collectSize - 1 - used;
    const std::size_t n = std::min(room, line.size());
    std::memcpy(options.collect + used, line.data(), n);
    options.collect[used + n] = '\0';
}

}  // namespace

int I18N_log_show(std::string* text, const logopt* options, char /*severity*/) {
    const std::string line = text != nullptr ? *text : std::string();
    if (options == kConsoleOnlyLog || options == nullptr) {
        gui_show(0, line.c_str());
    } else if (options->collect != nullptr) {
        append_to_collect(*options, line);
    } else if (options->console != 0) {
        gui_show(0, line.c_str());
    } else if (options->log == nullptr) {
        if (options->progress == 0) gui_show(0, line.c_str());
    } else {
        // No log block can be open yet: nothing in this first form opens one.
        gui_show(0, line.c_str());
    }
    return 1;
}
