// The management-protocol client's registration through the agent: computers
// and tasks registered, listed and updated with a vault by the local agent
// service, in the old form (numeric identifiers) for agents up to 3340 and in
// the new form from 3341.
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "mgmt/vsmp_interface.h"
#include "names/name_spaces.h"
#include "names/vfilename.h"
#include "net/rpc_client.h"

namespace {

// The old form's number for an identifier text: what atoi reads (0 for a text
// that does not start with digits), held to the 32-bit range as the agent's
// atoi holds it.
std::uint32_t id_number(const std::string& text) {
    // strtol skips leading blanks, takes a sign and stops at the first other character, so "12ab"
    // gives 12, " 5" gives 5 and "-" gives 0. With a null end pointer nothing reports the dropped
    // rest.
    const long value = std::strtol(text.c_str(), nullptr, 10);
    // The clamp matters where long has 64 bits: "99999999999" fits there and is held to
    // 2147483647. Where long has 32 bits, strtol has already stopped at the same limits.
    const long held = value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : value;
    // Going through the signed type keeps the bit pattern of a negative number: "-3" is sent as
    // 0xFFFFFFFD.
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(held));
}

// The caller's text for a number received in the old form.
std::string id_text(std::uint32_t number) {
    // The longest result, "-2147483648", takes 11 characters and the terminator, so 16 bytes hold
    // any 32-bit value.
    char text[16];
    // The number is printed as signed, so 0xFFFFFFFF becomes "-1", which id_number turns back into
    // 0xFFFFFFFF. The way back from a text is lossy: "12ab" sent as 12 returns as "12".
    std::snprintf(text, sizeof text, "%d", static_cast<int>(static_cast<std::int32_t>(number)));
    return text;
}

// Identifiers that do not start with a number collapse to 0 here, so "ab" and "x" can no longer be
// told apart. The backup destination and VMware fields of the task are not carried over.
_VSMPTaskDataOld old_task(const _VSMPTaskData& task) {
    _VSMPTaskDataOld old;
    old.taskId = id_number(task.taskIdString);
    old.computerId = id_number(task.computerIdString);
    old.vaultId = id_number(task.vaultIdString);
    old.taskName = task.taskName;
    return old;
}

// Starts from a fresh record, so the fields the old form lacks have their initial values.
// Assigning the result to a list entry therefore replaces whatever an earlier call left in those
// fields.
_VSMPTaskData new_task(const _VSMPTaskDataOld& old) {
    _VSMPTaskData task;
    task.taskIdString = id_text(old.taskId);
    task.computerIdString = id_text(old.computerId);
    task.vaultIdString = id_text(old.vaultId);
    task.taskName = old.taskName;
    return task;
}

// Key looked up in the feature map of the agent's reply; the lookup is exact, so case and spelling
// count.
const char* const kMaxTaskNameLength = "MaxTaskNameLength";
// What GetVaultSupportedFeatures answers an agent too old to ask.
constexpr long kFeaturesUnknown = 10;

}  // namespace

// Chooses the form for the methods below. Without a client handle it answers false, which sends
// them down the old branch and lets GetVaultSupportedFeatures answer without a call.
bool VSMPInterface::RegistrationTextForm() const {
    return m_client != nullptr && clnt_getxdrversion(m_client) >= kVsmpRegistrationTextVersion;
}

// The parameter record is the same in both forms; the procedure number and the reply type differ.
// The outputs are assigned inside the copy step, so a failed call returns -1 and leaves the
// caller's texts as they were.
long VSMPInterface::RegisterComputer(const _VSMPVaultConnectionInfo& conn, std::string& first, std::string& second) {
    VSMPRegisterComputerParam param;
    param.connection = conn;
    if (RegistrationTextForm()) {
        VSMPRegisterComputerReply reply;
        return CallThenCopy<xdr_VSMPRegisterComputerParam, xdr_VSMPRegisterComputerReply>(kVsmpRegisterComputer, param,
                                                                                          reply, [&] {
                                                                                              first = reply.first;
                                                                                              second = reply.second;
                                                                                          });
    }
    VSMPRegisterComputerOldReply reply;
    return CallThenCopy<xdr_VSMPRegisterComputerParam, xdr_VSMPRegisterComputerOldReply>(
        kVsmpRegisterComputerOld, param, reply, [&] {
            // The numbers are turned into texts here, so callers see one interface for both forms:
            // a received 1234 is handed out as "1234".
            first = id_text(reply.first);
            second = id_text(reply.second);
        });
}

// There is no form check here: the same procedure and text reply are used whatever version the
// agent has.
long VSMPInterface::RegisterComputerAlias(const _VSMPVaultConnectionInfo& conn, const std::string& alias,
                                          std::string& first, std::string& second) {
    VSMPRegisterComputerAliasParam param;
    param.connection = conn;
    param.alias = alias;
    VSMPRegisterComputerAliasReply reply;
    return CallThenCopy<xdr_VSMPRegisterComputerAliasParam, xdr_VSMPRegisterComputerAliasReply>(
        kVsmpRegisterComputerAlias, param, reply, [&] {
            first = reply.first;
            second = reply.second;
        });
}

// The task is both input and output: on success its taskIdString is replaced by the identifier
// from the reply, and the other fields stay as the caller set them.
long VSMPInterface::RegisterTask(const _VSMPVaultConnectionInfo& conn, _VSMPTaskData& task) {
    if (RegistrationTextForm()) {
        VSMPRegisterTaskParam param;
        // Works on a copy, because the name is shortened below and the caller must keep the full
        // one.
        param.task = task;
        // The vault knows a task by its name alone, without the folder of its file.
        VFileName name(task.taskName, -1, false);
        // "/opt/tasks/NIGHTLY" is sent as "NIGHTLY". Assigning to the string copies the
        // characters, so the parameter does not depend on the lifetime of the local name object.
        param.task.taskName = static_cast<const char*>(name.GetPart(NAM_CODE_FILE));
        param.connection = conn;
        VSMPRegisterTaskReply reply;
        return CallThenCopy<xdr_VSMPRegisterTaskParam, xdr_VSMPRegisterTaskReply>(
            kVsmpRegisterTask, param, reply, [&] { task.taskIdString = reply.taskIdString; });
    }
    VSMPRegisterTaskOldParam param;
    // The name goes unshortened in this form, with any folder it has.
    param.task = old_task(task);
    // Must follow the conversion, which has just filled in the number of the caller's text, such
    // as 42 for "42".
    param.task.taskId = 0;  // the vault gives the id
    param.connection = conn;
    VSMPRegisterTaskOldReply reply;
    return CallThenCopy<xdr_VSMPRegisterTaskOldParam, xdr_VSMPRegisterTaskOldReply>(
        kVsmpRegisterTaskOld, param, reply, [&] { task.taskIdString = id_text(reply.taskId); });
}

// Sends the computer's present data and hands back the identifier from the reply. The extra text
// has no place in the old form and is dropped there; in the new form the parameter's filter
// decides by version whether it is sent.
long VSMPInterface::ReRegisterComputer(const _VSMPVaultConnectionInfo& conn, const VSMPComputerData& computer,
                                       std::string& id, const std::string& extra) {
    if (RegistrationTextForm()) {
        VSMPReRegisterComputerParam param;
        param.computer = computer;
        param.connection = conn;
        param.extra = extra;
        VSMPReRegisterComputerReply reply;
        return CallThenCopy<xdr_VSMPReRegisterComputerParam, xdr_VSMPReRegisterComputerReply>(
            kVsmpReRegisterComputer, param, reply, [&] { id = reply.id; });
    }
    VSMPReRegisterComputerOldParam param;
    // The two computer records differ in the type of the identifier, so the fields are copied one
    // by one; the number and the texts pass unchanged.
    param.computer.computerId = id_number(computer.computerIdString);
    param.computer.number = computer.number;
    for (int i = 0; i < kComputerTexts; ++i) param.computer.texts[i] = computer.texts[i];
    param.connection = conn;
    VSMPReRegisterComputerOldReply reply;
    return CallThenCopy<xdr_VSMPReRegisterComputerOldParam, xdr_VSMPReRegisterComputerOldReply>(
        kVsmpReRegisterComputerOld, param, reply, [&] { id = id_text(reply.id); });
}

// Both task records are sent, the old one first. Unlike RegisterTask, this leaves the names as
// given, folder included.
long VSMPInterface::UpdateTask(const _VSMPVaultConnectionInfo& conn, const _VSMPTaskData& oldTask,
                               const _VSMPTaskData& newTask) {
    // One reply type serves both forms, since it brings back nothing but the result.
    VSMPUpdateTaskReply reply;
    if (RegistrationTextForm()) {
        VSMPUpdateTaskParam param;
        param.oldTask = oldTask;
        param.newTask = newTask;
        param.connection = conn;
        return CallForResult<xdr_VSMPUpdateTaskParam, xdr_VSMPUpdateTaskReply>(kVsmpUpdateTask, param, reply);
    }
    VSMPUpdateTaskOldParam param;
    param.oldTask = old_task(oldTask);
    param.newTask = old_task(newTask);
    param.connection = conn;
    return CallForResult<xdr_VSMPUpdateTaskOldParam, xdr_VSMPUpdateTaskReply>(kVsmpUpdateTaskOld, param, reply);
}

long VSMPInterface::GetTaskList(const _VSMPVaultConnectionInfo& conn, const std::string& first,
                                const std::string& second, unsigned number, _VSMPTaskList& tasks) {
    if (RegistrationTextForm()) {
        VSMPGetTaskListParam param;
        param.first = first;
        param.second = second;
        param.number = number;
        param.connection = conn;
        VSMPGetTaskListReply reply;
        // The whole list is replaced, entries beyond the new count included; the old form below
        // writes just the entries received.
        return CallThenCopy<xdr_VSMPGetTaskListParam, xdr_VSMPGetTaskListReply>(kVsmpGetTaskList, param, reply,
                                                                                [&] { tasks = reply.tasks; });
    }
    VSMPGetTaskListOldParam param;
    param.first = id_number(first);
    param.second = id_number(second);
    // The number is held in the field named third, but the filter sends it between first and
    // second, as in the new form.
    param.third = number;
    param.connection = conn;
    VSMPGetTaskListOldReply reply;
    return CallThenCopy<xdr_VSMPGetTaskListOldParam, xdr_VSMPGetTaskListOldReply>(
        kVsmpGetTaskListOld, param, reply, [&] {
            tasks.count = reply.tasks.count;
            tasks.listExtra = reply.tasks.listExtra;
            // The loop relies on the reply's filter having refused a count above the list's
            // capacity. Entries from the count onwards keep what they held, so callers must go by
            // count.
            for (std::uint32_t i = 0; i < reply.tasks.count; ++i) tasks.entries[i] = new_task(reply.tasks.entries[i]);
        });
}

long VSMPInterface::GetComputerList(const _VSMPVaultConnectionInfo& conn, unsigned number,
                                    _VSMPComputerList& computers) {
    // The parameter is filled before the form is chosen, because both forms send the same one.
    VSMPGetComputerListParam param;
    param.number = number;
    param.connection = conn;
    if (RegistrationTextForm()) {
        VSMPGetComputerListReply reply;
        return CallThenCopy<xdr_VSMPGetComputerListParam, xdr_VSMPGetComputerListReply>(
            kVsmpGetComputerList, param, reply, [&] { computers = reply.computers; });
    }
    VSMPGetComputerListOldReply reply;
    return CallThenCopy<xdr_VSMPGetComputerListParam, xdr_VSMPGetComputerListOldReply>(
        kVsmpGetComputerListOld, param, reply, [&] {
            computers.count = reply.computers.count;
            computers.listExtra = reply.computers.listExtra;
            // As with tasks, the filter has bounded the count, and entries past it are left alone.
            for (std::uint32_t i = 0; i < reply.computers.count; ++i) {
                const _VSMPComputerDataOld& old = reply.computers.entries[i];
                VSMPComputerData& entry = computers.entries[i];
                entry.computerIdString = id_text(old.computerId);
                entry.number = old.number;
                for (int t = 0; t < kComputerTexts; ++t) entry.texts[t] = old.texts[t];
            }
        });
}

// Returns the agent's result alone. In the new form the second and third texts are sent or left
// out according to the version; the old form has no room for them and sends the first as a number.
long VSMPInterface::GetTaskFiles(const _VSMPVaultConnectionInfo& conn, const _VSMPTaskData& task, unsigned number,
                                 const std::string& first, const std::string& second, const std::string& third) {
    VSMPGetTaskFilesReply reply;
    if (RegistrationTextForm()) {
        VSMPGetTaskFilesParam param;
        param.task = task;
        param.number = number;
        param.first = first;
        param.second = second;
        param.third = third;
        param.connection = conn;
        return CallForResult<xdr_VSMPGetTaskFilesParam, xdr_VSMPGetTaskFilesReply>(kVsmpGetTaskFiles, param, reply);
    }
    VSMPGetTaskFilesOldParam param;
    param.task = old_task(task);
    param.number = number;
    param.first = id_number(first);
    param.connection = conn;
    return CallForResult<xdr_VSMPGetTaskFilesOldParam, xdr_VSMPGetTaskFilesReply>(kVsmpGetTaskFilesOld, param, reply);
}

// No vault connection is part of this request, unlike the others here.
long VSMPInterface::GetCatalogFile(const std::string& first, unsigned number, const std::string& second,
                                   const std::string& third) {
    VSMPGetCatalogFileReply reply;
    if (RegistrationTextForm()) {
        VSMPGetCatalogFileParam param;
        param.first = first;
        param.number = number;
        param.second = second;
        param.third = third;
        return CallForResult<xdr_VSMPGetCatalogFileParam, xdr_VSMPGetCatalogFileReply>(kVsmpGetCatalogFile, param,
                                                                                       reply);
    }
    VSMPGetCatalogFileOldParam param;
    param.first = first;
    param.number = number;
    // Here it is the third text that becomes a number; the first stays a text and the second is
    // not sent.
    param.third = id_number(third);
    return CallForResult<xdr_VSMPGetCatalogFileOldParam, xdr_VSMPGetCatalogFileReply>(kVsmpGetCatalogFileOld, param,
                                                                                      reply);
}

long VSMPInterface::GetVaultSupportedFeatures(const _VSMPVaultConnectionInfo& conn, _VSMPVaultFeatures& features) {
    // Reset before the version check and the call, so an old agent, a failed call or an absent
    // feature leaves the default rather than a value from an earlier query.
    features.maxTaskNameLength = _VSMPVaultFeatures().maxTaskNameLength;
    if (!RegistrationTextForm()) return kFeaturesUnknown;
    VSMPGetVaultSupportedFeaturesParam param;
    param.connection = conn;
    VSMPGetVaultSupportedFeaturesReply reply;
    return CallThenCopy<xdr_VSMPGetVaultSupportedFeaturesParam, xdr_VSMPGetVaultSupportedFeaturesReply>(
        kVsmpGetVaultSupportedFeatures, param, reply, [&] {
            // find does not add the key when it is missing, and its absence is no error: the
            // default set above stands. A value that is present but not numeric reads as 0, not as
            // the default.
            const auto it = reply.features.find(kMaxTaskNameLength);
            if (it != reply.features.end())
                features.maxTaskNameLength = static_cast<std::int32_t>(id_number(it->second));
        });
}
