// Filters of the records of registration through the agent.
#include "mgmt/vsmp_agent_registration_records.h"

#include <ostream>

#include "mgmt/vsmp_xdr.h"
#include "net/net_trace.h"

using namespace qk::mgmt;
using qk::net::net_trace;

namespace {

// What a traced password shows: the value never reaches the trace file.
const char* const kHiddenValue = "***";

// The field-by-field trace of the two large filters (the vault connection and the task).
class FieldTrace {
  public:
    // The function name is kept as a pointer, so it must outlive the object; the filters pass
    // literals. The line is the one where the object is made, so the records of one pass share it
    // and do not point at the individual field.
    FieldTrace(const char* func, unsigned line) : func_(func), line_(line) {}

    // Called before any field is touched. It checks both pointers for null before using them, and
    // prints 0 as the version when there is no stream.
    void enter(const xdr* x, const void* record) const {
        net_trace(csl::TraceRecordKind::Enter, gl_TraceSourceFile, func_, line_, [&](std::ostream& out) {
            out << " xdrs not null?[" << (x != nullptr) << "] objp not null?[" << (record != nullptr)
                << "] xdrs->vers [" << (x != nullptr ? x->vers : 0) << "]";
        });
    }
    template <class Value>
    void value(const char* name, const Value& v) const {
        // The value is written through its own stream operator, so texts and numbers share this
        // one template.
        detail([&](std::ostream& out) { out << "objp->" << name << " [" << v << "]"; });
    }
    template <class Value>
    void element(const char* name, std::uint32_t index, const Value& v) const {
        detail([&](std::ostream& out) { out << "objp->" << name << "[" << index << "] [" << v << "]"; });
    }
    // The caller passes the name alone, so the secret cannot reach the record by this path.
    void hidden(const char* name) const { value(name, kHiddenValue); }
    // A failed field: the record names it, and the filter returns false.
    int failed(const char* text) const {
        // The 0 returned is the failure value of an XDR filter, so a caller can write "return
        // trace.failed(...)" and stop there.
        detail([&](std::ostream& out) { out << "false " << text; });
        return 0;
    }
    // Adds the index to the record, so a failure in the middle of a list can be placed; the text
    // passed in therefore ends in "at".
    int failedAt(const char* text, std::uint32_t index) const {
        detail([&](std::ostream& out) { out << "false " << text << " " << index << " failed"; });
        return 0;
    }
    // Writes a remark without deciding the outcome: it precedes a failure when a count is out of
    // range and a success when the version has no further fields.
    void note(const char* text) const {
        detail([&](std::ostream& out) { out << text; });
    }
    // Meant as the last statement of a successful filter. Failing paths and the early return of a
    // free pass write no such exit record, so an enter without an exit does not by itself mean a
    // failure.
    int done() const {
        net_trace(csl::TraceRecordKind::Exit, gl_TraceSourceFile, func_, line_,
                  [](std::ostream& out) { out << " Returned " << "true"; });
        return 1;
    }

  private:
    template <class Write>
    void detail(Write&& write) const {
        net_trace(csl::TraceRecordKind::Detail, gl_TraceSourceFile, func_, line_, std::forward<Write>(write));
    }
    // Neither field changes after construction, which lets the methods be const and the helpers
    // take the trace by const reference.
    const char* func_;
    unsigned line_;
};

// A text field traced with its value (or hidden), naming it when it fails.
int traced_text(xdr* x, std::string* s, const FieldTrace& trace, const char* name, const char* failure,
                bool secret = false) {
    // The field is transferred before it is traced, because on decoding the string has its value
    // only afterwards. When that fails, the failure text is recorded and the unfinished value is
    // not.
    if (!xdr_std_string(x, s)) return trace.failed(failure);
    // The secret flag swaps the value for the hidden mark but leaves the name, so the trace still
    // shows how far the filter got.
    if (secret)
        trace.hidden(name);
    else
        trace.value(name, *s);
    return 1;
}

int traced_number(xdr* x, std::uint32_t* v, const FieldTrace& trace, const char* name, const char* failure) {
    // Same order as for texts: transfer first, then trace, with the value left out on failure.
    if (!vsmp_u_int(x, v)) return trace.failed(failure);
    trace.value(name, *v);
    return 1;
}

int text(xdr* x, std::string* s) { return xdr_std_string(x, s); }

// The computer records have no filter of their own: the list filters carry them.
int computer(xdr* x, VSMPComputerData* c) {
    // The wire order is identifier, number and then the texts. The array has a fixed length, so no
    // count is sent: a computer "77x" with number 3 is followed directly by five texts.
    if (!text(x, &c->computerIdString) || !vsmp_u_int(x, &c->number)) return 0;
    for (std::string& t : c->texts)
        if (!text(x, &t)) return 0;
    return 1;
}

// Differs from the function above in the identifier alone, which is a number here.
int computer_old(xdr* x, _VSMPComputerDataOld* c) {
    if (!vsmp_u_int(x, &c->computerId) || !vsmp_u_int(x, &c->number)) return 0;
    for (std::string& t : c->texts)
        if (!text(x, &t)) return 0;
    return 1;
}

// The registration lists: count, extra word, entries.
template <class List, class EntryFilter>
int registration_list(xdr* x, List* l, std::uint32_t capacity, EntryFilter entry) {
    // The count is checked against the capacity before any entry is touched, since entries is
    // indexed up to it. A task list announcing 21 entries is refused at this point.
    if (!vsmp_list_count(x, &l->count, capacity)) return 0;
    if (!vsmp_u_int(x, &l->listExtra)) return 0;
    // A failure part way leaves the earlier entries filled and the count at its full value, so a
    // list must not be used after its filter has returned 0.
    for (std::uint32_t i = 0; i < l->count; ++i)
        if (!entry(x, &l->entries[i])) return 0;
    return 1;
}

}  // namespace

// ---- vault connection -----------------------------------------------------------------------

int xdr_VSMPVaultConnectionInfo(xdr* x, _VSMPVaultConnectionInfo* c) {
    const FieldTrace trace("xdr_VSMPVaultConnectionInfo", __LINE__);
    trace.enter(x, c);
    // When this answers true the filter succeeds without touching a field. The strings in these
    // records release their own memory, so a free pass needs no work here, and the same check
    // opens the other record filters.
    if (vsmp_nothing_to_free(x)) return 1;
    // The conditions stop at the first failure, and their order is the order on the wire. Changing
    // it would break the exchange with agents even though both directions use this same function.
    if (!traced_text(x, &c->accountName, trace, "accountName", "parsing accountName failed") ||
        !traced_text(x, &c->userName, trace, "userName", "parsing userName failed") ||
        !traced_text(x, &c->password, trace, "password", "parsing password failed", true) ||
        !traced_number(x, &c->numPorts, trace, "numPorts", "parsing numPorts failed"))
        return 0;
    // Kept apart from the fields above because the port count is already in the record but has not
    // yet been checked against its limit.
    if (!traced_number(x, &c->numAddrs, trace, "numAddrs", "parsing numAddrs failed")) {
        // A stream that ends after a port count past its limit must not leave that count in
        // the record either.
        if (x->op == XDR_DECODE && c->numPorts > VSMP_MAX_PORTLIST) {
            // Both counts are cleared together, so code that walks the arrays by their counts
            // finds nothing to walk.
            c->numPorts = 0;
            c->numAddrs = 0;
        }
        return 0;
    }
    // Both counts are read before either is judged, so the trace can name both. A count equal to
    // the limit passes: 10 ports are accepted and 11 are not.
    const bool portsOut = c->numPorts > VSMP_MAX_PORTLIST;
    const bool addrsOut = c->numAddrs > VSMP_MAX_ADDRESSLIST;
    if (portsOut || addrsOut) {
        if (portsOut && addrsOut)
            trace.note("numPorts and numAddrs out of range numPorts max VSMP_MAX_PORTLIST [10] numAddrs max "
                       "VSMP_MAX_ADDRESSLIST [10]");
        else if (portsOut)
            trace.note("numPorts out of range numPorts max VSMP_MAX_PORTLIST [10]");
        else
            trace.note("numAddrs out of range numAddrs max VSMP_MAX_ADDRESSLIST [10]");
        // The counts are reset on decoding alone. On encoding the record belongs to the caller,
        // and the refusal must not change it.
        if (x->op == XDR_DECODE) {
            c->numPorts = 0;
            c->numAddrs = 0;
        }
        return 0;
    }
    // Addresses come before ports, although the port count came before the address count. The
    // index stays within the array because of the range check above.
    for (std::uint32_t i = 0; i < c->numAddrs; ++i) {
        if (!text(x, &c->addresses[i])) return trace.failedAt("parsing address at", i);
        trace.element("addresses", i, c->addresses[i]);
    }
    // Ports follow as plain numbers; a failure here leaves the addresses already read in the
    // record.
    for (std::uint32_t j = 0; j < c->numPorts; ++j) {
        if (!vsmp_u_int(x, &c->ports[j])) return trace.failedAt("parsing port at", j);
        trace.element("ports", j, c->ports[j]);
    }
    // These two values close the record, so their place on the wire moves with the number of
    // addresses and ports.
    if (!traced_number(x, &c->reconnectionPeriod, trace, "reconnectionPeriod", "parsing reconnectionPeriod failed") ||
        !traced_number(x, &c->reconnectionTimeout, trace, "reconnectionTimeout", "parsing reconnectionTimeout failed"))
        return 0;
    return trace.done();
}

// ---- tasks and computers --------------------------------------------------------------------

int xdr_VSMPTaskData(xdr* x, _VSMPTaskData* t) {
    // The stream's bytes are not dumped into the trace: they would carry the VMware password.
    const FieldTrace trace("xdr_VSMPTaskData", __LINE__);
    trace.enter(x, t);
    if (vsmp_nothing_to_free(x)) return 1;
    // These four texts are exchanged with agents of any version that uses this record; the fields
    // further down depend on the version.
    if (!traced_text(x, &t->taskIdString, trace, "taskIdString", "parsing taskIdString failed") ||
        !traced_text(x, &t->computerIdString, trace, "computerIdString", "parsing computerIdString failed") ||
        !traced_text(x, &t->vaultIdString, trace, "vaultIdString", "parsing vaultIdString failed") ||
        !traced_text(x, &t->taskName, trace, "taskName", "parsing taskName failed"))
        return 0;
    // Ending here is a success. On decoding, the remaining fields keep what they held; on
    // encoding, they are silently left out. Sending them to an older agent would put whatever
    // follows the task out of step, such as the vault connection.
    if (!vsmp_present(x, kTaskDataVmwareVersion)) {
        trace.note("version below 6002: skipping the extra task information");
        return trace.done();
    }
    // The order is fixed by the protocol, and the password is passed as secret so that the trace
    // shows the mark in its place.
    if (!traced_text(x, &t->backupDestination, trace, "backupDestination", "6002 parsing backupDestination failed") ||
        !traced_number(x, &t->vmwareUseVcenterFlag, trace, "vmwareUseVcenterFlag",
                       "6002 parsing vmwareUseVcenterFlag failed") ||
        !traced_text(x, &t->vmwareDomainOfUser, trace, "vmwareDomainOfUser", "6002 parsing vmwareDomainOfUser failed") ||
        !traced_text(x, &t->vmwareUsername, trace, "vmwareUsername", "6002 parsing vmwareUsername failed") ||
        !traced_text(x, &t->vmwarePassword, trace, "vmwarePassword", "6002 parsing vmwarePassword failed", true) ||
        !traced_text(x, &t->vmwareHost, trace, "vmwareHost", "6002 parsing vmwareHost failed") ||
        !traced_number(x, &t->vmwareHttpsFlag, trace, "vmwareHttpsFlag", "6002 parsing vmwareHttpsFlag failed"))
        return 0;
    return trace.done();
}

int xdr_VSMPTaskDataOld(xdr* x, _VSMPTaskDataOld* t) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPTaskDataOld", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    // Three numbers and a name, with no part that depends on the version: a task "42", "12ab",
    // "ab" named NIGHTLY goes as 42, 12, 0 and the name.
    return vsmp_u_int(x, &t->taskId) && vsmp_u_int(x, &t->computerId) && vsmp_u_int(x, &t->vaultId) &&
           text(x, &t->taskName);
}

int xdr_VSMPTaskList(xdr* x, _VSMPTaskList* l) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPTaskList", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    // The full task filter is used for each entry, so from version 6002 the entries of a list
    // carry the extra fields too, and each writes its own field trace.
    return registration_list(x, l, kVsmpTaskListCapacity, xdr_VSMPTaskData);
}

int xdr_VSMPTaskListOld(xdr* x, _VSMPTaskListOld* l) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPTaskListOld", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    // The capacity is that of the new list, so VSMPInterface can copy the entries one to one into
    // it.
    return registration_list(x, l, kVsmpTaskListCapacity, xdr_VSMPTaskDataOld);
}

int xdr_VSMPComputerList(xdr* x, _VSMPComputerList* l) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPComputerList", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    // The computer filters are plain helpers without a trace of their own, so a failure inside an
    // entry is not located here.
    return registration_list(x, l, kVsmpComputerListCapacity, computer);
}

int xdr_VSMPComputerListOld(xdr* x, _VSMPComputerListOld* l) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPComputerListOld", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    // Shares its layout with the new list apart from the numeric identifiers inside the entries.
    return registration_list(x, l, kVsmpComputerListCapacity, computer_old);
}

// ---- computer registration ------------------------------------------------------------------

int xdr_VSMPRegisterComputerParam(xdr* x, VSMPRegisterComputerParam* p) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPRegisterComputerParam", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    // One connection and nothing else, which is why the old and the new registration can share
    // this parameter.
    return xdr_VSMPVaultConnectionInfo(x, &p->connection);
}

int xdr_VSMPRegisterComputerReply(xdr* x, VSMPRegisterComputerReply* r) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPRegisterComputerReply", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    // The result comes first, and both texts must follow whatever the result is: a reply that ends
    // after the result fails the filter.
    return vsmp_long(x, &r->result) && text(x, &r->first) && text(x, &r->second);
}

int xdr_VSMPRegisterComputerOldReply(xdr* x, VSMPRegisterComputerOldReply* r) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPRegisterComputerOldReply", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    // Same positions as in the text reply, with numbers in place of the two texts. The two replies
    // are not interchangeable, so the type must match the procedure called.
    return vsmp_long(x, &r->result) && vsmp_u_int(x, &r->first) && vsmp_u_int(x, &r->second);
}

int xdr_VSMPRegisterComputerAliasParam(xdr* x, VSMPRegisterComputerAliasParam* p) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPRegisterComputerAliasParam", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    // The alias follows the connection, so it is read correctly only if the connection's counts
    // and arrays were.
    return xdr_VSMPVaultConnectionInfo(x, &p->connection) && text(x, &p->alias);
}

int xdr_VSMPRegisterComputerAliasReply(xdr* x, VSMPRegisterComputerAliasReply* r) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPRegisterComputerAliasReply", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    // Laid out like the reply of the plain registration: result, then two texts.
    return vsmp_long(x, &r->result) && text(x, &r->first) && text(x, &r->second);
}

int xdr_VSMPReRegisterComputerParam(xdr* x, VSMPReRegisterComputerParam* p) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPReRegisterComputerParam", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    // Here the computer precedes the connection. The extra text is last and depends on the
    // version, so an agent that does not know it sees a request ending at the connection.
    return computer(x, &p->computer) && xdr_VSMPVaultConnectionInfo(x, &p->connection) &&
           vsmp_text_from(x, kReRegisterExtraVersion, &p->extra);
}

int xdr_VSMPReRegisterComputerOldParam(xdr* x, VSMPReRegisterComputerOldParam* p) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPReRegisterComputerOldParam", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    // The old parameter ends with the connection and has no field for the extra text.
    return computer_old(x, &p->computer) && xdr_VSMPVaultConnectionInfo(x, &p->connection);
}

int xdr_VSMPReRegisterComputerReply(xdr* x, VSMPReRegisterComputerReply* r) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPReRegisterComputerReply", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    // The result is followed by a single identifier, against two in the reply to a first
    // registration.
    return vsmp_long(x, &r->result) && text(x, &r->id);
}

int xdr_VSMPReRegisterComputerOldReply(xdr* x, VSMPReRegisterComputerOldReply* r) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPReRegisterComputerOldReply", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    // The identifier arrives as a number and is turned into text by ReRegisterComputer.
    return vsmp_long(x, &r->result) && vsmp_u_int(x, &r->id);
}

// ---- task registration and update -----------------------------------------------------------

int xdr_VSMPRegisterTaskParam(xdr* x, VSMPRegisterTaskParam* p) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPRegisterTaskParam", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    // The task's length depends on the version, so the connection behind it is found correctly
    // only when both sides agree on the version.
    return xdr_VSMPTaskData(x, &p->task) && xdr_VSMPVaultConnectionInfo(x, &p->connection);
}

int xdr_VSMPRegisterTaskOldParam(xdr* x, VSMPRegisterTaskOldParam* p) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPRegisterTaskOldParam", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    // The task number is sent even though RegisterTask sets it to 0; the field keeps its place on
    // the wire.
    return xdr_VSMPTaskDataOld(x, &p->task) && xdr_VSMPVaultConnectionInfo(x, &p->connection);
}

int xdr_VSMPRegisterTaskReply(xdr* x, VSMPRegisterTaskReply* r) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPRegisterTaskReply", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    // The text read here becomes the caller's taskIdString once the call has succeeded.
    return vsmp_long(x, &r->result) && text(x, &r->taskIdString);
}

int xdr_VSMPRegisterTaskOldReply(xdr* x, VSMPRegisterTaskOldReply* r) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPRegisterTaskOldReply", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    // Numeric counterpart of the reply above, converted to text by the caller of the procedure.
    return vsmp_long(x, &r->result) && vsmp_u_int(x, &r->taskId);
}

int xdr_VSMPUpdateTaskParam(xdr* x, VSMPUpdateTaskParam* p) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPUpdateTaskParam", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    // Both tasks have the same type, so exchanging them would go unnoticed by the compiler and by
    // the filter; the agent expects the old one first.
    return xdr_VSMPTaskData(x, &p->oldTask) && xdr_VSMPTaskData(x, &p->newTask) &&
           xdr_VSMPVaultConnectionInfo(x, &p->connection);
}

int xdr_VSMPUpdateTaskOldParam(xdr* x, VSMPUpdateTaskOldParam* p) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPUpdateTaskOldParam", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    // The same order as in the new form, old task first, with numeric identifiers in both.
    return xdr_VSMPTaskDataOld(x, &p->oldTask) && xdr_VSMPTaskDataOld(x, &p->newTask) &&
           xdr_VSMPVaultConnectionInfo(x, &p->connection);
}

int xdr_VSMPUpdateTaskReply(xdr* x, VSMPUpdateTaskReply* r) {
    // A reply with nothing but a result is left to the shared helper, which is given this filter's
    // own name and line for its trace.
    return vsmp_result_reply(x, &r->result, gl_TraceSourceFile, "xdr_VSMPUpdateTaskReply", __LINE__);
}

// ---- lists ----------------------------------------------------------------------------------

int xdr_VSMPGetComputerListParam(xdr* x, VSMPGetComputerListParam* p) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPGetComputerListParam", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    // The number follows the connection here, while in the task list request it comes before it.
    return xdr_VSMPVaultConnectionInfo(x, &p->connection) && vsmp_u_int(x, &p->number);
}

int xdr_VSMPGetComputerListReply(xdr* x, VSMPGetComputerListReply* r) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPGetComputerListReply", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    // The list is read whatever the result says, so a reply needs a count and an extra word even
    // when it has no computers.
    return vsmp_long(x, &r->result) && xdr_VSMPComputerList(x, &r->computers);
}

int xdr_VSMPGetComputerListOldReply(xdr* x, VSMPGetComputerListOldReply* r) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPGetComputerListOldReply", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    // The list filter inside bounds the count, which the copying loop in GetComputerList depends
    // on.
    return vsmp_long(x, &r->result) && xdr_VSMPComputerListOld(x, &r->computers);
}

int xdr_VSMPGetTaskListParam(xdr* x, VSMPGetTaskListParam* p) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPGetTaskListParam", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    // The number stands between the two texts: "12", 5, "34" and then the connection.
    return text(x, &p->first) && vsmp_u_int(x, &p->number) && text(x, &p->second) &&
           xdr_VSMPVaultConnectionInfo(x, &p->connection);
}

int xdr_VSMPGetTaskListOldParam(xdr* x, VSMPGetTaskListOldParam* p) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPGetTaskListOldParam", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    // The field names do not follow the wire: third is sent between first and second. With 12, 34
    // and 5 in first, second and third, the order sent is 12, 5, 34.
    return vsmp_u_int(x, &p->first) && vsmp_u_int(x, &p->third) && vsmp_u_int(x, &p->second) &&
           xdr_VSMPVaultConnectionInfo(x, &p->connection);
}

int xdr_VSMPGetTaskListReply(xdr* x, VSMPGetTaskListReply* r) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPGetTaskListReply", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    // A list refused for its count fails the whole reply, even though the result before it was
    // read correctly.
    return vsmp_long(x, &r->result) && xdr_VSMPTaskList(x, &r->tasks);
}

int xdr_VSMPGetTaskListOldReply(xdr* x, VSMPGetTaskListOldReply* r) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPGetTaskListOldReply", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    // Same sequence as the new reply, with the old list filter chosen for the numeric identifiers.
    return vsmp_long(x, &r->result) && xdr_VSMPTaskListOld(x, &r->tasks);
}

// ---- task files and catalog files -----------------------------------------------------------

int xdr_VSMPGetTaskFilesParam(xdr* x, VSMPGetTaskFilesParam* p) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPGetTaskFilesParam", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    // The later texts were placed behind the connection, not beside first, so the part known to
    // older agents stays unchanged. Both depend on the same version and are sent or left out
    // together.
    return xdr_VSMPTaskData(x, &p->task) && vsmp_u_int(x, &p->number) && text(x, &p->first) &&
           xdr_VSMPVaultConnectionInfo(x, &p->connection) &&
           vsmp_text_from(x, kTaskFilesTextsVersion, &p->second) &&
           vsmp_text_from(x, kTaskFilesTextsVersion, &p->third);
}

int xdr_VSMPGetTaskFilesOldParam(xdr* x, VSMPGetTaskFilesOldParam* p) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPGetTaskFilesOldParam", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    // Only the first text has a counterpart here, as a number; the request ends with the
    // connection.
    return xdr_VSMPTaskDataOld(x, &p->task) && vsmp_u_int(x, &p->number) && vsmp_u_int(x, &p->first) &&
           xdr_VSMPVaultConnectionInfo(x, &p->connection);
}

int xdr_VSMPGetTaskFilesReply(xdr* x, VSMPGetTaskFilesReply* r) {
    return vsmp_result_reply(x, &r->result, gl_TraceSourceFile, "xdr_VSMPGetTaskFilesReply", __LINE__);
}

int xdr_VSMPGetCatalogFileParam(xdr* x, VSMPGetCatalogFileParam* p) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPGetCatalogFileParam", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    // The third text is sent before the second. The second is the one that depends on the version,
    // and such a field has to stand at the end to leave the earlier layout intact.
    return text(x, &p->first) && vsmp_u_int(x, &p->number) && text(x, &p->third) &&
           vsmp_text_from(x, kCatalogFileSecondVersion, &p->second);
}

int xdr_VSMPGetCatalogFileOldParam(xdr* x, VSMPGetCatalogFileOldParam* p) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPGetCatalogFileOldParam", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    // No second text exists in this form, and the third is a number, so "one", 2, "3" goes as the
    // text, 2 and 3.
    return text(x, &p->first) && vsmp_u_int(x, &p->number) && vsmp_u_int(x, &p->third);
}

int xdr_VSMPGetCatalogFileReply(xdr* x, VSMPGetCatalogFileReply* r) {
    return vsmp_result_reply(x, &r->result, gl_TraceSourceFile, "xdr_VSMPGetCatalogFileReply", __LINE__);
}

// ---- vault features -------------------------------------------------------------------------

int xdr_VSMPGetVaultSupportedFeaturesParam(xdr* x, VSMPGetVaultSupportedFeaturesParam* p) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPGetVaultSupportedFeaturesParam", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    // The connection is the whole request; the reply lists the features, so none has to be named
    // here.
    return xdr_VSMPVaultConnectionInfo(x, &p->connection);
}

int xdr_VSMPGetVaultSupportedFeaturesReply(xdr* x, VSMPGetVaultSupportedFeaturesReply* r) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPGetVaultSupportedFeaturesReply", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    // The result is followed by a map of names to text values. New features can thus appear
    // without a change of layout, and it is left to the reader of the map to turn a value such as
    // "64" into a number.
    return vsmp_long(x, &r->result) && xdr_std_stringstringmap(x, r->features);
}
