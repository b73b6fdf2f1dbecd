// Console output of job programs and the batch job's cancel state.
#include "job/console_output.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/isotime.h"
#include "job/batch_log.h"
#include "job/job_clock.h"

// Builds the time stamp that gui_show puts before each line, offers the line to the batch log
// first and prints it only when the log does not take it; gui_status turns this flag into its
// answer.
bool batUtilCancelled = false;

int log_gettimestamp(char* out) {
    isotime now{};
    job::now_local(&now);
    char text[DAT_ASC_SIZE] = {};
    dat_iso2asc(text, now, true);  // "05-DEC-2010 17:03:52.00 +0100"
    // Characters are picked by position: "05-DEC-2010 17:03:52.00 +0100" becomes "Dec 05 17:03 ",
    // with the month at index 3 and the hour at 12.
    out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[3])));
    out[1] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[4])));
    out[2] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[5])));
    out[3] = text[0] == ' ' ? '0' : text[0];
    out[4] = text[1];
    out[5] = ' ';
    std::memcpy(out + 6, text + 12, 5);  // hh:mm
    out[11] = ' ';
    out[12] = '\0';
    return 12;
}

int gui_show(unsigned long /*handle*/, const char* text) {
    char stamp[13];
    log_gettimestamp(stamp);
    if (batutil_WriteConsoleLine(stamp, text)) return 1;
    std::printf("%s%s\n", stamp, text != nullptr ? text : "");
    return 1;
}

int gui_status(unsigned long /*handle*/, int /*value*/, void* /*data*/) {
    return batUtilCancelled ? 0 : 1;
}
