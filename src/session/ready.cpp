// Readying the medium of a session.
#include "session/ready.h"

#include <cstring>

#include "core/buffer.h"
#include "core/kp_helpers.h"
#include "device/device_channel.h"
#include "diag/message.h"
#include "jobtable/vprogress.h"
#include "names/name_parts.h"
#include "session/bar_code.h"
#include "session/media_readiness.h"
#include "session/safeset_records.h"
#include "session/local_media.h"
#include "session/session_call.h"

namespace {


constexpr int kMsgText = 4096;
constexpr int kMsgNoMemory = 4109;
constexpr int kStatusReadying = 5530;

constexpr std::uint32_t kDefaultBufferSize = 32768;

constexpr std::uint32_t kFlagWriting = 0x2;

constexpr int kDevKindSaveSetFile = 1;
constexpr int kDevKindNoFolder = 4;
constexpr int kDevKindNamed = 7;

constexpr int kPartDevice = 6;
constexpr int kPartBarCode = 7;
constexpr int kPartMarker = 13;

void log_cancelled() {
    I18NMessage::Message::LogMsg(kMsgCancelled, ss_source(), I18NMessage::SeverityFatal);
}

// One filled field is enough for a bar code to count as present.
bool bar_code_empty(const _MMSBarCodeInfo& bc) {
    return bc.first[0] == '\0' && bc.second[0] == '\0' && bc.third[0] == '\0';
}

// The last folder level of the safeset's file name (name part 7), when there is one,
// becomes the session's bar code.
void take_bar_code(ss* s, const std::string& fileSpec) {
    std::string part;
    if (nam_fmtextr(part, kPartBarCode, fileSpec.c_str(), -1) > 0 && !part.empty())
        vtms_str2bc(&s->devopt.barcode, part.c_str());
}

// Steps of a local session after the buffer is made: 1 ready, 0 failure.
int ready_local(ss* s, devopt* options, std::string& fileSpec, std::string& diagnostic) {
    if (fileSpec.rfind("NL:", 0) == 0) {
        // From here on the session counts as a null device. No device is assigned, so the caller
        // has nothing to give back.
        s->type = kSessionNullDevice;
        s->dev = nullptr;
        return 1;
    }
    std::string devname;
    // Prepared ahead of the steps that can fail; ss_ready logs it only when this function answers
    // 0.
    if (s->devmode != 2 && s->devmode != 9)
        diagnostic = "Invalid device name specified " + fileSpec;
    if (!ss_ready_device_name(s->devmode, fileSpec, s->devname, devname)) return 0;
    kp_strcpy(s->devname, devname.c_str(), sizeof s->devname);

    const std::uint32_t flags = s->devopt.flags;
    s->dev = dev_assign(s->devname, (flags & kDevoptDiskMedium) != 0 ? 2 : 0, "", "", "");
    if (s->dev == nullptr) {
        I18NMessage::Message::LogMsg(kMsgAssignFailed, ss_source(), I18NMessage::SeverityError,
                                     s->devname);
        return 0;
    }
    int value = 0;
    // The class and the kind must both be known before the medium is touched, since they decide
    // between the branches below.
    if (dev_getinfo(s->dev, 5, &value) < 1) return 0;
    s->devclass = value;
    if (dev_getinfo(s->dev, 10, &value) < 1) return 0;
    s->devkind = value;

    const bool writing = (flags & kFlagWriting) != 0;
    if (s->devclass == kDeviceClassDisk && writing) {
        if (s->devkind == kDevKindSaveSetFile) {
            take_bar_code(s, fileSpec);
            // The caller's file name is changed in place, so the marker in part 13 is also seen by
            // the steps that follow and by the caller.
            if ((flags & kDevoptDiskMedium) == 0 &&
                nam_fmtincl(fileSpec, kPartMarker, "-KP-", -1) != 1)
                return 0;
        } else if ((flags & kDevoptDiskMedium) == 0 && s->devkind != kDevKindNoFolder) {
            if (dev_dcreate(s->dev, fileSpec.c_str(), 0, nullptr, nullptr, 0) < 0) {
                // Saved at once, because later calls, such as giving the device back in ss_ready,
                // may overwrite errno.
                s->mediumError = errno;  // why the save set's folder could not be made
                return 0;
            }
        }
    } else if (s->devclass == kDeviceClassTape) {
        // When writing, the name's bar code replaces the one from the options. When reading, it
        // only fills in for a missing one.
        if (writing || bar_code_empty(s->devopt.barcode)) take_bar_code(s, fileSpec);
    }

    if (s->devkind == kDevKindNamed) s->name = fileSpec;
    const int ready = _ReadyMedia(s, true);
    // Three outcomes: negative is a failure, 0 a cancellation that still has to be logged, and
    // anything above 0 is ready.
    if (ready < 0) return 0;
    if (ready == 0) {
        log_cancelled();
        return 0;
    }
    if (s->devclass == kDeviceClassTape && writing) {
        char text[kBarCodeTextSize] = {};
        vtms_bc2str(text, &s->devopt.barcode);
        // The name's bar-code level is replaced: taken out, then put in anew.
        if (s->devopt.barcode.third[0] != '\0' && (s->devmode == 2 || s->devmode == 9) &&
            (nam_fmtincl(fileSpec, kPartBarCode, "", -1) != 1 ||
             nam_fmtincl(fileSpec, kPartBarCode, text, -1) != 1))
            return 0;
        // The session works on its own copy of the options, so the bar code has to be copied back
        // for the caller to see it.
        options->barcode = s->devopt.barcode;
    }
    return 1;
}

}  // namespace

bool ss_ready_device_name(int devmode, const std::string& fileSpec, const std::string& current,
                          std::string& out) {
    // In these two modes a tape name is cut at its last slash, so "a/b" gives "a", and one without
    // a slash is taken whole. Any other name leaves the current device name in use.
    if (devmode == 2 || devmode == 9) {
        if (!dev_is_tape_name(fileSpec.c_str())) {
            out = current;
            return true;
        }
        const std::size_t slash = fileSpec.rfind('/');
        out = slash == std::string::npos ? fileSpec : fileSpec.substr(0, slash);
        return true;
    }
    if (nam_fmtextr(out, kPartDevice, fileSpec.c_str(), -1) < 1) return false;
    // A plain device part gets a colon, "C" becoming "C:", while one that begins with a backslash
    // stays as it is. The test for empty comes first to guard the look at the first character.
    if (out.empty() || out[0] != '\\') out += ':';
    return true;
}

int ss_ready(ss* s, ::sidf* codec, devopt* options, std::string& fileSpec) {
    qk::session::trace(csl::TraceRecordKind::Enter, gl_TraceSourceFile, "ss_ready", __LINE__,
                       [&](std::ostream& out) { out << "filespec [" << fileSpec << "]"; });
    if (ss_status_cancelled(s, kStatusReadying)) {
        log_cancelled();
        return 0;
    }
    s->sidf = codec;
    // A copy: the default buffer size set below stays in the session, and the caller's options
    // keep their 0.
    s->devopt = *options;

    // The previous buffer is removed first, so readying a session again does not leak it.
    buf_remove(s->buf);
    s->buf = nullptr;
    if (s->devopt.bufsize == 0) s->devopt.bufsize = kDefaultBufferSize;
    s->buf = buf_create(nullptr, s->devopt.bufsize);
    if (s->buf == nullptr) {
        I18NMessage::Message::LogMsg(kMsgNoMemory, ss_source(), I18NMessage::SeverityFatal,
                                     static_cast<unsigned long>(s->devopt.bufsize));
        return 0;
    }
    s->volseq = 0;

    switch (s->type) {
    // These types have no medium to prepare, so the buffer is all they need.
    case kSessionNullDevice:
    case kSessionOutputStreamManager:
        return 1;
    case kSessionVault:
    case kSessionVaultOneWay: {
        int reply = 0;
        // The caller's options are sent, not the session's copy, and the vault's reply is handed
        // back unchanged as the result.
        if (!ss_call_int(s, kSsReadyProc, xdr_proc<xdr_devopt>, reinterpret_cast<char*>(options),
                         kSsLongTimeout, &reply))
            return 0;
        return reply;
    }
    case kSessionLocalDevice:
        break;
    default:
        log_cancelled();
        return 0;
    }

    std::string diagnostic;
    if (ready_local(s, options, fileSpec, diagnostic)) return 1;
    if (!diagnostic.empty())
        I18NMessage::Message::LogMsg(kMsgText, ss_source(), I18NMessage::SeverityInfo, diagnostic);
    // A failure after the assignment must give the device back, or it would stay assigned to a
    // session that is not ready.
    if (s->dev != nullptr) s->dev = dev_dassgn(s->dev);
    return 0;
}

// Wraps the string version for a fixed text buffer. The name is copied back after a failure too,
// as it may have been changed by then.
int ss_ready(ss* s, ::sidf* codec, devopt* options, char* fileSpec, unsigned fileSpecSize) {
    std::string text = fileSpec != nullptr ? fileSpec : "";
    const int result = ss_ready(s, codec, options, text);
    if (fileSpec == nullptr) return result;
    // The terminating zero needs room as well: a buffer of 64 takes at most 63 characters. A
    // longer name answers 0 and leaves the caller's text as it was.
    if (text.size() >= fileSpecSize) return 0;
    std::memcpy(fileSpec, text.c_str(), text.size() + 1);
    return result;
}
