// Bandwidth throttling shared by the jobs of the computer.
#include "jobtable/bandwidth_manager.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "diag/message.h"
#include "diag/module_table.h"
#include "diag/motrace.h"
#include "os/child_program.h"
#include "jobtable/process_manager.h"
#include "jobtable/process_table_format.h"

namespace csl {
namespace {

constexpr int kMsgUnlimited = 4615;
constexpr int kMsgNowUnlimited = 4616;
constexpr int kMsgLimited = 4618;
constexpr std::uint64_t kOneSecond = 1000000;  // ticks
constexpr std::uint64_t HALF_OF_ONE_SECOND = 500000;
constexpr std::uint64_t kLongestSleep = 30;  // seconds
constexpr std::uint32_t kOneDay = 86400;

class SystemClock : public BandwidthManager::Clock {
public:
    std::int64_t ticks() override {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    isotime localTime() override { return localNow(); }
    void sleep(unsigned seconds) override { sys_sleep(static_cast<int>(seconds)); }
};

void trace(const char* func, unsigned line, const char* text) {
    if (!motrace::tDSK) return;
    MoTrace record(1);
    record.Message(__FILE__, func, line) << text;
}

void log(int message) {
    I18NMessage::Message::LogMsg(message, msg_mod2str(kSessionModule), I18NMessage::SeverityInfo);
}

bool allowedDay(std::uint32_t dow, const isotime& day) {
    const std::uint32_t weekday =
        dat_dow(static_cast<signed char>(day.day), static_cast<signed char>(day.month),
                static_cast<unsigned short>(day.year));
    return weekday < 32 && (dow >> weekday & 1u) != 0;
}

}  // namespace

BandwidthManager::Clock& BandwidthManager::systemClock() {
    static SystemClock clock;
    return clock;
}

BandwidthManager::BandwidthManager(const BandwidthSettings& settings)
    : BandwidthManager(settings, ProcessManager::instance(), systemClock()) {}

BandwidthManager::BandwidthManager(const BandwidthSettings& settings, ProcessManager& table,
                                   Clock& clock)
    : m_settings(settings), m_table(&table), m_clock(&clock) {
    if (!m_table->isInitialized()) m_table->initialize();
}

std::int64_t BandwidthManager::tick() {
    const std::int64_t now = m_clock->ticks();
    return now != 0 ? now : 1;  // 0 marks "not run yet"
}

std::uint64_t BandwidthManager::calculateUsageForEachJob() {
    isotime now = m_clock->localTime();
    if ((now.flags & 1u) == 0) dat_adjtime(now, now, dat_get_tzbias());
    std::uint32_t sinceStart = dat_seconds(m_settings.start, now);
    if (!throttleActive) {
        // Only a window that closes while open moves on by itself. One that saw no block
        // until it had passed would stay behind for good: bring its start to the window of
        // the current day (the last start, in whole days, not later than now).
        if (sinceStart > m_settings.duration && dat_isvalid(m_settings.start)) {
            dat_addsecs(m_settings.start, sinceStart / kOneDay * kOneDay);
            sinceStart = dat_seconds(m_settings.start, now);
        }
        const bool open = dat_compare(m_settings.start, now) == 1 &&
                          sinceStart < m_settings.duration && allowedDay(m_settings.dow, now);
        if (!open) {
            trace("calculateUsageForEachJob", __LINE__, "Throttling not started at this time");
            return 0;
        }
        throttleActive = true;
        throttleTimeDifference = 0;
        throttleLastTimeCheck = tick();
        trace("calculateUsageForEachJob", __LINE__,
              "Throttling started. throttleTimeDifference=0");
    }
    if (sinceStart > m_settings.duration) {
        // The window was open today, so an allowed day comes within a week.
        for (int day = 0; day < 7; ++day) {
            dat_addsecs(m_settings.start, kOneDay);
            if (allowedDay(m_settings.dow, m_settings.start)) break;
        }
        throttleActive = false;
        trace("calculateUsageForEachJob", __LINE__, "Throttling disabled - outside time window");
        return 0;
    }
    const int aliveProcesses = m_table->getProcessesCounter();
    if (aliveProcesses <= 0) {
        trace("calculateUsageForEachJob", __LINE__, "Throttling not limited - no processes");
        return 0;
    }
    return m_settings.usage / static_cast<std::uint64_t>(aliveProcesses);
}

void BandwidthManager::process(unsigned bytes) {
    std::int64_t currentTick = tick();
    const bool first = throttleLastTimeCheck == 0;
    if (first) {
        throttleLastTimeCheck = currentTick;
        if (m_settings.disabled) {
            log(kMsgUnlimited);
            return;
        }
    } else if (m_settings.disabled) {
        return;
    }

    const std::uint64_t share = calculateUsageForEachJob();
    if (share == 0) {
        if (first)
            log(kMsgUnlimited);
        else if (currentUsage != 0)
            log(kMsgNowUnlimited);
    } else if (first || share != currentUsage) {
        I18NMessage::Message::LogMsg(kMsgLimited, msg_mod2str(kSessionModule),
                                     I18NMessage::SeverityInfo,
                                     I18NMessage::Parameter(std::to_string(share / 128)));
    }
    currentUsage = share;
    if (currentUsage == 0) return;

    throttleBytes += bytes;
    if (throttleBytes < currentUsage) return;  // less than a second's share so far
    if (bytes > currentUsage) throttleTimeDifference += bytes * kOneSecond / currentUsage;
    // One second's share has moved: it should have taken a second. Faster adds the time
    // saved to the wait owed; slower takes the time lost off it. A clock read that comes
    // before the last check (the window opened during this call) counts as no time.
    const std::uint64_t timeSlice =
        static_cast<std::uint64_t>(std::max<std::int64_t>(currentTick - throttleLastTimeCheck, 0));
    if (timeSlice > kOneSecond) {
        const std::uint64_t late = timeSlice - kOneSecond;
        throttleTimeDifference = throttleTimeDifference > late ? throttleTimeDifference - late : 0;
    } else {
        throttleTimeDifference += kOneSecond - timeSlice;
    }
    if (throttleTimeDifference >= kOneSecond) {
        std::uint64_t waitTime = throttleTimeDifference / kOneSecond;
        if (throttleTimeDifference % kOneSecond > HALF_OF_ONE_SECOND) ++waitTime;
        m_clock->sleep(static_cast<unsigned>(std::min(waitTime, kLongestSleep)));
        throttleTimeDifference = 0;  // a longer wait is dropped
        currentTick = tick();
    }
    throttleLastTimeCheck = currentTick;
    throttleBytes = 0;
}

}  // namespace csl
