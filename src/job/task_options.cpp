// The rows of the key table (see task_options.h for which rows this table holds).
#include "job/task_options.h"

// Look-ups walk these rows from the top and stop at id 0, so the zero row must stay last; the row
// with id -1 does not end the walk.
const _TOInfo taskOptions[] = {
    {450, 0x1, 650, 672, "#Trace", "Trace Options", "#H"},
    {451, 0x1, 650, 672, "Trace.File", "", "#S"},
    {452, 0x1, 650, 672, "Trace.Format", "", "#S"},
    {453, 0x1, 650, 672, "Trace.Flags", "", "#S"},
    {454, 0x1, 650, 672, "Trace.Overwrite_File", "", "#B"},
    {-1, 0xFFFF, 101, 672, "#!", "", "#H"},
    {15, 0xFFFF, 101, 672, "Version", "", "#N"},
    {12, 0xFFFF, 101, 672, "BuildVersion", "", "#S"},
    {13, 0xFFFF, 101, 672, "KpCVersion", "", "#N"},
    {14, 0x1, 101, 672, "Plugins", "", "#S"},
    {11, 0xFFFF, 101, 672, "Type", "", "#N"},
    {0, 0, 0, 0, "", "", ""},
};

// Integer division cuts off the slot digits: 10013 gives 10010, 20345 gives 20300, 31007 gives
// 31000, and 454 stays 454.
int tok_normalize_id(int id) {
    if (id >= 30000) return id / 1000 * 1000;
    if (id >= 20000) return id / 100 * 100;
    if (id >= tok_indexed_entries_start) return id / 10 * 10;
    return id;
}
