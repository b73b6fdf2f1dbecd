// Vault and work-folder queries.
#include "session/queries.h"

#include <cstdlib>
#include <string>

#include "core/kp_helpers.h"

#include "device/device_channel.h"
#include "diag/message.h"
#include "diag/verror.h"
#include "formats/catalog_stream.h"
#include "formats/synch_set.h"
#include "jobtable/vprogress.h"
#include "names/name_parts.h"
#include "session/session_call.h"

namespace {


constexpr int kMsgListFailed = 4210;
constexpr int kMsgCatalogSearchFailed = 4211;
constexpr int kMsgRequestFailed = 4268;
constexpr int kStatusRequest = 5537;

constexpr int kPartTask = 4;
constexpr int kPartNumber = 5;
constexpr int kPartFile = 8;
constexpr int kPartVersion = 11;

using I18NMessage::MessageSeverity;

void log_message(int id, MessageSeverity severity) {
    I18NMessage::Message::LogMsg(id, ss_source(), severity);
}

// In the local listings an empty or null name means "go on with the listing already open", so this
// test separates a first call from a paging call.
bool empty_name(const char* name) { return name == nullptr || *name == '\0'; }

// One query on a vault: the name in its name space sent, the reply decoded into `out`. A
// negative count is the vault's refusal.
template <auto Filter, class Reply>
int vault_query(ss* s, unsigned long proc, const char* name, int nameSpace, Reply* out,
                int refusedId, MessageSeverity severity) {
    // The record takes a non-const pointer, hence the cast. A null name travels as an empty text.
    listinp in{nameSpace, const_cast<char*>(name != nullptr ? name : "")};
    const clnt_stat status = ss_call(s, proc, xdr_proc<xdr_listinp>, reinterpret_cast<char*>(&in),
                                     xdr_proc<Filter>, reinterpret_cast<char*>(out), kSsLongTimeout);
    if (status != RPC_SUCCESS) {
        // A call that failed while decoding may have left a count behind; zero keeps the caller
        // from reading entries that never fully arrived.
        out->count = 0;
        ss_log_call_failure(status);
        return 0;
    }
    // The call itself worked and the vault said no, so the caller's own message is logged here
    // instead of a call failure. The count stays negative in the reply, and the return value is
    // what tells the caller.
    if (out->count < 0) {
        log_message(refusedId, severity);
        return 0;
    }
    return 1;
}

// ---- local listings ---------------------------------------------------------------------------

void end_folder_search(ss* s) {
    // The call without a pattern ends the search, and its result replaces the handle so that the
    // ended one is not used again.
    if (s->dsearch != nullptr) s->dsearch = dev_dsearch(s->wrkdev, s->dsearch);
}

// Lists the work folder through the search kept in s->dsearch. A name only says that a new search
// starts: its text is not used, and the pattern is built from the work folder. Without a name the
// kept search moves on by one; with no search open the loop does not run and the answer is 1 with
// a count of 0.
int local_safesets(ss* s, const char* name, saferet_args* out) {
    std::string found;
    if (!empty_name(name)) {
        end_folder_search(s);
        std::string pattern = s->workdir;
        if (nam_fmtincl(pattern, kPartFile, "*.*", -1) != 1) {
            log_message(kMsgListFailed, I18NMessage::SeverityWarning);
            return 0;
        }
        s->dsearch = dev_dsearch(s->wrkdev, nullptr, pattern.c_str(), &found, nullptr);
    } else if (s->dsearch != nullptr) {
        s->dsearch = dev_dsearch(s->wrkdev, s->dsearch, nullptr, &found, nullptr);
    }
    while (s->dsearch != nullptr) {
        // Tested before the entry is stored, so the index stays below the page size.
        if (out->count == kLocalSafesetPage) {
            // The listing stops at one page.
            end_folder_search(s);
            break;
        }
        std::string part;
        // The file part must fit together with its terminating zero. A longer one fails the
        // listing instead of being listed under a cut name that matches no safeset.
        if (nam_fmtextr(part, kPartFile, found.c_str(), -1) < 0 ||
            part.size() >= sizeof out->entries[0].name) {
            log_message(kMsgListFailed, I18NMessage::SeverityWarning);
            return 0;
        }
        kp_strcpy(out->entries[out->count].name, part.c_str(), sizeof out->entries[0].name);
        ++out->count;
        s->dsearch = dev_dsearch(s->wrkdev, s->dsearch, nullptr, &found, nullptr);
    }
    return 1;
}

// The synch number a name's part 5 holds, when it holds one.
bool synch_number(const char* name, unsigned* number) {
    std::string part;
    if (nam_fmtextr(part, kPartNumber, name, -1) < 1 || part.empty()) return false;
    // The part must be a number to its last character: "12" gives 12, while "12a" stops at the "a"
    // and is refused. The upper bound matters where unsigned long has 64 bits: 4294967296 would
    // otherwise be cut to 0.
    char* end = nullptr;
    const unsigned long v = std::strtoul(part.c_str(), &end, 10);
    if (*end != '\0' || v > 0xFFFFFFFFul) return false;
    *number = static_cast<unsigned>(v);
    return true;
}

// A name opens the task's synch set and sets the cursor s->synidx to 0; the set stays in the
// session between calls. If the name also holds a synch number, the answer is that one entry or
// none. Otherwise each call fills a page from the cursor onwards.
int local_catalogs(ss* s, const char* name, catgret_args* out) {
    if (!empty_name(name)) {
        s->syn = std::make_unique<VSynchSet>();
        s->synidx = 0;
        std::string task;
        bool ok = nam_fmtextr(task, kPartTask, name, -1) >= 0;
        try {
            ok = ok && s->syn->Open(s->workdir.c_str(), task.c_str(), false) > 0;
            if (ok) s->syn->Close(false);
        } catch (VError* e) {
            // VError is thrown by pointer, so the handler has to delete it. A throw then counts
            // the same as an Open that answers 0 or less.
            delete e;
            ok = false;
        }
        if (!ok) {
            // Without this, a later call with an empty name would page through a set that did not
            // open.
            s->syn.reset();
            return 0;
        }
    }
    // No set is open, either because none was started or because the last page has been given out.
    // The count of 0 with an answer of 1 marks the end of the listing.
    if (!s->syn) return 1;
    unsigned number = 0;
    if (!empty_name(name) && synch_number(name, &number)) {
        // A number that is not in the set is no failure: the answer is 1 with a count of 0. The
        // entry is given as found, without the m_active test of the paged listing.
        const int at = s->syn->FindEntry(number);
        if (at >= 0) {
            out->entries[0] = *s->syn->GetAt(at);
            out->count = 1;
        }
        return 1;
    }
    // The cursor counts every entry, the page only the active ones. With 20 entries of which the
    // first two are inactive, the first call returns entries 2 to 17 and leaves the cursor at 18;
    // the next returns 18 and 19.
    while (s->synidx < s->syn->NumEntries() && out->count < kLocalCatalogPage) {
        const VSynchEntry& e = *s->syn->GetAt(s->synidx++);
        if (e.m_active) out->entries[out->count++] = e;
    }
    // Dropping the used-up set is what makes the next call with an empty name answer an empty
    // page.
    if (s->synidx >= s->syn->NumEntries()) s->syn.reset();
    return 1;
}

// The three file queries differ in the pattern, the catalog's read mode and the message.
enum class FileQuery { Named, Search, All };

// Reads a page of entries from the catalog kept in s->lcat. A name with a catalog number opens
// that catalog first; a name without one, or an empty name, uses the catalog already open.
int local_files(ss* s, FileQuery kind, const char* name, int nameSpace, fileret_args* out) {
    const int failedId = kind == FileQuery::Named ? kMsgListFailed : kMsgCatalogSearchFailed;
    const MessageSeverity severity =
        kind == FileQuery::Named ? I18NMessage::SeverityWarning : I18NMessage::SeverityError;
    const bool starting = !empty_name(name);
    if (starting) {
        std::string task, number;
        // Only a negative answer is an error here; a part that is missing comes back empty and is
        // dealt with below.
        if (nam_fmtextr(task, kPartTask, name, -1) < 0 ||
            nam_fmtextr(number, kPartNumber, name, -1) < 0) {
            log_message(failedId, severity);
            return 0;
        }
        // A name without a catalog number goes on with the catalog already open.
        if (!number.empty()) {
            unsigned n = 0;
            if (!synch_number(name, &n)) {
                log_message(failedId, severity);
                return 0;
            }
            end_folder_search(s);
            // The old catalog goes before the new one is opened, so a failed open leaves none
            // behind for later calls to read by mistake.
            s->lcat.reset();
            try {
                // The task's catalog file of that number, named as the catalogs name their
                // files.
                s->lcat.reset(VCatalogStream::OpenExisting(s->workdir.c_str(), task.c_str(), n,
                                                           false, true));
            } catch (VError* e) {
                // The pointer is still null after a throw, so the check below handles a throw and
                // a null result alike.
                delete e;
            }
            if (!s->lcat) {
                log_message(failedId, severity);
                return 0;
            }
        }
    }
    // With no catalog open there is nothing to list: 1, with the count still 0.
    if (!s->lcat) return 1;

    std::string pattern;
    unsigned space = static_cast<unsigned>(nameSpace);
    unsigned mode = 0;
    switch (kind) {
    case FileQuery::Named:
        pattern = name != nullptr ? name : "";
        break;
    case FileQuery::Search: {
        VFileName n(name != nullptr ? name : "", nameSpace, false);
        // Part 11 is emptied whatever the caller put there, so the search does not depend on it.
        n.SetPart(kPartVersion, "");
        pattern = ToStdString(n.GetName());
        mode = 1;
        break;
    }
    case FileQuery::All:
        pattern = "*";
        // Replaces the caller's name space, which this query ignores.
        space = static_cast<unsigned>(-1);
        mode = 9;
        break;
    }
    // True only for the first read of a call that brings a name. A paging call passes false from
    // the start and so continues where the previous page stopped.
    bool first = starting;
    try {
        // The count is tested before the read. The other way round, an entry would be taken from
        // the catalog with no slot to hold it.
        while (out->count < kLocalFilePage &&
               s->lcat->ReadEntry(pattern, space, mode, first, out->entries[out->count])) {
            ++out->count;
            first = false;
        }
    } catch (VError* e) {
        delete e;
        log_message(failedId, severity);
        return 0;
    }
    return 1;
}

int file_query(ss* s, FileQuery kind, unsigned long proc, const char* name, int nameSpace,
               fileret_args* out) {
    out->count = 0;
    if (ss_isvault(s)) {
        const bool named = kind == FileQuery::Named;
        return vault_query<xdr_fileret>(s, proc, name, nameSpace, out,
                                        named ? kMsgListFailed : kMsgCatalogSearchFailed,
                                        named ? I18NMessage::SeverityWarning
                                             : I18NMessage::SeverityError);
    }
    if (s->type == kSessionLocalDevice) return local_files(s, kind, name, nameSpace, out);
    return s->type == kSessionNullDevice ? 0 : 1;
}

}  // namespace

int ss_safesets(ss* s, const char* name, int nameSpace, saferet_args* out) {
    qk::session::trace_enter(gl_TraceSourceFile, "ss_safesets", __LINE__);
    out->count = 0;
    // This comes before the look at the session type, so a vault session without a work device
    // fails here as well.
    if (s->wrkdev == nullptr) {
        log_message(kMsgListFailed, I18NMessage::SeverityWarning);
        return 0;
    }
    if (ss_isvault(s))
        return vault_query<xdr_saferet>(s, kSsSafesetsProc, name, nameSpace, out, kMsgListFailed,
                                        I18NMessage::SeverityWarning);
    if (s->type == kSessionLocalDevice) return local_safesets(s, name, out);
    return s->type == kSessionNullDevice ? 0 : 1;
}

int ss_catalogs(ss* s, const char* name, int nameSpace, catgret_args* out) {
    qk::session::trace_enter(gl_TraceSourceFile, "ss_catalogs", __LINE__);
    out->count = 0;
    if (ss_isvault(s)) {
        const int ok = vault_query<xdr_catgret>(s, kSsCatalogsProc, name, nameSpace, out,
                                                kMsgListFailed, I18NMessage::SeverityWarning);
        // A failed vault query also drops a synch set the session may still hold.
        if (!ok) s->syn.reset();
        return ok;
    }
    if (s->type == kSessionLocalDevice) return local_catalogs(s, name, out);
    return s->type == kSessionNullDevice ? 0 : 1;
}

int ss_filespec(ss* s, const char* name, int nameSpace, fileret_args* out, int) {
    qk::session::trace_enter(gl_TraceSourceFile, "ss_filespec", __LINE__);
    return file_query(s, FileQuery::Named, kSsFilespecProc, name, nameSpace, out);
}

int ss_filesrch(ss* s, const char* name, int nameSpace, fileret_args* out, int) {
    qk::session::trace_enter(gl_TraceSourceFile, "ss_filesrch", __LINE__);
    return file_query(s, FileQuery::Search, kSsFilesrchProc, name, nameSpace, out);
}

int ss_filesall(ss* s, const char* name, int nameSpace, fileret_args* out, int) {
    qk::session::trace_enter(gl_TraceSourceFile, "ss_filesall", __LINE__);
    return file_query(s, FileQuery::All, kSsFilesallProc, name, nameSpace, out);
}

int ss_request(ss* s, int count, char** texts) {
    qk::session::trace_enter(gl_TraceSourceFile, "ss_request", __LINE__);
    if (ss_status_cancelled(s, kStatusRequest)) return 0;
    if (s->type == kSessionLocalDevice) return 0;
    if (!ss_isvault(s)) return 1;
    // The record holds eight texts: more are refused before anything is sent.
    if (count < 0 || count > kRequestTexts || (count > 0 && texts == nullptr)) {
        log_message(kMsgRequestFailed, I18NMessage::SeverityError);
        return 0;
    }
    requestinp in;
    char empty[] = "";
    // Every slot gets a valid pointer, including those beyond the count, and a null text from the
    // caller goes out as an empty one.
    for (char*& t : in.texts) t = empty;
    in.count = count;
    for (int i = 0; i < count; ++i) in.texts[i] = texts[i] != nullptr ? texts[i] : empty;
    int reply = 0;
    // The reply is looked at only when the call succeeded; a reply of 0 or less is the vault's
    // refusal and is logged like a failed call.
    if (!ss_call_int(s, kSsRequestProc, xdr_proc<xdr_requestinp>, reinterpret_cast<char*>(&in),
                     kSsShortTimeout, &reply) ||
        reply <= 0) {
        log_message(kMsgRequestFailed, I18NMessage::SeverityError);
        return 0;
    }
    return 1;
}
