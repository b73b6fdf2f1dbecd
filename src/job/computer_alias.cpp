// Computer alias look-ups in the global settings and task files.
#include "job/computer_alias.h"

#include <strings.h>

#include <cctype>
#include <memory>
#include <optional>

#include "core/moccl/filename_helper.h"
#include "diag/i18n_error.h"
#include "diag/module_table.h"
#include "job/config_file_names.h"
#include "job/parameter_store.h"
#include "job/vtaskdata.h"

namespace {

constexpr int kGlobalNotLoaded = 5230;
constexpr int kNoAliasForSlot = 5231;
constexpr int kTaskNotLoaded = 5232;
constexpr int kNoDestination = 5233;
constexpr int kNotAVaultSlot = 5234;
constexpr int kNoAliasForDestination = 5235;
constexpr int kGlobalNotLoadedById = 5236;
constexpr int kNoAliasForComputerId = 5237;

// A slot's own key is the base plus the slot number, so slot 3 has its computer name under 10143
// and its computer id under 10313.
constexpr int kComputernameKey = 10140;  // Server%.Computername
constexpr int kComputerIdKey = 10310;    // Server%.COMPUTER_ID
constexpr int kDestinationKey = 1001;    // Backup.Destination
constexpr int kOriginalNameKey = 216;    // TaskOriginalName
constexpr int kSlots = 10;
constexpr char kVaultSlotPrefix[] = "server";

// A settings file loaded into a document, or the error `message` with its name.
std::unique_ptr<VTaskData> loadedOrThrow(const std::string& file, int message) {
    auto document = std::make_unique<VTaskData>(file, false);
    // Any result below 1 counts as a failed load. The throw also frees the document, so a caller
    // only ever receives one that has loaded.
    if (document->LoadFromFile("", false, nullptr, false) < 1)
        throw VI18NError(kUtilModule, message, document->GetFileName());
    return document;
}

std::string globalFile(const std::string& folder) {
    return moccl::FilenameHelper::join(folder, csl::Files::GLOBAL);
}

// Reads a key from the parameter store or from a document.
class Settings {
  public:
    // A null document selects the parameter store. The pointer is not owned, so the document must
    // outlive this object.
    explicit Settings(const VTaskData* document) : m_document(document) {}
    std::optional<std::string> get(int key) const {
        std::string value;
        const int result =
            m_document != nullptr ? m_document->GetString(key, &value) : prs_getstring(key, value);
        // Keeps an absent key apart from one that is present but empty, which comes back as an
        // empty string.
        if (result < 1) return std::nullopt;
        return value;
    }

  private:
    const VTaskData* m_document;
};

}  // namespace

bool GetComputerAliasName(const std::string& globalKpcPath, int serverNum, std::string& hostname,
                          bool isCfgDataLoaded) {
    // Stays null when the job's settings are loaded, which is what sends the look-ups below to the
    // parameter store.
    std::unique_ptr<VTaskData> document;
    if (!isCfgDataLoaded) document = loadedOrThrow(globalFile(globalKpcPath), kGlobalNotLoaded);
    const Settings settings(document.get());
    // A slot outside the ten of a settings file would read another key.
    const std::string alias = serverNum >= 0 && serverNum < kSlots
                                  ? settings.get(kComputernameKey + serverNum).value_or("")
                                  : std::string();
    if (alias.empty()) throw VI18NError(kUtilModule, kNoAliasForSlot, std::to_string(serverNum));
    // Assigned only after the check, so a failed look-up leaves the caller's hostname as it was.
    hostname = alias;
    return true;
}

bool GetComputerAliasNameByTaskName(const std::string& taskPath, const std::string& taskName,
                                    std::string& hostname, bool isCfgDataLoaded) {
    std::string destination;
    if (isCfgDataLoaded) {
        // The result is not checked here: a destination left empty fails the prefix test below and
        // is reported as 5234, whereas the file branch reports 5233.
        prs_getstring(kDestinationKey, destination);
    } else {
        const std::string file =
            moccl::FilenameHelper::join(taskPath, taskName) + "." + csl::Files::CONFIG_EXTENSION;
        const auto task = loadedOrThrow(file, kTaskNotLoaded);
        if (task->GetString(kDestinationKey, &destination) < 1)
            throw VI18NError(kUtilModule, kNoDestination, file);
    }
    // The array's size counts its terminating null, so 7 - 1 = 6 characters are compared.
    const std::size_t prefix = sizeof kVaultSlotPrefix - 1;
    if (destination.size() < prefix ||
        strncasecmp(destination.c_str(), kVaultSlotPrefix, prefix) != 0)
        throw VI18NError(kUtilModule, kNotAVaultSlot, destination);
    // One character names the slot; a missing or non-digit one gives slot 0.
    const char digit = destination.size() > prefix ? destination[prefix] : '\0';
    // "Server3" gives '3' - '0' = 3. The cast matters because isdigit is undefined for a negative
    // char.
    const int slot = std::isdigit(static_cast<unsigned char>(digit)) != 0 ? digit - '0' : 0;
    try {
        GetComputerAliasName(taskPath, slot, hostname, isCfgDataLoaded);
    } catch (VI18NError& error) {
        // The replacement error carries only the destination, so the inner one is logged first.
        // With settings read from files, this also turns a global file that cannot be loaded
        // (5230) into 5235 for the caller.
        error.LogShow(nullptr, VString());
        throw VI18NError(kUtilModule, kNoAliasForDestination, destination);
    }
    return true;
}

bool GetComputerAliasNameByComputerID(const std::string& globalKpcPath,
                                      const std::string& computerID, std::string& hostname,
                                      bool isCfgDataLoaded) {
    std::unique_ptr<VTaskData> document;
    if (!isCfgDataLoaded) document = loadedOrThrow(globalFile(globalKpcPath), kGlobalNotLoadedById);
    const Settings settings(document.get());
    std::string alias;
    for (int slot = 0; slot < kSlots; ++slot) {
        // An absent id compares unequal to every string, so a slot without one is not matched even
        // by an empty computerID.
        if (settings.get(kComputerIdKey + slot) == computerID) {
            alias = settings.get(kComputernameKey + slot).value_or("");
            // The first matching slot decides: if it has no alias, the search fails with 5237 even
            // when a later slot has the same id and an alias.
            break;
        }
    }
    if (alias.empty()) throw VI18NError(kUtilModule, kNoAliasForComputerId, computerID);
    hostname = alias;
    return true;
}

bool isAnotherComputerTask(const VTaskData& task) {
    std::string original;
    task.GetString(kOriginalNameKey, &original);
    std::string name;
    task.GetTaskName(name);
    // A task with no original name counts as this computer's own, while "Job1" against "job1"
    // counts as another's.
    return !original.empty() && original != name;
}
