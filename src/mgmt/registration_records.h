// Records of the vault's registration procedures: a computer's and a task's registration,
// the lists a vault answers with (computers, tasks, the configuration files it wants), and
// one parameter and one reply record per procedure, each with its filter.
//
// Every field is always on the wire (no version gates); integers are 4-byte words, texts and
// byte blocks a length word and the bytes without padding. The filters code the fields in
// wire order, which in a few records is not the order of declaration (noted there). A field
// marked "borrowed" points at the caller's object: the filter fills or reads it in place and
// the record leaves it alone.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "net/xdr.h"

namespace RegistrationInterfaceXDR {

// One text. Decoding refuses a length above RPC_MAX_MESSAGE and keeps the characters before
// the first NUL received; the free operation answers 0 (records release their own texts).
int xdr_string(xdr* x, std::string* s);

}  // namespace RegistrationInterfaceXDR

// A computer's registration with a vault; 9 fields, wire order as declared.
struct ComputerInfo_t {
    std::string m_compIdString;   // the computer's id on the vault
    std::uint32_t m_number = 0;   // carried for the vault; never set here
    std::string m_hostNameAlias;
    std::string m_hostName;
    std::string m_domain;
    std::string m_ipAddress;      // the interface that reaches the vault
    std::string m_osName;
    std::string m_osVersion;
    std::string m_agentVersion;
};

// A task's registration; 4 texts, wire order as declared.
struct TaskInfo_t {
    std::string m_taskIdString;
    std::string m_vaultIdString;
    std::string m_computerIdString;
    std::string m_taskName;
};

// One configuration file the vault keeps for the computer: its kind and name.
struct FileSelection {
    std::int32_t m_fileType = 0;
    std::string m_fileName;
};

// The capacities of the lists. A reply that counts more entries than its list holds is
// refused (the filter fails) rather than written past the array.
inline constexpr std::uint32_t kComputerInfoListCapacity = 10;
inline constexpr std::uint32_t kTaskInfoListCapacity = 20;
inline constexpr std::uint32_t kConfigFileListCapacity = 5;

struct ComputerInfoList {
    std::uint32_t count = 0;
    ComputerInfo_t entries[kComputerInfoListCapacity];
};

struct TaskInfoList {
    std::uint32_t count = 0;
    TaskInfo_t entries[kTaskInfoListCapacity];
};

struct ConfigFileList {
    std::uint32_t count = 0;
    FileSelection entries[kConfigFileListCapacity];
};

namespace RegistrationInterfaceXDR {

int xdr_ComputerInfo(xdr* x, ComputerInfo_t* c);
int xdr_TaskInfo(xdr* x, TaskInfo_t* t);

// Procedures 42001 (register) and 42003 (validate): the vault id, then the 9 fields.
struct GeneralComputerParam {
    std::string vaultIDString;
    const ComputerInfo_t* comp = nullptr;  // borrowed
    static int xdr_GeneralComputerParam(xdr* x, GeneralComputerParam* p);
};

struct RegisterComputerReply {
    std::string compIDString;
    std::int32_t result = 0;
    static int xdr_RegisterComputerReply(xdr* x, RegisterComputerReply* r);
};

// Procedure 42002: the vault id, the old record, the new record.
struct UpdateComputerParam {
    std::string vaultIDString;
    const ComputerInfo_t* oldComp = nullptr;  // borrowed
    const ComputerInfo_t* newComp = nullptr;  // borrowed
    static int xdr_UpdateComputerParam(xdr* x, UpdateComputerParam* p);
};

// The reply of one result word (procedures 42002, 42003, 42007, 42008, 42009, 420011,
// 420015, 420016).
struct ResultReply {
    std::int32_t result = 0;
    static int xdr_ResultReply(xdr* x, ResultReply* r);
};
using UpdateComputerReply = ResultReply;
using ValidateComputerReply = ResultReply;
using UpdateTaskReply = ResultReply;
using DeleteTaskReply = ResultReply;
using ValidateTaskReply = ResultReply;
using UploadConfigFileReply = ResultReply;
using SetAgentTypeReply = ResultReply;
using SetBypassSatelliteReply = ResultReply;

// Procedure 42004.
struct GetComputerByNameParam {
    std::string vaultIDString;
    std::string compName;
    static int xdr_GetComputerByNameParam(xdr* x, GetComputerByNameParam* p);
};

// The 9 fields decode straight into the caller's record, then the result.
struct GeneralComputerReply {
    ComputerInfo_t* comp = nullptr;  // borrowed
    std::int32_t result = 0;
    static int xdr_GeneralComputerReply(xdr* x, GeneralComputerReply* r);
};

// Procedure 42005. Wire: newSearch first, then the vault id.
struct GetComputerListParam {
    std::string vaultIDString;
    std::uint32_t newSearch = 0;
    static int xdr_GetComputerListParam(xdr* x, GetComputerListParam* p);
};

// count, count computers, more, result.
struct GetComputerListReply {
    ComputerInfoList* list = nullptr;  // borrowed
    std::uint32_t more = 0;
    std::int32_t result = 0;
    static int xdr_GetComputerListReply(xdr* x, GetComputerListReply* r);
};

// Procedures 42006 (create) and 42009 (validate): two texts, then the task's 4 texts.
struct GeneralTaskParam {
    std::string vaultIDString;
    std::string computerIDString;
    const TaskInfo_t* task = nullptr;  // borrowed
    static int xdr_GeneralTaskParam(xdr* x, GeneralTaskParam* p);
};
using ValidateTaskParam = GeneralTaskParam;

struct CreateTaskReply {
    std::string taskIDString;
    std::int32_t result = 0;
    static int xdr_CreateTaskReply(xdr* x, CreateTaskReply* r);
};

// Procedure 42007: two texts, the old task, the new task.
struct UpdateTaskParam {
    std::string vaultIDString;
    std::string computerIDString;
    const TaskInfo_t* oldTask = nullptr;  // borrowed
    const TaskInfo_t* newTask = nullptr;  // borrowed
    static int xdr_UpdateTaskParam(xdr* x, UpdateTaskParam* p);
};

// Procedure 42008.
struct DeleteTaskParam {
    std::string vaultIDString;
    std::string computerIDString;
    std::string taskIDString;
    static int xdr_DeleteTaskParam(xdr* x, DeleteTaskParam* p);
};

// Procedure 420010: newSearch first, as declared (unlike the computer list).
struct GetTaskListParam {
    std::uint32_t newSearch = 0;
    std::string vaultIDString;
    std::string computerIDString;
    static int xdr_GetTaskListParam(xdr* x, GetTaskListParam* p);
};

struct GetTaskListReply {
    TaskInfoList* list = nullptr;  // borrowed
    std::uint32_t more = 0;
    std::int32_t result = 0;
    static int xdr_GetTaskListReply(xdr* x, GetTaskListReply* r);
};

// Procedure 420011: the four texts, more, then the block as counted bytes. A decode reads
// into the buffer `data` points to, at most `length` bytes (its room on entry).
struct UploadConfigFileParam {
    std::string vaultIDString;
    std::string computerIDString;
    std::string taskIDString;
    std::string filename;
    const signed char* data = nullptr;  // borrowed
    std::uint32_t length = 0;
    std::uint32_t more = 0;
    static int xdr_UploadConfigFileParam(xdr* x, UploadConfigFileParam* p);
};

// Procedure 420012.
struct DownloadConfigFileParam {
    std::string vaultIDString;
    std::string computerIDString;
    std::string taskIDString;
    std::string filename;
    std::uint32_t bufferSize = 0;  // the caller's buffer size
    static int xdr_DownloadConfigFileParam(xdr* x, DownloadConfigFileParam* p);
};

// length and the bytes (counted), more, result. The bytes decode into the caller's buffer,
// never more than `room` of them (nor more than RPC_MAX_MESSAGE); a reply of 0 bytes leaves
// the buffer as it was.
struct DownloadConfigFileReply {
    std::uint32_t length = 0;
    signed char* data = nullptr;  // borrowed
    std::uint32_t room = 0;       // the size of the buffer `data` points to; not on the wire
    std::uint32_t more = 0;
    std::int32_t result = 0;
    static int xdr_DownloadConfigFileReply(xdr* x, DownloadConfigFileReply* r);
};

// Procedure 420013: one word, always 0.
struct GetUploadFileListParam {
    std::uint32_t value = 0;
    static int xdr_GetUploadFileListParam(xdr* x, GetUploadFileListParam* p);
};

// count, per entry its kind and name, result.
struct GetUploadFileListReply {
    ConfigFileList* list = nullptr;  // borrowed
    std::int32_t result = 0;
    static int xdr_GetUploadFileListReply(xdr* x, GetUploadFileListReply* r);
};

// Procedure 420014.
struct GetGlobalIdParam {
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    static int xdr_GetGlobalIdParam(xdr* x, GetGlobalIdParam* p);
};

// Wire: the result first, then the id.
struct GetGlobalIdReply {
    std::string id;
    std::int32_t result = 0;
    static int xdr_GetGlobalIdReply(xdr* x, GetGlobalIdReply* r);
};

// Procedure 420015. Wire: the first text, the second text, then the byte.
struct SetAgentTypeParam {
    signed char flag = 0;
    std::string second;
    std::string first;
    static int xdr_SetAgentTypeParam(xdr* x, SetAgentTypeParam* p);
};

// Procedure 55002.
struct GetSupportedFeaturesParam {
    std::uint32_t selector = 0;
    static int xdr_GetSupportedFeaturesParam(xdr* x, GetSupportedFeaturesParam* p);
};

// The feature map (name to value text), then the result.
struct GetSupportedFeaturesReply {
    std::map<std::string, std::string>* features = nullptr;  // borrowed
    std::int32_t result = 0;
    static int xdr_GetSupportedFeaturesReply(xdr* x, GetSupportedFeaturesReply* r);
};

// Procedure 3000 (no parameter). A count, that many (address, port) pairs, the result. The
// caller's set is emptied first; equal pairs collapse. Encoding writes a count of 0.
struct GetAlternateVaultListReply {
    std::set<std::pair<std::string, unsigned short>>* vaults = nullptr;  // borrowed
    std::int32_t result = 0;
    static int xdr_GetAlternateVaultListReply(xdr* x, GetAlternateVaultListReply* r);
};

// Procedure 3001.
struct GetLVRBackupStatusParam {
    std::string lvrToken;
    static int xdr_GetLVRBackupStatusParam(xdr* x, GetLVRBackupStatusParam* p);
};

// Also the reply of procedure 3003.
struct GetLVRBackupStatusReply {
    std::string lvrToken;
    std::int32_t backupStatus = 0;
    std::int32_t result = 0;
    static int xdr_GetLVRBackupStatusReply(xdr* x, GetLVRBackupStatusReply* r);
};

// Procedure 3003.
struct GetLVRTaskBackupStatusParam {
    std::string lvrToken;
    std::string vaultId;
    std::string taskGuid;
    static int xdr_GetLVRTaskBackupStatusParam(xdr* x, GetLVRTaskBackupStatusParam* p);
};

// Procedure 420016.
struct SetBypassSatelliteParam {
    std::uint32_t bypassSatellite = 0;
    static int xdr_SetBypassSatelliteParam(xdr* x, SetBypassSatelliteParam* p);
};

}  // namespace RegistrationInterfaceXDR
