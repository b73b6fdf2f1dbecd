// Tests of moving a vault profile out of a settings document and back.
#include "job/vault_profiles.h"

#include <gtest/gtest.h>

#include <string>

#include "job/vtaskdata.h"

namespace {

// Moves a filled job document's profile keys into a profile document and back, then repeats both
// directions with null documents. The one test runs as a chain in which each step relies on the
// state the step before left in the two documents, so its order matters.
std::string stringValue(const VTaskData& doc, int id) {
    std::string text;
    return doc.GetString(id, &text) == 1 ? text : "(missing)";
}

// The keys sample the slot ranges: 10339 is 10000 + 10 * 33 + 9, the last server key. 1001 and 213
// lie outside the profile. ASSERT_EQ needs a void function and on failure leaves only this one.
void fill(VTaskData& doc) {
    ASSERT_EQ(doc.SetString(10010, "vault", true), 1);       // Server0.Name
    ASSERT_EQ(doc.SetString(10339, "65536", true), 1);       // Server9.BufferSize
    ASSERT_EQ(doc.SetString(11011, "monthly", true), 1);     // Retention1.Name
    ASSERT_EQ(doc.SetString(601, "smtp.example", true), 1);  // Notification.SMTP_Server
    ASSERT_EQ(doc.SetString(107, "3", true), 1);             // Priority
    ASSERT_EQ(doc.SetString(13110, "ORACLE", true), 1);      // Plugin0.Code
    ASSERT_EQ(doc.SetString(1001, "server0", true), 1);      // Backup.Destination
    ASSERT_EQ(doc.SetString(213, "job", true), 1);           // Description
}

// Must name the same profile keys that fill sets, or the "(missing)" checks on the job prove
// nothing.
constexpr int kProfileKeys[] = {10010, 10339, 11011, 601, 107, 13110};

TEST(VaultProfiles, MovedOutAndBack) {
    VTaskData job(std::string("job"), true);
    VTaskData profile(std::string("profile"), true);
    fill(job);
    transferVaultProfiles(&job, &profile, false);
    for (int key : kProfileKeys) {
        EXPECT_EQ(stringValue(job, key), "(missing)") << key;
        EXPECT_NE(stringValue(profile, key), "(missing)") << key;
    }
    EXPECT_EQ(stringValue(job, 1001), "server0");  // outside the profile
    EXPECT_EQ(stringValue(profile, 1001), "(missing)");

    // A differing value in the job shows that restoring replaces it.
    ASSERT_EQ(job.SetString(10010, "other", true), 1);
    transferVaultProfiles(&job, &profile, true);
    EXPECT_EQ(stringValue(job, 10010), "vault");
    EXPECT_EQ(stringValue(job, 11011), "monthly");
    EXPECT_EQ(stringValue(profile, 10010), "vault");  // restoring deletes nothing

    // Without a profile document the keys are only removed; restoring does nothing.
    transferVaultProfiles(&job, nullptr, false);
    // The restore above brought these keys back, so there is something to delete.
    for (int key : kProfileKeys) EXPECT_EQ(stringValue(job, key), "(missing)") << key;
    transferVaultProfiles(&job, nullptr, true);
    transferVaultProfiles(nullptr, &profile, true);
    EXPECT_EQ(stringValue(job, 10010), "(missing)");
    EXPECT_EQ(stringValue(job, 213), "job");
}

}  // namespace
