// Tests of the connection definition from a server slot and of the bandwidth window.
#include "requests/connection_info.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "requests/request_test_support.h"
#include "net/socket_layer.h"
#include "records/restore_request.h"
#include "tests/support/raised_error.h"

namespace {

using qk::test::expected_error;
using qk::test::raised_by;
using qk::test::Values;

// Checks the connection record and the bandwidth settings by planting parameter values, calling
// the builder and comparing the filled fields. Values are planted by numeric key, so slot 3 uses
// ids ending in 3, and a test that plants more than one set calls prs_cleanup before the next. The
// connection tests also follow the remembered slot number into the socket layer. The window tests
// go through a second fixture that sets the clock, since the result depends on the current time,
// while error cases compare the raised error with its expected module, number and texts.
class ConnectionInfoTest : public qk::test::RequestTest {};

// Slot 3's required keys.
Values slot3(Values more = {}) {
    Values v = {{10023, "vault.example"}, {10063, "acct"}, {10073, "user"}, {10083, "secret"}};
    v.insert(v.end(), more.begin(), more.end());
    return v;
}

// The upper-case word shows that case is ignored, and the 40 characters of the vault id come back
// cut to 38.
TEST_F(ConnectionInfoTest, ASlotTextFillsTheDefinition) {
    fill(slot3({{10053, "808, 2546"},
                {10303, std::string(40, 'v')},
                {10313, "C-ID"},
                {10143, "alpha"}}));
    condef cd;
    // The old text is one character longer than "acct", so a leftover would show as "accte".
    std::strcpy(cd.account, "stale");
    prs_conninfo(&cd, "SERVER3:whatever", true);
    EXPECT_EQ(prs_getServerNumber(), 3);
    EXPECT_STREQ(cd.address, "vault.example");
    EXPECT_STREQ(cd.account, "acct");
    EXPECT_STREQ(cd.username, "user");
    EXPECT_STREQ(cd.password, "secret");
    EXPECT_STREQ(cd.taskname, "MYTASK");
    EXPECT_STREQ(cd.regtaskname, "");
    EXPECT_STREQ(cd.transport, "TCP");
    EXPECT_STREQ(cd.protocol, "BRTP");
    EXPECT_EQ(cd.prognum, 600000001u);
    ASSERT_EQ(cd.nports, 2);
    EXPECT_EQ(cd.ports[0], 808);
    EXPECT_EQ(cd.ports[1], 2546);
    EXPECT_EQ(std::string(cd.vaultid), std::string(38, 'v'));
    EXPECT_STREQ(cd.computerid, "C-ID");
    EXPECT_STREQ(cd.computername, "alpha");
    EXPECT_EQ(cd.retryperiod, 1800);
    EXPECT_EQ(cd.retrydelay, 60);
    EXPECT_EQ(cd.dialup, 0);
    EXPECT_EQ(cd.encrypted, 1);
    EXPECT_FALSE(cd.bandwidth.disabled);  // cleared with the rest
}

// The socket layer sizes its buffers from the slot the last connection set-up named.
TEST_F(ConnectionInfoTest, SocketBuffersFollowTheSlotSetUpLast) {
    // prs_conninfo does not read this key; the size is looked up under the slot number it leaves
    // behind.
    fill(slot3({{10333, "65536"}}));  // Server3.BufferSize
    condef cd;
    prs_conninfo(&cd, "server3:x", true);
    EXPECT_EQ(clntxxx_socket_buffer_size(), 65536);
    prs_conninfo(&cd, "elsewhere", true);  // another text: the last slot stays chosen
    EXPECT_EQ(clntxxx_socket_buffer_size(), 65536);
}

TEST_F(ConnectionInfoTest, OtherTextsLeaveTheRecordCleared) {
    fill(slot3());
    condef cd;
    // A good set-up comes first: it fills the record and makes 3 the remembered slot, so the loop
    // can show one cleared and the other kept.
    prs_conninfo(&cd, "server3:", true);
    ASSERT_EQ(prs_getServerNumber(), 3);
    // These fail at different points: no digit, a letter for the digit, seven characters where
    // eight are needed, nothing, and no leading "server".
    for (const char* text : {"server:x", "serverA:", "server3", "", "/local/save.set"}) {
        std::strcpy(cd.address, "stale");
        prs_conninfo(&cd, text, true);
        EXPECT_STREQ(cd.address, "") << text;
        EXPECT_EQ(cd.prognum, 0u) << text;
        EXPECT_EQ(prs_getServerNumber(), 3) << text;
    }
    prs_conninfo(&cd, nullptr, true);
    EXPECT_STREQ(cd.address, "");
}

// An equal delay counts as too long, so 300 and 300 give 299, while 45 under 600 passes unchanged.
TEST_F(ConnectionInfoTest, RetryPeriodAndDelay) {
    struct Case {
        const char* period;
        const char* delay;
        int expectedPeriod, expectedDelay;
    } cases[] = {
        {"60", "100", 60, 59},   // the delay stays below the period
        {"300", "300", 300, 299},
        {"600", "45", 600, 45},
    };
    for (const Case& c : cases) {
        fill(slot3({{10093, c.period}, {10103, c.delay}}));
        condef cd;
        prs_conninfo(&cd, "server3:", true);
        EXPECT_EQ(cd.retryperiod, c.expectedPeriod) << c.period;
        EXPECT_EQ(cd.retrydelay, c.expectedDelay) << c.delay;
        prs_cleanup();
    }
}

// Dial-up is given with all three of its keys, as the user name and password are required once an
// entry exists. "No" turns off encryption, which is on in the absence of the key.
TEST_F(ConnectionInfoTest, DialUpAndEncryption) {
    fill(slot3({{10203, "entry"}, {10213, "dial"}, {10223, "dialpw"}, {10323, "No"}}));
    condef cd;
    prs_conninfo(&cd, "server3:", true);
    EXPECT_EQ(cd.dialup, 1);
    EXPECT_STREQ(cd.pbookentry, "entry");
    EXPECT_STREQ(cd.dialupuser, "dial");
    EXPECT_STREQ(cd.dialuppassword, "dialpw");
    EXPECT_EQ(cd.encrypted, 0);
}

// Each case breaks one rule and leaves the rest satisfied, so the error can be traced to it. In
// the last one ten ports fill the list and the eleventh is refused.
TEST_F(ConnectionInfoTest, Errors) {
    struct Case {
        Values task;
        const char* taskName;
        bool required;
        qk::test::RaisedError expected;
    } cases[] = {
        {{{10023, "v"}, {10063, "a"}, {10073, "u"}}, "T", true,
         expected_error(45, 5152, {"Server3.Password"})},
        {slot3({{10203, "entry"}, {10223, "pw"}}), "T", true,
         expected_error(45, 5152, {"Server3.DialUp.Username"})},
        {slot3(), "", true, expected_error(45, 4135, {"TASKNAME"})},
        {slot3({{10053, "808,x"}}), "T", true, expected_error(45, 4135, {"Service Number"})},
        {slot3({{10053, "1 2 3 4 5 6 7 8 9 10 11"}}), "T", true,
         expected_error(45, 4135, {"Service Number"})},
    };
    for (const Case& c : cases) {
        fill(c.task, {}, {}, c.taskName);
        condef cd;
        EXPECT_EQ(raised_by([&] { prs_conninfo(&cd, "server3:", c.required); }), c.expected);
        prs_cleanup();
    }
    // Without a required task name the field stays empty.
    fill(slot3(), {}, {}, "");
    condef cd;
    prs_conninfo(&cd, "server3:", false);
    EXPECT_STREQ(cd.taskname, "");
}

// ---- bandwidth ----------------------------------------------------------------------------

class BandwidthTest : public qk::test::RequestTest {
  protected:
    // The settings of the window start..end on weekdays at 100 kbit/s, now being the given
    // local time.
    const csl::BandwidthSettings& window(const char* start, const char* end, int year, int month,
                                         int day, int hour, int minute) {
        prs_cleanup();
        Values task = {{231, "No"}, {232, "100"}, {235, "1-5"}};
        // A null start or end leaves its key out, which brings in the defaults 00:00 and 23:59.
        if (start != nullptr) task.push_back({233, start});
        if (end != nullptr) task.push_back({234, end});
        fill(task);
        // The 30 seconds are there to be dropped: the expected starts all end in :00.
        clock_.set_local(year, month, day, hour, minute, 30);
        // The returned reference points into this request, so it holds until the next call
        // replaces it.
        request_ = std::make_unique<rstreq>();
        request_->coninf.bandwidth.disabled = false;
        prs_bandwidthThrottling(request_.get());
        return request_->coninf.bandwidth;
    }

    static std::string show(const isotime& t) {
        char text[32];
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day,
                      t.hour, t.minute, t.second);
        return text;
    }

    std::unique_ptr<rstreq> request_;
};

// Expected lengths are 8 hours (28800), 9 hours (32400) and a day less one minute (86340). The day
// of the start tells which way the window was moved.
TEST_F(BandwidthTest, WindowsAroundNow) {
    struct Case {
        const char* start;
        const char* end;
        int month, day, hour;
        const char* from;
        std::uint64_t seconds;
    } cases[] = {
        {"22:00", "06:00", 1, 10, 23, "2024-01-10 22:00:00", 28800},  // over midnight, begun today
        {"22:00", "06:00", 1, 10, 3, "2024-01-09 22:00:00", 28800},   // begun yesterday
        {"08:00", "17:00", 1, 10, 18, "2024-01-11 08:00:00", 32400},  // over for today
        {"08:00", "17:00", 1, 10, 7, "2024-01-10 08:00:00", 32400},
        {"22:00", "06:00", 3, 1, 3, "2024-02-29 22:00:00", 28800},    // back over a month end
        {"22:00", "06:00", 1, 1, 3, "2023-12-31 22:00:00", 28800},    // and a year end
        {nullptr, nullptr, 1, 10, 12, "2024-01-10 00:00:00", 86340},  // 00:00 to 23:59
    };
    for (const Case& c : cases) {
        const csl::BandwidthSettings& s = window(c.start, c.end, 2024, c.month, c.day, c.hour, 0);
        EXPECT_FALSE(s.disabled);
        EXPECT_EQ(show(s.start), c.from) << (c.start ? c.start : "-") << " at " << c.hour;
        EXPECT_EQ(s.duration, c.seconds);
        EXPECT_EQ(s.usage, 12800u);  // 100 kbit/s in bytes
        // Bits 1 to 5 are set for "1-5".
        EXPECT_EQ(s.dow, 0x3Eu);
    }
    // 2023 is no leap year, so the same step back from 1 March lands on the 28th.
    const csl::BandwidthSettings& s = window("22:00", "06:00", 2023, 3, 1, 3, 0);
    EXPECT_EQ(show(s.start), "2023-02-28 22:00:00");
}

TEST_F(BandwidthTest, UnlimitedUsageAndErrors) {
    rstreq r;
    // Starts out false so that a true flag afterwards must come from the call.
    r.coninf.bandwidth.disabled = false;
    fill({{232, "100"}, {235, "1-5"}});  // Unlimited absent: disabled whatever the rest says
    prs_bandwidthThrottling(&r);
    EXPECT_TRUE(r.coninf.bandwidth.disabled);

    prs_cleanup();
    r.coninf.bandwidth.disabled = false;
    fill({{231, "No"}, {232, "0"}, {235, "1-5"}});  // no rate: left as it was
    prs_bandwidthThrottling(&r);
    EXPECT_FALSE(r.coninf.bandwidth.disabled);
    EXPECT_EQ(r.coninf.bandwidth.usage, 0u);

    prs_cleanup();
    fill({{231, "No"}, {232, "40000000"}, {235, "*"}});  // counted wide: no wrap at 32 bits
    prs_bandwidthThrottling(&r);
    // The product is 5,120,000,000, above the 4,294,967,295 that 32 bits can hold.
    EXPECT_EQ(r.coninf.bandwidth.usage, 40000000ull * 128);

    struct Case {
        Values task;
        const char* key;
        const char* value;
    } cases[] = {
        {{{231, "No"}, {232, "100"}, {235, "1-5"}, {233, "24:00"}}, "BandwidthThrottling.StartTime", "24:00"},
        {{{231, "No"}, {232, "100"}, {235, "1-5"}, {233, "8.30"}}, "BandwidthThrottling.StartTime", "8.30"},
        {{{231, "No"}, {232, "100"}, {235, "1-5"}, {234, "x:10"}}, "BandwidthThrottling.EndTime", "x:10"},
        {{{231, "No"}, {232, "100"}}, "BandwidthThrottling.DOW", ""},
    };
    // The bad times are an hour past 23, a dot for the colon and a letter for the hour; the last
    // case has no days at all.
    for (const Case& c : cases) {
        prs_cleanup();
        fill(c.task);
        EXPECT_EQ(raised_by([&] { prs_bandwidthThrottling(&r); }),
                  expected_error(45, 5151, {c.key, c.value}))
            << c.key << " " << c.value;
    }
}

}  // namespace
