// The resynchronisation of one task with one vault: the task's synch file is loaded, a
// session obtained (or the request's used), the vault's entries fetched and the vault's
// synch file for the task rebuilt from both.
#include "resync/synch_with_server.h"

#include <string>
#include <vector>

#include "core/isotime.h"
#include "diag/message_parameter.h"
#include "diag/traceswitches.h"
#include "formats/synch_set.h"
#include "job/job_log.h"
#include "job/job_trace.h"
#include "jobtable/vprogress.h"
#include "names/name_parts.h"
#include "names/name_spaces.h"
#include "records/other_requests.h"
#include "resync/resync_module.h"
#include "session/assign.h"
#include "session/connect.h"
#include "session/disconnect.h"
#include "session/queries.h"
#include "session/session.h"
#include "session/vault_validation.h"

namespace {

// The build text the job log opens with.
constexpr const char* kResyncVersionText = "6.73.3141 Oct  4 2010 23:02:25";
constexpr int kSwsConnectAttempts = 10;
constexpr int kSwsConnectPause = 30;  // seconds between attempts

void sws_log_fatal(int id) {
    I18NMessage::Message m(id, "RSYN", I18NMessage::SeverityFatal);
    I18NMessage::Message::LogMsg(m);
}

void sws_log_time(int id, const isotime& t) {
    I18NMessage::Message m(id, "RSYN", I18NMessage::SeverityInfo);
    I18NMessage::Parameter p(t);
    m.AddParameter(&p);
    I18NMessage::Message::LogMsg(m);
}

// Whether the time can be shown at all: a time that does not format is a failure.
bool sws_formats(const isotime& t) {
    char text[64] = {};
    return dat_iso2asc(text, &t, true) >= 1;
}

// The state of one call: the session it opened (if any) and the job log it made.
class SynchRun {
  public:
    explicit SynchRun(synchreq* request) : r_(request), given_(request->pss != nullptr) {}
    // An error passing through to the caller must not leave the session or the job log
    // that this call opened behind it.
    ~SynchRun() {
        disconnect();
        close_log();
    }
    SynchRun(const SynchRun&) = delete;
    SynchRun& operator=(const SynchRun&) = delete;

    std::int32_t run();

  private:
    void status(int id) {
        if (r_->progress != nullptr) r_->progress->I18N_SetStatusMsg(id, false);
    }
    bool cancelled() { return r_->progress != nullptr && r_->progress->IsCancelled(); }
    void close_log() {
        if (given_ || r_->log.log == nullptr) return;
        log_close(r_->log.log, 0, nullptr);
        r_->log.log = nullptr;
    }
    void disconnect() {
        if (session_ != nullptr && !given_) ss_disconnect(session_, &connectTime_, nullptr, nullptr);
        session_ = nullptr;
    }
    std::int32_t cancel() {
        disconnect();
        status(resync::kStatusCancelled);
        sws_log_fatal(resync::kMsgCancelled);
        close_log();
        return 0;
    }
    std::int32_t fail() {
        disconnect();
        status(resync::kStatusFailed);
        sws_log_fatal(resync::kMsgFailed);
        close_log();
        return -1;
    }
    bool open_log();
    // False when the vault refuses the task: the session is then ended and the log closed.
    bool validated();

    synchreq* r_;
    const bool given_;
    ss* session_ = nullptr;
    isotime connectTime_ = NULL_ISOTIME;
};

bool SynchRun::open_log() {
    if (r_->log.toFile != 0) {
        r_->log.log = log_create(r_->log.path);
        if (r_->log.log == nullptr) return false;
    }
    resync::log_info(resync::kMsgAgentVersion, {kResyncVersionText});
    if (!sws_formats(r_->synchtime)) return false;
    sws_log_time(resync::kMsgStarted, r_->synchtime);
    resync::log_info(resync::kMsgTask, {std::string(r_->taskname)});
    return true;
}

bool SynchRun::validated() {
    // The task check reads the request's session, so the new one stands in for the call.
    ss* const old = r_->pss;
    r_->pss = session_;
    const bool valid = vmValidate(r_, true);
    r_->pss = old;
    if (valid) return true;
    disconnect();
    close_log();
    return false;
}

std::int32_t SynchRun::run() {
    VSynchSet local;
    if (local.Open(r_->datadir.c_str(), r_->taskname, false) < 1) return fail();
    local.Close(false);  // the entries stay in memory
    if (cancelled()) return cancel();
    status(resync::kStatusSynchronising);

    if (given_) {
        if (r_->coninf.address[0] == '\0') return fail();
        session_ = r_->pss;
    } else {
        if (!open_log()) return fail();
        if (r_->coninf.address[0] == '\0') return fail();
        session_ = ss_connect(&r_->coninf, &connectTime_, &r_->log, r_->progress, kSwsConnectAttempts,
                              kSwsConnectPause, nullptr, nullptr);
        if (session_ == nullptr) return fail();
        if (!validated()) return -1;  // the refusal has been logged
        if (ss_assign(session_, r_->datadir.c_str(), SIDF_LCL_NS) < 1) return fail();
    }

    std::vector<VSynchEntry> vaultList;
    if (RetrieveServerSynchList(r_, session_, vaultList) < 1) return fail();
    if (SynchFileToMatchServer(r_, &session_, local, vaultList, "", true) < 1) return fail();
    if (given_) r_->pss = session_;
    vaultList.clear();

    if (!given_) {
        ss_dassgn(session_);
        disconnect();
        if (dat_lcltime(&r_->synchtime) < 1 || !sws_formats(r_->synchtime)) return fail();
        sws_log_time(resync::kMsgEnded, r_->synchtime);
    }
    close_log();
    if (cancelled()) return cancel();
    status(resync::kStatusSynchronised);
    return 1;
}

}  // namespace

std::int32_t RetrieveServerSynchList(synchreq* request, ss* session, std::vector<VSynchEntry>& list) {
    job::TraceScope scope(motrace::tVAULT, "RetrieveServerSynchList");
    std::string name;
    const char* elements[] = {session->cd.address, session->cd.account, session->cd.username,
                              request->coninf.regtaskname};
    for (int code = 1; code <= 4; ++code)
        if (nam_fmtincl(name, code, elements[code - 1], SIDF_LCL_NS) < 1) return -1;

    catgret_args page;
    const char* ask = name.c_str();
    for (;;) {
        if (ss_catalogs(session, ask, SIDF_LCL_NS, &page) < 1 || page.count < 0) return -1;
        for (int i = 0; i < page.count; ++i) list.push_back(page.entries[i]);
        if (page.count != resync::kSynchListPage) return 1;
        ask = "";  // the next page of the same listing
    }
}

std::int32_t synch_with_server(synchreq* request) {
    job::TraceScope scope(motrace::tVAULT, "synch_with_server");
    return SynchRun(request).run();
}
