// Records of the management protocol of the local agent service: the connection settings of
// the client, and the argument and result records of connecting, version, system
// information, authorisation, error text and the small single-value procedures.
//
// Every wire record has one filter (xdr_<record>) that encodes or decodes its fields in wire
// order through the element filters of mgmt/vsmp_xdr.h and stops at the first that fails;
// fields marked "from N" exist only when the stream's version word is N or more. A free
// operation succeeds at once: the records own their members. The "result" that ends most
// replies is the agent's result code, passed to the caller unchanged.
//
// The records of processes, operator requests, progress and printing are in
// mgmt/vsmp_process_records.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/isotime.h"
#include "core/vstring.h"
#include "net/vault_records.h"
#include "net/xdr.h"

// ---- settings of the client (not on the wire) ------------------------------------------------

// How to reach the local agent service. The library's own callers use host "127.0.0.1", the
// port of the host setting "AgentPortNumber" and the service of "AgentPortName".
struct VSMPConnectInfo {
    VString host;              // the agent's address; empty by default
    VString protocol = "TCP";  // the transport
    std::uint16_t port = 808;  // the TCP port; 0: look the service name up
    VString service;           // the port's service name; empty by default
};

// The answer of the version request.
struct VSMPRPCInfo {
    std::uint32_t version = 0;
    std::uint32_t agentVersion = 0;  // the agent's version, the stream's version word from then on
};

// The agent's system information as the caller receives it, filled from VSMPSysInfoReply by
// vsmp_system_info_from. The fields are numbered as the protocol numbers them.
struct VSMPSystemInfo {
    VSMPSystemInfo();
    VString field1;
    std::uint32_t field2 = 65535;
    VString field3;
    std::uint16_t field4 = 0;  // upper half of reply field 4
    std::uint16_t field5 = 0;  // lower half of reply field 4
    VString field6;
    VString field7;
    std::uint16_t field8 = 0;   // upper half H of reply field 7
    std::uint16_t field9 = 0;   // H >= 3: bits 8-15 of reply field 7, else its lower half
    std::uint16_t field10 = 0;  // H >= 3: bits 0-7 of reply field 7, else 0
    std::uint8_t field11 = 0;
    std::uint32_t field12 = 0;
    std::uint32_t field13 = 0;
    std::uint8_t field14 = 255;
    std::string field15;
    std::uint32_t field16 = 0;
};

// ---- wire records ---------------------------------------------------------------------------------

struct VSMPNullOpReply {
    std::int32_t result = 0;
};
int xdr_VSMPNullOpReply(xdr* x, VSMPNullOpReply* r);

struct VSMPGetVerReply {
    std::uint32_t version = 0;
    std::uint32_t agentVersion = 0;
    std::int32_t result = 0;
};
int xdr_VSMPGetVerReply(xdr* x, VSMPGetVerReply* r);

// Authorisation. The password travels scrambled: encoding replaces the record's password by
// the 66 upper-case hex digits of its 33-byte scrambled form keyed by `key` (the form the
// agent reads), so a record is filled afresh for every call; decoding gives the clear text
// back. From 4201 the client's host follows.
inline constexpr std::uint32_t kSysAuthPasswordBytes = 33;
inline constexpr std::uint32_t kSysAuthHostVersion = 4201;
struct VSMPSysAuthParam {
    VString user;
    VString key;  // the text the password is scrambled with
    VString password;
    VString host;
};
int xdr_VSMPSysAuthParam(xdr* x, VSMPSysAuthParam* p);

struct VSMPSysAuthReply {
    std::int32_t result = 0;
};
int xdr_VSMPSysAuthReply(xdr* x, VSMPSysAuthReply* r);

// System information, fields in declared order (field 10 is declared after field 13 but
// travels after field 9).
struct VSMPSysInfoReply {
    VString field1;
    std::uint32_t field2 = 0;
    VString field3;
    std::uint32_t field4 = 0;  // from 2, else 0: two 16-bit parts
    VString field5;            // from 4, else empty
    VString field6;            // from 4, else empty
    std::uint32_t field7 = 0;  // H:16 | two 8-bit parts (H >= 3) or one 16-bit part
    std::uint8_t field8 = 0;
    std::uint32_t field9 = 0;
    std::uint8_t field11 = 0;   // from 6, else 0
    std::string field12;        // from 4201, unchanged when absent
    std::uint32_t field13 = 0;  // from 4201, unchanged when absent
    std::uint32_t field10 = 0;  // from 5, else 0
    std::int32_t result = 0;
};
int xdr_VSMPSysInfoReply(xdr* x, VSMPSysInfoReply* r);

// Fills `info` from the reply, unpacking fields 4 and 7.
void vsmp_system_info_from(const VSMPSysInfoReply& reply, VSMPSystemInfo& info);

// The agent's last error: the text travels before the number. The reply has no result.
struct VSMPGetLastErrorReply {
    std::uint32_t errorNumber = 0;
    VString errorText;
};
int xdr_VSMPGetLastErrorReply(xdr* x, VSMPGetLastErrorReply* r);

struct VSMPDisconnectReply {
    isotime time;
    std::int32_t result = 0;
};
int xdr_VSMPDisconnectReply(xdr* x, VSMPDisconnectReply* r);

struct VSMPCompNameParam {
    VString computerName;
};
int xdr_VSMPCompNameParam(xdr* x, VSMPCompNameParam* p);

struct VSMPCompNameReply {
    std::int32_t result = 0;
    VString computerName;
};
int xdr_VSMPCompNameReply(xdr* x, VSMPCompNameReply* r);

struct VSMPQueryPortParam {
    std::uint32_t port = 0;
};
int xdr_VSMPQueryPortParam(xdr* x, VSMPQueryPortParam* p);

struct VSMPQueryPortReply {
    std::int32_t result = 0;
};
int xdr_VSMPQueryPortReply(xdr* x, VSMPQueryPortReply* r);

struct VSMPSetNetworkStateParam {
    std::uint32_t state = 0;
};
int xdr_VSMPSetNetworkStateParam(xdr* x, VSMPSetNetworkStateParam* p);

struct VSMPSetNetworkStateReply {
    std::int32_t result = 0;
};
int xdr_VSMPSetNetworkStateReply(xdr* x, VSMPSetNetworkStateReply* r);

// No fields: the filter neither reads nor writes.
struct VSMPGetMissFailJobsParam {};
int xdr_VSMPGetMissFailJobsParam(xdr* x, VSMPGetMissFailJobsParam* p);

struct VSMPGetMissFailJobsReply {
    std::int32_t missedJobs = 0;
    std::int32_t failedJobs = 0;
    std::int32_t result = 0;
};
int xdr_VSMPGetMissFailJobsReply(xdr* x, VSMPGetMissFailJobsReply* r);

struct VSMPDoMissFailJobsParam {
    std::uint32_t first = 0;
    std::uint32_t second = 0;
};
int xdr_VSMPDoMissFailJobsParam(xdr* x, VSMPDoMissFailJobsParam* p);

struct VSMPDoMissFailJobsReply {
    std::int32_t result = 0;
};
int xdr_VSMPDoMissFailJobsReply(xdr* x, VSMPDoMissFailJobsReply* r);

// Three texts; the third travels first, then the first and the second.
struct VSMPUpdatePasswordFileParam {
    VString first;
    VString second;
    VString third;
    static int xdr_VSMPUpdatePasswordFileParam(xdr* x, VSMPUpdatePasswordFileParam* p);
};

struct VSMPUpdatePasswordFileReply {
    std::int32_t result = 0;
    static int xdr_VSMPUpdatePasswordFileReply(xdr* x, VSMPUpdatePasswordFileReply* r);
};

// The token records have filters, but no procedure of the client sends them.
struct VSMPVerifyTokenParam {
    std::vector<char> token;
};
int xdr_VSMPVerifyTokenParam(xdr* x, VSMPVerifyTokenParam* p);

struct VSMPVerifyTokenReply {
    std::int32_t value = 0;
    std::int32_t result = 0;
};
int xdr_VSMPVerifyTokenReply(xdr* x, VSMPVerifyTokenReply* r);

struct VSMPSysAuthTokenParam {
    std::string text;
    std::vector<char> token;
};
int xdr_VSMPSysAuthTokenParam(xdr* x, VSMPSysAuthTokenParam* p);

// Wire order: first byte vector, result, value, second byte vector.
struct VSMPSysAuthTokenReply {
    std::vector<char> first;
    std::vector<char> second;
    std::int32_t value = 0;
    std::int32_t result = 0;
};
int xdr_VSMPSysAuthTokenReply(xdr* x, VSMPSysAuthTokenReply* r);

// A vault as the agent is asked to test it: four texts, three numbers, three texts.
struct _VSMPServerInfo {
    VString text1;
    VString text2;
    VString text3;
    VString text4;
    std::uint32_t number1 = 0;
    std::uint32_t number2 = 0;
    std::uint32_t number3 = 0;
    VString text5;
    VString text6;
    VString text7;
};
int xdr_VSMPServerInfo(xdr* x, _VSMPServerInfo* s);

struct VSMPServerTestParam {
    _VSMPServerInfo server;
};
int xdr_VSMPServerTestParam(xdr* x, VSMPServerTestParam* p);

// The vault's status through the caller's record; from 29 the extended status through the
// second, else the caller's extended status byte is cleared. No result.
inline constexpr std::uint32_t kServerTestExVersion = 29;
struct VSMPServerTestReply {
    statusdef* status = nullptr;
    statusdefex* statusEx = nullptr;
};
int xdr_VSMPServerTestReply(xdr* x, VSMPServerTestReply* r);

struct VSMPGetDevicesParam {
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    std::uint32_t third = 0;
};
int xdr_VSMPGetDevicesParam(xdr* x, VSMPGetDevicesParam* p);

struct _VSMPDeviceEntry {
    VString text1;
    VString text2;
    VString text3;
    std::uint32_t number1 = 0;
    std::uint32_t number2 = 0;
};
int xdr_VSMPDeviceEntry(xdr* x, _VSMPDeviceEntry* e);

// Lists hold their entries inside the record; the count says how many are in use.
inline constexpr std::uint32_t kVsmpListCapacity = 10;
struct _VSMPGetDevices {
    std::uint32_t count = 0;
    _VSMPDeviceEntry entries[kVsmpListCapacity];
};
int xdr_VSMPGetDevices(xdr* x, _VSMPGetDevices* d);

// The list is the caller's, decoded in place; it travels before the result.
struct VSMPGetDevicesReply {
    _VSMPGetDevices* devices = nullptr;
    std::int32_t result = 0;
};
int xdr_VSMPGetDevicesReply(xdr* x, VSMPGetDevicesReply* r);
