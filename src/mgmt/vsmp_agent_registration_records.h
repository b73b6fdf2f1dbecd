// Records of registration through the local agent service: the vault connection the agent
// is to use, computers and tasks in their old form (numeric identifiers, agents up to
// version 3340) and their new form (identifiers as texts), their lists, and the argument and
// result records of the registration procedures.
//
// Conventions as in mgmt/vsmp_records.h (one filter per record, fields in wire order, "from
// N" fields only at stream version N or more), except that every text here is a standard
// string. The vault connection and the new-form task trace each field under the network
// switch; their passwords are traced as "***".
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "net/xdr.h"

// ---- vault connection -----------------------------------------------------------------------

inline constexpr std::uint32_t VSMP_MAX_PORTLIST = 10;
inline constexpr std::uint32_t VSMP_MAX_ADDRESSLIST = 10;

// The vault the agent registers with. On the wire: the three texts, numPorts, numAddrs,
// numAddrs addresses, numPorts ports, the two reconnection values. The password travels as
// clear text inside the enciphered agent connection: that is the agent's record format.
// A count above its limit fails the filter; decoding then resets both counts to 0.
struct _VSMPVaultConnectionInfo {
    std::string accountName;
    std::string userName;
    std::string password;
    std::string addresses[VSMP_MAX_ADDRESSLIST];
    std::uint32_t numAddrs = 0;
    std::uint32_t ports[VSMP_MAX_PORTLIST] = {};
    std::uint32_t numPorts = 0;
    std::uint32_t reconnectionPeriod = 0;
    std::uint32_t reconnectionTimeout = 0;
};
int xdr_VSMPVaultConnectionInfo(xdr* x, _VSMPVaultConnectionInfo* c);

// ---- tasks and computers --------------------------------------------------------------------

// A task, new form. From 6002 the backup destination and the VMware settings follow the four
// texts (how the agent reaches a VMware host: through vCenter or not, domain, user, password,
// host, HTTPS or not); below 6002 they are not on the wire and keep their values.
inline constexpr std::uint32_t kTaskDataVmwareVersion = 6002;
struct _VSMPTaskData {
    std::string taskIdString;
    std::string computerIdString;
    std::string vaultIdString;
    std::string taskName;
    std::string backupDestination;
    std::uint32_t vmwareUseVcenterFlag = 0;
    std::string vmwareDomainOfUser;
    std::string vmwareUsername;
    std::string vmwarePassword;
    std::string vmwareHost;
    std::uint32_t vmwareHttpsFlag = 0;
};
int xdr_VSMPTaskData(xdr* x, _VSMPTaskData* t);

// A task, old form.
struct _VSMPTaskDataOld {
    std::uint32_t taskId = 0;
    std::uint32_t computerId = 0;
    std::uint32_t vaultId = 0;
    std::string taskName;
};
int xdr_VSMPTaskDataOld(xdr* x, _VSMPTaskDataOld* t);

// A computer, new form: its identifier, a number and five texts, carried for the agent.
inline constexpr int kComputerTexts = 5;
struct VSMPComputerData {
    std::string computerIdString;
    std::uint32_t number = 0;
    std::string texts[kComputerTexts];
};

// A computer, old form.
struct _VSMPComputerDataOld {
    std::uint32_t computerId = 0;
    std::uint32_t number = 0;
    std::string texts[kComputerTexts];
};

// Lists: on the wire the count, the extra word, then the entries. A count above the capacity
// fails before the extra word is read (decoding resets the count to 0). The extra word is
// handed to the caller unchanged.
inline constexpr std::uint32_t kVsmpTaskListCapacity = 20;
inline constexpr std::uint32_t kVsmpComputerListCapacity = 10;

struct _VSMPTaskList {
    std::uint32_t count = 0;
    _VSMPTaskData entries[kVsmpTaskListCapacity];
    std::uint32_t listExtra = 0;
};
int xdr_VSMPTaskList(xdr* x, _VSMPTaskList* l);

struct _VSMPTaskListOld {
    std::uint32_t count = 0;
    _VSMPTaskDataOld entries[kVsmpTaskListCapacity];
    std::uint32_t listExtra = 0;
};
int xdr_VSMPTaskListOld(xdr* x, _VSMPTaskListOld* l);

struct _VSMPComputerList {
    std::uint32_t count = 0;
    VSMPComputerData entries[kVsmpComputerListCapacity];
    std::uint32_t listExtra = 0;
};
int xdr_VSMPComputerList(xdr* x, _VSMPComputerList* l);

struct _VSMPComputerListOld {
    std::uint32_t count = 0;
    _VSMPComputerDataOld entries[kVsmpComputerListCapacity];
    std::uint32_t listExtra = 0;
};
int xdr_VSMPComputerListOld(xdr* x, _VSMPComputerListOld* l);

// ---- computer registration ------------------------------------------------------------------

struct VSMPRegisterComputerParam {
    _VSMPVaultConnectionInfo connection;
};
int xdr_VSMPRegisterComputerParam(xdr* x, VSMPRegisterComputerParam* p);

// The result travels first, then the two texts the vault assigned.
struct VSMPRegisterComputerReply {
    std::string first;
    std::string second;
    std::int32_t result = 0;
};
int xdr_VSMPRegisterComputerReply(xdr* x, VSMPRegisterComputerReply* r);

struct VSMPRegisterComputerOldReply {
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    std::int32_t result = 0;
};
int xdr_VSMPRegisterComputerOldReply(xdr* x, VSMPRegisterComputerOldReply* r);

struct VSMPRegisterComputerAliasParam {
    _VSMPVaultConnectionInfo connection;
    std::string alias;
};
int xdr_VSMPRegisterComputerAliasParam(xdr* x, VSMPRegisterComputerAliasParam* p);

struct VSMPRegisterComputerAliasReply {
    std::string first;
    std::string second;
    std::int32_t result = 0;
};
int xdr_VSMPRegisterComputerAliasReply(xdr* x, VSMPRegisterComputerAliasReply* r);

// From 4201 the extra text follows the connection (unchanged when absent).
inline constexpr std::uint32_t kReRegisterExtraVersion = 4201;
struct VSMPReRegisterComputerParam {
    VSMPComputerData computer;
    _VSMPVaultConnectionInfo connection;
    std::string extra;
};
int xdr_VSMPReRegisterComputerParam(xdr* x, VSMPReRegisterComputerParam* p);

struct VSMPReRegisterComputerOldParam {
    _VSMPComputerDataOld computer;
    _VSMPVaultConnectionInfo connection;
};
int xdr_VSMPReRegisterComputerOldParam(xdr* x, VSMPReRegisterComputerOldParam* p);

struct VSMPReRegisterComputerReply {
    std::string id;
    std::int32_t result = 0;
};
int xdr_VSMPReRegisterComputerReply(xdr* x, VSMPReRegisterComputerReply* r);

struct VSMPReRegisterComputerOldReply {
    std::uint32_t id = 0;
    std::int32_t result = 0;
};
int xdr_VSMPReRegisterComputerOldReply(xdr* x, VSMPReRegisterComputerOldReply* r);

// ---- task registration and update -----------------------------------------------------------

struct VSMPRegisterTaskParam {
    _VSMPTaskData task;
    _VSMPVaultConnectionInfo connection;
};
int xdr_VSMPRegisterTaskParam(xdr* x, VSMPRegisterTaskParam* p);

struct VSMPRegisterTaskOldParam {
    _VSMPTaskDataOld task;
    _VSMPVaultConnectionInfo connection;
};
int xdr_VSMPRegisterTaskOldParam(xdr* x, VSMPRegisterTaskOldParam* p);

struct VSMPRegisterTaskReply {
    std::string taskIdString;
    std::int32_t result = 0;
};
int xdr_VSMPRegisterTaskReply(xdr* x, VSMPRegisterTaskReply* r);

struct VSMPRegisterTaskOldReply {
    std::uint32_t taskId = 0;
    std::int32_t result = 0;
};
int xdr_VSMPRegisterTaskOldReply(xdr* x, VSMPRegisterTaskOldReply* r);

struct VSMPUpdateTaskParam {
    _VSMPTaskData oldTask;
    _VSMPTaskData newTask;
    _VSMPVaultConnectionInfo connection;
};
int xdr_VSMPUpdateTaskParam(xdr* x, VSMPUpdateTaskParam* p);

struct VSMPUpdateTaskOldParam {
    _VSMPTaskDataOld oldTask;
    _VSMPTaskDataOld newTask;
    _VSMPVaultConnectionInfo connection;
};
int xdr_VSMPUpdateTaskOldParam(xdr* x, VSMPUpdateTaskOldParam* p);

// The reply of both forms.
struct VSMPUpdateTaskReply {
    std::int32_t result = 0;
};
int xdr_VSMPUpdateTaskReply(xdr* x, VSMPUpdateTaskReply* r);

// ---- lists ----------------------------------------------------------------------------------

// The connection travels before the number.
struct VSMPGetComputerListParam {
    std::uint32_t number = 0;
    _VSMPVaultConnectionInfo connection;
};
int xdr_VSMPGetComputerListParam(xdr* x, VSMPGetComputerListParam* p);

// The result, then the list held in the reply.
struct VSMPGetComputerListReply {
    _VSMPComputerList computers;
    std::int32_t result = 0;
};
int xdr_VSMPGetComputerListReply(xdr* x, VSMPGetComputerListReply* r);

struct VSMPGetComputerListOldReply {
    _VSMPComputerListOld computers;
    std::int32_t result = 0;
};
int xdr_VSMPGetComputerListOldReply(xdr* x, VSMPGetComputerListOldReply* r);

// Wire order: first, number, second, connection.
struct VSMPGetTaskListParam {
    std::string first;
    std::string second;
    std::uint32_t number = 0;
    _VSMPVaultConnectionInfo connection;
};
int xdr_VSMPGetTaskListParam(xdr* x, VSMPGetTaskListParam* p);

// Wire order: first, third, second, connection.
struct VSMPGetTaskListOldParam {
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    std::uint32_t third = 0;
    _VSMPVaultConnectionInfo connection;
};
int xdr_VSMPGetTaskListOldParam(xdr* x, VSMPGetTaskListOldParam* p);

struct VSMPGetTaskListReply {
    _VSMPTaskList tasks;
    std::int32_t result = 0;
};
int xdr_VSMPGetTaskListReply(xdr* x, VSMPGetTaskListReply* r);

struct VSMPGetTaskListOldReply {
    _VSMPTaskListOld tasks;
    std::int32_t result = 0;
};
int xdr_VSMPGetTaskListOldReply(xdr* x, VSMPGetTaskListOldReply* r);

// ---- task files and catalog files -----------------------------------------------------------

// Wire order: task, number, first, connection, then from 4202 second and third (unchanged
// when absent).
inline constexpr std::uint32_t kTaskFilesTextsVersion = 4202;
struct VSMPGetTaskFilesParam {
    _VSMPTaskData task;
    std::string second;
    std::string third;
    std::uint32_t number = 0;
    std::string first;
    _VSMPVaultConnectionInfo connection;
};
int xdr_VSMPGetTaskFilesParam(xdr* x, VSMPGetTaskFilesParam* p);

struct VSMPGetTaskFilesOldParam {
    _VSMPTaskDataOld task;
    std::uint32_t number = 0;
    std::uint32_t first = 0;
    _VSMPVaultConnectionInfo connection;
};
int xdr_VSMPGetTaskFilesOldParam(xdr* x, VSMPGetTaskFilesOldParam* p);

// The reply of both forms.
struct VSMPGetTaskFilesReply {
    std::int32_t result = 0;
};
int xdr_VSMPGetTaskFilesReply(xdr* x, VSMPGetTaskFilesReply* r);

// Wire order: first, number, third, then from 4202 second (unchanged when absent).
inline constexpr std::uint32_t kCatalogFileSecondVersion = 4202;
struct VSMPGetCatalogFileParam {
    std::string first;
    std::uint32_t number = 0;
    std::string second;
    std::string third;
};
int xdr_VSMPGetCatalogFileParam(xdr* x, VSMPGetCatalogFileParam* p);

struct VSMPGetCatalogFileOldParam {
    std::string first;
    std::uint32_t number = 0;
    std::uint32_t third = 0;
};
int xdr_VSMPGetCatalogFileOldParam(xdr* x, VSMPGetCatalogFileOldParam* p);

// The reply of both forms.
struct VSMPGetCatalogFileReply {
    std::int32_t result = 0;
};
int xdr_VSMPGetCatalogFileReply(xdr* x, VSMPGetCatalogFileReply* r);

// ---- vault features -------------------------------------------------------------------------

struct VSMPGetVaultSupportedFeaturesParam {
    _VSMPVaultConnectionInfo connection;
};
int xdr_VSMPGetVaultSupportedFeaturesParam(xdr* x, VSMPGetVaultSupportedFeaturesParam* p);

// The result, then the features as a map of name to value.
struct VSMPGetVaultSupportedFeaturesReply {
    std::int32_t result = 0;
    std::map<std::string, std::string> features;
};
int xdr_VSMPGetVaultSupportedFeaturesReply(xdr* x, VSMPGetVaultSupportedFeaturesReply* r);

// ---- the caller's side (not on the wire) ----------------------------------------------------

// What the vault supports, as GetVaultSupportedFeatures reports it.
struct _VSMPVaultFeatures {
    std::int32_t maxTaskNameLength = 8;  // the longest task name the vault accepts
};
