// The vault registration client: registers computers and tasks with a vault, moves
// configuration files to and from it, and asks it for its features, its alternate vaults and
// their backup status. It works over an open vault session: each operation is one call on
// the session's RPC client (the status in the session's `rpcsts`) with one parameter and
// one reply record (mgmt/registration_records.h), and keeps no state of its own.
//
// A failed call logs message 4104 of module 42 with the call status's text and answers -1
// (operations answering 1, 0 or -1), false or 0; a vault that answers a result below 1
// (exactly 1 for the two backup-status procedures) gets 0 or false, and nothing is logged.
#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>

#include "mgmt/registration_records.h"

struct ss;

namespace csl {

// Whether a vault version word (major × 65,536 + minor × 256 + patch, the first word of the
// vault's status) names a supported version: 6 and later, 5.6 and later, 5.5.2 and later
// patches of 5.5, and 5.2.7 and later patches of 5.2.
bool isSupportedVaultVersion(int version);

}  // namespace csl

class RegistrationInterface {
  public:
    virtual int registerComputer(std::string vaultIDString, const ComputerInfo_t& comp,
                                 std::string& compIDString) = 0;
    virtual int updateComputerRegistration(std::string vaultIDString, const ComputerInfo_t& oldComp,
                                           const ComputerInfo_t& newComp) = 0;
    virtual bool validateComputer(std::string vaultIDString, const ComputerInfo_t& comp) = 0;
    virtual bool setAgentType(const std::string& first, const std::string& second, signed char flag) = 0;
    virtual int getComputerByName(std::string vaultIDString, const std::string& compName,
                                  ComputerInfo_t& comp) = 0;
    virtual int getComputerList(unsigned newSearch, std::string vaultIDString, ComputerInfoList& list,
                                unsigned& more) = 0;
    virtual int createTask(std::string vaultIDString, std::string computerIDString, const TaskInfo_t& task,
                           std::string& taskIDString) = 0;
    virtual int updateTask(std::string vaultIDString, std::string computerIDString,
                           const TaskInfo_t& oldTask, const TaskInfo_t& newTask) = 0;
    virtual int deleteTask(std::string vaultIDString, std::string computerIDString,
                           std::string taskIDString) = 0;
    virtual bool validateTask(std::string vaultIDString, std::string computerIDString,
                              const TaskInfo_t& task) = 0;
    virtual int getTaskList(unsigned newSearch, std::string vaultIDString, std::string computerIDString,
                            TaskInfoList& list, unsigned& more) = 0;
    virtual int uploadConfigFile(std::string vaultIDString, std::string computerIDString,
                                 std::string taskIDString, const std::string& filename,
                                 const signed char* data, unsigned length, unsigned more) = 0;
    // On entry `length` is the room of `buffer`; on success the bytes received and `more`
    // are the vault's.
    virtual int downloadConfigFile(std::string vaultIDString, std::string computerIDString,
                                   std::string taskIDString, const std::string& filename,
                                   signed char* buffer, unsigned& length, unsigned& more) = 0;
    virtual int getUploadFileList(ConfigFileList& list) = 0;
    virtual int getSupportedFeatures(int selector, std::map<std::string, std::string>& features) = 0;
    virtual int getAlternateVaultList(std::set<std::pair<std::string, unsigned short>>& vaults) = 0;
    virtual int getLVRBackupStatus(std::string& lvrToken, long& backupStatus) = 0;
    virtual ~RegistrationInterface() = default;
};

class RegistrationClientImpl : public RegistrationInterface {
  public:
    explicit RegistrationClientImpl(ss* session) : session_(session) {}

    int registerComputer(std::string vaultIDString, const ComputerInfo_t& comp,
                         std::string& compIDString) override;
    int updateComputerRegistration(std::string vaultIDString, const ComputerInfo_t& oldComp,
                                   const ComputerInfo_t& newComp) override;
    bool validateComputer(std::string vaultIDString, const ComputerInfo_t& comp) override;
    // Makes no call and answers true for a vault of a supported version.
    bool setAgentType(const std::string& first, const std::string& second, signed char flag) override;
    int getComputerByName(std::string vaultIDString, const std::string& compName,
                          ComputerInfo_t& comp) override;
    int getComputerList(unsigned newSearch, std::string vaultIDString, ComputerInfoList& list,
                        unsigned& more) override;
    int createTask(std::string vaultIDString, std::string computerIDString, const TaskInfo_t& task,
                   std::string& taskIDString) override;
    int updateTask(std::string vaultIDString, std::string computerIDString, const TaskInfo_t& oldTask,
                   const TaskInfo_t& newTask) override;
    int deleteTask(std::string vaultIDString, std::string computerIDString,
                   std::string taskIDString) override;
    bool validateTask(std::string vaultIDString, std::string computerIDString,
                      const TaskInfo_t& task) override;
    int getTaskList(unsigned newSearch, std::string vaultIDString, std::string computerIDString,
                    TaskInfoList& list, unsigned& more) override;
    int uploadConfigFile(std::string vaultIDString, std::string computerIDString,
                         std::string taskIDString, const std::string& filename,
                         const signed char* data, unsigned length, unsigned more) override;
    int downloadConfigFile(std::string vaultIDString, std::string computerIDString,
                           std::string taskIDString, const std::string& filename, signed char* buffer,
                           unsigned& length, unsigned& more) override;
    int getUploadFileList(ConfigFileList& list) override;
    // The vault's positive result, else 0.
    int getSupportedFeatures(int selector, std::map<std::string, std::string>& features) override;
    int getAlternateVaultList(std::set<std::pair<std::string, unsigned short>>& vaults) override;
    // 1 only when the vault answers exactly 1, else 0.
    int getLVRBackupStatus(std::string& lvrToken, long& backupStatus) override;
    ~RegistrationClientImpl() override = default;

    virtual int getGlobalId(unsigned first, unsigned second, std::string& id);
    // As getLVRBackupStatus; a result other than 1 also logs 4104 with the current call
    // status (so a failed call logs it twice).
    virtual int getLVRTaskBackupStatus(const std::string& vaultId, const std::string& taskGuid,
                                       std::string& lvrToken, long& backupStatus);
    // True unless the call fails; the vault's answer is not looked at.
    virtual bool setBypassSatellite(unsigned bypassSatellite);

    static bool skipSetAgentType(ss* session);

  private:
    ss* session_;
};

// Procedure numbers of the registration service.
inline constexpr unsigned long kRegRegisterComputerProc = 42001;
inline constexpr unsigned long kRegUpdateComputerProc = 42002;
inline constexpr unsigned long kRegValidateComputerProc = 42003;
inline constexpr unsigned long kRegGetComputerByNameProc = 42004;
inline constexpr unsigned long kRegGetComputerListProc = 42005;
inline constexpr unsigned long kRegCreateTaskProc = 42006;
inline constexpr unsigned long kRegUpdateTaskProc = 42007;
inline constexpr unsigned long kRegDeleteTaskProc = 42008;
inline constexpr unsigned long kRegValidateTaskProc = 42009;
inline constexpr unsigned long kRegGetTaskListProc = 420010;
inline constexpr unsigned long kRegUploadConfigFileProc = 420011;
inline constexpr unsigned long kRegDownloadConfigFileProc = 420012;
inline constexpr unsigned long kRegGetUploadFileListProc = 420013;
inline constexpr unsigned long kRegGetGlobalIdProc = 420014;
inline constexpr unsigned long kRegSetAgentTypeProc = 420015;
inline constexpr unsigned long kRegSetBypassSatelliteProc = 420016;
inline constexpr unsigned long kRegGetSupportedFeaturesProc = 55002;
inline constexpr unsigned long kRegGetAlternateVaultListProc = 3000;
inline constexpr unsigned long kRegGetLVRBackupStatusProc = 3001;
inline constexpr unsigned long kRegGetLVRTaskBackupStatusProc = 3003;
