// Filters of the registration records.
#include "mgmt/registration_records.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "net/rpc_client.h"

namespace RegistrationInterfaceXDR {

namespace {

// Translates the parameters and replies of the registration calls to and from their XDR wire form.
// The stream's x->op gives the direction, so one field order serves both encoding and decoding,
// and changing that order changes the wire format. Fields are mostly chained with &&: the first
// failure ends the chain with 0, and a decode has by then filled the fields before it. Records
// named by pointer belong to the caller, who must supply them before a reply is decoded.
int code_text(xdr* x, std::string* s) { return xdr_string(x, s); }
int code_word(xdr* x, std::uint32_t* v) { return xdr_u_int(x, v); }
int code_result(xdr* x, std::int32_t* v) { return xdr_int(x, v); }

// Counted bytes into or out of a borrowed buffer of `room` bytes.
int counted_bytes(xdr* x, signed char* data, std::uint32_t* length, std::uint32_t room) {
    char* p = reinterpret_cast<char*>(data);
    if (x->op == XDR_DECODE && p == nullptr) return 0;  // never let the stream allocate
    // p is a local copy, so the caller's own pointer cannot be changed by the stream. A count
    // above the smaller of the two limits is refused.
    return xdr_bytes(x, &p, length, std::min(room, RPC_MAX_MESSAGE));
}

// A list: the count into the list's own field, refused above `capacity`, then the entries
// in place.
template <class Entry, class Filter>
int code_list(xdr* x, std::uint32_t* count, Entry* entries, std::uint32_t capacity, Filter filter) {
    // When encoding, the count is already in the stream before it is checked, so a refused list
    // leaves a partial message behind.
    if (!code_word(x, count)) return 0;
    if (*count > capacity) {
        // A decoded count came from the peer; zeroing it keeps a later reader from running past
        // the entries. When encoding, the count is the caller's and is left alone.
        if (x->op == XDR_DECODE) *count = 0;
        return 0;
    }
    // If the third of five entries fails, the count stays 5, so the caller must go by the result
    // and not by the count.
    for (std::uint32_t i = 0; i < *count; ++i)
        if (!filter(x, &entries[i])) return 0;
    return 1;
}

// A standard text; the free operation answers 0 as the record texts do (the net layer's
// filter would delete the text, which here is a member).
int code_std_text(xdr* x, std::string* s) { return x->op != XDR_FREE && xdr_std_string(x, s); }

// Has the same shape as the public record filters, so that code_list can take it as its entry
// filter.
int file_selection(xdr* x, FileSelection* f) {
    return xdr_int(x, &f->m_fileType) && code_text(x, &f->m_fileName);
}

}  // namespace

// The wire form is a length word followed by the bytes. Encoding writes the whole string,
// including any NUL inside it, while decoding keeps only what precedes the first NUL: the six
// bytes a, b, NUL, c, d, e come back as "ab".
int xdr_string(xdr* x, std::string* s) {
    switch (x->op) {
    case XDR_ENCODE: {
        std::uint32_t length = static_cast<std::uint32_t>(s->size());
        if (!xdr_u_int(x, &length)) return 0;
        return x_putbytes(x, s->data(), length);
    }
    case XDR_DECODE: {
        std::uint32_t length = 0;
        if (!xdr_u_int(x, &length)) return 0;
        // The length comes from the wire, so it is checked before memory is allocated for it.
        if (length > RPC_MAX_MESSAGE) return 0;
        // The extra byte stays NUL and ends the text for the assign below, even when the bytes
        // received contain no NUL.
        std::vector<char> buffer(length + 1, '\0');
        if (!x_getbytes(x, buffer.data(), length)) return 0;
        // The vault's texts are C texts: whatever follows a NUL is not part of them.
        s->assign(buffer.data());
        return 1;
    }
    case XDR_FREE:
        // Nothing is released here, because the string is a member that its record destroys. The
        // answer is 0, so a free operation also ends the chain of the record that holds the text.
        break;
    }
    return 0;
}

// Used alone for a single record and as the entry filter of the computer list, so a change here
// alters both wire forms.
int xdr_ComputerInfo(xdr* x, ComputerInfo_t* c) {
    return code_text(x, &c->m_compIdString) && code_word(x, &c->m_number) && code_text(x, &c->m_hostNameAlias) &&
           code_text(x, &c->m_hostName) && code_text(x, &c->m_domain) && code_text(x, &c->m_ipAddress) &&
           code_text(x, &c->m_osName) && code_text(x, &c->m_osVersion) && code_text(x, &c->m_agentVersion);
}

int xdr_TaskInfo(xdr* x, TaskInfo_t* t) {
    return code_text(x, &t->m_taskIdString) && code_text(x, &t->m_vaultIdString) &&
           code_text(x, &t->m_computerIdString) && code_text(x, &t->m_taskName);
}

namespace {

// A borrowed constant record as the filters take it: encoding only reads it, and a decode
// into a record the caller made constant is refused.
template <class Record>
Record* writable(xdr* x, const Record* r) {
    // The null result makes code_computer and code_task fail, so a parameter record that carries a
    // borrowed constant record can be encoded but not decoded. A record the caller forgot to set
    // fails in the same way.
    if (r == nullptr || x->op != XDR_ENCODE) return nullptr;
    return const_cast<Record*>(r);
}

int code_computer(xdr* x, const ComputerInfo_t* c) {
    ComputerInfo_t* w = writable(x, c);
    return w != nullptr && xdr_ComputerInfo(x, w);
}

int code_task(xdr* x, const TaskInfo_t* t) {
    TaskInfo_t* w = writable(x, t);
    return w != nullptr && xdr_TaskInfo(x, w);
}

}  // namespace

// The vault id is handled before the record is checked: with comp null, an encode has already
// written the id when it fails.
int GeneralComputerParam::xdr_GeneralComputerParam(xdr* x, GeneralComputerParam* p) {
    return code_text(x, &p->vaultIDString) && code_computer(x, p->comp);
}

int RegisterComputerReply::xdr_RegisterComputerReply(xdr* x, RegisterComputerReply* r) {
    return code_text(x, &r->compIDString) && code_result(x, &r->result);
}

int UpdateComputerParam::xdr_UpdateComputerParam(xdr* x, UpdateComputerParam* p) {
    // The old record goes first. Both have the same type, so the compiler would not notice a swap.
    return code_text(x, &p->vaultIDString) && code_computer(x, p->oldComp) && code_computer(x, p->newComp);
}

int ResultReply::xdr_ResultReply(xdr* x, ResultReply* r) { return code_result(x, &r->result); }

int GetComputerByNameParam::xdr_GetComputerByNameParam(xdr* x, GetComputerByNameParam* p) {
    return code_text(x, &p->vaultIDString) && code_text(x, &p->compName);
}

int GeneralComputerReply::xdr_GeneralComputerReply(xdr* x, GeneralComputerReply* r) {
    // The result follows the record, so the record must be on the wire whatever the result says.
    return r->comp != nullptr && xdr_ComputerInfo(x, r->comp) && code_result(x, &r->result);
}

int GetComputerListParam::xdr_GetComputerListParam(xdr* x, GetComputerListParam* p) {
    // The search word comes before the ids, here and in GetTaskListParam.
    return code_word(x, &p->newSearch) && code_text(x, &p->vaultIDString);
}

int GetComputerListReply::xdr_GetComputerListReply(xdr* x, GetComputerListReply* r) {
    // After a count above the capacity, more and result are not read and keep their earlier
    // values.
    return r->list != nullptr &&
           code_list(x, &r->list->count, r->list->entries, kComputerInfoListCapacity, xdr_ComputerInfo) &&
           code_word(x, &r->more) && code_result(x, &r->result);
}

int GeneralTaskParam::xdr_GeneralTaskParam(xdr* x, GeneralTaskParam* p) {
    return code_text(x, &p->vaultIDString) && code_text(x, &p->computerIDString) && code_task(x, p->task);
}

int CreateTaskReply::xdr_CreateTaskReply(xdr* x, CreateTaskReply* r) {
    return code_text(x, &r->taskIDString) && code_result(x, &r->result);
}

int UpdateTaskParam::xdr_UpdateTaskParam(xdr* x, UpdateTaskParam* p) {
    return code_text(x, &p->vaultIDString) && code_text(x, &p->computerIDString) && code_task(x, p->oldTask) &&
           code_task(x, p->newTask);
}

int DeleteTaskParam::xdr_DeleteTaskParam(xdr* x, DeleteTaskParam* p) {
    return code_text(x, &p->vaultIDString) && code_text(x, &p->computerIDString) && code_text(x, &p->taskIDString);
}

int GetTaskListParam::xdr_GetTaskListParam(xdr* x, GetTaskListParam* p) {
    return code_word(x, &p->newSearch) && code_text(x, &p->vaultIDString) && code_text(x, &p->computerIDString);
}

int GetTaskListReply::xdr_GetTaskListReply(xdr* x, GetTaskListReply* r) {
    return r->list != nullptr &&
           code_list(x, &r->list->count, r->list->entries, kTaskInfoListCapacity, xdr_TaskInfo) &&
           code_word(x, &r->more) && code_result(x, &r->result);
}

// When decoding, length has two roles: on entry it is the room at data, afterwards the number of
// bytes received. Set to 512, it admits up to 512 bytes, and after 100 arrive it reads 100, so it
// must be set again before the next decode. When encoding, it is simply the number of bytes to
// send.
int UploadConfigFileParam::xdr_UploadConfigFileParam(xdr* x, UploadConfigFileParam* p) {
    return code_text(x, &p->vaultIDString) && code_text(x, &p->computerIDString) && code_text(x, &p->taskIDString) &&
           code_text(x, &p->filename) && code_word(x, &p->more) &&
           counted_bytes(x, const_cast<signed char*>(p->data), &p->length,
                         x->op == XDR_DECODE ? p->length : RPC_MAX_MESSAGE);
}

int DownloadConfigFileParam::xdr_DownloadConfigFileParam(xdr* x, DownloadConfigFileParam* p) {
    return code_text(x, &p->vaultIDString) && code_text(x, &p->computerIDString) && code_text(x, &p->taskIDString) &&
           code_text(x, &p->filename) && code_word(x, &p->bufferSize);
}

int DownloadConfigFileReply::xdr_DownloadConfigFileReply(xdr* x, DownloadConfigFileReply* r) {
    // The room has a field of its own here, so length only takes the received count and the record
    // can be decoded into again without resetting it.
    return counted_bytes(x, r->data, &r->length, r->room) && code_word(x, &r->more) &&
           code_result(x, &r->result);
}

int GetUploadFileListParam::xdr_GetUploadFileListParam(xdr* x, GetUploadFileListParam* p) {
    return code_word(x, &p->value);
}

int GetUploadFileListReply::xdr_GetUploadFileListReply(xdr* x, GetUploadFileListReply* r) {
    return r->list != nullptr &&
           code_list(x, &r->list->count, r->list->entries, kConfigFileListCapacity, file_selection) &&
           code_result(x, &r->result);
}

int GetGlobalIdParam::xdr_GetGlobalIdParam(xdr* x, GetGlobalIdParam* p) {
    return code_word(x, &p->first) && code_word(x, &p->second);
}

int GetGlobalIdReply::xdr_GetGlobalIdReply(xdr* x, GetGlobalIdReply* r) {
    // The result comes before the text here, while the other replies in this file end with their
    // result.
    return code_result(x, &r->result) && code_text(x, &r->id);
}

int SetAgentTypeParam::xdr_SetAgentTypeParam(xdr* x, SetAgentTypeParam* p) {
    // The cast only matches the filter's parameter type; the flag is one byte either way.
    return code_text(x, &p->first) && code_text(x, &p->second) &&
           xdr_u_char(x, reinterpret_cast<unsigned char*>(&p->flag));
}

int GetSupportedFeaturesParam::xdr_GetSupportedFeaturesParam(xdr* x, GetSupportedFeaturesParam* p) {
    return code_word(x, &p->selector);
}

int GetSupportedFeaturesReply::xdr_GetSupportedFeaturesReply(xdr* x, GetSupportedFeaturesReply* r) {
    // The map is the caller's, and a missing one fails the reply before anything is read.
    return r->features != nullptr && xdr_std_stringstringmap(x, *r->features) && code_result(x, &r->result);
}

int GetAlternateVaultListReply::xdr_GetAlternateVaultListReply(xdr* x, GetAlternateVaultListReply* r) {
    if (r->vaults == nullptr) return 0;
    // Emptied first, so that after a decode the container holds entries of this reply only.
    r->vaults->clear();
    std::uint32_t count = 0;
    if (!code_word(x, &count)) return 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        // A fresh pair for each round, since the insert below moves the text out of it.
        std::pair<std::string, unsigned short> vault;
        // An entry that cannot be read ends the decode; the entries before it stay in the
        // container.
        if (!code_std_text(x, &vault.first) || !xdr_u_short(x, &vault.second)) return 0;
        r->vaults->insert(std::move(vault));
    }
    return code_result(x, &r->result);
}

int GetLVRBackupStatusParam::xdr_GetLVRBackupStatusParam(xdr* x, GetLVRBackupStatusParam* p) {
    return code_std_text(x, &p->lvrToken);
}

int GetLVRBackupStatusReply::xdr_GetLVRBackupStatusReply(xdr* x, GetLVRBackupStatusReply* r) {
    // Both statuses are signed words, so exchanging them would still compile and decode, with each
    // value in the other's field.
    return code_std_text(x, &r->lvrToken) && code_result(x, &r->backupStatus) && code_result(x, &r->result);
}

int GetLVRTaskBackupStatusParam::xdr_GetLVRTaskBackupStatusParam(xdr* x,
                                                                 GetLVRTaskBackupStatusParam* p) {
    // The three texts can be told apart only by their order: token, vault, task.
    return code_std_text(x, &p->lvrToken) && code_std_text(x, &p->vaultId) &&
           code_std_text(x, &p->taskGuid);
}

int SetBypassSatelliteParam::xdr_SetBypassSatelliteParam(xdr* x, SetBypassSatelliteParam* p) {
    return code_word(x, &p->bypassSatellite);
}

}  // namespace RegistrationInterfaceXDR
