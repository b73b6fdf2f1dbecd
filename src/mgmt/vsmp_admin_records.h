// Records of the management protocol for administering the local agent service: the
// access-control account and user lists and their changes, the job queues and their
// entries, queued commands, and the server configuration. Conventions as in
// mgmt/vsmp_records.h: one filter per record, fields in wire order, "from N" fields only at
// stream version N or more, lists held inside their record with at most their capacity.
// The unnamed numbers and texts carry the calling method's arguments in their order.
#pragma once

#include <cstdint>

#include "core/isotime.h"
#include "core/vstring.h"
#include "job/vacs_accounts.h"
#include "mgmt/vsmp_records.h"
#include "net/xdr.h"

// ---- accounts and users ---------------------------------------------------------------------

inline constexpr std::uint32_t kVsmpAccountListCapacity = 5;
struct _VSMPAccountList {
    std::uint32_t count = 0;
    VVacsAcnt entries[kVsmpAccountListCapacity];
};
int xdr_VSMPAccountList(xdr* x, _VSMPAccountList* l);

struct _VSMPUserList {
    std::uint32_t count = 0;
    VVacsUser entries[kVsmpListCapacity];
};
int xdr_VSMPUserList(xdr* x, _VSMPUserList* l);

struct VSMPAccountListParam {
    std::uint32_t first = 0;
};
int xdr_VSMPAccountListParam(xdr* x, VSMPAccountListParam* p);

// The caller's list, decoded in place, then the result.
struct VSMPAccountListReply {
    _VSMPAccountList* list = nullptr;
    std::int32_t result = 0;
};
int xdr_VSMPAccountListReply(xdr* x, VSMPAccountListReply* r);

struct VSMPUserListParam {
    std::uint32_t first = 0;
    VString second;
};
int xdr_VSMPUserListParam(xdr* x, VSMPUserListParam* p);

struct VSMPUserListReply {
    std::int32_t result = 0;
    _VSMPUserList* list = nullptr;
};
int xdr_VSMPUserListReply(xdr* x, VSMPUserListReply* r);

// The user record travels first, then the name and the number.
struct VSMPUserModifyParam {
    VString name;
    VVacsUser user;
    std::uint32_t third = 0;
};
int xdr_VSMPUserModifyParam(xdr* x, VSMPUserModifyParam* p);

struct VSMPUserModifyReply {
    std::int32_t result = 0;
};
int xdr_VSMPUserModifyReply(xdr* x, VSMPUserModifyReply* r);

struct VSMPAcctModifyParam {
    VVacsAcnt account;
    std::uint32_t second = 0;
};
int xdr_VSMPAcctModifyParam(xdr* x, VSMPAcctModifyParam* p);

struct VSMPAcctModifyReply {
    std::int32_t result = 0;
};
int xdr_VSMPAcctModifyReply(xdr* x, VSMPAcctModifyReply* r);

// ---- queues and commands --------------------------------------------------------------------

struct _VSMPQueueEntry {
    VString name;
    std::uint32_t number1 = 0;
    isotime time;
    std::uint32_t number2 = 0;
};
int xdr_VSMPQueueEntry(xdr* x, _VSMPQueueEntry* e);

struct _VSMPQueueEntryList {
    std::uint32_t count = 0;
    _VSMPQueueEntry entries[kVsmpListCapacity];
};
int xdr_VSMPQueueEntryList(xdr* x, _VSMPQueueEntryList* l);

struct VSMPGetServerQueuesParam {
    std::uint32_t first = 0;
};
int xdr_VSMPGetServerQueuesParam(xdr* x, VSMPGetServerQueuesParam* p);

struct VSMPGetServerQueuesReply {
    VString queues;
    std::int32_t result = 0;
};
int xdr_VSMPGetServerQueuesReply(xdr* x, VSMPGetServerQueuesReply* r);

struct VSMPGetServerQueueEntriesParam {
    std::uint32_t first = 0;
    VString queueName;
};
int xdr_VSMPGetServerQueueEntriesParam(xdr* x, VSMPGetServerQueueEntriesParam* p);

struct VSMPGetServerQueueEntriesReply {
    std::int32_t result = 0;
    _VSMPQueueEntryList* list = nullptr;
};
int xdr_VSMPGetServerQueueEntriesReply(xdr* x, VSMPGetServerQueueEntriesReply* r);

struct VSMPNewQueueParam {
    VString queueName;
};
int xdr_VSMPNewQueueParam(xdr* x, VSMPNewQueueParam* p);

struct VSMPNewQueueReply {
    std::int32_t result = 0;
};
int xdr_VSMPNewQueueReply(xdr* x, VSMPNewQueueReply* r);

struct VSMPSubmitCmdParam {
    std::uint32_t first = 0;
    VString second;
    VString third;
};
int xdr_VSMPSubmitCmdParam(xdr* x, VSMPSubmitCmdParam* p);

struct VSMPSubmitCmdReply {
    std::int32_t result = 0;
};
int xdr_VSMPSubmitCmdReply(xdr* x, VSMPSubmitCmdReply* r);

struct VSMPRemoveCmdParam {
    VString first;
    VString second;
    std::uint32_t third = 0;
};
int xdr_VSMPRemoveCmdParam(xdr* x, VSMPRemoveCmdParam* p);

struct VSMPRemoveCmdReply {
    std::int32_t result = 0;
};
int xdr_VSMPRemoveCmdReply(xdr* x, VSMPRemoveCmdReply* r);

struct VSMPChangeCmdPositionParam {
    VString first;
    VString second;
    std::uint32_t third = 0;
    std::uint32_t fourth = 0;
};
int xdr_VSMPChangeCmdPositionParam(xdr* x, VSMPChangeCmdPositionParam* p);

struct VSMPChangeCmdPositionReply {
    std::int32_t result = 0;
};
int xdr_VSMPChangeCmdPositionReply(xdr* x, VSMPChangeCmdPositionReply* r);

// ---- server configuration -------------------------------------------------------------------

// The thirty configuration fields, named by their place among the record's declared
// members; fields 2, 14 and 15 are numbers, the others texts. On the wire they go in this
// order of declared places:
//
//   1 2 3 4 6 5 7 8 9 10 11 12 14 15 16 18 19 20 21 22 | 23 | 13 | 24-29 17 30
//
// where the parameter sends 12 before 11 (the reply 11 before 12). Field 23 is on the wire
// from version 25 (else emptied), field 13 above 25 (else emptied), fields 24 to 29 from 3000
// (else emptied), fields 17 and 30 from 3000 (else unchanged).
inline constexpr std::uint32_t kServerConfigField23Version = 25;
inline constexpr std::uint32_t kServerConfigField13Version = 26;
inline constexpr std::uint32_t kServerConfigLateVersion = 3000;
struct VSMPServerConfig {
    VString field1;
    std::uint32_t field2 = 0;
    VString field3, field4, field5, field6, field7, field8, field9, field10, field11, field12, field13;
    std::uint32_t field14 = 0;
    std::uint32_t field15 = 0;
    VString field16, field17, field18, field19, field20, field21, field22, field23, field24, field25, field26,
        field27, field28, field29, field30;
};

struct VSMPGetServerConfigParam {
    std::uint32_t first = 0;
};
int xdr_VSMPGetServerConfigParam(xdr* x, VSMPGetServerConfigParam* p);

// The configuration, then the result. `extra` is a member of the reply that never travels.
struct VSMPGetServerConfigReply : VSMPServerConfig {
    std::uint32_t extra = 0;
    std::int32_t result = 0;
};
int xdr_VSMPGetServerConfigReply(xdr* x, VSMPGetServerConfigReply* r);

// The configuration without a result.
struct VSMPSetServerConfigParam : VSMPServerConfig {};
int xdr_VSMPSetServerConfigParam(xdr* x, VSMPSetServerConfigParam* p);

struct VSMPSetServerConfigReply {
    std::int32_t result = 0;
};
int xdr_VSMPSetServerConfigReply(xdr* x, VSMPSetServerConfigReply* r);
