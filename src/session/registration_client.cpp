// The vault registration client's operations.
#include "session/registration_client.h"

#include <cstring>
#include <initializer_list>
#include <ostream>

#include "diag/motrace.h"
#include "diag/traceswitches.h"
#include "session/session.h"
#include "session/session_call.h"

using namespace RegistrationInterfaceXDR;

namespace csl {

// Splits the word into a 16-bit major and 8-bit minor and patch, then tests them from the major
// down. The cast to unsigned keeps the sign out of the shift, so a negative version reads as a
// large major and counts as supported.
bool isSupportedVaultVersion(int version) {
    const unsigned word = static_cast<unsigned>(version);
    const unsigned major = (word >> 16) & 0xFFFF;
    const unsigned minor = (word >> 8) & 0xFF;
    const unsigned patch = word & 0xFF;
    if (major >= 6) return true;
    if (major != 5) return false;
    // Support does not rise evenly within major 5, so one "not older than" comparison of the whole
    // word cannot replace this test. 0x050502 splits into 5, 5, 2 and passes, as does 5.2.7, while
    // the later 5.3, 5.4 and 5.5.1 fail.
    return minor >= 6 || (minor == 5 && patch >= 2) || (minor == 2 && patch >= 7);
}

}  // namespace csl

namespace {


// The calls only await the reply over the packet transport; the direct call of the older
// protocol takes this as its time-out.
constexpr int kRegistrationTimeout = 0x7FFF;

// The operation's name comes in as `func` because `__func__` used in here would name this helper
// instead of the operation being traced.
template <class Write>
void vault_trace(csl::TraceRecordKind kind, const char* func, Write&& write) {
    csl::TraceCategoryRecord(motrace::tVAULT, kind, gl_TraceSourceFile, func, __LINE__, std::forward<Write>(write));
}

// Takes pointers so that the strings are not copied into the list. The writer refers to `texts` by
// reference, so it may be used only while this call is running.
void trace_enter(const char* func, std::initializer_list<const std::string*> texts = {}) {
    vault_trace(csl::TraceRecordKind::Enter, func, [&](std::ostream& out) {
        for (const std::string* t : texts) out << " [" << *t << "]";
    });
}

// Hands the value back unchanged, so a return statement can trace and return in one expression.
// The operations below leave through it on their early returns too, which pairs each Enter record
// with an Exit record.
template <class Value>
Value trace_exit(const char* func, Value value) {
    vault_trace(csl::TraceRecordKind::Exit, func, [&](std::ostream& out) { out << " Returned " << value; });
    return value;
}

// One registration call: true when the call itself succeeded; a failed call is logged
// (4104) and answers false.
template <auto ArgFilter, auto ResFilter, class Param, class Reply>
bool call(ss* s, unsigned long proc, Param* param, Reply* reply) {
    // Presets a failure, so that a call that ends before a status is stored does not leave the
    // previous call's success in the session. getLVRTaskBackupStatus reads this field after its
    // call.
    s->rpcsts = RPC_CANTSEND;
    // The casts to char* drop the record types, so the compiler cannot check that the two filters
    // named as template arguments fit `param` and `reply`. Each caller has to pair them correctly.
    const clnt_stat status = ss_call(s, proc, xdr_proc<ArgFilter>, reinterpret_cast<char*>(param),
                                     xdr_proc<ResFilter>, reinterpret_cast<char*>(reply),
                                     kRegistrationTimeout);
    if (status == RPC_SUCCESS) return true;
    ss_log_call_failure(status);
    return false;
}

// The common result rule of the operations answering 1, 0 or -1. The result is read through
// a reference, after the call has filled it.
int three_way(bool called, const std::int32_t& result) {
    // The failure test comes first because a failed call may have left the result unfilled. Only a
    // failed call gives -1: a vault result of -3 becomes 0, and one of 5 becomes 1.
    if (!called) return -1;
    return result >= 1 ? 1 : 0;
}

}  // namespace

// Decides from the version word in the session's status, so the session must be non-null and its
// status already taken. With 0x050502 there the answer is true and setAgentType sends nothing.
bool RegistrationClientImpl::skipSetAgentType(ss* session) {
    return csl::isSupportedVaultVersion(static_cast<int>(session->status.value1));
}

// The parameter record keeps a pointer to `comp`, which therefore has to stay valid until the call
// returns. Answers 1 for success, 0 for a refusal by the vault and -1 for a failed call.
int RegistrationClientImpl::registerComputer(std::string vaultIDString, const ComputerInfo_t& comp,
                                             std::string& compIDString) {
    trace_enter(__func__, {&vaultIDString});
    GeneralComputerParam param{vaultIDString, &comp};
    RegisterComputerReply reply;
    // The call and `reply.result` are arguments of the same function, and C++ does not fix which
    // is evaluated first. Passing the result by reference makes either order work; by value, it
    // could be copied before the reply arrives.
    const int r = three_way(call<GeneralComputerParam::xdr_GeneralComputerParam,
                                 RegisterComputerReply::xdr_RegisterComputerReply>(
                                session_, kRegRegisterComputerProc, &param, &reply),
                            reply.result);
    // The caller's id is replaced only on success, so after 0 or -1 it still holds what it held
    // before.
    if (r == 1) compIDString = reply.compIDString;
    return trace_exit(__func__, r);
}

// Sends the old and the new description together in one call, old first. Both have the same type,
// so swapping them would compile without complaint.
int RegistrationClientImpl::updateComputerRegistration(std::string vaultIDString,
                                                       const ComputerInfo_t& oldComp,
                                                       const ComputerInfo_t& newComp) {
    trace_enter(__func__, {&vaultIDString});
    UpdateComputerParam param{vaultIDString, &oldComp, &newComp};
    UpdateComputerReply reply;
    return trace_exit(__func__, three_way(call<UpdateComputerParam::xdr_UpdateComputerParam,
                                               ResultReply::xdr_ResultReply>(
                                              session_, kRegUpdateComputerProc, &param, &reply),
                                          reply.result));
}

// Does not use three_way: a nonzero result is true. A failed call and a vault result of 0 both
// come back as false, so the caller cannot tell them apart by the return value.
bool RegistrationClientImpl::validateComputer(std::string vaultIDString, const ComputerInfo_t& comp) {
    trace_enter(__func__, {&vaultIDString});
    GeneralComputerParam param{vaultIDString, &comp};
    ValidateComputerReply reply;
    if (!call<GeneralComputerParam::xdr_GeneralComputerParam, ResultReply::xdr_ResultReply>(
            session_, kRegValidateComputerProc, &param, &reply)) {
        csl::TraceCategoryRecord(motrace::tTHROW || motrace::tVAULT, csl::TraceRecordKind::Detail, gl_TraceSourceFile,
                                 __func__, __LINE__, [](std::ostream& out) { out << "caught exception"; });
        return trace_exit(__func__, false);
    }
    return trace_exit(__func__, reply.result != 0);
}

bool RegistrationClientImpl::setAgentType(const std::string& first, const std::string& second,
                                          signed char flag) {
    trace_enter(__func__, {&first, &second});
    // Returns before any record is built, so `rpcsts` keeps the status of the session's previous
    // call.
    if (skipSetAgentType(session_)) return trace_exit(__func__, true);
    // The record takes its values in the reverse of the method's order: flag, then `second`, then
    // `first`. The two strings share a type, so a mix-up would not be caught at compile time.
    SetAgentTypeParam param{flag, second, first};
    SetAgentTypeReply reply;
    // The comparison with 1 is needed because three_way gives -1 for a failed call, which would
    // turn into true if converted straight to bool.
    return trace_exit(__func__, three_way(call<SetAgentTypeParam::xdr_SetAgentTypeParam,
                                               ResultReply::xdr_ResultReply>(
                                              session_, kRegSetAgentTypeProc, &param, &reply),
                                          reply.result) == 1);
}

// The reply carries the address of the caller's `comp`, so decoding can write there directly.
// Nothing here restores it afterwards, so its contents should be used only when the answer is 1.
int RegistrationClientImpl::getComputerByName(std::string vaultIDString, const std::string& compName,
                                              ComputerInfo_t& comp) {
    trace_enter(__func__, {&vaultIDString, &compName});
    GetComputerByNameParam param{vaultIDString, compName};
    GeneralComputerReply reply{&comp};
    return trace_exit(__func__, three_way(call<GetComputerByNameParam::xdr_GetComputerByNameParam,
                                               GeneralComputerReply::xdr_GeneralComputerReply>(
                                              session_, kRegGetComputerByNameProc, &param, &reply),
                                          reply.result));
}

int RegistrationClientImpl::getComputerList(unsigned newSearch, std::string vaultIDString,
                                            ComputerInfoList& list, unsigned& more) {
    trace_enter(__func__, {&vaultIDString});
    GetComputerListParam param{vaultIDString, newSearch};
    GetComputerListReply reply{&list};
    const int r = three_way(call<GetComputerListParam::xdr_GetComputerListParam,
                                 GetComputerListReply::xdr_GetComputerListReply>(
                                session_, kRegGetComputerListProc, &param, &reply),
                            reply.result);
    // On 0 or -1 `more` keeps its old value, so a caller that loops on it must test the return
    // value first or it may never stop.
    if (r == 1) more = reply.more;
    return trace_exit(__func__, r);
}

// Works like registerComputer: the task goes by pointer, and the new id reaches the caller only
// when the answer is 1.
int RegistrationClientImpl::createTask(std::string vaultIDString, std::string computerIDString,
                                       const TaskInfo_t& task, std::string& taskIDString) {
    trace_enter(__func__, {&vaultIDString, &computerIDString});
    GeneralTaskParam param{vaultIDString, computerIDString, &task};
    CreateTaskReply reply;
    const int r = three_way(call<GeneralTaskParam::xdr_GeneralTaskParam, CreateTaskReply::xdr_CreateTaskReply>(
                                session_, kRegCreateTaskProc, &param, &reply),
                            reply.result);
    if (r == 1) taskIDString = reply.taskIDString;
    return trace_exit(__func__, r);
}

// As in updateComputerRegistration, the order of the old and new records matters and the types do
// not guard it.
int RegistrationClientImpl::updateTask(std::string vaultIDString, std::string computerIDString,
                                       const TaskInfo_t& oldTask, const TaskInfo_t& newTask) {
    trace_enter(__func__, {&vaultIDString, &computerIDString});
    UpdateTaskParam param{vaultIDString, computerIDString, &oldTask, &newTask};
    UpdateTaskReply reply;
    return trace_exit(__func__, three_way(call<UpdateTaskParam::xdr_UpdateTaskParam, ResultReply::xdr_ResultReply>(
                                              session_, kRegUpdateTaskProc, &param, &reply),
                                          reply.result));
}

// The three ids are all strings and are passed in the order vault, computer, task. A 0 means the
// vault answered but did not confirm; -1 means the call itself failed.
int RegistrationClientImpl::deleteTask(std::string vaultIDString, std::string computerIDString,
                                       std::string taskIDString) {
    trace_enter(__func__, {&vaultIDString, &computerIDString, &taskIDString});
    DeleteTaskParam param{vaultIDString, computerIDString, taskIDString};
    DeleteTaskReply reply;
    return trace_exit(__func__, three_way(call<DeleteTaskParam::xdr_DeleteTaskParam, ResultReply::xdr_ResultReply>(
                                              session_, kRegDeleteTaskProc, &param, &reply),
                                          reply.result));
}

// Follows validateComputer's rule: a failed call gives false, and otherwise a nonzero result gives
// true.
bool RegistrationClientImpl::validateTask(std::string vaultIDString, std::string computerIDString,
                                          const TaskInfo_t& task) {
    trace_enter(__func__, {&vaultIDString, &computerIDString});
    ValidateTaskParam param{vaultIDString, computerIDString, &task};
    ValidateTaskReply reply;
    if (!call<GeneralTaskParam::xdr_GeneralTaskParam, ResultReply::xdr_ResultReply>(
            session_, kRegValidateTaskProc, &param, &reply))
        return trace_exit(__func__, false);
    return trace_exit(__func__, reply.result != 0);
}

int RegistrationClientImpl::getTaskList(unsigned newSearch, std::string vaultIDString,
                                        std::string computerIDString, TaskInfoList& list,
                                        unsigned& more) {
    trace_enter(__func__, {&vaultIDString, &computerIDString});
    // Here `newSearch` leads the record, while in getComputerList's record it follows the vault
    // id.
    GetTaskListParam param{newSearch, vaultIDString, computerIDString};
    GetTaskListReply reply{&list};
    const int r = three_way(call<GetTaskListParam::xdr_GetTaskListParam, GetTaskListReply::xdr_GetTaskListReply>(
                                session_, kRegGetTaskListProc, &param, &reply),
                            reply.result);
    if (r == 1) more = reply.more;
    return trace_exit(__func__, r);
}

// One invocation makes one call with the `length` bytes at `data`; nothing is split here. A caller
// sending a file in pieces calls repeatedly and sets `more` itself. The bytes must stay readable
// until the method returns.
int RegistrationClientImpl::uploadConfigFile(std::string vaultIDString, std::string computerIDString,
                                             std::string taskIDString, const std::string& filename,
                                             const signed char* data, unsigned length, unsigned more) {
    trace_enter(__func__, {&vaultIDString, &computerIDString, &taskIDString, &filename});
    UploadConfigFileParam param{vaultIDString, computerIDString, taskIDString, filename, data, length, more};
    UploadConfigFileReply reply;
    return trace_exit(__func__, three_way(call<UploadConfigFileParam::xdr_UploadConfigFileParam,
                                               ResultReply::xdr_ResultReply>(
                                              session_, kRegUploadConfigFileProc, &param, &reply),
                                          reply.result));
}

int RegistrationClientImpl::downloadConfigFile(std::string vaultIDString, std::string computerIDString,
                                               std::string taskIDString, const std::string& filename,
                                               signed char* buffer, unsigned& length, unsigned& more) {
    trace_enter(__func__, {&vaultIDString, &computerIDString, &taskIDString, &filename});
    // `length` is used twice before the call: it goes to the vault in the request, and below it
    // becomes the reply's room.
    DownloadConfigFileParam param{vaultIDString, computerIDString, taskIDString, filename, length};
    DownloadConfigFileReply reply;
    // The buffer and its room must be set before the call, because the reply is decoded during it.
    reply.data = buffer;
    reply.room = length;
    const int r = three_way(call<DownloadConfigFileParam::xdr_DownloadConfigFileParam,
                                 DownloadConfigFileReply::xdr_DownloadConfigFileReply>(
                                session_, kRegDownloadConfigFileProc, &param, &reply),
                            reply.result);
    // `length` changes meaning here from room to bytes received. With 4096 going in and 1000
    // received it leaves as 1000, so a caller fetching the next piece must set it back to the
    // buffer's size first. On 0 or -1 both values stay as they were.
    if (r == 1) {
        length = reply.length;
        more = reply.more;
    }
    return trace_exit(__func__, r);
}

// Nothing from the caller goes into the request; `list` is reached through the pointer in the
// reply.
int RegistrationClientImpl::getUploadFileList(ConfigFileList& list) {
    trace_enter(__func__);
    GetUploadFileListParam param;
    GetUploadFileListReply reply{&list};
    return trace_exit(__func__, three_way(call<GetUploadFileListParam::xdr_GetUploadFileListParam,
                                               GetUploadFileListReply::xdr_GetUploadFileListReply>(
                                              session_, kRegGetUploadFileListProc, &param, &reply),
                                          reply.result));
}

int RegistrationClientImpl::getSupportedFeatures(int selector, std::map<std::string, std::string>& features) {
    trace_enter(__func__);
    // The cast keeps the bit pattern, so a selector of -1 is sent as 4294967295.
    GetSupportedFeaturesParam param{static_cast<std::uint32_t>(selector)};
    GetSupportedFeaturesReply reply{&features};
    if (!call<GetSupportedFeaturesParam::xdr_GetSupportedFeaturesParam,
              GetSupportedFeaturesReply::xdr_GetSupportedFeaturesReply>(
            session_, kRegGetSupportedFeaturesProc, &param, &reply))
        return trace_exit(__func__, 0);
    // Passes a positive result on as it is instead of reducing it to 1: 3 stays 3, while -2
    // becomes 0. A failed call also gives 0, so callers should test for above zero, not for
    // equality with 1.
    return trace_exit(__func__, reply.result >= 1 ? reply.result : 0);
}

int RegistrationClientImpl::getAlternateVaultList(std::set<std::pair<std::string, unsigned short>>& vaults) {
    trace_enter(__func__);
    // The result starts at -1, so a reply whose result was never filled in counts as a refusal and
    // not as success.
    GetAlternateVaultListReply reply{&vaults, -1};
    // This procedure sends no parameter. The null pointer is cast to char* because `call` deduces
    // its parameter type from the argument, which a bare nullptr would not allow.
    if (!call<ss_xdr_none, GetAlternateVaultListReply::xdr_GetAlternateVaultListReply>(
            session_, kRegGetAlternateVaultListProc, static_cast<char*>(nullptr), &reply))
        return trace_exit(__func__, 0);
    return trace_exit(__func__, reply.result >= 1 ? reply.result : 0);
}

// `lvrToken` goes both ways: its value is sent to the vault and is replaced by the vault's token
// on success. After a 0, both it and `backupStatus` are unchanged.
int RegistrationClientImpl::getLVRBackupStatus(std::string& lvrToken, long& backupStatus) {
    trace_enter(__func__, {&lvrToken});
    GetLVRBackupStatusParam param{lvrToken};
    GetLVRBackupStatusReply reply;
    // The || reads the result only after a call that succeeded. The test is for exactly 1, so a
    // result of 2 is a refusal here, although three_way would accept it.
    if (!call<GetLVRBackupStatusParam::xdr_GetLVRBackupStatusParam,
              GetLVRBackupStatusReply::xdr_GetLVRBackupStatusReply>(
            session_, kRegGetLVRBackupStatusProc, &param, &reply) ||
        reply.result != 1)
        return trace_exit(__func__, 0);
    lvrToken = reply.lvrToken;
    backupStatus = reply.backupStatus;
    return trace_exit(__func__, 1);
}

// The request carries just the two numbers. The incoming `id` is traced and put into the reply as
// its starting value, but is not sent.
int RegistrationClientImpl::getGlobalId(unsigned first, unsigned second, std::string& id) {
    trace_enter(__func__, {&id});
    GetGlobalIdParam param{first, second};
    GetGlobalIdReply reply{id, 0};
    const int r = three_way(call<GetGlobalIdParam::xdr_GetGlobalIdParam, GetGlobalIdReply::xdr_GetGlobalIdReply>(
                                session_, kRegGetGlobalIdProc, &param, &reply),
                            reply.result);
    // Copied back only on 1; a refusal or a failed call leaves the caller's id alone.
    if (r == 1) id = reply.id;
    return trace_exit(__func__, r);
}

int RegistrationClientImpl::getLVRTaskBackupStatus(const std::string& vaultId, const std::string& taskGuid,
                                                   std::string& lvrToken, long& backupStatus) {
    trace_enter(__func__, {&vaultId, &taskGuid, &lvrToken});
    // The token comes first in the record but third in the method's parameters. All three are
    // strings, so the order has to be kept by hand.
    GetLVRTaskBackupStatusParam param{lvrToken, vaultId, taskGuid};
    GetLVRBackupStatusReply reply;
    const bool called = call<GetLVRTaskBackupStatusParam::xdr_GetLVRTaskBackupStatusParam,
                             GetLVRBackupStatusReply::xdr_GetLVRBackupStatusReply>(
        session_, kRegGetLVRTaskBackupStatusProc, &param, &reply);
    // Joins the two kinds of failure, a failed call and a result other than 1, so that both take
    // the branch below and return 0.
    const int r = called && reply.result == 1 ? 1 : 0;
    if (r != 1) {
        // After a failed call this may show just the reply's initial value, not something the
        // vault answered.
        vault_trace(csl::TraceRecordKind::Detail, __func__,
                    [&](std::ostream& out) { out << "result [" << reply.result << "]"; });
        ss_log_call_failure(static_cast<clnt_stat>(session_->rpcsts));
        return trace_exit(__func__, r);
    }
    // Reached only with a result of 1, so the caller's token and status are replaced together or
    // not at all.
    lvrToken = reply.lvrToken;
    backupStatus = reply.backupStatus;
    return trace_exit(__func__, r);
}

bool RegistrationClientImpl::setBypassSatellite(unsigned bypassSatellite) {
    trace_enter(__func__);
    SetBypassSatelliteParam param{bypassSatellite};
    SetBypassSatelliteReply reply;
    // Returns the outcome of the call itself, so a vault that answers 0 still gives true. The
    // reply record is needed all the same, as the place the answer is decoded into.
    return trace_exit(__func__, call<SetBypassSatelliteParam::xdr_SetBypassSatelliteParam,
                                     ResultReply::xdr_ResultReply>(
                                    session_, kRegSetBypassSatelliteProc, &param, &reply));
}
