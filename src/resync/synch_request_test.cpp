/*
 * Exercises both fills of a synch request, from the agent's vault record with a task and from an
 * open session. agent_record() and kTask give a baseline that a test passes as it is or alters in
 * one place. Where a fill writes the chosen safesets, the test owns the set behind `safesets` and
 * looks there for the result; the rest is read back from `coninf` and the request's own fields.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "mgmt/registration_records.h"
#include "mgmt/vsmp_agent_registration_records.h"
#include "records/other_requests.h"
#include "session/session.h"

namespace {

_VSMPVaultConnectionInfo agent_record() {
    _VSMPVaultConnectionInfo c;
    c.accountName = "Acct";
    c.userName = "user";
    c.password = "pw";
    c.addresses[0] = "vault1.example";
    // The fill uses addresses[0] only; this second one is there to differ from it.
    c.addresses[1] = "vault1b.example";
    c.numAddrs = 2;
    c.ports[0] = 2546;
    c.ports[1] = 2547;
    c.numPorts = 2;
    c.reconnectionPeriod = 300;
    c.reconnectionTimeout = 45;
    return c;
}

// Four different values, so that an id copied into the wrong field shows up in the checks.
const TaskInfo_t kTask{"task-id", "vault-id", "computer-id", "Daily"};

TEST(SynchRequestFill, FromTheAgentsVaultRecordAndTask) {
    // The 99 must be gone afterwards: the chosen numbers replace the caller's set and are not
    // added to it.
    std::set<unsigned> caller{99};
    synchreq r;
    r.safesets = &caller;
    // This text and the timeout below are leftovers that the fill does not set itself, so finding
    // them empty and 0 proves the reset.
    std::strcpy(r.coninf.pbookentry, "left from before");
    r.coninf.timeout = 9;
    ASSERT_TRUE(r.init("/work", agent_record(), kTask, {3, 8}, "alt-computer", "DailyOrig"));
    const condef& cd = r.coninf;
    const struct {
        const char* field;
        // Holding a std::string makes the comparison go by content; two char pointers would be
        // compared by address.
        std::string value;
        const char* expected;
    } texts[] = {
        {"address", cd.address, "vault1.example"}, {"account", cd.account, "Acct"},
        {"username", cd.username, "user"},         {"password", cd.password, "pw"},
        {"taskname", cd.taskname, "Daily"},        {"regtaskname", cd.regtaskname, "DailyOrig"},
        {"transport", cd.transport, "TCP"},        {"protocol", cd.protocol, "BRTP"},
        {"taskid", cd.taskid, "task-id"},          {"computername", cd.computername, "computer-id"},
        {"taskvaultid", cd.taskvaultid, "vault-id"}, {"vaultid", cd.vaultid, "vault-id"},
        {"computerid", cd.computerid, "computer-id"},
        {"taskcomputerid", cd.taskcomputerid, "alt-computer"},
        {"pbookentry", cd.pbookentry, ""},         {"dialupuser", cd.dialupuser, ""},
        {"request task", r.taskname, "Daily"},     {"work folder", r.datadir, "/work"},
    };
    for (const auto& t : texts) EXPECT_EQ(t.value, t.expected) << t.field;
    EXPECT_EQ(cd.nports, 2);
    EXPECT_EQ(cd.ports[0], 2546);
    EXPECT_EQ(cd.ports[1], 2547);
    EXPECT_EQ(cd.ports[2], 0);
    EXPECT_EQ(cd.prognum, 600000001u);
    EXPECT_EQ(cd.versnum, 0u);
    EXPECT_EQ(cd.port, 0);
    EXPECT_EQ(cd.timeout, 0);
    EXPECT_EQ(cd.retryperiod, 300);
    EXPECT_EQ(cd.retrydelay, 45);
    EXPECT_EQ(cd.dialup, 0);
    EXPECT_EQ(cd.encrypted, 0);
    EXPECT_EQ(caller, (std::set<unsigned>{3, 8}));
}

TEST(SynchRequestFill, EmptyNamesFallBackToTheTasksOwn) {
    std::set<unsigned> caller;
    synchreq r;
    r.safesets = &caller;
    ASSERT_TRUE(r.init("/work", agent_record(), kTask, {}, "", ""));
    // With the same record and task, the first test got "DailyOrig" and "alt-computer" here from
    // its last two arguments.
    EXPECT_STREQ(r.coninf.regtaskname, "Daily");
    EXPECT_STREQ(r.coninf.taskcomputerid, "computer-id");
}

TEST(SynchRequestFill, RefusesWhatWouldNotFitTheConnectionDefinition) {
    std::set<unsigned> caller{1};
    synchreq r;
    r.safesets = &caller;
    // A port count beyond the ten the definition holds is held at ten.
    _VSMPVaultConnectionInfo many = agent_record();
    many.numPorts = 4000000000u;
    // Slot i holds 3000 + i, so the last port copied, in slot 9, must read 3009.
    for (std::uint32_t i = 0; i < VSMP_MAX_PORTLIST; ++i) many.ports[i] = 3000 + i;
    ASSERT_TRUE(r.init("/work", many, kTask, {}, "", ""));
    EXPECT_EQ(r.coninf.nports, 10);
    EXPECT_EQ(r.coninf.ports[9], 3009);

    // An address one character too long is refused, never cut; the request is unchanged.
    _VSMPVaultConnectionInfo longAddress = agent_record();
    // As many characters as the field has bytes leaves no room for the closing NUL; the pop_back
    // further down gives the longest address that fits.
    longAddress.addresses[0] = std::string(sizeof r.coninf.address, 'v');
    // The fill before this one emptied the set. A known content, along with a folder and a choice
    // that differ from it, makes an unwanted write by the refused call visible.
    caller = {1};
    EXPECT_FALSE(r.init("/other", longAddress, kTask, {5}, "", ""));
    EXPECT_EQ(r.datadir, "/work");
    EXPECT_EQ(caller, std::set<unsigned>{1});
    EXPECT_STREQ(r.coninf.address, "vault1.example");
    longAddress.addresses[0].pop_back();
    EXPECT_TRUE(r.init("/other", longAddress, kTask, {5}, "", ""));
    EXPECT_EQ(std::strlen(r.coninf.address), sizeof r.coninf.address - 1);
}

TEST(SynchRequestFill, FromAnOpenSession) {
    ss s;
    std::strcpy(s.cd.address, "vault9");
    std::strcpy(s.cd.taskname, "Weekly");
    std::strcpy(s.cd.taskvaultid, "V9");
    s.cd.nports = 1;
    s.cd.ports[0] = 2600;
    // No set is attached, as the fill from a session does not write safesets.
    synchreq r;
    ASSERT_TRUE(r.init("/work", &s));
    EXPECT_STREQ(r.coninf.address, "vault9");
    EXPECT_STREQ(r.coninf.taskvaultid, "V9");
    EXPECT_EQ(r.coninf.ports[0], 2600);
    EXPECT_STREQ(r.taskname, "Weekly");
    EXPECT_EQ(r.datadir, "/work");
    // The definition is copied, but the session itself is not recorded in the request.
    EXPECT_EQ(r.pss, nullptr);
}

}  // namespace
