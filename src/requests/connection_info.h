// The connection definition of a vault from a server slot of the job's parameters, the slot
// the last one named, and the bandwidth-throttling settings that travel with a request.
#pragma once

#include <cstdint>

struct condef;
struct req;

// The slot number the last recognised slot text named; -1 before any.
extern std::int32_t servernum;

// Clears the record and, when `spec` begins with "server", a digit and ":" (the word in any
// case), fills it from that slot's keys (Server%.Net_Address and the rest). A missing
// address, account, user name or password (or dial-up user name or password when a
// phonebook entry is given) throws _ErrMissingValue; no task name while `taskRequired`, and
// a service number that is 0, not a number or an eleventh one, throw message 4135 of module
// 45 ("TASKNAME" or "Service Number") as a VError*. Another text leaves the record cleared.
void prs_conninfo(condef* cd, const char* spec, bool taskRequired);
// servernum.
std::int32_t prs_getServerNumber();
// Makes the socket layer size its buffers from the slot of the last connection set-up
// (net/socket_layer.h); called once by the start-up.
void prs_register_server_number_source();
// Fills the request's bandwidth settings from the keys of #BandwidthThrottling: disabled
// unless BandwidthThrottling.Unlimited is false; then a rate of Usage kilobits per second
// inside the daily window StartTime to EndTime (00:00 and 23:59 when absent) on the days of
// DOW, placed at or after now (a window over midnight that began yesterday starts
// yesterday). A bad Usage, DOW, StartTime or EndTime throws _ErrInvalidValue.
void prs_bandwidthThrottling(req* request);
