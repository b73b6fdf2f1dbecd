// The management-protocol client's administrative calls: accounts and users of
// the access-control files, job queues and queued commands, the server
// configuration and password file, and a few host queries. One procedure each
// by the calling convention (VSMPInterface::Call).
#include "mgmt/vsmp_interface.h"
#include "mgmt/vsmp_xdr.h"

using qk::mgmt::vsmp_trace_enter;

namespace {

// What ServerTest answers after a successful call: its reply carries no result.
constexpr int kServerTested = 1;

}  // namespace

// The reply is built around the caller's list, so the accounts need no copying afterwards; only
// the result word, starting at 0, belongs to the local record.
int VSMPInterface::AccountList(unsigned first, _VSMPAccountList* list) {
    vsmp_trace_enter(gl_TraceSourceFile, "VSMPInterface::AccountList", __LINE__);
    VSMPAccountListParam param{first};
    VSMPAccountListReply reply{list, 0};
    return CallForResult<xdr_VSMPAccountListParam, xdr_VSMPAccountListReply>(kVsmpAccountList, param, reply);
}

// As with the account list, the reply borrows the caller's list, which must stay valid until the
// call has returned.
int VSMPInterface::UserList(unsigned first, VString second, _VSMPUserList* list) {
    VSMPUserListParam param;
    param.first = first;
    param.second = second;
    VSMPUserListReply reply;
    reply.list = list;
    return CallForResult<xdr_VSMPUserListParam, xdr_VSMPUserListReply>(kVsmpUserList, param, reply);
}

// The parameter record is complete before the call starts, and the reply is a local of which
// nothing but the int reaches the caller.
int VSMPInterface::UserModify(VString name, VVacsUser user, unsigned third) {
    VSMPUserModifyParam param;
    param.name = name;
    param.user = user;
    param.third = third;
    VSMPUserModifyReply reply;
    return CallForResult<xdr_VSMPUserModifyParam, xdr_VSMPUserModifyReply>(kVsmpUserModify, param, reply);
}

// The two filters named as template arguments must belong to the types of param and reply, and the
// procedure constant must be the one that uses this pair; the three change together.
int VSMPInterface::AcctModify(VVacsAcnt account, unsigned second) {
    VSMPAcctModifyParam param;
    param.account = account;
    param.second = second;
    VSMPAcctModifyReply reply;
    return CallForResult<xdr_VSMPAcctModifyParam, xdr_VSMPAcctModifyReply>(kVsmpAcctModify, param, reply);
}

// The caller's record serves directly as the reply, so whatever the filter decodes lands in it. It
// is dereferenced here and must not be null.
int VSMPInterface::GetServerConfig(unsigned first, VSMPGetServerConfigReply* config) {
    vsmp_trace_enter(gl_TraceSourceFile, "VSMPInterface::GetServerConfig", __LINE__);
    VSMPGetServerConfigParam param{first};
    return CallForResult<xdr_VSMPGetServerConfigParam, xdr_VSMPGetServerConfigReply>(kVsmpGetServerConfig, param,
                                                                                     *config);
}

// The mirror of GetServerConfig: the caller's record is the parameter itself, also dereferenced
// and so never null, while the reply is local.
int VSMPInterface::SetServerConfig(VSMPSetServerConfigParam* config) {
    vsmp_trace_enter(gl_TraceSourceFile, "VSMPInterface::SetServerConfig", __LINE__);
    VSMPSetServerConfigReply reply;
    return CallForResult<xdr_VSMPSetServerConfigParam, xdr_VSMPSetServerConfigReply>(kVsmpSetServerConfig, *config,
                                                                                     reply);
}

// The text arrives in a local reply that ends with this method, so it has to be copied out. The
// copy is passed as a lambda because reply.queues has nothing to offer until the call has been
// made; CallThenCopy decides when it runs.
int VSMPInterface::GetServerQueues(unsigned first, VString& queues) {
    VSMPGetServerQueuesParam param{first};
    VSMPGetServerQueuesReply reply;
    return CallThenCopy<xdr_VSMPGetServerQueuesParam, xdr_VSMPGetServerQueuesReply>(kVsmpGetServerQueues, param, reply,
                                                                                    [&] { queues = reply.queues; });
}

// Combines a queue name as input with a borrowed list as output; the list pointer must be set in
// the reply before the call, since decoding needs its target.
int VSMPInterface::GetServerQueueEntries(unsigned first, VString queueName, _VSMPQueueEntryList* list) {
    VSMPGetServerQueueEntriesParam param;
    param.first = first;
    param.queueName = queueName;
    VSMPGetServerQueueEntriesReply reply;
    reply.list = list;
    return CallForResult<xdr_VSMPGetServerQueueEntriesParam, xdr_VSMPGetServerQueueEntriesReply>(
        kVsmpGetServerQueueEntries, param, reply);
}

// The arguments go into the members of the same position; the order on the wire is the filter's
// business and not that of these assignments.
int VSMPInterface::SubmitCommand(unsigned first, const VString second, const VString third) {
    VSMPSubmitCmdParam param;
    param.first = first;
    param.second = second;
    param.third = third;
    VSMPSubmitCmdReply reply;
    return CallForResult<xdr_VSMPSubmitCmdParam, xdr_VSMPSubmitCmdReply>(kVsmpSubmitCommand, param, reply);
}

int VSMPInterface::CreateQueue(const VString queueName) {
    VSMPNewQueueParam param;
    param.queueName = queueName;
    VSMPNewQueueReply reply;
    return CallForResult<xdr_VSMPNewQueueParam, xdr_VSMPNewQueueReply>(kVsmpCreateQueue, param, reply);
}

// Goes through Call directly, since there is no result word for CallForResult to return. The
// caller gets -1 if the call fails and 1 if it completes; the details arrive through the two
// status pointers, which the reply borrows.
int VSMPInterface::ServerTest(_VSMPServerInfo& server, statusdef* status, statusdefex* statusEx) {
    VSMPServerTestParam param;
    param.server = server;
    VSMPServerTestReply reply{status, statusEx};
    if (!Call(kVsmpServerTest, xdr_proc<xdr_VSMPServerTestParam>, &param, xdr_proc<xdr_VSMPServerTestReply>, &reply))
        return -1;
    // Says only that the exchange took place. What the agent found out about the server has to be
    // read from status and statusEx.
    return kServerTested;
}

int VSMPInterface::RemoveCommand(VString first, VString second, unsigned third) {
    VSMPRemoveCmdParam param;
    param.first = first;
    param.second = second;
    param.third = third;
    VSMPRemoveCmdReply reply;
    return CallForResult<xdr_VSMPRemoveCmdParam, xdr_VSMPRemoveCmdReply>(kVsmpRemoveCommand, param, reply);
}

// Takes the same first three arguments as RemoveCommand plus a fourth, but has its own record and
// procedure, so the two parameter types cannot stand in for each other.
int VSMPInterface::MoveCommand(VString first, VString second, unsigned third, unsigned fourth) {
    VSMPChangeCmdPositionParam param;
    param.first = first;
    param.second = second;
    param.third = third;
    param.fourth = fourth;
    VSMPChangeCmdPositionReply reply;
    return CallForResult<xdr_VSMPChangeCmdPositionParam, xdr_VSMPChangeCmdPositionReply>(kVsmpMoveCommand, param,
                                                                                         reply);
}

int VSMPInterface::QueryPort(unsigned port) {
    VSMPQueryPortParam param{port};
    VSMPQueryPortReply reply;
    return CallForResult<xdr_VSMPQueryPortParam, xdr_VSMPQueryPortReply>(kVsmpQueryPort, param, reply);
}

// Uses the same copy step as GetServerQueues: the name is decoded into the local reply and
// assigned to the caller's string by the lambda.
int VSMPInterface::CompName(VString& computerName) {
    VSMPCompNameParam param;  // an empty name: the agent answers with its own
    VSMPCompNameReply reply;
    return CallThenCopy<xdr_VSMPCompNameParam, xdr_VSMPCompNameReply>(kVsmpCompName, param, reply,
                                                                      [&] { computerName = reply.computerName; });
}

int VSMPInterface::UpdatePasswordFile(const std::string& first, const std::string& second, const std::string& third) {
    // The record sends its third member first: filled this way, the wire carries
    // the arguments in their order.
    VSMPUpdatePasswordFileParam param;
    // With the arguments "a", "b", "c" the members become first = "b", second = "c", third = "a";
    // as third is sent first, the wire reads "a", "b", "c". Assigning each argument to the member
    // of its own name would send "c" first.
    param.first = second;
    param.second = third;
    param.third = first;
    VSMPUpdatePasswordFileReply reply;
    // Here the filters are static members of their records, not free functions as in the other
    // calls, hence the qualified names.
    return CallForResult<VSMPUpdatePasswordFileParam::xdr_VSMPUpdatePasswordFileParam,
                         VSMPUpdatePasswordFileReply::xdr_VSMPUpdatePasswordFileReply>(kVsmpUpdatePasswordFile, param,
                                                                                       reply);
}
