// Records of the management protocol for job processes, their error lists, operator
// requests and answers, job progress, stopping a job and the agent's printers. Conventions
// as in mgmt/vsmp_records.h: one filter per record, fields in wire order, "from N" fields
// only at stream version N or more, lists of at most 10 entries held inside the record.
#pragma once

#include <cstdint>
#include <string>

#include "core/big_int.h"
#include "core/isotime.h"
#include "core/vstring.h"
#include "mgmt/vsmp_records.h"
#include "net/xdr.h"

// ---- processes ------------------------------------------------------------------------------

// One job process. Below 12 the times are not on the wire and both become NULL_ISOTIME;
// below 4201 the text is not on the wire and keeps its value.
inline constexpr std::uint32_t kProcessTimesVersion = 12;
inline constexpr std::uint32_t kProcessTextVersion = 4201;
struct _VSMPProcessInfo {
    std::uint32_t processId = 0;
    VString jobName;
    std::uint32_t operation = 0;  // passed through unchanged
    std::uint32_t state = 0;      // 1 while the job runs, 0 when it has ended
    isotime startTime;
    isotime endTime;
    std::string additionalText;
};
int xdr_VSMPProcessInfo(xdr* x, _VSMPProcessInfo* p);

struct VSMPRegProcessParam {
    _VSMPProcessInfo process;
};
int xdr_VSMPRegProcessParam(xdr* x, VSMPRegProcessParam* p);

struct VSMPRegProcessReply {
    std::int32_t result = 0;
};
int xdr_VSMPRegProcessReply(xdr* x, VSMPRegProcessReply* r);

struct _VSMPProcessList {
    std::uint32_t count = 0;
    _VSMPProcessInfo entries[kVsmpListCapacity];
};
int xdr_VSMPProcessList(xdr* x, _VSMPProcessList* l);

// Below 13 the first number is not on the wire and becomes 1.
inline constexpr std::uint32_t kProcInfoFirstVersion = 13;
struct VSMPGetProcInfoParam {
    std::uint32_t first = 0;
    std::uint32_t second = 0;
};
int xdr_VSMPGetProcInfoParam(xdr* x, VSMPGetProcInfoParam* p);

// The list is held inside the reply (not the caller's).
struct VSMPGetProcInfoReply {
    _VSMPProcessList processes;
    std::int32_t result = 0;
};
int xdr_VSMPGetProcInfoReply(xdr* x, VSMPGetProcInfoReply* r);

// A process error; only its text is sent.
struct _VSMPProcessError {
    VString text;
};

struct VSMPAddProcessErrorParam {
    std::uint32_t processId = 0;
    VString errorText;
};
int xdr_VSMPAddProcessErrorParam(xdr* x, VSMPAddProcessErrorParam* p);

struct VSMPAddProcessErrorReply {
    std::int32_t result = 0;
};
int xdr_VSMPAddProcessErrorReply(xdr* x, VSMPAddProcessErrorReply* r);

struct VSMPGetProcessErrorListParam {
    std::uint32_t first = 0;
    std::uint32_t second = 0;
};
int xdr_VSMPGetProcessErrorListParam(xdr* x, VSMPGetProcessErrorListParam* p);

struct _VSMPProcessErrorList {
    std::uint32_t count = 0;
    VString errors[kVsmpListCapacity];
};
int xdr_VSMPProcessErrorList(xdr* x, _VSMPProcessErrorList* l);

// The caller's list, decoded in place, then the result.
struct VSMPGetProcessErrorListReply {
    _VSMPProcessErrorList* list = nullptr;
    std::int32_t result = 0;
};
int xdr_VSMPGetProcessErrorListReply(xdr* x, VSMPGetProcessErrorListReply* r);

struct VSMPStopProcessParam {
    std::uint32_t processId = 0;
    std::uint32_t stopFlag = 0;  // 0 or 1
};
int xdr_VSMPStopProcessParam(xdr* x, VSMPStopProcessParam* p);

struct VSMPStopProcessReply {
    std::int32_t result = 0;
};
int xdr_VSMPStopProcessReply(xdr* x, VSMPStopProcessReply* r);

// ---- operator requests ----------------------------------------------------------------------

// One operator request. The operating-system layer puts the default option's index into
// `optionArgument` and the request flags into `answerSize`. Below 7 `answerSize` is not on
// the wire and becomes 0.
inline constexpr std::uint32_t kOperAnswerSizeVersion = 7;
struct _VSMPOperRequest {
    std::uint32_t requestId = 0;  // a random number that tells requests apart
    std::uint32_t type = 0;       // 1 response required, 2 note, 3 warning, 4 error
    VString prompt;               // the prompt, untranslated (the agent translates it)
    VString options;              // the answers allowed, separated by commas
    std::uint32_t optionArgument = 0;
    std::uint32_t answerSize = 0;
};
int xdr_VSMPOperRequest(xdr* x, _VSMPOperRequest* r);

struct VSMPSetOperReqParam {
    std::uint32_t processId = 0;
    _VSMPOperRequest request;
};
int xdr_VSMPSetOperReqParam(xdr* x, VSMPSetOperReqParam* p);

struct VSMPSetOperReqReply {
    std::int32_t result = 0;
};
int xdr_VSMPSetOperReqReply(xdr* x, VSMPSetOperReqReply* r);

struct VSMPGetOperReqParam {
    std::uint32_t processId = 0;
};
int xdr_VSMPGetOperReqParam(xdr* x, VSMPGetOperReqParam* p);

struct VSMPGetOperReqReply {
    _VSMPOperRequest request;
    std::int32_t result = 0;
};
int xdr_VSMPGetOperReqReply(xdr* x, VSMPGetOperReqReply* r);

struct VSMPSetOperResultParam {
    std::uint32_t processId = 0;
    std::uint32_t second = 0;
    VString answer;
};
int xdr_VSMPSetOperResultParam(xdr* x, VSMPSetOperResultParam* p);

struct VSMPSetOperResultReply {
    std::int32_t result = 0;
};
int xdr_VSMPSetOperResultReply(xdr* x, VSMPSetOperResultReply* r);

struct VSMPGetOperResultParam {
    std::uint32_t processId = 0;
};
int xdr_VSMPGetOperResultParam(xdr* x, VSMPGetOperResultParam* p);

struct VSMPGetOperResultReply {
    VString answer;
    std::int32_t result = 0;
};
int xdr_VSMPGetOperResultReply(xdr* x, VSMPGetOperResultReply* r);

// ---- progress ---------------------------------------------------------------------------------

// The eight progress fields of a process, numbered as the protocol numbers them.
struct VSMPProgressInfo {
    VSMPProgressInfo() = default;
    VString text1;
    std::uint32_t number2 = 0;
    VBigInt count3;
    VBigInt count4;
    VString text5;
    VBigInt count6;
    std::uint32_t number7 = 0;
    VBigInt count8;
};

struct VSMPGetProgressParam {
    std::uint32_t processId = 0;
};
int xdr_VSMPGetProgressParam(xdr* x, VSMPGetProgressParam* p);

// The progress fields travel before the result.
struct VSMPGetProgressReply {
    VSMPProgressInfo progress;
    std::int32_t result = 0;
};
int xdr_VSMPGetProgressReply(xdr* x, VSMPGetProgressReply* r);

// ---- printers -----------------------------------------------------------------------------------

struct _VSMPPrinterInfo2 {
    VString text1;
    VString text2;
    VString text3;
    VString text4;
    VString text5;
    VString text6;
    std::uint32_t number = 0;
};

struct _VSMPPrinterEntry {
    VString name;
    std::uint32_t number = 0;
};

struct _VSMPPrinterList {
    std::uint32_t count = 0;
    _VSMPPrinterEntry entries[kVsmpListCapacity];
};

struct VSMPGetPrinterInfoParam {
    VString printerName;
};
int xdr_VSMPGetPrinterInfoParam(xdr* x, VSMPGetPrinterInfoParam* p);

// The caller's printer record, decoded in place, then the result.
struct VSMPGetPrinterInfoReply {
    _VSMPPrinterInfo2* printer = nullptr;
    std::int32_t result = 0;
};
int xdr_VSMPGetPrinterInfoReply(xdr* x, VSMPGetPrinterInfoReply* r);

struct VSMPGetPrinterListParam {
    std::uint32_t first = 0;
};
int xdr_VSMPGetPrinterListParam(xdr* x, VSMPGetPrinterListParam* p);

// The caller's printer list, decoded in place, then the result.
struct VSMPGetPrinterListReply {
    _VSMPPrinterList* list = nullptr;
    std::int32_t result = 0;
};
int xdr_VSMPGetPrinterListReply(xdr* x, VSMPGetPrinterListReply* r);

inline constexpr int kPrintRequestTexts = 15;
struct _VSMPPrintRequest {
    VString texts[kPrintRequestTexts];
    std::int32_t number = 0;
};

struct VSMPPrintRequestParam {
    VString texts[kPrintRequestTexts];
    std::int32_t number = 0;
};
int xdr_VSMPPrintRequestParam(xdr* x, VSMPPrintRequestParam* p);

// Two values and the result on the wire (12 bytes); the two texts are not sent.
struct VSMPPrintRequestReply {
    VString text1;
    VString text2;
    std::uint32_t value1 = 0;
    std::uint32_t value2 = 0;
    std::int32_t result = 0;
};
int xdr_VSMPPrintRequestReply(xdr* x, VSMPPrintRequestReply* r);
