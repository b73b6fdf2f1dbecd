// Filters of the process, operator-request, progress and printer records.
#include "mgmt/vsmp_process_records.h"

#include "diag/motrace.h"
#include "mgmt/vsmp_xdr.h"
#include "net/vault_records.h"

using namespace qk::mgmt;

namespace {

// Encodes or decodes a result code, the last field of most replies.
int result_of(xdr* x, std::int32_t* result) { return vsmp_long(x, result); }

}  // namespace

// ---- processes ------------------------------------------------------------------------------

int xdr_VSMPProcessInfo(xdr* x, _VSMPProcessInfo* p) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPProcessInfo", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    // The order of the calls is the wire order. The chain stops at the first field that fails, so
    // after a 0 the earlier fields may already be decoded while the later ones keep their old
    // values.
    if (!vsmp_u_int(x, &p->processId) || !vsmp_vstring(x, &p->jobName) ||
        !vsmp_u_int(x, &p->operation) || !vsmp_u_int(x, &p->state))
        return 0;
    if (vsmp_present(x, kProcessTimesVersion)) {
        if (!xdr_isotime(x, &p->startTime) || !xdr_isotime(x, &p->endTime)) return 0;
    } else {
        // This branch does not look at the direction, so encoding for a peer below 12 also resets
        // both times in the record that was passed in.
        p->startTime = NULL_ISOTIME;
        p->endTime = NULL_ISOTIME;
    }
    // Ending here is a success, not an error: on a version 13 stream, for example, the times are
    // read and the record is complete without the text. The text is not cleared, so a reused
    // record still shows its earlier one.
    if (!vsmp_present(x, kProcessTextVersion)) return 1;
    return xdr_std_string(x, &p->additionalText);
}

// Needs no free check of its own, since the process filter it hands over to makes that check
// first.
int xdr_VSMPRegProcessParam(xdr* x, VSMPRegProcessParam* p) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPRegProcessParam", __LINE__);
    return xdr_VSMPProcessInfo(x, &p->process);
}

// The shared helper does all the work for replies that hold just a result. It is given this
// filter's file, name and line, so they have to be passed from here.
int xdr_VSMPRegProcessReply(xdr* x, VSMPRegProcessReply* r) {
    return vsmp_result_reply(x, &r->result, gl_TraceSourceFile, "xdr_VSMPRegProcessReply", __LINE__);
}

int xdr_VSMPProcessList(xdr* x, _VSMPProcessList* l) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPProcessList", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    // The count is checked against the capacity of 10 before any entry is touched, which keeps the
    // loop inside the array. A count of 11 fails the whole record.
    if (!vsmp_list_count(x, &l->count, kVsmpListCapacity)) return 0;
    // Only the entries in use travel, and those past the count are left as they were. Each entry
    // applies the version rules of the process record for itself, so an entry's size on the wire
    // depends on the stream version.
    for (std::uint32_t i = 0; i < l->count; ++i)
        if (!xdr_VSMPProcessInfo(x, &l->entries[i])) return 0;
    return 1;
}

int xdr_VSMPGetProcInfoParam(xdr* x, VSMPGetProcInfoParam* p) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPGetProcInfoParam", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    // Below 13 the wire holds the second number alone. Setting the first to 1 gives a decoder a
    // defined value, and an encoder's own first number is overwritten in the record as well.
    if (vsmp_present(x, kProcInfoFirstVersion)) {
        if (!vsmp_u_int(x, &p->first)) return 0;
    } else {
        p->first = 1;
    }
    return vsmp_u_int(x, &p->second);
}

int xdr_VSMPGetProcInfoReply(xdr* x, VSMPGetProcInfoReply* r) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPGetProcInfoReply", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    // The list is decoded into the reply's own storage, so a failure halfway spoils just the
    // reply. The caller's list changes only when the client copies the finished one over.
    return xdr_VSMPProcessList(x, &r->processes) && result_of(x, &r->result);
}

int xdr_VSMPAddProcessErrorParam(xdr* x, VSMPAddProcessErrorParam* p) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPAddProcessErrorParam", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    return vsmp_u_int(x, &p->processId) && vsmp_vstring(x, &p->errorText);
}

int xdr_VSMPAddProcessErrorReply(xdr* x, VSMPAddProcessErrorReply* r) {
    return vsmp_result_reply(x, &r->result, gl_TraceSourceFile, "xdr_VSMPAddProcessErrorReply", __LINE__);
}

int xdr_VSMPGetProcessErrorListParam(xdr* x, VSMPGetProcessErrorListParam* p) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPGetProcessErrorListParam", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    return vsmp_u_int(x, &p->first) && vsmp_u_int(x, &p->second);
}

int xdr_VSMPProcessErrorList(xdr* x, _VSMPProcessErrorList* l) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPProcessErrorList", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    // Same bound as for the process list: a count above 10 is refused before any text is read into
    // the array.
    if (!vsmp_list_count(x, &l->count, kVsmpListCapacity)) return 0;
    for (std::uint32_t i = 0; i < l->count; ++i)
        if (!vsmp_vstring(x, &l->errors[i])) return 0;
    return 1;
}

int xdr_VSMPGetProcessErrorListReply(xdr* x, VSMPGetProcessErrorListReply* r) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPGetProcessErrorListReply", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    // Checked after the free test, so freeing a reply without a list still succeeds, while
    // encoding or decoding one fails before the pointer is used.
    if (r->list == nullptr) return 0;
    return xdr_VSMPProcessErrorList(x, r->list) && result_of(x, &r->result);
}

int xdr_VSMPStopProcessParam(xdr* x, VSMPStopProcessParam* p) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPStopProcessParam", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    // The flag takes a full word and is not checked here; keeping it to 0 or 1 is up to the
    // caller.
    return vsmp_u_int(x, &p->processId) && vsmp_u_int(x, &p->stopFlag);
}

int xdr_VSMPStopProcessReply(xdr* x, VSMPStopProcessReply* r) {
    return vsmp_result_reply(x, &r->result, gl_TraceSourceFile, "xdr_VSMPStopProcessReply", __LINE__);
}

// ---- operator requests ----------------------------------------------------------------------

int xdr_VSMPOperRequest(xdr* x, _VSMPOperRequest* r) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPOperRequest", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    if (!vsmp_u_int(x, &r->requestId) || !vsmp_u_int(x, &r->type) || !vsmp_vstring(x, &r->prompt) ||
        !vsmp_vstring(x, &r->options) || !vsmp_u_int(x, &r->optionArgument))
        return 0;
    // An old peer sends no answer size, so the field is set to 0 and does not keep a value from
    // earlier use. As with the process times, this changes the record when encoding too.
    if (!vsmp_present(x, kOperAnswerSizeVersion)) {
        r->answerSize = 0;
        return 1;
    }
    return vsmp_u_int(x, &r->answerSize);
}

int xdr_VSMPSetOperReqParam(xdr* x, VSMPSetOperReqParam* p) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPSetOperReqParam", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    // The process number has to come first: the request filter follows with a part whose length
    // varies with its texts and the version.
    return vsmp_u_int(x, &p->processId) && xdr_VSMPOperRequest(x, &p->request);
}

int xdr_VSMPSetOperReqReply(xdr* x, VSMPSetOperReqReply* r) {
    return vsmp_result_reply(x, &r->result, gl_TraceSourceFile, "xdr_VSMPSetOperReqReply", __LINE__);
}

int xdr_VSMPGetOperReqParam(xdr* x, VSMPGetOperReqParam* p) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPGetOperReqParam", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    return vsmp_u_int(x, &p->processId);
}

int xdr_VSMPGetOperReqReply(xdr* x, VSMPGetOperReqReply* r) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPGetOperReqReply", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    // The result comes after the whole request, so the request's fields are filled even when the
    // agent answers with a refusal.
    return xdr_VSMPOperRequest(x, &r->request) && result_of(x, &r->result);
}

int xdr_VSMPSetOperResultParam(xdr* x, VSMPSetOperResultParam* p) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPSetOperResultParam", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    return vsmp_u_int(x, &p->processId) && vsmp_u_int(x, &p->second) && vsmp_vstring(x, &p->answer);
}

int xdr_VSMPSetOperResultReply(xdr* x, VSMPSetOperResultReply* r) {
    return vsmp_result_reply(x, &r->result, gl_TraceSourceFile, "xdr_VSMPSetOperResultReply", __LINE__);
}

int xdr_VSMPGetOperResultParam(xdr* x, VSMPGetOperResultParam* p) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPGetOperResultParam", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    return vsmp_u_int(x, &p->processId);
}

int xdr_VSMPGetOperResultReply(xdr* x, VSMPGetOperResultReply* r) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPGetOperResultReply", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    // The answer must be read before the result, because its length decides where the result word
    // starts.
    return vsmp_vstring(x, &r->answer) && result_of(x, &r->result);
}

// ---- progress ---------------------------------------------------------------------------------

int xdr_VSMPGetProgressParam(xdr* x, VSMPGetProgressParam* p) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPGetProgressParam", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    return vsmp_u_int(x, &p->processId);
}

int xdr_VSMPGetProgressReply(xdr* x, VSMPGetProgressReply* r) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPGetProgressReply", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    VSMPProgressInfo& p = r->progress;
    // Nine items in fixed order, without any version gate. The result is last and is not looked at
    // here, so a result of 0 still leaves all eight progress fields filled. Moving one call in
    // this chain shifts every later field on the wire.
    return vsmp_vstring(x, &p.text1) && vsmp_u_int(x, &p.number2) && xdr_VBigInt(x, &p.count3) &&
           xdr_VBigInt(x, &p.count4) && vsmp_vstring(x, &p.text5) && xdr_VBigInt(x, &p.count6) &&
           vsmp_u_int(x, &p.number7) && xdr_VBigInt(x, &p.count8) && result_of(x, &r->result);
}

// ---- printers -----------------------------------------------------------------------------------

int xdr_VSMPGetPrinterInfoParam(xdr* x, VSMPGetPrinterInfoParam* p) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPGetPrinterInfoParam", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    return vsmp_vstring(x, &p->printerName);
}

int xdr_VSMPGetPrinterInfoReply(xdr* x, VSMPGetPrinterInfoReply* r) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPGetPrinterInfoReply", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    _VSMPPrinterInfo2* p = r->printer;
    // The reply only points at the caller's record, so it must be set before the call. Without it
    // the filter fails and reads nothing from the stream.
    if (p == nullptr) return 0;
    return vsmp_vstring(x, &p->text1) && vsmp_vstring(x, &p->text2) && vsmp_vstring(x, &p->text3) &&
           vsmp_vstring(x, &p->text4) && vsmp_vstring(x, &p->text5) && vsmp_vstring(x, &p->text6) &&
           vsmp_u_int(x, &p->number) && result_of(x, &r->result);
}

int xdr_VSMPGetPrinterListParam(xdr* x, VSMPGetPrinterListParam* p) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPGetPrinterListParam", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    return vsmp_u_int(x, &p->first);
}

int xdr_VSMPGetPrinterListReply(xdr* x, VSMPGetPrinterListReply* r) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPGetPrinterListReply", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    _VSMPPrinterList* l = r->list;
    // The null test has to stand first, because the count is read straight into the caller's list.
    // The bound then protects the fixed array of 10 entries.
    if (l == nullptr || !vsmp_list_count(x, &l->count, kVsmpListCapacity)) return 0;
    // Name and number alternate, entry by entry. If one fails, the entries before it are already
    // in the caller's list, since there is no temporary copy.
    for (std::uint32_t i = 0; i < l->count; ++i)
        if (!vsmp_vstring(x, &l->entries[i].name) || !vsmp_u_int(x, &l->entries[i].number)) return 0;
    return result_of(x, &r->result);
}

int xdr_VSMPPrintRequestParam(xdr* x, VSMPPrintRequestParam* p) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPPrintRequestParam", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    // No count goes ahead of the texts: both sides rely on there being exactly kPrintRequestTexts
    // of them. Changing that constant changes the wire format, and empty texts still have to be
    // sent.
    for (VString& text : p->texts)
        if (!vsmp_vstring(x, &text)) return 0;
    return vsmp_int(x, &p->number);
}

int xdr_VSMPPrintRequestReply(xdr* x, VSMPPrintRequestReply* r) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPPrintRequestReply", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    // Three words and nothing else, so text1 and text2 keep whatever they held before the call.
    return vsmp_u_long(x, &r->value1) && vsmp_u_long(x, &r->value2) && result_of(x, &r->result);
}
