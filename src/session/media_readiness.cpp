// Readying and verifying the volume of a local session.
#include "session/media_readiness.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/kp_helpers.h"
#include "device/device_channel.h"
#include "diag/message.h"
#include "formats/sidf_codec.h"
#include "jobtable/vprogress.h"
#include "os/operator_request.h"
#include "session/bar_code.h"
#include "session/framing_buffer.h"
#include "session/local_media.h"
#include "session/session_call.h"
#include "session/session_clock.h"
#include "session/stream_framing.h"

namespace {


// Brings the next volume of a local session into its drive and decides whether the medium found
// there may be used. _ReadyMedia counts the volume, names it and then runs a state machine with
// separate read and write paths, in which read_label mounts the medium and decodes its label into
// s->sidf. _VerifyMedia judges the volume header held there, so it depends on a label read before
// it. When a medium does not fit, the operator's answer picks the next state, and an eject leads
// back through an unload to another mount. Both functions return 1 for success, 0 for cancelled
// and -1 for failure; _VerifyMedia adds 2 for initialise and 3 for eject.
constexpr int kStatusReadLabel = 5512;
constexpr int kStatusUnload = 5513;
constexpr int kStatusVerify = 5515;
constexpr int kStatusInitialise = 5516;

constexpr int kMsgMountSetVolume = 5976;  // (volume, set label, drive)
constexpr int kMsgMount = 5977;           // (drive)
constexpr int kMsgEarlierVolume = 5978;   // (volume label, drive, set label)
constexpr int kMsgExpired = 5979;         // (volume label, set label, drive, expiry)
constexpr int kMsgExpiresLater = 6019;    // (volume label, set label, drive, expiry)
constexpr int kMsgOtherSet = 6020;        // (drive, set label found, set label wanted)
constexpr int kMsgOtherBarCode = 6021;    // (set label, drive, set label, bar code wanted)
constexpr int kMsgInitRefused = 6022;     // (drive)
constexpr int kMsgNoLabelFile = 6023;     // (drive)
constexpr int kMsgNoLabel = 6027;         // (drive)
constexpr int kMsgNotExpired = 6080;      // (volume label, set label, drive, expiry)

constexpr char kBlankVolume[] = "The volume in drive %s is blank.";

// Operator request types.
constexpr unsigned kRequestResponse = 1;
constexpr unsigned kRequestWarning = 3;

// Answers of the label read.
constexpr int kLabelFound = 1;
constexpr int kLabelCancelled = 0;
constexpr int kLabelError = -1;
// A medium was mounted, but its first record is no accepted header. kLabelBlank is different:
// there the mount itself reports the blank, and nothing is decoded.
constexpr int kLabelNone = -2;
constexpr int kLabelBlank = -3;

// The states of _ReadyMedia.
enum State {
    // The read path uses the states up to kReadVerify and the write path those from kWriteStart to
    // kWriteInitialise. The last three are shared and end the call, except that kCancelled can
    // still turn into kFailed.
    kReadStart = 0,
    kReadUnloadFirst = 1,
    kReadMount = 2,
    kReadUnload = 3,
    kReadVerify = 4,
    kWriteStart = 5,
    kWriteUnloadFirst = 6,
    kWriteNextLabel = 7,
    kWriteMount = 8,
    kWriteUnload = 9,
    kWriteVerify = 10,
    kWriteInitialise = 11,
    kDone = 12,
    kCancelled = 13,
    kFailed = 14,
};


void status(const ss* s, int id) {
    if (s->progress != nullptr) s->progress->I18N_SetStatusMsg(id, false);
}

// True when at least one bit of `bit` is set, so a test for two flags together has to compare the
// whole mask, as kWriteMount does.
bool flag(const ss* s, std::uint32_t bit) { return (s->devopt.flags & bit) != 0; }

// Whether the channel waits after unloading.
bool unload_wait(const ss* s) { return !flag(s, kDevoptNoUnloadWait); }

// A text of a fixed array of the codec's records, never read past the array.
template <std::size_t N>
std::string text_of(const char (&field)[N]) {
    return {field, strnlen(field, N)};
}

// Unloads the medium in the drive: 1, 0 when the mounted query failed, -1 when the dismount
// failed.
int unload(ss* s) {
    status(s, kStatusUnload);
    int mounted = 0;
    // The two failures are kept apart for the kCancelled state: a failed query (0) still lets the
    // call end as cancelled, while a failed dismount (-1) turns it into a failure. unload_state
    // treats both as failures.
    if (dev_getinfo(s->dev, 1, &mounted) <= 0) return 0;
    if (dev_dismount(s->dev, true, false, unload_wait(s), s->progress) <= 0) return -1;
    return 1;
}

// Dismounts a mounted medium without unloading it; false on a failure.
bool dismount_if_mounted(ss* s) {
    int mounted = 0;
    if (dev_getinfo(s->dev, 1, &mounted) <= 0) return false;
    return mounted == 0 || dev_dismount(s->dev, false, false, unload_wait(s), s->progress) > 0;
}

// Mounts a medium and reads its label into the codec's volume header: kLabelFound,
// kLabelCancelled, kLabelError, kLabelNone or kLabelBlank. `firstTry` lets the channel try
// the drive before it asks the operator.
int read_label(ss* s, bool firstTry) {
    status(s, kStatusReadLabel);
    if (ss_cancelled(s)) return kLabelCancelled;
    FramingBuffer buffer(s->devopt.bufsize);
    if (!buffer.usable()) return kLabelError;
    // The mount gets this buffer and the decoder reads it afterwards. Zeroing it first means that
    // bytes the mount does not write cannot pass for a label.
    std::memset(buffer.bytes(), 0, buffer.size());
    // The medium may still be mounted from an earlier step, so it is released first and the label
    // comes from a fresh mount.
    if (!dismount_if_mounted(s)) return kLabelError;
    using I18NMessage::Message;
    using I18NMessage::Parameter;
    const std::string prompt =
        flag(s, kDevoptRead)
            ? Message::GetXML(kMsgMountSetVolume, Parameter(s->volseq), Parameter(s->devopt.label),
                              Parameter(s->devname))
            : Message::GetXML(kMsgMount, Parameter(s->devname));
    if (s->devkind == kDeviceKindVolumeFiles) {
        // The channel mounts the volume's file by its name: a name cut to fit would be
        // another file.
        chan* channel = static_cast<chan*>(s->dev);
        // The terminator needs a place too, hence `>=`: an array of 16 would take a name of 15
        // characters and refuse one of 16.
        if (s->name.size() >= sizeof channel->name) return kLabelError;
        kp_strcpy(channel->name, s->name.c_str(), sizeof channel->name);
    }
    const int mounted = dev_mount(s->dev, prompt.c_str(), buffer.bytes(), buffer.size(), firstTry,
                                  unload_wait(s), flag(s, kDevoptRead), s->progress);
    // Mount results: 1 is a mounted medium, 0 a cancellation and 2 a blank medium; other values
    // are errors.
    if (mounted == 0) return kLabelCancelled;
    if (mounted == 2) return kLabelBlank;
    if (mounted != 1) return kLabelError;
    unsigned id = 0;
    if (buffer.decode(s->sidf, &id) == 1) {
        if (id == SIDF_VOLUME_HEADER) return kLabelFound;
        // A volume file may begin directly with a file set header and still counts as labelled. On
        // other device kinds the same record means that there is no label.
        if ((id == SIDF_FILE_SET_HEADER || id == SIDF_FILE_SET_HEADER_NEXT) &&
            s->devkind == kDeviceKindVolumeFiles)
            return kLabelFound;
    }
    // The codec is reset before the medium is given up, so the next read does not start from the
    // record rejected here.
    sidf_reset(s->sidf);
    return kLabelNone;
}

// An unload state: the state after it (or kFailed), the just-unloaded mark set: always after
// an eject (`again`), after the first unload only when no wait follows it.
int unload_state(ss* s, bool again, bool& justUnloaded, int next) {
    if (unload(s) < 1) return kFailed;
    // With the wait in force, the first unload leaves the mark false and the next mount may try
    // the drive at once. An eject sets the mark, and on drives other than volume files the channel
    // then asks the operator first.
    justUnloaded = again || flag(s, kDevoptNoUnloadWait);
    return next;
}

// Answers are positions in the prompt list, starting at 0. With EJECT_CANCEL, 0 is eject and 1 is
// cancel; INIT_EJECT_CANCEL puts initialise at 0 and moves the other two up by one. The default
// answer counts the same way, so a default of 1 means cancel in the first list and eject in the
// second.
int request(unsigned type, const std::string& text, const char* prompts, unsigned defaultAnswer) {
    return sys_operRequest(type, text.c_str(), prompts, defaultAnswer, nullptr, 0, false, true);
}

// The modes of _VerifyMedia, each with its operator request.
enum class Mode { Read, Init, NewSet, Continue, EarlierVolume };

// Asks the operator about a medium that does not fit, in the form of the mode.
int ask(Mode mode, const std::string& text) {
    // Translates the answer into the results of _VerifyMedia: 1 use the medium as it is, 2
    // initialise it, 3 eject it, 0 cancel, -1 for an answer outside the list. The numbers differ
    // from the answer positions, so a new prompt list needs its own mapping.
    switch (mode) {
    case Mode::Read:
    case Mode::NewSet:
        switch (request(kRequestResponse, text, OperatorPromptMsg::IGNORE_EJECT_CANCEL, 1)) {
        case 0: return 1;
        case 1: return 3;
        case 2: return 0;
        default: return -1;
        }
    case Mode::EarlierVolume:
        // There is no way to accept or initialise an earlier volume of the set being written: the
        // operator can only eject it or cancel.
        switch (request(kRequestResponse, text, OperatorPromptMsg::EJECT_CANCEL, 0)) {
        case 0: return 3;
        case 1: return 0;
        default: return -1;
        }
    case Mode::Continue:
    case Mode::Init: break;
    }
    switch (request(kRequestResponse, text, OperatorPromptMsg::INIT_EJECT_CANCEL, 1)) {
    case 0: return 2;
    case 1: return 3;
    case 2: return 0;
    default: return -1;
    }
}

}  // namespace

// Compares the volume header in s->sidf with what the session wants. The checks run in a fixed
// order and the first that fails asks the operator, whose answer is final: after an "ignore" the
// later checks are not made.
int _VerifyMedia(ss* s, bool offerInit) {
    qk::session::trace_enter(gl_TraceSourceFile, "_VerifyMedia", __LINE__);
    status(s, kStatusVerify);
    if (ss_cancelled(s)) return 0;
    if (s->sidf == nullptr) return -1;
    using I18NMessage::Message;
    using I18NMessage::Parameter;
    const vol_hdr& found = s->sidf->volhdr;
    const std::string setLabel = text_of(found.volume_set_label);
    const std::string volumeLabel = text_of(found.volume_label);
    const isotime& expiry = found.expiration_time;
    const bool sameSet = kp_stricmp(setLabel.c_str(), s->devopt.label) == 0;

    Mode mode = Mode::Read;
    // Without the write flag the mode stays Read, whatever `offerInit` says. In a write,
    // `offerInit` takes precedence over the continue flag.
    if (flag(s, kDevoptWrite))
        mode = offerInit ? Mode::Init : flag(s, kDevoptContinueSet) ? Mode::Continue : Mode::NewSet;
    // This comes before the any-label shortcut, so that flag does not let an earlier volume of the
    // running set through. While volume 3 is wanted, a medium with the same set label and set time
    // and sequence 2 is stopped here; one with sequence 3 goes on to the other checks.
    if (mode == Mode::Continue && s->volseq > 1 && sameSet &&
        dat_compare(found.volume_set_time, s->voltime) == 0 &&
        found.volume_set_sequence < s->volseq)
        return ask(Mode::EarlierVolume, Message::GetXML(kMsgEarlierVolume, Parameter(volumeLabel),
                                                         Parameter(s->devname), Parameter(setLabel)));
    if (flag(s, kDevoptAnyLabel)) return 1;

    isotime now = NULL_ISOTIME;
    (void)ss_lcltime(&now);
    const auto expiryText = [&](int id) {
        return Message::GetXML(id, Parameter(volumeLabel), Parameter(setLabel), Parameter(s->devname),
                               Parameter(expiry));
    };
    // A continued set is judged by the expiry alone and leaves here; the set label and bar code
    // checks below serve the other modes.
    if (mode == Mode::Continue) {
        if (dat_compare(expiry, now) == 1) return ask(mode, expiryText(kMsgExpired));
        return 1;
    }
    if (mode == Mode::NewSet) {
        if (dat_compare(expiry, now) == -1) return ask(mode, expiryText(kMsgNotExpired));
        // A zero expiry of the new set becomes the time its first volume is written, so a
        // medium that has expired by now does not outlive it.
        const isotime& newExpiry = s->devopt.exptime.year == 0 ? now : s->devopt.exptime;
        // With an exptime.year of 0 this repeats the comparison above, which did not give -1, so
        // the question comes up only for a set with an expiry of its own.
        if (dat_compare(expiry, newExpiry) == -1) return ask(mode, expiryText(kMsgExpiresLater));
    }

    if (!sameSet)
        return ask(mode, Message::GetXML(kMsgOtherSet, Parameter(s->devname), Parameter(setLabel),
                                         Parameter(s->devopt.label)));
    // Compared only when a bar code is wanted and the medium has a volume label; if either is
    // empty, the matching set label is enough.
    if (s->devopt.barcode.third[0] != '\0' && !volumeLabel.empty()) {
        char wanted[kBarCodeTextSize];
        (void)vtms_bc2str(wanted, &s->devopt.barcode);
        if (kp_stricmp(volumeLabel.c_str(), wanted) != 0)
            return ask(mode, Message::GetXML(kMsgOtherBarCode, Parameter(setLabel), Parameter(s->devname),
                                             Parameter(setLabel), Parameter(wanted)));
    }
    return 1;
}

// Each call on a local session moves on to the next volume, even if it fails later: the sequence
// number is raised before anything is tried and is not taken back. Ejecting and mounting again
// inside the loop keeps the number, so the same volume is still wanted.
int _ReadyMedia(ss* s, bool unloadFirst) {
    qk::session::trace_enter(gl_TraceSourceFile, "_ReadyMedia", __LINE__);
    if (s->type != kSessionLocalDevice) return -1;
    ++s->volseq;
    if (_set_ssi_name(s->name, static_cast<int>(s->volseq)) < 1) return -1;
    // These disk kinds need no mount or label check, so the new name is all they get. A disk of
    // another kind, such as volume files, goes on to the state machine.
    if (s->devclass == kDeviceClassDisk &&
        (s->devkind == kDeviceKindDiskFile || s->devkind == kDeviceKindNoWrites))
        return 1;
    if (s->dev == nullptr || s->sidf == nullptr) return -1;

    const auto nextLabel = [s] {
        // The whole bar code is cleared first, so no part of the previous one survives. The number
        // is padded to at least two digits: 2 becomes "02" and 100 stays "100".
        s->devopt.barcode = _MMSBarCodeInfo{};
        std::snprintf(s->devopt.barcode.third, sizeof s->devopt.barcode.third, "%02u",
                      static_cast<unsigned>(s->volseq));
    };
    using I18NMessage::Parameter;
    const Parameter drive(s->devname);
    bool justUnloaded = false;
    int state = kReadStart;
    if (flag(s, kDevoptWrite)) {
        state = unloadFirst ? kWriteUnloadFirst : kWriteStart;
    } else if (unloadFirst) {
        state = kReadUnloadFirst;
    } else {
        nextLabel();
    }

    for (;;) {
        // These states act on the medium without a cancellation check of their own at the start.
        // The mount and verify states are not listed because read_label and _VerifyMedia check
        // first.
        if ((state == kReadUnloadFirst || state == kReadUnload || state == kWriteUnloadFirst ||
             state == kWriteUnload || state == kWriteInitialise) &&
            ss_cancelled(s))
            state = kCancelled;
        switch (state) {
        case kReadStart:
            justUnloaded = false;
            state = kReadMount;
            break;
        case kReadUnloadFirst:
        case kReadUnload:
            state = unload_state(s, state == kReadUnload, justUnloaded, kReadMount);
            break;
        case kReadMount: {
            // A volume file may be tried at once even after an unload. In other drives a medium
            // just ejected could still be the one in reach, so the mark holds back the first try.
            const bool firstTry = s->devkind == kDeviceKindVolumeFiles || !justUnloaded;
            switch (read_label(s, firstTry)) {
            case kLabelFound: state = kReadVerify; break;
            case kLabelCancelled: state = kCancelled; break;
            case kLabelBlank: {
                char text[sizeof kBlankVolume + sizeof s->devname];
                std::snprintf(text, sizeof text, kBlankVolume, s->devname);
                // Eject leads through kReadUnload back to the mount, so blank media can be refused
                // one after another. The default answer, 1, cancels.
                state = request(kRequestWarning, text, OperatorPromptMsg::EJECT_CANCEL, 1) == 0
                            ? kReadUnload
                            : kCancelled;
                break;
            }
            case kLabelNone: {
                const int id = s->devkind == kDeviceKindVolumeFiles ? kMsgNoLabelFile : kMsgNoLabel;
                state = I18N_operRequest(kRequestWarning, id, drive, OperatorPromptMsg::EJECT_CANCEL, 1,
                                         nullptr, 0, false) == 0
                            ? kReadUnload
                            : kCancelled;
                break;
            }
            default: state = kFailed; break;
            }
            break;
        }
        case kReadVerify:
            // In read mode 2 is not among the answers, so it would count as a failure.
            switch (_VerifyMedia(s, false)) {
            case 1: state = kDone; break;
            case 3: state = kReadUnload; break;
            case 0: state = kCancelled; break;
            default: state = kFailed; break;
            }
            break;
        case kWriteStart:
            justUnloaded = false;
            state = kWriteNextLabel;
            break;
        case kWriteUnloadFirst:
        case kWriteUnload:
            state = unload_state(s, state == kWriteUnload, justUnloaded, kWriteNextLabel);
            break;
        case kWriteNextLabel:
            nextLabel();
            state = kWriteMount;
            break;
        case kWriteMount:
            switch (read_label(s, !justUnloaded)) {
            case kLabelFound: state = kWriteVerify; break;
            case kLabelCancelled: state = kCancelled; break;
            // A blank medium is initialised without a question, whereas the read path has to ask
            // for another one.
            case kLabelBlank: state = kWriteInitialise; break;
            case kLabelNone:
                // Both flags are needed to initialise an unlabelled medium without asking. With
                // only one of them set, the operator decides.
                if ((s->devopt.flags & (kDevoptContinueSet | kDevoptAnyLabel)) ==
                    (kDevoptContinueSet | kDevoptAnyLabel)) {
                    state = kWriteInitialise;
                    break;
                }
                switch (I18N_operRequest(kRequestWarning, kMsgNoLabel, drive,
                                         OperatorPromptMsg::INIT_EJECT_CANCEL, 1, nullptr, 0, false)) {
                case 0: state = kWriteInitialise; break;
                case 1: state = kWriteUnload; break;
                default: state = kCancelled; break;
                }
                break;
            default: state = kFailed; break;
            }
            break;
        case kWriteVerify:
            switch (_VerifyMedia(s, false)) {
            // An accepted medium of a continued set still gets a new volume header. For a new set
            // the call ends here, with the label on the medium unchanged.
            case 1: state = flag(s, kDevoptContinueSet) ? kWriteInitialise : kDone; break;
            case 2: state = kWriteInitialise; break;
            case 3: state = kWriteUnload; break;
            case 0: state = kCancelled; break;
            default: state = kFailed; break;
            }
            break;
        case kWriteInitialise: {
            status(s, kStatusDismount);
            if (!dismount_if_mounted(s)) {
                state = kFailed;
                break;
            }
            status(s, kStatusInitialise);
            // This is the last check before the header is written, and it logs its cancellation,
            // unlike the one at the head of the loop. From here on, the next check is the one in
            // read_label.
            if (ss_cancelled(s)) {
                I18NMessage::Message::LogMsg(kMsgCancelled, ss_source(), I18NMessage::SeverityFatal);
                state = kCancelled;
                break;
            }
            const int written = _WriteVolHeader(s);
            if (written < 1) {
                state = kFailed;
                break;
            }
            // A result of 2 means the medium did not take the header, which is not yet a failure:
            // the operator may eject it, the default here, and offer another.
            if (written == 2) {
                switch (I18N_operRequest(kRequestResponse, kMsgInitRefused, drive,
                                         OperatorPromptMsg::EJECT_CANCEL, 0, nullptr, 0, false)) {
                case 0: state = kWriteUnload; break;
                case 1: state = kCancelled; break;
                default: state = kFailed; break;
                }
                break;
            }
            if (s->devclass == kDeviceClassTape && flag(s, kDevoptAppendTrailer) &&
                _WriteVolTrailer(s, true) < 1) {
                state = kFailed;
                break;
            }
            // Reads the label back from the medium just written, trying the drive first. A blank
            // or missing label is now a failure, and a found one ends the call without another
            // _VerifyMedia.
            switch (read_label(s, true)) {
            case kLabelFound: state = kDone; break;
            case kLabelCancelled: state = kCancelled; break;
            default: state = kFailed; break;
            }
            break;
        }
        case kDone: return 1;
        case kCancelled:
            // A cancel chosen at a prompt unloads the medium; a cancelled job leaves it in the
            // drive. Only a failed dismount (-1) changes the outcome to a failure, while a failed
            // query still returns 0.
            if (!ss_cancelled(s)) {
                const int unloaded = unload(s);
                if (unloaded < 0) {
                    state = kFailed;
                    break;
                }
            }
            return 0;
        // kFailed arrives here. The result is -1 whether or not the unload works.
        default:
            // The unload of a failed volume is tried once; its own failure ends the call.
            if (!ss_cancelled(s)) (void)unload(s);
            return -1;
        }
    }
}
