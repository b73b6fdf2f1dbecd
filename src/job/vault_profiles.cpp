// Moving a vault profile between settings documents.
#include "job/vault_profiles.h"

#include <string>
#include <vector>

#include "job/vtaskdata.h"

namespace {

constexpr int kSlots = 10;

// A run of slot sections: keys first + 10 k + slot for k from 0 to count - 1.
struct SlotRange {
    int first;
    int count;
};
constexpr SlotRange kServerKeys{10000, 34};
constexpr SlotRange kRetentionKeys{11000, 8};
constexpr SlotRange kPluginKeys{13100, 102};
constexpr int kFirstNotificationKey = 601;  // Notification.SMTP_Server
constexpr int kLastNotificationKey = 609;   // Notification.SMTP_Server_Port
constexpr int kPriorityKey = 107;

void addSlots(std::vector<int>& keys, SlotRange range) {
    for (int slot = 0; slot < kSlots; ++slot)
        for (int k = 0; k < range.count; ++k) keys.push_back(range.first + 10 * k + slot);
}

// The profile keys in the order they are handled.
const std::vector<int>& profileKeys() {
    static const std::vector<int> keys = [] {
        std::vector<int> all;
        addSlots(all, kServerKeys);
        for (int key = kFirstNotificationKey; key <= kLastNotificationKey; ++key)
            all.push_back(key);
        addSlots(all, kRetentionKeys);
        all.push_back(kPriorityKey);
        addSlots(all, kPluginKeys);
        return all;
    }();
    return keys;
}

}  // namespace

void transferVaultProfiles(VTaskData* job, VTaskData* profile, bool restore) {
    if (job == nullptr || (restore && profile == nullptr)) return;
    for (int key : profileKeys()) {
        std::string value;
        if (restore) {
            if (profile->GetString(key, &value) == 1) job->SetString(key, value, true);
            continue;
        }
        if (job->GetString(key, &value) != 1) continue;
        if (profile != nullptr) profile->SetString(key, value, true);
        job->DeleteKey(key);
    }
}
