// csl::BandwidthManager: the throttle of one safeset session. The session's data threads
// call process with the byte count of every block they move; the manager works out this
// job's share of the configured rate (the rate divided by the number of active jobs in the
// shared job table), announces each change of the share as a log message, and holds the
// calling thread back by sleeping in whole seconds, at most 30 at a time.
//
// Time is measured on a monotonic wall clock: a transfer waits on the network far more than
// it uses the processor, so only wall time tells how fast the bytes went. One manager
// belongs to one session and is called by one thread at a time; it takes no lock.
#pragma once

#include <cstdint>

#include "core/isotime.h"
#include "jobtable/bandwidth_settings.h"

namespace csl {

class ProcessManager;

class BandwidthManager {
public:
    // The time sources of a throttle. Tests give their own.
    class Clock {
    public:
        virtual ~Clock() = default;
        // Microseconds on a monotonic clock.
        virtual std::int64_t ticks() = 0;
        // The local time, zone bias recorded.
        virtual isotime localTime() = 0;
        virtual void sleep(unsigned seconds) = 0;
    };
    // The steady clock, dat_lcltime and sys_sleep.
    static Clock& systemClock();

    // Copies the settings and attaches to the process-wide job table, initialising it when
    // that has not been done; the table's errors leave the constructor.
    explicit BandwidthManager(const BandwidthSettings& settings);
    // The same with the job table and time sources given (neither owned).
    BandwidthManager(const BandwidthSettings& settings, ProcessManager& table, Clock& clock);

    // Counts a moved block and sleeps when this job is ahead of its share. Logs 4615, 4616
    // or 4618 (module 42, information) as the share becomes unlimited or changes.
    void process(unsigned bytes);
    // This job's share now in bytes per second, 0 for unlimited. Opens the window when now
    // lies within `duration` seconds after `start` on an allowed day; closes it once now
    // lies more than `duration` after `start`, moving `start` on by whole days to the next
    // allowed day. A closed window whose time has passed has its `start` moved on by whole
    // days to the window of the current day first. With no active job (or a count below 0)
    // the share is unlimited.
    std::uint64_t calculateUsageForEachJob();

private:
    std::int64_t tick();

    BandwidthSettings m_settings;  // `start` moves on with the window
    bool throttleActive = false;
    std::uint64_t throttleBytes = 0;
    std::int64_t throttleLastTimeCheck = 0;  // 0: process has not run yet
    std::uint64_t throttleTimeDifference = 0;  // the wait owed, microseconds
    std::uint64_t currentUsage = 0;
    ProcessManager* m_table;  // not owned
    Clock* m_clock;           // not owned
};

}  // namespace csl
