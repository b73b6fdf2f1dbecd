// The job counters of the restore report: which counters a restore job defines, and how
// they are filled at the end from the restore totals (records/restore_totals.h), the
// packet connection's recovery counts and the number of parameter configurations.
//
//   counter  message  value                  counter  message  value
//   0        18       errors                 7        25       data bytes
//   1        19       warnings               8        26       original bytes
//   2        20       entries examined       10       28       stored bytes
//   3        21       others                 11       29       resynchronisations after
//   4        22       files + directories                       receive failures
//   5        23       files                  12       30       ... after send failures
//   6        24       directories            13       31       parameter configurations
//
// Counter 9 (delta bytes, message 27) is not defined, so the report carries no delta count.
#pragma once

class VTotals;
struct Totals;

// Defines the thirteen counters, each at 0 with its message id; a counter already defined
// keeps what it has.
void rst_define_report_totals(VTotals& counters);

// The restore's own count of the warnings and errors it reports, kept by the message system
// whatever logger takes their texts (diag/message_tally.h), so that a caller's own logger does
// not turn a restore with errors into a success. Started anew on the first part of a job;
// with the job log as the logger it equals the job log's counts of the same messages.
void rst_start_message_counts();
// The messages logged since the job's first part started replace the totals' errors (error
// and fatal messages) and warnings.
void rst_take_message_counts(Totals& totals);

// Counters 0 and 1 from the totals' errors and warnings.
void rst_set_error_totals(VTotals& counters, const Totals& totals);

// Every counter of the report from its source; the number of parameter configurations is 1
// when the parameter store has none.
void rst_set_report_totals(VTotals& counters, const Totals& totals);
