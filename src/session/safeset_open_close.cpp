// Opening and closing a safeset on a session: locating or creating its file set on the
// local device, sizing the session buffer, the file-set header and trailer, and releasing
// everything a failed step opened.
#include "session/safeset_open_close.h"

#include <cstring>
#include <ostream>
#include <string>

#include "core/buffer.h"
#include "device/device_channel.h"
#include "formats/header_objects.h"
#include "formats/sidf_codec.h"
#include "jobtable/vprogress.h"
#include "names/name_spaces.h"
#include "records/restore_state.h"
#include "session/local_media.h"
#include "session/media_readiness.h"
#include "session/safeset_data.h"
#include "session/session_call.h"
#include "session/stream_framing.h"

namespace {

const char* const kFile = __FILE__;

constexpr int kMsgStarting = 5533;
constexpr int kMsgProcessing = 4309;
constexpr int kMsgFileNotFound = 4166;
constexpr int kMsgSearchError = 4205;
constexpr int kMsgStartingFile = 4107;
constexpr int kMsgStartingVolume = 4108;
constexpr int kMsgOpenInputFailed = 4144;
constexpr int kMsgOpenOutputFailed = 4145;
constexpr int kMsgCloseFailed = 4148;
constexpr int kMsgSearching = 5532;
constexpr int kMsgFlushing = 5535;
constexpr int kMsgClosing = 5536;

constexpr std::uint32_t kDefaultBlockSize = 0x8000;
constexpr long kAttrBlockSize = 11;
constexpr std::uint32_t kQuietStartBit = 0x4;

bool cancelled(ss* s, int statusId, const std::string& name) {
    if (s->progress == nullptr) return false;
    s->progress->I18N_SetStatusMsg(statusId, name.c_str(), false);
    return s->progress->IsCancelled();
}

void log_name(int id, I18NMessage::MessageSeverity severity, const std::string& name) {
    I18NMessage::Message::LogMsg(id, ss_source(), severity, name);
}

void close_handle(ss* s) {
    if (s->handle != nullptr && s->dev != nullptr && s->type == kSessionLocalDevice)
        (void)dev_close(s->dev, s->handle, nullptr);
    s->handle = nullptr;
}

// Searches the local device for the file set `name` and opens it after its file-set
// header: 1 open, 2 not on the device, 0 cancelled, -1 error.
int open_for_read(ss* s, const char* name) {
    void* header = nullptr;
    int result = -1;
    for (;;) {
        if (cancelled(s, kMsgSearching, name)) {
            result = 0;
            break;
        }
        s->fsearch = dev_fsearch(s->dev, s->fsearch, name, &s->name, static_cast<req*>(nullptr));
        if (s->fsearch == reinterpret_cast<void*>(-1)) {
            s->fsearch = nullptr;
            log_name(kMsgSearchError, I18NMessage::SeverityError, name);
            break;
        }
        if (s->fsearch == nullptr) {
            if (s->devclass == kDeviceClassDisk &&
                (s->devkind == kDeviceKindDiskFile || s->devkind == kDeviceKindNoWrites)) {
                result = 2;
                break;
            }
            const int ready = _ReadyMedia(s, true);
            if (ready < 0) break;
            if (ready == 0) {
                result = 0;
                break;
            }
            continue;
        }
        s->handle = dev_access(s->dev, s->fsearch, s->devopt.flags, &header, nullptr, nullptr);
        if (s->handle == nullptr) break;
        std::uint32_t blockSize = s->devopt.blksize;
        if (header != nullptr &&
            hdr_getattr(SIDF_LCL_NS, header, kAttrBlockSize, &blockSize, nullptr) < 0)
            break;
        if (blockSize != 0) s->devopt.blksize = blockSize;
        unsigned id = 0;
        if (_ReadNextTable(s, &id, nullptr) < 1) break;
        if (id == SIDF_FILE_SET_HEADER || id == 0x808035) {
            result = 1;
            break;
        }
        if (id == SIDF_VOLUME_TRAILER && s->devclass == kDeviceClassDisk) result = 2;
        break;
    }
    if (result != 1) {
        hdr_destroy(header);
        close_handle(s);
    } else {
        hdr_destroy(header);
    }
    return result;
}

}  // namespace

int ss_open(ss* s, const char* name, char* outName, fset_hdr* hdr) {
    std::string out;
    const int result = ss_open(s, name, &out, hdr, false);
    if (outName != nullptr) std::strcpy(outName, result == 1 ? out.c_str() : "");
    return result;
}

int ss_open(ss* s, const char* name, std::string* outName, fset_hdr* hdr, bool quiet) {
    qk::session::trace_enter(kFile, "ss_open", __LINE__);
    const std::string wanted = name != nullptr ? name : "";
    const bool reading = (s->devopt.flags & kDevoptRead) != 0;
    const bool writing = (s->devopt.flags & kDevoptWrite) != 0;
    if (cancelled(s, kMsgStarting, wanted)) return 0;
    if (writing) {
        s->name = wanted;
        if (hdr != nullptr && s->sidf != nullptr) s->sidf->fsethdr = *hdr;
    }
    if (s->devopt.blksize == 0) s->devopt.blksize = kDefaultBlockSize;

    bool logged = false;
    auto fail = [&]() {
        if (!logged)
            log_name(reading ? kMsgOpenInputFailed : kMsgOpenOutputFailed, I18NMessage::SeverityFatal, wanted);
        close_handle(s);
        if (outName != nullptr && outName != &s->name) outName->clear();
        return -1;
    };

    switch (s->type) {
        case kSessionNullDevice:
            s->name = "NL:";
            s->handle = nullptr;
            if (outName != nullptr && outName != &s->name) *outName = s->name;
            return 1;
        case kSessionLocalDevice: {
            if (s->devclass != kDeviceClassDisk) return fail();  // tapes open on their own path
            if (s->devkind != kDeviceKindNoWrites) {
                if (reading) {
                    const bool walking = s->fsearch != nullptr;
                    const int found = open_for_read(s, wanted.c_str());
                    if (found < 0) return fail();
                    if (found == 0) {
                        if (outName != nullptr && outName != &s->name) outName->clear();
                        return 0;
                    }
                    if (found == 2) {
                        if (walking) {
                            if (outName != nullptr && outName != &s->name) outName->clear();
                            return 0;
                        }
                        log_name(kMsgFileNotFound, I18NMessage::SeverityError, wanted);
                        logged = true;
                        return fail();
                    }
                } else if (writing) {
                    void* header = hdr_create(SIDF_LCL_NS, nullptr);
                    const std::uint32_t blockSize = s->devopt.blksize;
                    if (header == nullptr ||
                        hdr_setattr(SIDF_LCL_NS, header, kAttrBlockSize, &blockSize, 4) < 0) {
                        hdr_destroy(header);
                        return fail();
                    }
                    std::string created;
                    s->handle = dev_create(s->dev, wanted.c_str(), s->devopt.flags, header, &created);
                    if (s->handle != nullptr && !created.empty()) s->name = created;
                    hdr_destroy(header);
                } else {
                    return fail();
                }
            }
            if (s->handle == nullptr) return fail();
            if (!quiet || (getRestoreState() & kQuietStartBit) != 0) {
                const bool file = s->devkind == kDeviceKindDiskFile || s->devkind == kDeviceKindNoWrites;
                log_name(file ? kMsgStartingFile : kMsgStartingVolume, I18NMessage::SeveritySuccess, s->name);
            }
            if (writing && _WriteFsetHeader(s) <= 0) {
                logged = true;
                return fail();
            }
            break;
        }
        case kSessionOutputStreamManager:
            s->handle = reinterpret_cast<void*>(1);
            break;
        default:
            // The vault's open call is not part of this path yet.
            if (s->handle == nullptr) return fail();
            break;
    }

    auto* b = static_cast<buf_rec*>(s->buf);
    if (b == nullptr || b->size < s->devopt.blksize) {
        buf_remove(s->buf);
        s->buf = buf_create(nullptr, s->devopt.blksize);
        if (s->buf == nullptr) return fail();
    }
    if (writing && _SetupBufferHeader(s, 1) < 1) {
        logged = true;
        return fail();
    }
    if (outName != nullptr && outName != &s->name) *outName = s->name;
    if (cancelled(s, kMsgProcessing, s->name)) return 0;
    if (hdr != nullptr && s->sidf != nullptr) *hdr = s->sidf->fsethdr;
    return 1;
}

int ss_close(ss* s, int flushMode, bool keepState, bool withTrailer) {
    qk::session::trace_enter(kFile, "ss_close", __LINE__);
    const bool writing = (s->devopt.flags & kDevoptWrite) != 0;
    bool logged = false;
    auto fail = [&]() {
        if (!logged) log_name(kMsgCloseFailed, I18NMessage::SeverityFatal, s->name);
        s->syn.reset();
        s->lcat.reset();
        close_handle(s);
        return 0;
    };
    if (s->type != kSessionNullDevice && writing && flushMode != 1) {
        if (s->progress != nullptr) s->progress->I18N_SetStatusMsg(kMsgFlushing, false);
        // Without a writer thread the flush is the byte-level flush of the session buffer.
        const int flushed = ss_write(s, nullptr, 0, nullptr);
        if (flushed < 1) {
            qk::session::trace(csl::TraceRecordKind::Detail, kFile, "ss_close", __LINE__,
                               [](std::ostream& out) { out << "_WriterFlush failed: giving up"; });
            logged = true;
            return fail();
        }
    }
    if (s->progress != nullptr) s->progress->I18N_SetStatusMsg(kMsgClosing, false);
    if (!keepState) {
        s->lcat.reset();
        s->syn.reset();
    }
    switch (s->type) {
        case kSessionNullDevice:
            s->handle = nullptr;
            return 1;
        case kSessionLocalDevice:
            if (s->handle != nullptr && (s->devclass == kDeviceClassDisk || s->devclass == kDeviceClassTape)) {
                const bool trailer = !keepState && writing &&
                                     (s->devclass == kDeviceClassTape || withTrailer);
                if (trailer && _WriteFsetTrailer(s) < 1) return fail();
                if (dev_close(s->dev, s->handle, nullptr) == 0) {
                    s->handle = nullptr;
                    return fail();
                }
                s->handle = nullptr;
            }
            break;
        case kSessionOutputStreamManager:
            s->handle = nullptr;
            if (writing && _WriteFsetTrailer(s) < 1) return fail();
            break;
        default:
            break;
    }
    if (!keepState) {
        if (s->sidf != nullptr) sidf_reset(s->sidf);
        if (s->buf != nullptr) buf_reset(s->buf);
    }
    return 1;
}
