// Opening and closing a safeset on a session: locating or creating its file set on the
// local device, sizing the session buffer, the file-set header and trailer, and releasing
// everything a failed step opened.
#include "session/safeset_open_close.h"

#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>

#include "core/buffer.h"
#include "device/device_channel.h"
#include "formats/header_objects.h"
#include "formats/sidf_value_names.h"
#include "formats/sidf_codec.h"
#include "formats/synch_set.h"
#include "jobtable/vprogress.h"
#include "core/kp_helpers.h"
#include "core/moccl/filename_helper.h"
#include "names/name_matching.h"
#include "names/name_parts.h"
#include "names/name_spaces.h"
#include "os/operator_request.h"
#include "requests/restore_request_builder.h"
#include "selection/selection_list.h"
#include "records/restore_state.h"
#include "session/local_media.h"
#include "session/media_readiness.h"
#include "session/safeset_data.h"
#include "session/safeset_threads.h"
#include "session/safeset_vault.h"
#include "session/session_call.h"
#include "session/stream_framing.h"

namespace {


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
constexpr int kMsgNotOnVolume = 6038;
constexpr int kMsgCommitting = 5534;
constexpr int kMsgCommitted = 4133;
constexpr int kMsgCommitFailed = 4207;
constexpr int kMsgClosing = 5536;

// Used when the caller leaves the block size at 0. 0x8000 is 32768, and that value then goes into
// the header of a new file set and sets the least size of the session buffer.
constexpr std::uint32_t kDefaultBlockSize = 0x8000;
// Attribute under which the block size travels with a file set: ss_open stores it in the header as
// 4 bytes when creating, and search_once reads it back when opening. Both sides must use the same
// number.
constexpr long kAttrBlockSize = 11;
// Bit of the restore state that overrides a quiet open: while it is set, the starting message for
// a disk file is logged even though the caller asked for quiet.
constexpr std::uint32_t kQuietStartBit = 0x4;

// Shows the status text first and then asks for cancellation, so the text is updated even when the
// answer is yes. A session without a progress object cannot be cancelled here.
bool cancelled(ss* s, int statusId, const std::string& name) {
    if (s->progress == nullptr) return false;
    s->progress->I18N_SetStatusMsg(statusId, name.c_str(), false);
    return s->progress->IsCancelled();
}

void log_name(int id, I18NMessage::MessageSeverity severity, const std::string& name) {
    I18NMessage::Message::LogMsg(id, ss_source(), severity, name);
}

// Clears the handle for every session type but passes it to dev_close just for a local device,
// because an output stream manager session holds the placeholder 1 there. Calling it again is
// harmless, since the handle is then null.
void close_handle(ss* s) {
    if (s->handle != nullptr && s->dev != nullptr && s->type == kSessionLocalDevice)
        (void)dev_close(s->dev, s->handle, nullptr);
    s->handle = nullptr;
}

// Whether the file set just read is the one wanted: on a disk any file set found is; on a
// tape its name must match part 8 of `name` (unless labels are skipped), which the session's
// name then carries, and its task must be the session's.
bool wanted_file_set(ss* s, const char* name) {
    if (s->devclass == kDeviceClassDisk) return true;
    const fset_hdr& found = s->sidf->fsethdr;
    // The label is compared before the task, and a label match already changes s->name even if the
    // task then differs. open_for_read therefore keeps the earlier name and puts it back before
    // searching another volume.
    if (skipRSMLabel == 0) {
        std::string part;
        (void)nam_fmtextr(part, NAM_CODE_FILE_NAME, name, SIDF_LCL_NS);
        if (nam_fmtmatch(part.c_str(), SIDF_LCL_NS, found.file_set_label, SIDF_LCL_NS, 0) != 1) return false;
        std::string renamed = name;
        if (nam_fmtincl(renamed, NAM_CODE_FILE_NAME, found.file_set_label, SIDF_LCL_NS) >= 0) s->name = renamed;
    }
    return kp_stricmp(found.task_name, s->task) == 0;
}

// One search of the local device for the file set `name`: 1 open after its file-set
// header, 2 not on the device, 4 not on this tape volume, 0 cancelled, -1 error.
int search_once(ss* s, const char* name) {
    // Each pass moves s->fsearch on to the next candidate, so a rejected file set is followed by
    // the one after it. The cursor stays in the session after a return, which lets a later ss_open
    // continue from there.
    for (;;) {
        if (cancelled(s, kMsgSearching, name)) return 0;
        s->fsearch = dev_fsearch(s->dev, s->fsearch, name, &s->name, static_cast<req*>(nullptr));
        // dev_fsearch reports an error as the pointer value -1. It must be replaced by null, or
        // the next open would hand it back as a cursor and ss_open would take it for a walk in
        // progress.
        if (s->fsearch == reinterpret_cast<void*>(-1)) {
            s->fsearch = nullptr;
            log_name(kMsgSearchError, I18NMessage::SeverityError,
                     moccl::FilenameHelper::removeUnipathMarker(name));
            return -1;
        }
        // A null cursor means nothing more was found. For these two disk kinds that is the final
        // answer 2; otherwise the medium is made ready and the search starts again with the null
        // cursor, unless _ReadyMedia gives 0 (cancelled) or a negative value (error).
        if (s->fsearch == nullptr) {
            if (s->devclass == kDeviceClassDisk &&
                (s->devkind == kDeviceKindDiskFile || s->devkind == kDeviceKindNoWrites))
                return 2;
            const int ready = _ReadyMedia(s, true);
            if (ready < 0) return -1;
            if (ready == 0) return 0;
            continue;
        }
        void* header = nullptr;
        s->handle = dev_access(s->dev, s->fsearch, s->devopt.flags, &header, nullptr, nullptr);
        // From here on an error return may leave s->handle open. open_for_read closes it for any
        // result other than 1.
        if (s->handle == nullptr) return -1;
        std::uint32_t blockSize = 0;
        // Without a header the attribute counts as simply absent: attr is 1 and blockSize stays 0,
        // so the session keeps its own block size.
        const int attr = header != nullptr ? hdr_getattr(SIDF_LCL_NS, header, kAttrBlockSize, &blockSize, nullptr) : 1;
        hdr_destroy(header);
        if (attr < 0) return -1;
        // The recorded size replaces the one the session came with. If the session had 0x8000 and
        // the file set says 0x10000, ss_open later finds its buffer too small and creates a larger
        // one.
        if (blockSize != 0) s->devopt.blksize = blockSize;
        unsigned id = 0;
        if (_ReadNextTable(s, &id, nullptr) < 1) return -1;
        if (id == SIDF_FILE_SET_HEADER || id == SIDF_FILE_SET_HEADER_NEXT) {
            if (wanted_file_set(s, name)) return 1;
            // The rejected file must be closed before the loop goes on, because the next
            // dev_access overwrites s->handle.
            close_handle(s);
            continue;
        }
        // On a disk this table also counts as found, with no check of name or task. Reading the
        // table moved the position, so it goes back to offset 0 for whoever reads next.
        if (id == 0x813F && s->devclass == kDeviceClassDisk)
            return dev_seek(s->dev, s->handle, 0, SEEK_SET) >= 0 ? 1 : -1;
        // Reaching the volume trailer ends the search. A disk has no further volume, hence 2; a
        // tape gives 4, which open_for_read turns into a question to the operator.
        if (id == SIDF_VOLUME_TRAILER) return s->devclass == kDeviceClassDisk ? 2 : 4;
        return -1;
    }
}

// Searches the local device for the file set `name`: 1 open, 2 not on the device, 0
// cancelled, -1 error. On a tape the operator may mount another volume and search again.
int open_for_read(ss* s, const char* name) {
    // Both values are taken before the search, which can overwrite s->name. The volume number is
    // kept one lower: a session entering with volseq 3 has 2 put back before _ReadyMedia handles
    // the next tape.
    const std::string keptName = s->name;
    const std::uint32_t keptVolume = s->volseq - 1;
    for (;;) {
        int result = search_once(s, name);
        if (result == 1) return 1;
        close_handle(s);
        // Disk results go straight back to the caller, and so does a cancelled tape search. On a
        // tape both an error (-1) and the end of the volume (4) lead to the prompt, so 4 does not
        // leave this function.
        if (s->devclass != kDeviceClassTape || (result != -1 && result != 4)) return result;
        char answer[64] = {};
        // Any non-zero result from the request ends the search as an error; 0 leads to another
        // volume.
        if (I18N_operRequest(1, kMsgNotOnVolume, OperatorPromptMsg::YES_NO, 0, answer, 0, false) != 0)
            return -1;
        s->name = keptName;
        s->volseq = keptVolume;
        if (_ReadyMedia(s, true) < 0) return -1;
    }
}

// Creates the file set on a tape, after the last file set recorded when appending.
bool create_on_tape(ss* s, void* header) {
    // Without the append flag no existing file set is looked at; the new one is created at once.
    if ((s->devopt.flags & kDevoptAppendTrailer) == 0) {
        s->handle = dev_create(s->dev, s->name.c_str(), s->devopt.flags, header);
        return s->handle != nullptr;
    }
    // The tables read during the walk go into a scratch record. The session's own record already
    // holds the file-set header that ss_open copied from the caller for writing, and reading into
    // it would overwrite that.
    sidf* scratch = sidf_create(false);
    if (scratch == nullptr) return false;
    bool created = false;
    // Walks over the recorded file sets: a file-set header means go on to the next, a volume
    // trailer means the end is reached and the new file set is created there. Anything else,
    // including a search that runs out first, leaves the loop with nothing created.
    for (;;) {
        std::string found;
        s->fsearch = dev_fsearch(s->dev, s->fsearch, "", &found, static_cast<req*>(nullptr));
        if (s->fsearch == nullptr || s->fsearch == reinterpret_cast<void*>(-1)) {
            s->fsearch = nullptr;
            break;
        }
        void* file = dev_access(s->dev, s->fsearch, s->devopt.flags, nullptr, nullptr, nullptr);
        if (file == nullptr) break;
        // _ReadNextTable reads through the session and takes no handle of its own, so the file is
        // lent to s->handle for the one read. The handle is cleared after dev_close so that a
        // later close_handle does not close the file twice.
        s->handle = file;
        unsigned id = 0;
        const int read = _ReadNextTable(s, &id, scratch);
        (void)dev_close(s->dev, file, nullptr);
        s->handle = nullptr;
        if (read >= 1 && id == SIDF_FILE_SET_HEADER) continue;
        if (read >= 1 && id == SIDF_VOLUME_TRAILER) {
            s->handle = dev_create(s->dev, s->name.c_str(), s->devopt.flags, header);
            created = s->handle != nullptr;
        }
        break;
    }
    sidf_destroy(scratch);
    return created;
}

// Pushes the data still held out to the medium, asking for new volumes while it does not
// fit: through the writer thread when one runs, else the session buffer's own flush.
bool flush_writer(ss* s, int flushMode) {
    // With no writer thread, a write of null data and length 0 serves as the flush of the session
    // buffer.
    if (!ss_thread_runs(s)) return ss_write(s, nullptr, 0, nullptr) >= 1;
    for (;;) {
        const int flushed = _WriterFlush(s, flushMode);
        if (flushed == 1) return true;
        // A result of 2 asks for another volume. The new volume has to be obtained before the
        // writer is told about it, and then the flush is repeated for the data still held; any
        // other result besides 1 is a failure.
        if (flushed != 2 || _GetNewVolume(s) < 1 || _WriterNewVolume(s) < 1) return false;
    }
}

// Starts the session's reader or writer thread where the session moves its data through
// one: a disk channel of kind 4 keeps no buffers of its own and a one-way vault read fetches
// record by record. True when started or not wanted.
bool start_thread(ss* s, bool reading, bool writing) {
    if (s->type == kSessionLocalDevice && s->devclass == kDeviceClassDisk && s->devkind == kDeviceKindNoWrites)
        return true;
    // The reading flag is looked at first, so a session with both flags set gets a reader. A
    // one-way vault read succeeds without starting anything.
    if (reading) return s->type == kSessionVaultOneWay || _ReaderStartup(s);
    if (writing) return _WriterStartup(s);
    return true;
}

}  // namespace

// Variant for callers with a plain character buffer, which must have room for the whole name and
// its terminating null. The text is empty when the result is 0 or -1.
int ss_open(ss* s, const char* name, char* outName, fset_hdr* hdr) {
    std::string out;
    const int result = ss_open(s, name, &out, hdr, false);
    if (outName != nullptr) std::strcpy(outName, result == 1 ? out.c_str() : "");
    return result;
}

// Returns 1 when open, 0 when cancelled or when a continued search has no more file sets, and -1
// on failure. The medium is opened first, then the buffer is sized, then the thread is started,
// because opening for reading can change the block size.
int ss_open(ss* s, const char* name, std::string* outName, fset_hdr* hdr, bool quiet) {
    qk::session::trace_enter(gl_TraceSourceFile, "ss_open", __LINE__);
    // A copy is needed because the steps below change s->name, and the argument could point into
    // that string.
    const std::string wanted = name != nullptr ? name : "";
    const bool reading = (s->devopt.flags & kDevoptRead) != 0;
    const bool writing = (s->devopt.flags & kDevoptWrite) != 0;
    if (cancelled(s, kMsgStarting, wanted)) return 0;
    if (writing) {
        s->name = wanted;
        // hdr works in both directions: here it supplies the header for a new file set, and at the
        // end of a successful open it is filled from the session's record.
        if (hdr != nullptr && s->sidf != nullptr) s->sidf->fsethdr = *hdr;
    }
    if (s->devopt.blksize == 0) s->devopt.blksize = kDefaultBlockSize;

    // Set on paths where the general open-failed message is to be left out, so that fail() does
    // not add it to a more specific one.
    bool logged = false;
    auto fail = [&]() {
        if (!logged)
            log_name(reading ? kMsgOpenInputFailed : kMsgOpenOutputFailed, I18NMessage::SeverityFatal, wanted);
        close_handle(s);
        // outName may be the session's own name. It is then left alone, so a failed open does not
        // wipe s->name.
        if (outName != nullptr && outName != &s->name) outName->clear();
        return -1;
    };

    switch (s->type) {
        // Returns before the common part below, so a null device gets no buffer, no thread and no
        // buffer header, and hdr is not filled.
        case kSessionNullDevice:
            s->name = "NL:";
            s->handle = nullptr;
            if (outName != nullptr && outName != &s->name) *outName = s->name;
            return 1;
        case kSessionLocalDevice: {
            if (s->devclass == kDeviceClassTape) {
                if (reading) {
                    // Must be read before the search, which changes s->fsearch itself.
                    const bool walking = s->fsearch != nullptr;
                    const int found = open_for_read(s, wanted.c_str());
                    if (found < 0) return fail();
                    if (found == 0 || (found == 2 && walking)) {
                        if (outName != nullptr && outName != &s->name) outName->clear();
                        return 0;
                    }
                    if (found == 2) {
                        log_name(kMsgFileNotFound, I18NMessage::SeverityError, wanted);
                        logged = true;
                        return fail();
                    }
                    // The edits are made on a copy and taken over only if both succeed: the label
                    // replaces the file name part, and the extension is removed. If either fails,
                    // s->name stays as the search left it.
                    std::string renamed = s->name;
                    if (nam_fmtincl(renamed, NAM_CODE_FILE_NAME, s->sidf->fsethdr.file_set_label, SIDF_LCL_NS) >= 0 &&
                        nam_fmtremv(renamed, NAM_CODE_FILE_EXTENSION, nullptr, SIDF_LCL_NS) >= 0)
                        s->name = renamed;
                } else if (writing) {
                    void* header = hdr_create(SIDF_LCL_NS, nullptr);
                    const std::uint32_t blockSize = s->devopt.blksize;
                    // The order of the conditions matters: nothing is created on the tape unless
                    // the header exists and already carries the block size.
                    const bool made = header != nullptr &&
                                      hdr_setattr(SIDF_LCL_NS, header, kAttrBlockSize, &blockSize, 4) >= 0 &&
                                      create_on_tape(s, header);
                    hdr_destroy(header);
                    int info = 0;
                    // If the device information cannot be read, the file set just created is
                    // closed again by fail() through s->handle.
                    if (!made || dev_getinfo(s->dev, 8, &info) < 1) return fail();
                    s->devopt.devinfo8 = static_cast<std::uint32_t>(info);
                } else {
                    return fail();
                }
                log_name(kMsgStartingVolume, I18NMessage::SeverityInfo, s->name);
                if (s->handle == nullptr) return fail();
                if (writing && _WriteFsetHeader(s) <= 0) {
                    logged = true;
                    return fail();
                }
                break;
            }
            if (s->devclass != kDeviceClassDisk) return fail();
            // A disk channel of the no-writes kind opens nothing here. Its handle must already be
            // in the session, or the null check after this block fails the open.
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
                        // Tells the end of a walk from a missing file. With a null cursor on
                        // entry, result 2 is logged as not found and gives -1; with a cursor left
                        // by an earlier open, the same result gives 0 and no message.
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
                    // The device can report a name that differs from the one asked for. The
                    // session takes it over, so the log and outName show the file as created.
                    if (s->handle != nullptr && !created.empty()) s->name = created;
                    hdr_destroy(header);
                } else {
                    return fail();
                }
            }
            if (s->handle == nullptr) return fail();
            // With quiet set, a restore state of 0x6 still logs, since 0x6 & 0x4 is 4; a state of
            // 0x2 stays silent.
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
            // There is no device file behind this session type. The value 1 just makes the handle
            // non-null and must not be passed to a device call.
            s->handle = reinterpret_cast<void*>(1);
            break;
        case kSessionVault:
        case kSessionVaultOneWay: {
            const int opened = ss_vault_open(s, wanted);
            // A negative result suppresses the general message, while 0 lets fail() log it. Both
            // end as -1 for the caller.
            if (opened < 0) logged = true;
            if (opened < 1) return fail();
            break;
        }
        default:
            if (s->handle == nullptr) return fail();
            break;
    }

    auto* b = static_cast<buf_rec*>(s->buf);
    // A buffer that is large enough is reused: one of 0x10000 serves a block size of 0x8000, but
    // not the other way round. After a replacement b is stale, so use s->buf from here on.
    if (b == nullptr || b->size < s->devopt.blksize) {
        buf_remove(s->buf);
        s->buf = buf_create(nullptr, s->devopt.blksize);
        if (s->buf == nullptr) return fail();
    }
    // A session that already has a current buffer is taken as it is and no thread is started for
    // it.
    if (s->curbuf == nullptr && !start_thread(s, reading, writing)) return fail();
    if (writing && _SetupBufferHeader(s, 1) < 1) {
        logged = true;
        return fail();
    }
    if (outName != nullptr && outName != &s->name) *outName = s->name;
    if (cancelled(s, kMsgProcessing, s->name)) return 0;
    if (hdr != nullptr && s->sidf != nullptr) *hdr = s->sidf->fsethdr;
    return 1;
}

// Returns 1 when closed and 0 on failure. Data is flushed first, then the thread ends, then the
// trailer is written and the file closed. With keepState the thread, both catalogue objects, the
// record and the buffer survive a successful close.
int ss_close(ss* s, int flushMode, bool keepState, bool withTrailer) {
    qk::session::trace_enter(gl_TraceSourceFile, "ss_close", __LINE__);
    const bool reading = (s->devopt.flags & kDevoptRead) != 0;
    const bool writing = (s->devopt.flags & kDevoptWrite) != 0;
    bool logged = false;
    auto fail = [&]() {
        if (!logged) log_name(kMsgCloseFailed, I18NMessage::SeverityFatal, s->name);
        s->syn.reset();
        s->lcat.reset();
        // The thread may still be writing queued buffers to the file: it ends first.
        if (!keepState) (void)_WriterShutdown(s);
        close_handle(s);
        return 0;
    };
    // A flushMode of 1 skips the flush altogether. Otherwise it has to come before the shutdown
    // below, as it may work through the writer thread.
    if (s->type != kSessionNullDevice && writing && flushMode != 1) {
        if (s->progress != nullptr) s->progress->I18N_SetStatusMsg(kMsgFlushing, false);
        if (!flush_writer(s, flushMode)) {
            qk::session::trace(csl::TraceRecordKind::Detail, gl_TraceSourceFile, "ss_close", __LINE__,
                               [](std::ostream& out) { out << "_WriterFlush failed: giving up"; });
            logged = true;
            return fail();
        }
    }
    if (s->progress != nullptr) s->progress->I18N_SetStatusMsg(kMsgClosing, false);
    if (!keepState) {
        s->lcat.reset();
        s->syn.reset();
        if (s->type != kSessionNullDevice) {
            // Everything that is not a read goes to the writer's shutdown, including a session
            // with neither flag set.
            if (reading)
                (void)_ReaderShutdown(s);
            else
                (void)_WriterShutdown(s);
        }
    }
    switch (s->type) {
        case kSessionNullDevice:
            s->handle = nullptr;
            return 1;
        case kSessionLocalDevice:
            if (s->handle != nullptr && (s->devclass == kDeviceClassDisk || s->devclass == kDeviceClassTape)) {
                // A tape file set being written gets its trailer on every full close, a disk file
                // only on request. The writer has already ended, so the trailer follows the last
                // of the data.
                const bool trailer = !keepState && writing &&
                                     (s->devclass == kDeviceClassTape || withTrailer);
                if (trailer && _WriteFsetTrailer(s) < 1) return fail();
                if (dev_close(s->dev, s->handle, nullptr) == 0) {
                    if (s->devclass == kDeviceClassDisk) {
                        // errno has to be saved before fail(), whose logging and closing can
                        // change it.
                        s->mediumError = errno;  // why the file did not close
                        // The disk channel keeps its handle after a failed close, for another
                        // one: close_handle releases it.
                        return fail();
                    }
                    // For a tape the handle is dropped first, so fail() finds it null and does not
                    // close the file a second time.
                    s->handle = nullptr;
                    return fail();
                }
                s->handle = nullptr;
            }
            break;
        case kSessionOutputStreamManager:
            s->handle = nullptr;
            // Unlike on a local device, keepState does not hold back the trailer here.
            if (writing && _WriteFsetTrailer(s) < 1) return fail();
            break;
        case kSessionVault:
        case kSessionVaultOneWay: {
            const int closed = ss_vault_close(s);
            if (closed < 0) logged = true;
            if (closed < 1) return fail();
            break;
        }
        default:
            break;
    }
    if (!keepState) {
        // The record and the buffer are emptied, not released, so the next ss_open on this session
        // can use the same buffer if it is large enough.
        if (s->sidf != nullptr) sidf_reset(s->sidf);
        if (s->buf != nullptr) buf_reset(s->buf);
    }
    return 1;
}

// Returns 1 when committed and 0 on failure, and can also throw if adding the entry does. entry
// must not be null, as its number is read for the final message.
int ss_commit(ss* s, char* safeset, VSynchEntry* entry, int addLocal) {
    qk::session::trace_enter(gl_TraceSourceFile, "ss_commit", __LINE__);
    if (s->progress != nullptr) s->progress->I18N_SetStatusMsg(kMsgCommitting, false);
    const auto failed = [] {
        I18NMessage::Message::LogMsg(kMsgCommitFailed, ss_source(), I18NMessage::SeverityError);
        return 0;
    };
    bool local = s->type == kSessionNullDevice || s->type == kSessionLocalDevice;
    if (ss_isvault(s)) {
        // The vault comes first: if its commit fails, no local entry is made. For a vault session,
        // addLocal decides whether the local set is updated as well.
        if (!ss_vault_commit(s, safeset, *entry)) return failed();
        local = addLocal != 0;
    }
    if (local) {
        VSynchSet set;
        if (set.Open(s->workdir.c_str(), safeset, true) < 1) return failed();
        // AddEntry works on a copy, so whatever it does to the entry does not reach the caller's
        // object.
        VSynchEntry copy = *entry;
        int added = -1;
        // An exception still has to close the set, without keeping the change, before it travels
        // on to the caller.
        try {
            added = set.AddEntry(&copy);
        } catch (...) {
            qk::session::trace(csl::TraceRecordKind::Detail, gl_TraceSourceFile, "ss_commit", __LINE__,
                               [](std::ostream& out) { out << "Catch unknown signal from AddEntry. Throwing..."; });
            (void)set.Close(false);
            throw;
        }
        if (added < 0) {
            (void)set.Close(false);
            return failed();
        }
        // The entry counts as committed only once this close succeeds; a failure here is reported
        // like a failed add.
        if (set.Close(true) <= 0) return failed();
    }
    I18NMessage::Message::LogMsg(kMsgCommitted, ss_source(), I18NMessage::SeverityInfo,
                                 static_cast<int>(entry->m_synchnum));
    return 1;
}

// Accepts a null session, for which it prints the pointer line and stops. Nested objects are
// dumped just when present.
void ss_dump(ss* s) {
    // printf would print a null text as it pleases; the dump says so plainly.
    const auto text = [](const char* value) { return value != nullptr ? value : "(null)"; };
    std::printf("ss ptr : %p\n", static_cast<void*>(s));
    if (s == nullptr) return;
    std::printf("ss->client ptr : %p\n", static_cast<void*>(s->client));
    if (const ::client* c = s->client; c != nullptr) {
        std::printf("ss->client->cl_tp ptr : %p\n", static_cast<void*>(c->cl_tp));
        std::printf("ss->client->cl_tp value : %s\n", text(c->cl_tp));
        std::printf("ss->client->cl_netid ptr : %p\n", static_cast<void*>(c->cl_netid));
        std::printf("ss->client->cl_netid value : %s\n", text(c->cl_netid));
        std::printf("ss->client->cl_private ptr : %p\n", static_cast<void*>(c->cl_private));
        // The private part is a record, not a text, and it holds the message cipher's key:
        // its value is left empty rather than printed.
        std::printf("ss->client->cl_private value : \n");
    }
    std::printf("ss->progress ptr : %p\n", static_cast<void*>(s->progress));
    if (s->progress != nullptr) s->progress->DumpStatusInfo();
    std::printf("ss->syn ptr : %p\n", static_cast<void*>(s->syn.get()));
    std::printf("ss->lcat ptr : %p\n", static_cast<void*>(s->lcat.get()));
    std::printf("ss->rpcsts : %d\n", static_cast<int>(s->rpcsts));
    if (s->sidf != nullptr) sidf_dump(s->sidf);
    std::printf("ss->pSelList ptr : %p\n", static_cast<void*>(s->pSelList));
    if (s->pSelList != nullptr) s->pSelList->DumpList("");
    std::printf("ss->osm ptr : %p\n", static_cast<void*>(s->osm.get()));
    // Standard output may be buffered; flushing makes the dump visible even if the process ends
    // abruptly afterwards.
    std::fflush(stdout);
}
