// Connection definitions and bandwidth settings from the job's parameters.
#include "requests/connection_info.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "diag/i18n_error.h"
#include "diag/module_table.h"
#include "job/job_clock.h"
#include "job/parameter_store.h"
#include "job/parameter_texts.h"
#include "requests/field_text.h"
#include "requests/request_common.h"
#include "job/schedule_codecs.h"
#include "job/task_name.h"
#include "net/socket_layer.h"
#include "records/request.h"
#include "requests/request_numbers.h"

// Builds two things from stored job parameters: a connection record for one server slot, and a
// daily bandwidth window for a request. The slot path takes the digit out of the text, adds it to
// the key ids below and copies the values found into fixed fields. The digit is also kept in this
// global, which the socket layer reads through a registered callback, so the last recognised text
// decides for the whole process. The bandwidth path uses keys without a slot and depends on the
// current local time.
std::int32_t servernum = -1;

namespace {


// Keys of slot 0; a slot's key is the id plus the slot number.
constexpr int kNetAddress = 10020;
// Ids lie at least ten apart, so slot digits 0 to 9 stay inside their own group: the account of
// slot 9 is 10069, the user name of slot 0 is 10070.
constexpr int kTransport = 10030;
constexpr int kServiceNumber = 10050;
constexpr int kAccount = 10060;
constexpr int kUsername = 10070;
constexpr int kPassword = 10080;
constexpr int kRetryPeriod = 10090;
constexpr int kRetryDelay = 10100;
constexpr int kComputername = 10140;
constexpr int kPbookEntry = 10200;
constexpr int kDialupUser = 10210;
constexpr int kDialupPassword = 10220;
constexpr int kVaultId = 10300;
constexpr int kComputerId = 10310;
constexpr int kEncrypted = 10320;

constexpr int kUnlimited = 231;
constexpr int kUsage = 232;
constexpr int kStartTime = 233;
constexpr int kEndTime = 234;
constexpr int kDow = 235;

constexpr std::uint32_t kRpcProgram = 600000001;
constexpr int kMaxIdLength = 38;

[[noreturn]] void bad_value(const char* what) {
    throw static_cast<VError*>(new VI18NError(kParsModule, kBadValueMessage, std::string(what)));
}

// The number of a key, or `absent` when no layer holds it.
int number_or(int key, int absent) {
    int value = 0;
    return prs_getnumber(key, &value) > 0 ? value : absent;
}

// The length test comes first so that spec[6] and spec[7] exist. Exactly one digit fits: in
// "server12:" the character at index 7 is "2", not ":".
bool is_slot_text(const char* spec) {
    return spec != nullptr && std::strlen(spec) >= 8 && strncasecmp(spec, "server", 6) == 0 &&
           std::isdigit(static_cast<unsigned char>(spec[6])) != 0 && spec[7] == ':';
}

// A time of day of the window into `t`; `hour`:`minute` when the key is absent.
void window_time(int key, isotime& t, int hour, int minute) {
    const int result = prs_getclock(key, &t);
    if (result == 1) return;
    if (result < 0) _ErrInvalidValue();
    t.hour = static_cast<std::uint8_t>(hour);
    t.minute = static_cast<std::uint8_t>(minute);
}

// One calendar day back, borrowing from the month and the year.
void previous_day(isotime& t) {
    if (t.day > 1) {
        --t.day;
        return;
    }
    if (t.month > 1) {
        --t.month;
    } else {
        t.month = 12;
        --t.year;
    }
    // Month and year are stepped back before this call because the length of the new month counts:
    // 2024-03-01 becomes 2024-02-29.
    t.day = static_cast<std::uint8_t>(dat_monthsend(static_cast<signed char>(t.month), t.year));
}

bool not_earlier(const isotime& a, const isotime& b) { return dat_compare(&a, &b) != 1; }

}  // namespace

void prs_conninfo(condef* cd, const char* spec, bool taskRequired) {
    *cd = condef{};
    cd->bandwidth.disabled = false;  // cleared to zero with the rest
    if (!is_slot_text(spec)) return;
    const int n = spec[6] - '0';
    // Set after the text check, so another text keeps the earlier slot, and before the required
    // look-ups, so it has changed even when one of them throws.
    servernum = n;
    cd->prognum = kRpcProgram;

    job::put_field(cd->address, job::required_text(kNetAddress + n));
    job::put_field(cd->account, job::required_text(kAccount + n));
    job::put_field(cd->username, job::required_text(kUsername + n));
    job::put_field(cd->password, job::required_password(kPassword + n));

    const std::string task = prs_gettask();
    if (!task.empty()) {
        job::put_field(cd->taskname, task);
    } else if (taskRequired) {
        bad_value("TASKNAME");
    }

    std::string transport;
    if (prs_getstring(kTransport + n, transport) < 1) transport = "TCP";
    job::put_field(cd->transport, transport);
    job::put_field(cd->protocol, "BRTP");

    std::string services;
    if (prs_getstring(kServiceNumber + n, services) > 0) {
        std::size_t pos = 0;
        // Runs of separators are skipped, so "808, 2546" gives two pieces. For the last piece
        // `end` is npos: substr takes the rest, and the next search from npos ends the loop.
        while ((pos = services.find_first_not_of(" ,\t\n", pos)) != std::string::npos) {
            const std::size_t end = services.find_first_of(" ,\t\n", pos);
            const std::string piece = services.substr(pos, end - pos);
            pos = end;
            const int port = job::ReadDecimal(piece);
            // The list holds ten ports; an eleventh would be lost, so it is refused too.
            if (port == 0 || cd->nports == 10) bad_value("Service Number");
            cd->ports[cd->nports++] = port;
        }
    }

    std::string id;
    if (prs_getstring(kVaultId + n, id) > 0) job::put_field(cd->vaultid, id, kMaxIdLength);
    if (prs_getstring(kComputerId + n, id) > 0) job::put_field(cd->computerid, id, kMaxIdLength);

    int period = number_or(kRetryPeriod + n, 1800);
    int delay = number_or(kRetryDelay + n, 60);
    period = std::clamp(period, 1, 43200);
    delay = std::clamp(delay, 0, 1800);
    // Clamping first keeps the period at 1 or more, so period - 1 cannot go negative: 60 and 100
    // give a delay of 59, 1 and 60 give 0.
    if (period <= delay) delay = period - 1;
    cd->retryperiod = period;
    cd->retrydelay = delay;

    std::string entry;
    if (job::given_text(kPbookEntry + n, entry)) {
        cd->dialup = 1;
        job::put_field(cd->pbookentry, entry);
        job::put_field(cd->dialupuser, job::required_text(kDialupUser + n));
        job::put_field(cd->dialuppassword, job::required_password(kDialupPassword + n));
    }

    std::string computer;
    if (prs_getstring(kComputername + n, computer) > 0)
        job::put_field(cd->computername, computer, kMaxIdLength);

    // An absent key counts as encrypted.
    cd->encrypted = prs_getboolean(kEncrypted + n, true, nullptr) ? 1 : 0;
}

std::int32_t prs_getServerNumber() { return servernum; }

void prs_register_server_number_source() {
    // The callback reads servernum at the time of the call, so registering once is enough however
    // often the slot changes.
    clntxxx_set_server_number_source([] { return prs_getServerNumber(); });
}

void prs_bandwidthThrottling(req* request) {
    csl::BandwidthSettings& settings = request->coninf.bandwidth;
    bool found = false;
    const bool unlimited = prs_getboolean(kUnlimited, true, &found);
    if (!found || unlimited) {
        settings.disabled = true;
        return;
    }

    std::string usageText;
    const int usageResult = prs_getstring(kUsage, usageText);
    if (usageResult < 0) _ErrInvalidValue();
    // Without a rate the settings stay as they came in, neither disabled nor enabled.
    if (usageResult == 0) return;
    const std::int64_t usage = job::ReadDecimal(usageText);
    if (usage == 0) return;

    std::string days;
    prs_getstring(kDow, days);
    if (days.empty()) _ErrInvalidValue();
    std::uint32_t dayMask = 0;
    pln_ent2msk(&dayMask, days.data(), 0, false);
    if (dayMask == 0) return;

    isotime now{};
    job::now_local(&now);
    isotime start = now;
    if (now.flags != 1) dat_adjtime(&start, &now, dat_get_tzbias());
    start.second = 0;
    window_time(kStartTime, start, 0, 0);
    isotime end = start;
    window_time(kEndTime, end, 23, 59);

    constexpr std::uint32_t kDay = 86400;
    // The window runs over midnight. For 22:00 to 06:00, at 23:00 it ends tomorrow; at 03:00 it is
    // the one begun yesterday, so the start goes back a day.
    if (not_earlier(start, end)) {
        if (not_earlier(now, end)) {
            dat_addsecs(&end, kDay);
        } else {
            previous_day(start);
        }
    }
    // Today's window is over, as 08:00 to 17:00 is at 18:00, so both ends move to tomorrow and the
    // length is kept.
    if (not_earlier(now, end)) {
        dat_addsecs(&start, kDay);
        dat_addsecs(&end, kDay);
    }
    // The key counts kilobits per second, the settings bytes per second; counted in 64 bits,
    // so a rate from 2^25 kbit/s on does not wrap.
    const std::uint64_t rate = static_cast<std::uint32_t>(usage);
    // 1024 bits are 128 bytes, so 100 becomes 12800. The window goes in as a start and a length in
    // seconds, not as an end time.
    settings.enable(rate * 128, start, dat_seconds(&start, &end), dayMask);
}
