// Test helper: fixes the zone (TZ) and the job layer's clock for the life of the object, and
// puts both back afterwards.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "core/isotime.h"
#include "job/job_clock.h"

namespace qk::test {

class FixedJobClock {
  public:
    // `zone` as TZ reads it ("UTC", "<+01>-1"); `microseconds` since the epoch.
    FixedJobClock(const char* zone, std::int64_t microseconds) {
        if (const char* tz = std::getenv("TZ")) saved_ = tz;
        setenv("TZ", zone, 1);
        tzset();
        now() = microseconds;
        job::set_clock([] { return now(); });
    }
    ~FixedJobClock() {
        job::set_clock(nullptr);
        if (saved_) {
            setenv("TZ", saved_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    FixedJobClock(const FixedJobClock&) = delete;
    FixedJobClock& operator=(const FixedJobClock&) = delete;

    void set(std::int64_t microseconds) { now() = microseconds; }
    void advance_ms(std::int64_t ms) { now() += ms * 1000; }
    // Sets the clock to a local date and time of the fixed zone.
    void set_local(int year, int month, int day, int hour, int minute, int second) {
        std::tm tm{};
        tm.tm_year = year - 1900;
        tm.tm_mon = month - 1;
        tm.tm_mday = day;
        tm.tm_hour = hour;
        tm.tm_min = minute;
        tm.tm_sec = second;
        tm.tm_isdst = -1;
        now() = static_cast<std::int64_t>(std::mktime(&tm)) * 1000000;
    }

  private:
    static std::int64_t& now() {
        static std::int64_t value = 0;
        return value;
    }
    std::optional<std::string> saved_;
};

}  // namespace qk::test
