// Filters of the account, user, queue, command and server configuration records.
#include "mgmt/vsmp_admin_records.h"

#include "mgmt/vsmp_xdr.h"
#include "net/vault_records.h"

using namespace qk::mgmt;

namespace {

// The configuration fields of both records; `swapped` sends field 12 before field 11, as
// the parameter does.
int server_config(xdr* x, VSMPServerConfig* c, bool swapped) {
    // The exchange is made by choosing which member each wire position uses, so one chain serves
    // both records and both directions. With field11 "X" and field12 "Y", a swapped encode sends
    // "Y" then "X", and a swapped decode puts the first of the two texts into field12.
    VString* const eleventh = swapped ? &c->field12 : &c->field11;
    VString* const twelfth = swapped ? &c->field11 : &c->field12;
    // The order of this chain is the wire order, so it must not be sorted by member name: field6
    // goes before field5, and fields 13 and 17 are left for later. The chain stops at the first
    // failure, and a failed decode can leave the earlier members already overwritten.
    if (!vsmp_vstring(x, &c->field1) || !vsmp_u_int(x, &c->field2) || !vsmp_vstring(x, &c->field3) ||
        !vsmp_vstring(x, &c->field4) || !vsmp_vstring(x, &c->field6) || !vsmp_vstring(x, &c->field5) ||
        !vsmp_vstring(x, &c->field7) || !vsmp_vstring(x, &c->field8) || !vsmp_vstring(x, &c->field9) ||
        !vsmp_vstring(x, &c->field10) || !vsmp_vstring(x, eleventh) || !vsmp_vstring(x, twelfth) ||
        !vsmp_u_int(x, &c->field14) || !vsmp_u_int(x, &c->field15) || !vsmp_vstring(x, &c->field16) ||
        !vsmp_vstring(x, &c->field18) || !vsmp_vstring(x, &c->field19) || !vsmp_vstring(x, &c->field20) ||
        !vsmp_vstring(x, &c->field21) || !vsmp_vstring(x, &c->field22))
        return 0;
    // These two gates are one version apart. At 24 neither text travels, at 25 only field23 does,
    // and from 26 field23 is followed by field13. A text below its gate is emptied and does not
    // make the filter fail.
    if (!vsmp_vstring_from(x, kServerConfigField23Version, &c->field23) ||
        !vsmp_vstring_from(x, kServerConfigField13Version, &c->field13))
        return 0;
    // field17 and field30 share the late gate but are kept out of this array, because older
    // streams must leave them unchanged while these six are emptied.
    VString* const late[] = {&c->field24, &c->field25, &c->field26, &c->field27, &c->field28, &c->field29};
    // At 2999 the record ends here and still succeeds, so whatever follows, such as the reply's
    // result, comes next on the stream. The branch does not ask for the direction: encoding for an
    // older version also empties these members in the caller's record.
    if (!vsmp_present(x, kServerConfigLateVersion)) {
        for (VString* s : late) s->Empty();
        return 1;
    }
    // The array order is the wire order of fields 24 to 29, and the first text that fails ends the
    // filter.
    for (VString* s : late)
        if (!vsmp_vstring(x, s)) return 0;
    // field17 comes after field29 and directly before field30, far from its declared place.
    return vsmp_vstring(x, &c->field17) && vsmp_vstring(x, &c->field30);
}

}  // namespace

// ---- accounts and users ---------------------------------------------------------------------

int xdr_VSMPAccountList(xdr* x, _VSMPAccountList* l) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPAccountList", __LINE__);
    // The entries sit inside the list record, so this filter has no array of its own to release.
    // Returning here keeps a free pass away from the entry filters; the other filters of this file
    // that make this check do so for the same reason, before they touch a member.
    if (vsmp_nothing_to_free(x)) return 1;
    // The limit passed here has to be the length of the entries array, so both use the same
    // constant. Changing one alone would let the count run past the array or refuse valid lists.
    return vsmp_list(x, &l->count, l->entries, kVsmpAccountListCapacity, xdr_VVacsAcnt);
}

int xdr_VSMPUserList(xdr* x, _VSMPUserList* l) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPUserList", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    // User lists use the general list capacity instead of the smaller one for accounts.
    return vsmp_list(x, &l->count, l->entries, kVsmpListCapacity, xdr_VVacsUser);
}

int xdr_VSMPAccountListParam(xdr* x, VSMPAccountListParam* p) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPAccountListParam", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    return vsmp_u_int(x, &p->first);
}

int xdr_VSMPAccountListReply(xdr* x, VSMPAccountListReply* r) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPAccountListReply", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    // The list belongs to the caller and must be set before the call; without it the filter fails
    // before anything is read or written. The test comes after the free check, so a free pass
    // succeeds even with a null list.
    if (r->list == nullptr) return 0;
    // The result is handled only once the whole list has gone through, so a list that fails leaves
    // it as it was.
    return xdr_VSMPAccountList(x, r->list) && vsmp_long(x, &r->result);
}

int xdr_VSMPUserListParam(xdr* x, VSMPUserListParam* p) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPUserListParam", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    return vsmp_u_int(x, &p->first) && vsmp_vstring(x, &p->second);
}

int xdr_VSMPUserListReply(xdr* x, VSMPUserListReply* r) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPUserListReply", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    if (r->list == nullptr) return 0;
    // The result is declared before the list but travels after it, so the member order is no guide
    // to the wire.
    return xdr_VSMPUserList(x, r->list) && vsmp_long(x, &r->result);
}

int xdr_VSMPUserModifyParam(xdr* x, VSMPUserModifyParam* p) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPUserModifyParam", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    // The name is declared first but sent after the user record. The nested filter decides the
    // order of the user's own texts.
    return xdr_VVacsUser(x, &p->user) && vsmp_vstring(x, &p->name) && vsmp_u_int(x, &p->third);
}

int xdr_VSMPUserModifyReply(xdr* x, VSMPUserModifyReply* r) {
    // Replies that hold nothing but a result share this helper. The file, name and line are passed
    // in so that they identify this filter and not the helper.
    return vsmp_result_reply(x, &r->result, gl_TraceSourceFile, "xdr_VSMPUserModifyReply", __LINE__);
}

int xdr_VSMPAcctModifyParam(xdr* x, VSMPAcctModifyParam* p) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPAcctModifyParam", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    return xdr_VVacsAcnt(x, &p->account) && vsmp_u_int(x, &p->second);
}

int xdr_VSMPAcctModifyReply(xdr* x, VSMPAcctModifyReply* r) {
    return vsmp_result_reply(x, &r->result, gl_TraceSourceFile, "xdr_VSMPAcctModifyReply", __LINE__);
}

// ---- queues and commands --------------------------------------------------------------------

int xdr_VSMPQueueEntry(xdr* x, _VSMPQueueEntry* e) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPQueueEntry", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    // number1 and number2 have the same type and stand on either side of the time. Exchanging them
    // would still compile but would change the meaning of the bytes.
    return vsmp_vstring(x, &e->name) && vsmp_u_int(x, &e->number1) && xdr_isotime(x, &e->time) &&
           vsmp_u_int(x, &e->number2);
}

int xdr_VSMPQueueEntryList(xdr* x, _VSMPQueueEntryList* l) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPQueueEntryList", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    // Each element goes through the entry filter above, so a change to the entry layout also
    // changes this list and its reply.
    return vsmp_list(x, &l->count, l->entries, kVsmpListCapacity, xdr_VSMPQueueEntry);
}

int xdr_VSMPGetServerQueuesParam(xdr* x, VSMPGetServerQueuesParam* p) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPGetServerQueuesParam", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    return vsmp_u_int(x, &p->first);
}

int xdr_VSMPGetServerQueuesReply(xdr* x, VSMPGetServerQueuesReply* r) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPGetServerQueuesReply", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    // The queues arrive as a single text, for example "Q1,Q2", held in the reply itself. Unlike
    // the list replies, this one needs no null check.
    return vsmp_vstring(x, &r->queues) && vsmp_long(x, &r->result);
}

int xdr_VSMPGetServerQueueEntriesParam(xdr* x, VSMPGetServerQueueEntriesParam* p) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPGetServerQueueEntriesParam", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    return vsmp_u_int(x, &p->first) && vsmp_vstring(x, &p->queueName);
}

int xdr_VSMPGetServerQueueEntriesReply(xdr* x, VSMPGetServerQueueEntriesReply* r) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPGetServerQueueEntriesReply", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    // As with the other list replies, the caller supplies the list and a null pointer makes the
    // filter fail.
    if (r->list == nullptr) return 0;
    return xdr_VSMPQueueEntryList(x, r->list) && vsmp_long(x, &r->result);
}

int xdr_VSMPNewQueueParam(xdr* x, VSMPNewQueueParam* p) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPNewQueueParam", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    return vsmp_vstring(x, &p->queueName);
}

int xdr_VSMPNewQueueReply(xdr* x, VSMPNewQueueReply* r) {
    return vsmp_result_reply(x, &r->result, gl_TraceSourceFile, "xdr_VSMPNewQueueReply", __LINE__);
}

int xdr_VSMPSubmitCmdParam(xdr* x, VSMPSubmitCmdParam* p) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPSubmitCmdParam", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    // The number leads here, whereas the remove and move parameters put their two texts first.
    return vsmp_u_int(x, &p->first) && vsmp_vstring(x, &p->second) && vsmp_vstring(x, &p->third);
}

int xdr_VSMPSubmitCmdReply(xdr* x, VSMPSubmitCmdReply* r) {
    return vsmp_result_reply(x, &r->result, gl_TraceSourceFile, "xdr_VSMPSubmitCmdReply", __LINE__);
}

int xdr_VSMPRemoveCmdParam(xdr* x, VSMPRemoveCmdParam* p) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPRemoveCmdParam", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    return vsmp_vstring(x, &p->first) && vsmp_vstring(x, &p->second) && vsmp_u_int(x, &p->third);
}

int xdr_VSMPRemoveCmdReply(xdr* x, VSMPRemoveCmdReply* r) {
    return vsmp_result_reply(x, &r->result, gl_TraceSourceFile, "xdr_VSMPRemoveCmdReply", __LINE__);
}

int xdr_VSMPChangeCmdPositionParam(xdr* x, VSMPChangeCmdPositionParam* p) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPChangeCmdPositionParam", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    // The first three members match the remove parameter, and the second number is added at the
    // end.
    return vsmp_vstring(x, &p->first) && vsmp_vstring(x, &p->second) && vsmp_u_int(x, &p->third) &&
           vsmp_u_int(x, &p->fourth);
}

int xdr_VSMPChangeCmdPositionReply(xdr* x, VSMPChangeCmdPositionReply* r) {
    return vsmp_result_reply(x, &r->result, gl_TraceSourceFile, "xdr_VSMPChangeCmdPositionReply", __LINE__);
}

// ---- server configuration -------------------------------------------------------------------

int xdr_VSMPGetServerConfigParam(xdr* x, VSMPGetServerConfigParam* p) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPGetServerConfigParam", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    return vsmp_u_int(x, &p->first);
}

int xdr_VSMPGetServerConfigReply(xdr* x, VSMPGetServerConfigReply* r) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPGetServerConfigReply", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    // The result follows the last configuration field the version carries: field22 at version 24,
    // field30 at 3000. Both ends must therefore agree on the version before the result can be
    // found. The member `extra` is neither sent nor set.
    return server_config(x, r, false) && vsmp_long(x, &r->result);
}

int xdr_VSMPSetServerConfigParam(xdr* x, VSMPSetServerConfigParam* p) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPSetServerConfigParam", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    // Passing true sends field12 ahead of field11, and the record ends with the configuration.
    return server_config(x, p, true);
}

int xdr_VSMPSetServerConfigReply(xdr* x, VSMPSetServerConfigReply* r) {
    return vsmp_result_reply(x, &r->result, gl_TraceSourceFile, "xdr_VSMPSetServerConfigReply", __LINE__);
}
