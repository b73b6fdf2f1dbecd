// cff::optionsToString: the display text of a file filter's option bits.
#include "selection/file_filter_options.h"

namespace cff {

// Builds the text by appending parts through one helper, which puts ", " before each part but the
// first. The final chain adds exactly one name part, so 0 gives "Filename only" and 0x03 gives
// three parts.
std::string optionsToString(unsigned options) {
    std::string text;
    const auto add = [&text](const char* part) {
        if (!text.empty()) text += ", ";
        text += part;
    };
    if (options & 0x01) add("Modify Date");
    if (options & 0x02) add("Attributes");
    if (options & 0x10)
        add("Device, Directory, and Filename");
    else if (!(options & (0x04 | 0x08)))
        add("Filename only");
    else if (options & 0x04)
        add("Directory and Filename");
    else
        add("Device and Filename");
    return text;
}

}  // namespace cff
