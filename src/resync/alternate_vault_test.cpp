/*
 * Checks how alternate vaults are written as text, kept in a cache file and turned into handles,
 * without connecting to a vault. The line tests work on strings alone; the AltCache tests share a
 * temporary folder and a request whose vault id names the cache file. Handles point to that
 * request, and the list of alternates passes from the file into altVaults, an ordered set, and
 * from there into copies of the preferred handle.
 */
#include "resync/alternate_vault.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "records/request.h"
#include "tests/support/captured_messages.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The line is split at its first comma, and the number is read as far as its digits go: "8080x"
// gives 8080 and "1,2" gives 1. A port outside 1 to 65535, or none at all, becomes 2546, so 65535
// is kept and 65536 is not. An empty address is accepted.
TEST(AlternateVaultLine, ParsesAsTheCacheFileReadsIt) {
    struct Case {
        const char* line;
        const char* address;
        int port;
    } const cases[] = {
        {"vault2,2546", "vault2", 2546}, {",0", "", 2546},          {"host,abc", "host", 2546},
        {"host,8080x", "host", 8080},    {"host, 443", "host", 443}, {"host,1,2", "host", 1},
        {"host,65535", "host", 65535},   {"host,65536", "host", 2546}, {"host,0", "host", 2546},
        {"host,-1", "host", 2546},       {"host,", "host", 2546},
        {"host,99999999999999999999", "host", 2546}, {"host,-99999999999999999999", "host", 2546},
        {"host,+22", "host", 22},        {"10.0.0.1:x,\t\n 7", "10.0.0.1:x", 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        AlternateVaultInfo info;
        ASSERT_TRUE(info.deserialize(c.line));
        EXPECT_EQ(info.address, c.address);
        EXPECT_EQ(info.port, c.port);
    }
    // A line without a comma fails and must leave the object's former values untouched.
    AlternateVaultInfo kept("before", 7);
    EXPECT_FALSE(kept.deserialize("no comma here"));
    EXPECT_EQ(kept.address, "before");
    EXPECT_EQ(kept.port, 7);
    EXPECT_EQ(AlternateVaultInfo("vault2", 2546).serialize(), "vault2,2546");
}

// Parsing adds to the set it is given. Here the duplicate b,2 collapses, the line without a comma
// and the overlong one are skipped, and c,3 is read although no newline ends it.
TEST(AlternateVaultLine, ReadsLinesUpToTheFirstEmptyOneInSetOrder) {
    AltVaultSet vaults;
    lvr_parse_alt_lines("b,2\na,1\nnocomma\nb,2\n" + std::string(200, 'x') + ",5\nc,3", vaults);
    EXPECT_EQ(vaults, (AltVaultSet{{"a", 1}, {"b", 2}, {"c", 3}}));
    AltVaultSet stopped{{"old", 9}};
    // The empty line ends the reading, so b,2 is never reached, while the entry already in the set
    // stays.
    lvr_parse_alt_lines("a,1\n\nb,2\n", stopped);
    EXPECT_EQ(stopped, (AltVaultSet{{"a", 1}, {"old", 9}}));
    // Written back in address and then port order; an address that would not fit a line
    // is left out rather than cut.
    const AltVaultSet written{{"b", 2}, {"a", 10}, {"a", 9}, {std::string(121, 'h'), 65535},
                              {std::string(126, 'h'), 1}};
    // 121 characters with ",65535" make 127, or 128 with the newline, and are written. 126 with
    // ",1" make 128 before the newline and are left out.
    EXPECT_EQ(lvr_format_alt_lines(written),
              "a,9\na,10\nb,2\n" + std::string(121, 'h') + ",65535\n");
}

// The request names vault V1 in the temporary folder, so the handles made from it share the cache
// V1.ALT.
class AltCache : public ::testing::Test {
  protected:
    AltCache() {
        request_.datadir = work_.path().string();
        std::strcpy(request_.coninf.taskvaultid, "V1");
        std::strcpy(request_.coninf.password, "secret");
        request_.coninf.ports[0] = 2600;
        request_.coninf.nports = 1;
    }
    fs::path cache() const { return work_.path() / "V1.ALT"; }

    qk::test::TempDir work_;
    req request_;
};

// The handle copies its id, password and port from the request when it is built, and starts with
// its status flags at fixed values.
TEST_F(AltCache, TheHandleStartsFromItsRequest) {
    const LVRVault vault("vault1", &request_, true);
    EXPECT_EQ(vault.vaultID, "V1");
    EXPECT_EQ(vault.savedPassword, "secret");
    EXPECT_EQ(vault.port, 2600);
    EXPECT_EQ(vault.vaultAddress, "vault1");
    EXPECT_TRUE(vault.preferred);
    EXPECT_EQ(vault.sessionType, 1);
    EXPECT_TRUE(vault.synchSucceeded && vault.lvrSupported && vault.connectionStatus);
    EXPECT_FALSE(vault.lvrChecked || vault.deltaRecreationSupported || vault.lvrStatus);
    // Beyond 65535 the request's port is not taken over, and a new handle gets 2546.
    request_.coninf.ports[0] = 70000;
    EXPECT_EQ(LVRVault("vault1", &request_, false).port, 2546);
}

TEST_F(AltCache, WrittenOwnerOnlyAndReadBack) {
    LVRVault vault("vault1", &request_, true);
    // The set drops the repeated vault2 and orders ports as numbers: 80 comes before 2546, which a
    // comparison as text would reverse.
    vault.altVaults = {{"vault3", 2546}, {"vault2", 2546}, {"vault2", 2546}, {"vault2", 80}};
    vault.saveAltVaults();
    EXPECT_EQ(qk::test::TempDir::read(cache()), "vault2,80\nvault2,2546\nvault3,2546\n");
    struct stat st {};
    ASSERT_EQ(::stat(cache().c_str(), &st), 0);
    // The mask takes in the set-id and sticky bits too, so the mode must be exactly 0600.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // Nothing is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(work_.path()), fs::directory_iterator()), 1);

    LVRVault reader("vault1", &request_, true);
    // An entry held beforehand shows that loading merges with the handle's set and does not
    // replace it. A caller that wants the file alone clears the set first.
    reader.altVaults = {{"kept", 1}};
    qk::test::CapturedMessages messages;
    EXPECT_TRUE(reader.loadAltVaults());
    EXPECT_EQ(reader.altVaults,
              (AltVaultSet{{"kept", 1}, {"vault2", 80}, {"vault2", 2546}, {"vault3", 2546}}));
    EXPECT_EQ(messages.count(7728, "RSYN", 'I'), 1u);

    // Rewritten whole: a shorter list leaves nothing of the longer one.
    vault.altVaults = {{"a", 1}};
    vault.saveAltVaults();
    EXPECT_EQ(qk::test::TempDir::read(cache()), "a,1\n");
}

TEST_F(AltCache, AMissingOrLinkedCacheReadsAsNone) {
    LVRVault vault("vault1", &request_, true);
    qk::test::CapturedMessages messages;
    // With no file there the load reports false, and it logs no 7728.
    EXPECT_FALSE(vault.loadAltVaults());
    // A link planted at the cache's name is neither followed when read nor written through.
    const std::string elsewhere = work_.write("elsewhere", "planted,1\n");
    fs::create_symlink(elsewhere, cache());
    EXPECT_FALSE(vault.loadAltVaults());
    EXPECT_TRUE(vault.altVaults.empty());
    EXPECT_EQ(messages.count(7728, "RSYN", 'I'), 0u);
    vault.altVaults = {{"mine", 2}};
    // Saving replaces the link with a regular file, and the file it pointed to keeps its text.
    vault.saveAltVaults();
    EXPECT_EQ(qk::test::TempDir::read(elsewhere), "planted,1\n");
    EXPECT_FALSE(fs::is_symlink(cache()));
    EXPECT_EQ(qk::test::TempDir::read(cache()), "mine,2\n");
}

TEST_F(AltCache, AVaultIdThatWouldReachAnotherFolderNamesNoCache) {
    // The folder has to exist: without it a write through the id would fail anyway, and the test
    // would prove nothing.
    fs::create_directory(work_.path() / "sub");
    LVRVault vault("vault1", &request_, true);
    vault.vaultID = "../sub/V9";
    vault.altVaults = {{"a", 1}};
    vault.saveAltVaults();
    EXPECT_FALSE(vault.loadAltVaults());
    EXPECT_TRUE(fs::is_empty(work_.path() / "sub"));
    EXPECT_EQ(std::distance(fs::directory_iterator(work_.path()), fs::directory_iterator()), 1);
}

TEST_F(AltCache, AlternatesAreCopiesOfThePreferredHandleBuiltOnce) {
    // The file lists vault3 first; the handles still come out in set order, vault2 before vault3.
    work_.write("V1.ALT", "vault3,2547\nvault2,2546\n");
    LVRVault preferred("vault1", &request_, true);
    preferred.type = kLvrRestore;
    preferred.bypassSatellite = true;
    // The connection state is given values other than the defaults, so that the checks below can
    // tell a reset member from a copied one.
    preferred.lvrChecked = true;
    preferred.connectState = 1;
    preferred.conCount = 2;

    // The list starts with one handle in it to show that getAltVaultList replaces the contents.
    std::vector<LVRVault> alternates{LVRVault()};
    preferred.getAltVaultList(alternates);
    ASSERT_EQ(alternates.size(), 2u);
    EXPECT_EQ(alternates[0].vaultAddress, "vault2");
    EXPECT_EQ(alternates[0].port, 2546);
    EXPECT_EQ(alternates[1].vaultAddress, "vault3");
    EXPECT_EQ(alternates[1].port, 2547);
    for (const LVRVault& a : alternates) {
        EXPECT_FALSE(a.preferred);
        EXPECT_FALSE(a.lvrChecked);
        EXPECT_EQ(a.connectState, 0);
        EXPECT_EQ(a.conCount, 0);
        EXPECT_EQ(a.type, kLvrRestore);
        EXPECT_TRUE(a.bypassSatellite);
        EXPECT_EQ(a.request, &request_);
        EXPECT_EQ(a.vaultID, "V1");
    }
    // Later changes to the list do not reach the handles built.
    preferred.altVaults.insert({"vault4", 1});
    std::vector<LVRVault> again;
    preferred.getAltVaultList(again);
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[1].vaultAddress, "vault3");

    // No list and no cache: nothing, and nothing cached.
    fs::remove(cache());
    LVRVault lonely("vault1", &request_, true);
    std::vector<LVRVault> none{LVRVault()};
    lonely.getAltVaultList(none);
    EXPECT_TRUE(none.empty());
    // An empty result is not kept in altVaultList.
    EXPECT_TRUE(lonely.altVaultList.empty());
}

TEST_F(AltCache, AssignmentCopiesEveryMemberAndSelfAssignmentKeepsThem) {
    LVRVault vault("vault1", &request_, true);
    vault.altVaults = {{"a", 1}};
    vault.altVaultList.push_back(LVRVault("alt", &request_, false));
    vault.lvrStatusText = "status";
    vault.taskLvrStatus = true;
    vault.isLVRTaskLevelBackupRedirectionSupported = true;
    vault.bypassSatelliteSet = true;
    vault.connectTime.year = 2010;

    LVRVault& same = vault;
    // An assignment that cleared its members before copying would lose them here. The loop below
    // checks this handle and the ordinary copy alike.
    vault = same;
    LVRVault copy;
    copy = vault;
    for (const LVRVault* v : {&vault, &copy}) {
        EXPECT_EQ(v->vaultAddress, "vault1");
        EXPECT_EQ(v->altVaults, (AltVaultSet{{"a", 1}}));
        // The nested handles are copied along with the handle that holds them.
        ASSERT_EQ(v->altVaultList.size(), 1u);
        EXPECT_EQ(v->altVaultList[0].vaultAddress, "alt");
        EXPECT_EQ(v->lvrStatusText, "status");
        EXPECT_TRUE(v->taskLvrStatus && v->isLVRTaskLevelBackupRedirectionSupported &&
                    v->bypassSatelliteSet);
        EXPECT_EQ(v->connectTime.year, 2010);
        EXPECT_EQ(v->savedPassword, "secret");
    }
}

}  // namespace
