// The management-protocol client's calls for processes, operator requests, progress and
// printing: one procedure each by the calling convention (VSMPInterface::Call).
#include "mgmt/vsmp_interface.h"

// Shows the pattern of the calls below: fill a parameter structure, name the encoder and decoder
// as template arguments, and pass on what CallForResult returns. The pointer is dereferenced
// before anything is sent, so it must not be null.
int VSMPInterface::RegisterProcess(const _VSMPProcessInfo* process) {
    VSMPRegProcessParam param;
    param.process = *process;
    VSMPRegProcessReply reply;
    return CallForResult<xdr_VSMPRegProcessParam, xdr_VSMPRegProcessReply>(kVsmpRegisterProcess, param, reply);
}

int VSMPInterface::StopProcess(unsigned processId, bool stop) {
    // The flag travels as a number, 1 for true and 0 for false.
    VSMPStopProcessParam param{processId, stop ? 1u : 0u};
    VSMPStopProcessReply reply;
    return CallForResult<xdr_VSMPStopProcessParam, xdr_VSMPStopProcessReply>(kVsmpStopProcess, param, reply);
}

int VSMPInterface::GetProcInfo(unsigned first, unsigned second, _VSMPProcessList* list) {
    VSMPGetProcInfoParam param{first, second};
    VSMPGetProcInfoReply reply;
    const int result = CallForResult<xdr_VSMPGetProcInfoParam, xdr_VSMPGetProcInfoReply>(kVsmpGetProcInfo, param, reply);
    // The test is on the RPC status, not on result. If the exchange failed the caller's list stays
    // as it was; if it went through, the list is copied whatever result says.
    if (m_status != RPC_SUCCESS) return result;
    *list = reply.processes;  // the count and every entry, in order
    return result;
}

int VSMPInterface::SetOperRequest(unsigned processId, const _VSMPOperRequest* request) {
    VSMPSetOperReqParam param;
    param.processId = processId;
    // The whole request is copied into the parameter, so the caller's structure is only read and
    // must not be null.
    param.request = *request;
    VSMPSetOperReqReply reply;
    return CallForResult<xdr_VSMPSetOperReqParam, xdr_VSMPSetOperReqReply>(kVsmpSetOperRequest, param, reply);
}

int VSMPInterface::GetOperRequest(unsigned processId, _VSMPOperRequest* request) {
    VSMPGetOperReqParam param{processId};
    VSMPGetOperReqReply reply;
    const int result = CallForResult<xdr_VSMPGetOperReqParam, xdr_VSMPGetOperReqReply>(kVsmpGetOperRequest, param, reply);
    // As in GetProcInfo, the reply is decoded into a local and reaches the caller only after a
    // completed exchange.
    if (m_status != RPC_SUCCESS) return result;
    *request = reply.request;
    return result;
}

int VSMPInterface::SetOperResult(unsigned processId, unsigned second, const VString answer) {
    VSMPSetOperResultParam param;
    param.processId = processId;
    param.second = second;
    // The answer is sent as given; an empty one is not treated specially here.
    param.answer = answer;
    VSMPSetOperResultReply reply;
    return CallForResult<xdr_VSMPSetOperResultParam, xdr_VSMPSetOperResultReply>(kVsmpSetOperResult, param, reply);
}

int VSMPInterface::GetOperResult(unsigned processId, VString& answer) {
    VSMPGetOperResultParam param{processId};
    VSMPGetOperResultReply reply;
    const int result = CallForResult<xdr_VSMPGetOperResultParam, xdr_VSMPGetOperResultReply>(kVsmpGetOperResult, param, reply);
    // Returning early keeps the caller's earlier answer instead of replacing it with the empty
    // text of an unfilled reply.
    if (m_status != RPC_SUCCESS) return result;
    answer = reply.answer;
    return result;
}

int VSMPInterface::GetProgress(unsigned processId, VSMPProgressInfo* progress) {
    VSMPGetProgressParam param{processId};
    VSMPGetProgressReply reply;  // starts from empty texts and zero numbers
    const int result = CallForResult<xdr_VSMPGetProgressParam, xdr_VSMPGetProgressReply>(kVsmpGetProgress, param, reply);
    // Without this check a failed call would overwrite the caller's progress with those empty
    // starting values.
    if (m_status != RPC_SUCCESS) return result;
    *progress = reply.progress;
    return result;
}

int VSMPInterface::GetPrinterList(unsigned first, _VSMPPrinterList* list) {
    VSMPGetPrinterListParam param{first};
    // The reply carries the caller's own pointer, so the decoder fills the list directly and no
    // copy or status check follows. The list must be valid for the whole call.
    VSMPGetPrinterListReply reply{list, 0};
    return CallForResult<xdr_VSMPGetPrinterListParam, xdr_VSMPGetPrinterListReply>(kVsmpGetPrinterList, param, reply);
}

int VSMPInterface::GetPrinterInfo(const VString printerName, _VSMPPrinterInfo2* printer) {
    VSMPGetPrinterInfoParam param;
    param.printerName = printerName;
    // Same arrangement as the printer list: the reply points at the caller's structure, and the
    // second member starts at 0.
    VSMPGetPrinterInfoReply reply{printer, 0};
    return CallForResult<xdr_VSMPGetPrinterInfoParam, xdr_VSMPGetPrinterInfoReply>(kVsmpGetPrinterInfo, param, reply);
}

int VSMPInterface::PrintRequest(_VSMPPrintRequest* request) {
    VSMPPrintRequestParam param;
    // The texts are copied one by one up to kPrintRequestTexts, so the arrays on both sides must
    // hold at least that many entries.
    for (int i = 0; i < kPrintRequestTexts; ++i) param.texts[i] = request->texts[i];
    param.number = request->number;
    VSMPPrintRequestReply reply;
    return CallForResult<xdr_VSMPPrintRequestParam, xdr_VSMPPrintRequestReply>(kVsmpPrintRequest, param, reply);
}

// The packet path's call form hands this procedure to the direct call, which is the one a
// management connection has.
int VSMPInterface::AddProcessError(unsigned processId, const _VSMPProcessError* error) {
    VSMPAddProcessErrorParam param;
    param.processId = processId;
    // Of the error structure only its text is sent; the process number comes from the separate
    // argument.
    param.errorText = error->text;
    VSMPAddProcessErrorReply reply;
    // Through the generational call; generation 1 hands it to the direct call.
    return CallForResult<xdr_VSMPAddProcessErrorParam, xdr_VSMPAddProcessErrorReply>(
        kVsmpAddProcessError, param, reply, true);
}

int VSMPInterface::GetProcessErrorList(unsigned first, unsigned second, _VSMPProcessErrorList* list) {
    VSMPGetProcessErrorListParam param{first, second};
    // The list is again filled through the pointer in the reply, so the caller provides the
    // storage and keeps ownership of it.
    VSMPGetProcessErrorListReply reply{list, 0};
    return CallForResult<xdr_VSMPGetProcessErrorListParam, xdr_VSMPGetProcessErrorListReply>(kVsmpGetProcessErrorList, param, reply);
}

int VSMPInterface::SetNetworkState(unsigned state) {
    // The state is passed on unchanged, with no range check on this side.
    VSMPSetNetworkStateParam param{state};
    VSMPSetNetworkStateReply reply;
    return CallForResult<xdr_VSMPSetNetworkStateParam, xdr_VSMPSetNetworkStateReply>(kVsmpSetNetworkState, param, reply);
}

int VSMPInterface::GetMissFailJobs(unsigned& missedJobs, unsigned& failedJobs) {
    // Nothing is filled in because this call takes no input from the caller; the structure is
    // there for the common call form.
    VSMPGetMissFailJobsParam param;
    VSMPGetMissFailJobsReply reply;
    const int result = CallForResult<xdr_VSMPGetMissFailJobsParam, xdr_VSMPGetMissFailJobsReply>(kVsmpGetMissFailJobs, param, reply);
    // On a failed exchange both outputs keep their values: a caller that passed 77 and 88 still
    // has 77 and 88.
    if (m_status != RPC_SUCCESS) return result;
    missedJobs = static_cast<unsigned>(reply.missedJobs);
    failedJobs = static_cast<unsigned>(reply.failedJobs);
    return result;
}

// Forwards the two numbers in the order given and hands nothing back but the result, so there is
// no status check here.
int VSMPInterface::DoMissFailJobs(unsigned first, unsigned second) {
    VSMPDoMissFailJobsParam param{first, second};
    VSMPDoMissFailJobsReply reply;
    return CallForResult<xdr_VSMPDoMissFailJobsParam, xdr_VSMPDoMissFailJobsReply>(kVsmpDoMissFailJobs, param, reply);
}
