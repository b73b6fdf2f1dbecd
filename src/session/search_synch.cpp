// Searching for a safeset and the synch entry of a new backup.
#include "session/search_synch.h"

#include "core/moccl/filename_helper.h"
#include "device/device_channel.h"
#include "diag/message.h"
#include "diag/verror.h"
#include "formats/synch_set.h"
#include "jobtable/vprogress.h"
#include "names/name_parts.h"
#include "session/session_call.h"

namespace {


constexpr int kMsgSearchFailed = 4205;
constexpr int kMsgSynchUnreadable = 4206;
constexpr int kMsgSynchNumber = 4132;
constexpr int kStatusSynching = 5529;
constexpr int kStatusSearching = 5532;

constexpr int kPartTaskFolder = 7;
constexpr std::uint32_t kParentUnusable = 0x1;
// Masks bits 16 to 23 of an entry's flags, so the category can be compared whole: flags 0x080001
// give 0x080000.
constexpr std::uint32_t kCategoryBits = 0xFF0000;

void log_unreadable(const std::string& what) {
    I18NMessage::Message::LogMsg(kMsgSynchUnreadable, ss_source(), I18NMessage::SeverityError, what);
}

// Reads the task's synch set below the work folder, making the task's folder first.
bool read_synch_set(ss* s, const char* task, VSynchSet& set) {
    // The session's name is overwritten here and keeps the task folder's path after a failure too,
    // which is how ss_synch can log it as the unreadable place.
    s->name = s->workdir;
    if (nam_fmtincl(s->name, kPartTaskFolder, task, -1) != 1) return false;
    if (s->wrkdev == nullptr || dev_dcreate(s->wrkdev, s->name.c_str(), 0, nullptr, nullptr, 0) < 0)
        return false;
    try {
        // A result of zero counts as failure, just like a negative one. The set is closed straight
        // after reading, and both callers' later lookups work on the closed set.
        if (set.Open(s->workdir.c_str(), task, false) <= 0) return false;
        set.Close(false);
    } catch (VError* e) {
        // The error is thrown as a pointer, so the handler must free it.
        delete e;
        return false;
    }
    return true;
}

// The synch number above the local set's highest, and the parent by the local set.
void synch_from_local(ss* s, VSynchSet& set, unsigned long categoryMask, VSynchEntry& entry) {
    // A negative index means the set holds no entry, and numbering then starts from a default one.
    // Otherwise the whole highest entry is copied, flags included, and only its number, parent and
    // time are replaced: highest 7 gives 8.
    const int highest = set.FindHighest();
    entry = highest >= 0 ? *set.GetAt(highest) : VSynchEntry();
    entry.m_synchnum += 1;
    const int parent = set.FindLatest(entry.m_synchnum, static_cast<unsigned>(categoryMask),
                                      static_cast<unsigned>(s->type));
    if (parent < 0) {
        entry.m_parentSynchnum = 0;
        entry.m_backupTime = NULL_ISOTIME;
        return;
    }
    const VSynchEntry& p = *set.GetAt(parent);
    // Only a local device session turns down a parent carrying this flag. The parent number then
    // becomes 0, yet the backup time is still taken from that entry.
    entry.m_parentSynchnum =
        s->type == kSessionLocalDevice && (p.m_flags & kParentUnusable) != 0 ? 0 : p.m_synchnum;
    entry.m_backupTime = p.m_backupTime;
}

// The safeset's name as procedure 6 takes it.
int xdr_name_text(xdr* x, char** text) { return xdr_string(x, text, 0); }

}  // namespace

// Returns 1 with a name, 0 when cancelled or not found, and -1 when the call or the search fails.
// Only the not-found case sets the result to null; cancelling and failing leave it untouched. The
// pointer handed out belongs to the session's name, so a later change to that name, as in
// ss_synch, invalidates it.
int ss_search(ss* s, const char* name, const char** found) {
    qk::session::trace(csl::TraceRecordKind::Enter, gl_TraceSourceFile, "ss_search", __LINE__,
                       [&](std::ostream& out) { out << "name [" << (name ? name : "") << "]"; });
    const std::string wanted = name != nullptr ? name : "";
    // The stream interpreter searches without asking for the name found.
    const char* unused = nullptr;
    if (found == nullptr) found = &unused;
    if (s->type == kSessionNullDevice || s->type == kSessionLocalDevice) {
        s->name = wanted;
        *found = s->name.c_str();
        return 1;
    }
    if (!ss_isvault(s)) {
        *found = s->name.c_str();
        return 1;
    }
    if (ss_status_cancelled(s, kStatusSearching, wanted.c_str())) return 0;
    // The XDR string filter wants the address of a char pointer, hence this variable. Encoding
    // only reads the text, so casting const away is harmless.
    char* text = const_cast<char*>(wanted.c_str());
    searchret_args reply;
    const clnt_stat status = ss_call(s, kSsSearchProc, xdr_proc<xdr_name_text>,
                                     reinterpret_cast<char*>(&text), xdr_proc<xdr_searchret>,
                                     reinterpret_cast<char*>(&reply), kSsLongTimeout);
    if (status != RPC_SUCCESS) {
        ss_log_call_failure(status);
        return -1;
    }
    if (reply.result < 0) {
        I18NMessage::Message::LogMsg(kMsgSearchFailed, ss_source(), I18NMessage::SeverityError,
                                     moccl::FilenameHelper::removeUnipathMarker(wanted));
        return -1;
    }
    if (reply.result == 0) {
        *found = nullptr;
        return 0;
    }
    // The reply ends with this function, so the name goes into the session first and the caller's
    // pointer is taken from there.
    s->name = reply.name;
    *found = s->name.c_str();
    return 1;
}

// Returns 1 on success and 0 for both cancelling and failure, with no separate error value.
// Cancelling leaves the caller's entry as it was; past that point it is reset.
int ss_synch(ss* s, const char* task, unsigned long categoryMask, VSynchEntry* entry) {
    qk::session::trace(csl::TraceRecordKind::Enter, gl_TraceSourceFile, "ss_synch", __LINE__,
                       [&](std::ostream& out) { out << "task [" << (task ? task : "") << "]"; });
    if (ss_status_cancelled(s, kStatusSynching)) return 0;
    *entry = VSynchEntry();
    const char* taskName = task != nullptr ? task : "";
    VSynchSet set;
    // The local set is read for vault sessions too, because its highest number is compared with
    // the vault's answer below.
    if (!read_synch_set(s, taskName, set)) {
        log_unreadable(s->name);
        return 0;
    }
    if (s->type == kSessionNullDevice || s->type == kSessionLocalDevice) {
        synch_from_local(s, set, categoryMask, *entry);
    } else if (ss_isvault(s)) {
        synchinp in{static_cast<std::uint32_t>(categoryMask), const_cast<char*>(taskName)};
        // The reply points at the caller's entry, so decoding fills it directly.
        synchret reply{entry, 0};
        const clnt_stat status = ss_call(s, kSsSynchProc, xdr_proc<xdr_synchinp>,
                                         reinterpret_cast<char*>(&in), xdr_proc<xdr_synchret>,
                                         reinterpret_cast<char*>(&reply), kSsShortTimeout);
        if (status != RPC_SUCCESS) ss_log_call_failure(status);
        if (status != RPC_SUCCESS || reply.result < 1) {
            log_unreadable(s->name);
            return 0;
        }
        // A local set ahead of the vault keeps the numbers rising.
        const int highest = set.FindHighest();
        // With 12 as the local highest, a vault answer of 10 or 12 becomes 13, while 15 stays.
        if (highest >= 0 && set.GetAt(highest)->m_synchnum >= entry->m_synchnum)
            entry->m_synchnum = set.GetAt(highest)->m_synchnum + 1;
    }
    I18NMessage::Message::LogMsg(kMsgSynchNumber, ss_source(), I18NMessage::SeverityInfo,
                                 static_cast<unsigned>(entry->m_synchnum));
    const std::uint32_t category = entry->m_flags & kCategoryBits;
    // The whole category must equal one of these two values to keep a parent; both bits together,
    // 0x90000, clear it. This runs after either branch, so it also overrides a parent found
    // locally.
    if (category != 0x10000 && category != 0x80000) entry->m_parentSynchnum = 0;
    return 1;
}
