// The session record and the sessions that need no vault.
#include "session/session.h"

#include <gtest/gtest.h>

#include "session/connect.h"
#include "session/disconnect.h"
#include "session/session_test_support.h"

namespace {

using qk::session::test::SessionTest;

// Checks the session record's defaults and reset, the size and type helpers, and connecting and
// disconnecting sessions that use no vault. The connection tests run on the fixture's replaced
// clock, which stands still unless a test moves it, so start and end times can be compared
// exactly.
TEST(SessionRecord, StartsEmptyAndInitResetsWhatItOwns) {
    ss s;
    EXPECT_EQ(s.protocol, 0);
    EXPECT_EQ(s.client, nullptr);
    EXPECT_EQ(s.type, 0);
    EXPECT_EQ(s.statusvalid, 0);
    EXPECT_EQ(s.threadInfo.hFullSemaphore, -1);
    EXPECT_EQ(s.cd.nports, 0);
    s.type = kSessionVault;
    s.statusvalid = 1;
    s.cd.nports = 3;
    s.workdir = "/work";
    s.transport = std::make_unique<VaultTransport>(0);
    s.init();
    EXPECT_EQ(s.type, 0);
    EXPECT_EQ(s.statusvalid, 0);
    EXPECT_EQ(s.cd.nports, 0);
    EXPECT_TRUE(s.workdir.empty());
    EXPECT_EQ(s.transport, nullptr);
}

TEST(SessionRecord, MaxDataFollowsTheSendSize) {
    // From 4096 upwards the expected result is 512 below the send size, as in 8192 - 512 = 7680.
    // Just under that bound the margin is 128: 4095 - 128 = 3967.
    EXPECT_EQ(ss_maxdata(8192), 7680);
    EXPECT_EQ(ss_maxdata(32768), 32256);
    EXPECT_EQ(ss_maxdata(4096), 3584);
    EXPECT_EQ(ss_maxdata(4095), 3967);
}

TEST(SessionRecord, VaultSessionsAreTypesFourAndSixteen) {
    ss s;
    // Type 8 lies between the two vault types and must still answer false, which a plain range
    // check would get wrong.
    for (int type : {0, 1, 2, 4, 8, 16}) {
        s.type = type;
        EXPECT_EQ(ss_isvault(&s), type == 4 || type == 16) << type;
    }
    EXPECT_FALSE(ss_isvault(nullptr));
}

// Sessions that need no vault: the definition's address and transport choose the type.
TEST_F(SessionTest, LocalSessionsTakeTheirTypeFromTheDefinition) {
    struct Case {
        const char* address;
        const char* transport;
        bool noDefinition;
        int type;
        bool startsClock;
    };
    const Case cases[] = {
        {"", "NULL", false, kSessionNullDevice, true},
        {"", "TCP", false, kSessionLocalDevice, true},
        {"", "", false, kSessionLocalDevice, true},
        {"", "", true, kSessionLocalDevice, true},
        {"OSM:", "TCP", false, kSessionOutputStreamManager, false},
    };
    for (const Case& c : cases) {
        condef cd;
        kp_strcpy(cd.address, c.address, sizeof cd.address);
        kp_strcpy(cd.transport, c.transport, sizeof cd.transport);
        isotime start{};
        // Starts at a value other than the expected 0, so the check below proves that ss_connect
        // stored its result.
        int result = 99;
        ss* s = ss_connect(c.noDefinition ? nullptr : &cd, &start, nullptr, nullptr, 1, 0, nullptr, &result);
        ASSERT_NE(s, nullptr) << c.address << "/" << c.transport;
        EXPECT_EQ(result, 0);
        EXPECT_EQ(s->type, c.type) << c.address << "/" << c.transport;
        EXPECT_EQ(s->protocol, kSessionNoRpc);
        EXPECT_EQ(s->client, nullptr);
        isotime expected{};
        dat_seconds2iso(&expected, now);
        if (c.startsClock) {
            EXPECT_EQ(dat_compare(&start, &expected), 0) << c.address << "/" << c.transport;
        } else {
            // The output stream manager session leaves the start time as the caller zeroed it.
            EXPECT_EQ(start.year, 0);
        }
        isotime end{};
        // Moving the clock between connect and disconnect tells a fresh end time from a repeated
        // start time.
        now += 5;
        EXPECT_EQ(ss_disconnect(s, &end, nullptr, nullptr), nullptr);
        if (c.type != kSessionOutputStreamManager) {
            isotime later{};
            dat_seconds2iso(&later, now);
            EXPECT_EQ(dat_compare(&end, &later), 0);
        }
    }
    EXPECT_TRUE(messages.texts.empty());
    EXPECT_EQ(_ss_cleanup(nullptr), 1);
}

TEST_F(SessionTest, NoAttemptIsMadeForACountBelowOne) {
    condef cd;
    // With a count of 0 the result must stay untouched, and 7 makes any store visible.
    int result = 7;
    EXPECT_EQ(ss_connect(&cd, nullptr, nullptr, nullptr, 0, 0, nullptr, &result), nullptr);
    EXPECT_EQ(result, 7);
}

}  // namespace
