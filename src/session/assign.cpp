// Assigning and releasing the work folder, the task name, finishing the medium.
#include "session/assign.h"

#include <cstring>

#include "core/buffer.h"
#include "core/kp_helpers.h"
#include "device/device_channel.h"
#include "diag/message.h"
#include "jobtable/vprogress.h"
#include "session/safeset_records.h"
#include "session/local_media.h"
#include "session/session_call.h"
#include "session/stream_framing.h"

namespace {


constexpr int kMsgReleaseFailed = 4212;
constexpr int kMsgFinishFailed = 4149;
constexpr int kStatusAssigning = 5528;
constexpr int kStatusFinishing = 5538;
constexpr int kStatusReleasing = 5539;
constexpr int kStatusDismountWait = 5513;

// Device classes of dev_getinfo item 5.

// Bits of the device options' flags.
constexpr std::uint32_t kFlagReading = 0x1;
constexpr std::uint32_t kFlagDismountWait = 0x20;
constexpr std::uint32_t kFlagNoRewind = 0x40;
constexpr std::uint32_t kFlagTrailerBit = 1u << 19;

void log_error(int id, const char* parameter) {
    I18NMessage::Message::LogMsg(id, ss_source(), I18NMessage::SeverityError, parameter);
}

// Ends the file search on the medium's channel and releases the channel: 1, or 0 when the
// search does not end.
int release_medium(ss* s) {
    if (s->dev == nullptr) return 1;
    if (s->fsearch != nullptr)
        s->fsearch = dev_fsearch(s->dev, s->fsearch, nullptr, nullptr, static_cast<req*>(nullptr));
    if (s->fsearch != nullptr) return 0;
    s->dev = dev_dassgn(s->dev);
    return 1;
}

// The dismount of a local medium: 1, or 0 for a failure or a cancelled job.
int dismount(ss* s, bool second) {
    if (s->progress != nullptr && s->progress->IsCancelled()) return 0;
    const bool wait = (s->devopt.flags & kFlagDismountWait) != 0;
    if (s->progress != nullptr)
        s->progress->I18N_SetStatusMsg(wait ? kStatusDismountWait : kStatusDismount, false);
    int mounted = 0;
    if (dev_getinfo(s->dev, 1, &mounted) <= 0) return 0;
    if (!wait && mounted == 0) return 1;
    const bool third = (s->devopt.flags & kFlagNoRewind) == 0;
    return dev_dismount(s->dev, wait, second, third, s->progress) > 0 ? 1 : 0;
}

// The local medium's part of ss_finish: 1, 0 failure.
int finish_local(ss* s) {
    if (s->devclass == kDeviceClassDisk || s->devclass == kDeviceClassTape) {
        if (s->dev == nullptr) return 1;
        bool dismounted = true;
        if (s->devclass == kDeviceClassTape) {
            if ((s->devopt.flags & kFlagReading) == 0 &&
                _WriteVolTrailer(s, (s->devopt.flags & kFlagTrailerBit) != 0) <= 0) {
                I18NMessage::Message::LogMsg(kMsgFinishFailed, ss_source(),
                                             I18NMessage::SeverityFatal, s->name);
                return 0;
            }
            dismounted = dismount(s, true) != 0;
        } else if ((s->devopt.flags & kDevoptDiskMedium) != 0) {
            dismounted = dismount(s, false) != 0;
        }
        if (!dismounted) {
            I18NMessage::Message::LogMsg(kMsgFinishFailed, ss_source(), I18NMessage::SeverityFatal,
                                         s->name);
            return 0;
        }
    }
    if (!release_medium(s)) {
        log_error(kMsgReleaseFailed, s->devname);
        return 0;
    }
    return 1;
}

int finish_vault(ss* s) {
    // After a failed call the vault is not asked again.
    if (s->rpcsts != RPC_SUCCESS) return 1;
    int reply = 0;
    if (!ss_call_int(s, kSsFinishProc, xdr_proc<xdr_devopt>, reinterpret_cast<char*>(&s->devopt),
                     kSsLongTimeout, &reply))
        return 0;
    return reply >= 1 ? 1 : 0;
}

}  // namespace

void ss_release_work_folder(ss* s) {
    if (s->wrkdev == nullptr) return;
    // A listing of the work folder still open goes with its channel.
    if (s->dsearch != nullptr) s->dsearch = dev_dsearch(s->wrkdev, s->dsearch);
    s->dsearch = nullptr;
    s->wrkdev = dev_dassgn(s->wrkdev);
}

int ss_assign(ss* s, const char* workdir, int mode) {
    qk::session::trace(csl::TraceRecordKind::Enter, gl_TraceSourceFile, "ss_assign", __LINE__,
                       [&](std::ostream& out) { out << "workdir [" << (workdir ? workdir : "") << "]"; });
    if (ss_status_cancelled(s, kStatusAssigning)) return 0;
    s->devmode = mode;
    // A previous work folder's channel is released whatever the new name, an empty one
    // included: only forgetting it would leave the channel open until the process ends.
    ss_release_work_folder(s);
    if (workdir == nullptr || *workdir == '\0') {
        s->workdir.clear();
    } else {
        s->workdir = workdir;
        s->wrkdev = dev_assign(workdir, 0, "", "", "");
        if (s->wrkdev == nullptr) {
            log_error(kMsgAssignFailed, workdir);
            return 0;
        }
    }
    if (!ss_isvault(s)) return 1;

    char empty[] = "";
    assigninp in{s->devmode, empty};
    int reply = 0;
    if (!ss_call_int(s, kSsAssignProc, xdr_proc<xdr_assigninp>, reinterpret_cast<char*>(&in),
                     kSsLongTimeout, &reply))
        return 0;
    if (reply >= 1) return 1;
    log_error(kMsgAssignFailed, s->workdir.c_str());
    return 0;
}

void ss_settask(ss* s, const char* task) { kp_strcpy(s->task, task != nullptr ? task : "", sizeof s->task); }

int ss_finish(ss* s) {
    qk::session::trace_enter(gl_TraceSourceFile, "ss_finish", __LINE__);
    if (s->progress != nullptr) s->progress->I18N_SetStatusMsg(kStatusFinishing, false);
    int ok = 1;
    if (s->type == kSessionLocalDevice) ok = finish_local(s);
    else if (ss_isvault(s)) ok = finish_vault(s);
    buf_remove(s->buf);
    s->buf = nullptr;
    if (!ok && s->type == kSessionLocalDevice) release_medium(s);
    return ok;
}

int ss_dassgn(ss* s) {
    qk::session::trace_enter(gl_TraceSourceFile, "ss_dassgn", __LINE__);
    if (s->progress != nullptr) s->progress->I18N_SetStatusMsg(kStatusReleasing, false);
    ss_release_work_folder(s);
    if (!ss_isvault(s)) return 1;
    // The medium is the vault's: it is only forgotten.
    s->dev = nullptr;
    if (s->rpcsts != RPC_SUCCESS) return 0;
    int reply = 0;
    if (!ss_call_int(s, kSsDassgnProc, ss_xdr_none, nullptr, kSsShortTimeout, &reply)) return 0;
    if (reply >= 1) return 1;
    log_error(kMsgReleaseFailed, s->workdir.c_str());
    return 0;
}
