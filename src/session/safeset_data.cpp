// The data path of an open safeset: tables and data into buffers and back, and the moving
// of whole buffers to and from a local medium.
#include "session/safeset_data.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>

#include "core/buffer.h"
#include "core/crc.h"
#include "device/device_channel.h"
#include "device/disk_file.h"
#include "diag/module_table.h"
#include "formats/sidf_codec.h"
#include "jobtable/vprogress.h"
#include "names/name_parts.h"
#include "names/name_spaces.h"
#include "records/restore_request.h"
#include "records/restore_wide_state.h"
#include "selection/selection_list.h"
#include "session/local_media.h"
#include "session/safeset_threads.h"
#include "session/session_call.h"
#include "session/safeset_vault.h"
#include "session/session_clock.h"
#include "session/stream_framing.h"

namespace {


constexpr int kMsgEncodeFailed = 4168;
constexpr int kMsgBadTable = 4208;
constexpr int kMsgReadFailed = 7229;

// This is 1 GiB, 1,073,741,824 bytes. The limit is compared before a buffer is written, so a
// volume may end up larger by less than one buffer.
constexpr std::uint32_t kDefaultDiskVolumeLimit = 0x40000000;
constexpr unsigned kFullPathId = 0x10;
constexpr unsigned kStreamHeaderId = 0x1d;
// In a plain search ss_get_sidftbl stops at this id whatever table was asked for, so its callers
// have to look at the id they get back.
constexpr unsigned kEndMark = 0xFFFFFFFFu;

// Atomic because the limit is set from outside while a writer thread may be reading it.
std::atomic<std::uint32_t> g_diskVolumeLimit{kDefaultDiskVolumeLimit};

// The result of the last buffer fill: one reading session at a time.
std::atomic<int> g_lastReadStatus{0};

// curbuf wins when it is set, and buf is the fallback for a session without one. The result is
// null when neither exists. It has to be asked again after each hand-over or fetch, since those
// can change curbuf.
buf_rec* current(ss* s) { return static_cast<buf_rec*>(s->curbuf != nullptr ? s->curbuf : s->buf); }

// A local disk whose channel keeps no buffer headers and takes no writes.
bool bare_buffers(const ss* s) {
    // All three conditions must hold. On such a disk no buffer header is written, expected or
    // checked, and leftovers are treated differently when reading on.
    return s->type == kSessionLocalDevice && s->devclass == kDeviceClassDisk &&
           s->devkind == kDeviceKindNoWrites;
}

// These sessions decode from local buffers. The one-way vault session is left out because the
// vault answers its requests directly.
bool reads_buffers(const ss* s) {
    return s->type == kSessionNullDevice || s->type == kSessionLocalDevice || s->type == kSessionVault;
}

// Drops `n` bytes the codec consumed from the front of the data.
void took_out(buf_rec* b, unsigned n) {
    // The clamp keeps the unsigned length from wrapping when the codec reports more than the
    // buffer holds.
    n = std::min(n, b->length);
    b->data += n;
    b->length -= n;
}


// The stored CRC of a buffer that begins with a buffer header, least significant byte
// first; false when the data does not begin with one.
bool stored_buffer_crc(const buf_rec* b, std::uint32_t* crc) {
    // The pattern lies in the first bytes and the CRC in bytes 9 to 12, so 13 bytes are the least
    // that can be examined.
    if (b->length < 13) return false;
    const auto* d = reinterpret_cast<const unsigned char*>(b->data);
    if (d[0] != 5 || d[1] != 2 || d[2] != 0xA5 || d[3] != 0x5A || d[6] != 0x80 || d[7] != 0x08)
        return false;
    *crc = static_cast<std::uint32_t>(d[9]) | static_cast<std::uint32_t>(d[10]) << 8 |
           static_cast<std::uint32_t>(d[11]) << 16 | static_cast<std::uint32_t>(d[12]) << 24;
    return true;
}

// If the file name cannot be extracted, or comes out empty, the whole name is used, so a message
// still says which safeset it concerns.
std::string safeset_file_name(const ss* s) {
    std::string part;
    if (nam_fmtextr(part, NAM_CODE_FILE_NAME, s->name.c_str(), SIDF_LCL_NS) < 0) return s->name;
    return part.empty() ? s->name : part;
}

// It returns -1 so that each failing exit of ss_read can log and leave in one statement.
int read_failed(ss* s) {
    I18NMessage::Message::LogMsg(kMsgReadFailed, ss_source(), I18NMessage::SeverityError,
                                 safeset_file_name(s));
    return -1;
}

// Logs a failed table encoding; the answer the caller returns.
int encode_failed(unsigned tableId, int result) {
    // -2 is passed up without a message and must stay distinct from -1, because callers forward it
    // unchanged.
    if (result == -2) return -2;
    char text[32];
    std::snprintf(text, sizeof text, "id-%8X", tableId);
    I18NMessage::Message::LogMsg(kMsgEncodeFailed, ss_source(), I18NMessage::SeverityFatal, std::string(text));
    return -1;
}

// Starts a buffer that holds no data yet with its buffer header (not on a disk that keeps
// none). The table being coded is set aside meanwhile.
int open_buffer(ss* s, buf_rec* b, unsigned* total) {
    // Only an empty buffer gets a header. In any other case the answer 1 lets the caller carry on
    // as if one had just been written.
    if (b->length != 0 || bare_buffers(s)) return 1;
    // A table may be half coded when its buffer fills up. Coding the header would overwrite that
    // state, so it is saved here and loaded again below, even when the header fails.
    sidf_save_tbl_state(s->sidf);
    unsigned used = 0;
    const int result = sidf_put_fldtbl(s->sidf, SIDF_BUFFER_HEADER, &used);
    // The header's bytes go into the caller's total too, so the written count can be larger than
    // the table or data alone.
    ss_took_in(b, used);
    *total += used;
    sidf_load_tbl_state(s->sidf);
    return result;
}

// Hands the full buffer on and points the codec at the next one, keeping the table state.
// 1, or the flush's answer.
int next_write_buffer(ss* s, buf_rec** b) {
    // Saved before the flush so that the rest of the table continues in the next buffer. If the
    // flush does not succeed the state is not loaded again, and the callers give the table up.
    sidf_save_tbl_state(s->sidf);
    const int flushed = ss_write(s, nullptr, 0, nullptr);
    if (flushed < 1) return flushed;
    *b = current(s);
    // The flush may have made another buffer current, so the codec gets the position and room of
    // the one just fetched.
    sidf_set_buffer(s->sidf, (*b)->end, (*b)->space);
    sidf_load_tbl_state(s->sidf);
    return 1;
}

// Writer's timing: the work between hand-overs and the time spent handing over, decayed so
// that the load factor follows recent buffers.
void account_hand_over(ss* s, std::int64_t t0, std::int64_t t1) {
    // The first hand-over has no earlier mark, so it adds nothing to the work time.
    if (s->ticks == 0) s->ticks = t0;
    s->worktime += t0 - s->ticks;
    s->sendtime += t1 - t0;
    // Both sums shrink by the same factor, which keeps their ratio while older buffers lose
    // weight. With 3000000 each, the total of 6000000 becomes 2250000 each, 4500000 together, and
    // the loop ends.
    while (s->sendtime + s->worktime > 5000000) {
        s->sendtime = s->sendtime * 75 / 100;
        s->worktime = s->worktime * 75 / 100;
    }
    // The mark is set after the hand-over, so the time spent in it is not counted as work as well.
    s->ticks = t1;
}

void account_written(ss* s, buf_rec* b, unsigned written, int* status) {
    s->volbytes += written;
    // Emptying the buffer tells the loop in ss_write that it is done. A buffer left with data
    // would be written again.
    buf_reset(b);
    if (s->handle != nullptr && s->progress != nullptr) {
        // Cancelling is noticed only after the buffer has been written. Its bytes count for the
        // volume but not for the progress, and the status 0 stops the caller.
        if (s->progress->IsCancelled()) {
            *status = 0;
            return;
        }
        s->progress->AddSafesetBytes(written);
    }
}

// Whether a full path of the record is selected; the record is left as it is.
bool selected_path(ss* s) {
    // Without a list everything is selected. That also holds for vault sessions, where
    // ss_selectors clears the list and hands it to the vault.
    if (s->pSelList == nullptr) return true;
    full_pth names = s->sidf->flp;
    return s->pSelList->IsSelected(names, false);
}

}  // namespace

// The three fields must move together: end and length forward, space back by the same amount, so
// length plus space stays constant. n must not exceed space, or the unsigned value would wrap.
void ss_took_in(buf_rec* b, unsigned n) {
    b->end += n;
    b->length += n;
    b->space -= n;
}

// Without restore information the answer is false, so damaged data is then an error and ends the
// read.
bool ss_data_errors_are_warnings() {
    return RstGbl::pRestoreInfo != nullptr && (RstGbl::pRestoreInfo->rstopt.filopt & kRestoreNoCrc) != 0;
}

void ss_log_bad_table(unsigned id) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", id);
    I18NMessage::Message::LogMsg(kMsgBadTable, ss_source(), I18NMessage::SeverityError, std::string(text));
}

int ss_selectors(ss* s, VSelectionList* list, int (*cb)(VFileName), int) {
    qk::session::trace_enter(gl_TraceSourceFile, "ss_selectors", __LINE__);
    if (s->type == kSessionNullDevice || s->type == kSessionLocalDevice) {
        // The list is only remembered here. It takes effect later, when ss_get_sidftbl searches
        // for full paths.
        s->pSelList = list;
        s->selcb = cb;
        return 1;
    }
    if (ss_isvault(s)) {
        // The vault does the selecting, so no local list may remain that would filter the paths a
        // second time.
        s->pSelList = nullptr;
        s->selcb = cb;
        return ss_vault_selectors(s, list);
    }
    ss_log_call_failure(static_cast<clnt_stat>(s->rpcsts));
    return 0;
}

void ss_set_disk_volume_limit(std::uint32_t bytes) {
    // Zero restores the default and does not mean unlimited.
    g_diskVolumeLimit = bytes == 0 ? kDefaultDiskVolumeLimit : bytes;
}

// The codec's answer drives the loop: above 0 the table is complete, 0 means the buffer is full
// with the table unfinished, and below 0 is a failure. A full buffer is handed on and coding
// resumes in the next one.
int ss_put_sidftbl(ss* s, unsigned tableId, unsigned* written) {
    qk::session::trace_enter(gl_TraceSourceFile, "ss_put_sidftbl", __LINE__);
    buf_rec* b = current(s);
    if (b == nullptr || s->sidf == nullptr) return encode_failed(tableId, -1);
    sidf_set_buffer(s->sidf, b->end, b->space);
    unsigned total = 0;
    for (;;) {
        const int header = open_buffer(s, b, &total);
        if (header < 1) return encode_failed(tableId, header);
        unsigned used = 0;
        const int result = sidf_put_fldtbl(s->sidf, tableId, &used);
        if (result < 0) return encode_failed(tableId, result);
        // Booked before the answer is examined, so that a partly coded table is in the buffer's
        // length when it is handed over.
        ss_took_in(b, used);
        total += used;
        if (result > 0) break;
        const int flushed = next_write_buffer(s, &b);
        // 0 means that the job was cancelled or no new volume came. It is returned without a
        // message, and written is left untouched.
        if (flushed == 0) return 0;
        if (flushed < 0) return encode_failed(tableId, flushed);
    }
    if (written != nullptr) *written = total;
    return 1;
}

int ss_put_sidfdata(ss* s, char* data, unsigned length, unsigned* written) {
    qk::session::trace_enter(gl_TraceSourceFile, "ss_put_sidfdata", __LINE__);
    buf_rec* b = current(s);
    if (b == nullptr || s->sidf == nullptr) return -1;
    sidf_set_buffer(s->sidf, b->end, b->space);
    unsigned total = 0;
    // With no data the loop is skipped, so not even a buffer header is written, and the call
    // succeeds with 0 bytes.
    while (length > 0) {
        const int header = open_buffer(s, b, &total);
        if (header < 1) return header == -2 ? -2 : -1;
        unsigned copied = 0;
        const int result = sidf_put_stream(s->sidf, data, length, &copied);
        if (result < 0) return result == -2 ? -2 : -1;
        ss_took_in(b, copied);
        total += copied;
        data += copied;
        length -= copied;
        // The buffer is full. It is handed on at once, even if the last byte of the data has just
        // gone into it.
        if (result == 0) {
            const int flushed = next_write_buffer(s, &b);
            if (flushed == 0) return 0;
            if (flushed < 0) return flushed == -2 ? -2 : -1;
        }
    }
    if (written != nullptr) *written = total;
    return 1;
}

// Copies raw bytes into the current buffer and hands it on whenever it is full. With 4 bytes of
// room and 10 to write, 4 are copied, the buffer goes out, and the other 6 follow in the next. A
// partly filled buffer waits for more data or for a flush.
int ss_write(ss* s, char* data, unsigned length, unsigned* written) {
    const bool threaded = ss_thread_runs(s);
    // A writer thread that has stopped leaves the caller no buffer.
    if (threaded && s->curbuf == nullptr) return -1;
    buf_rec* b = current(s);
    if (b == nullptr) return -1;
    // Null data or a length of 0 asks for a flush.
    const bool flush = data == nullptr || length == 0;
    // Padding to the full size uses up the space, which is what triggers the hand-over below. An
    // empty buffer is not padded, so flushing it writes nothing and still succeeds.
    if (flush && b->length > 0 && buf_pad(b, b->size) == 0) return -1;
    unsigned copied = 0;
    do {
        if (!flush) {
            const unsigned n = std::min(length - copied, b->space);
            if (buf_write(data + copied, n, b) != n) return -1;
            copied += n;
        }
        // Inside this do loop, continue goes to the condition at the bottom, so a flush ends here
        // and a copy goes round only while data remains.
        if (b->space != 0) continue;
        // Repeats until the current buffer is empty. After a change of volume the buffer still
        // holds its data, and this loop sends it again.
        while (b->length > 0) {
            (void)ss_lcltime(&s->ticklet);
            (void)dat_addsecs(&s->ticklet, 60);
            const std::int64_t t0 = ss_monotonic_us();
            const int status = threaded ? _WriterMoveToNextBuffer(s) : _WriterWriteBuffer(s, b);
            account_hand_over(s, t0, ss_monotonic_us());
            // The writer thread has taken the full buffer and another one is current. If that is
            // empty the loop ends.
            if (threaded && status == 1) {
                b = current(s);
                continue;
            }
            if (status == -2) return -2;
            if (status < 0) return -1;
            if (status == 0) return 0;
            // The volume is full and this buffer is not on it yet, so a new volume is needed
            // before the buffer can be written.
            if (status == 2) {
                const int next = _GetNewVolume(s);
                if (next < 0) return -1;
                if (next == 0) return 0;
                if (threaded) {
                    // The writer writes the same buffer again on the new volume.
                    const int released = _WriterNewVolume(s);
                    if (released < 0) return -1;
                    if (released == 0) return 0;
                }
                b = current(s);
            }
        }
    } while (!flush && copied < length);
    // Set only on success. The earlier returns leave it alone, so a caller cannot learn from it
    // how much was taken before a failure.
    if (written != nullptr) *written = copied;
    return 1;
}

// For disks the cause is recorded in the session as well, since an end there can come from an
// error the caller may want to report.
bool ss_medium_ended(ss* s) {
    if (dev_eom(s->dev, s->handle) == 0) return false;
    if (s->devclass == kDeviceClassDisk) s->mediumError = dsk_eom_error(s->handle);
    return true;
}

// Answers 1 when the buffer was written and emptied, 0 when the job was cancelled, 2 when a new
// volume is needed and the buffer is still full, and -1 on failure.
int _WriterWriteBuffer(ss* s, void* buffer) {
    auto* b = static_cast<buf_rec*>(buffer);
    int status = 1;
    switch (s->type) {
        case kSessionNullDevice:
            // Nothing is stored, but the bytes are counted and the progress moves as with a real
            // device.
            account_written(s, b, b->length, &status);
            return status;
        case kSessionLocalDevice:
        case kSessionOutputStreamManager: {
            // With a limit of 1000 and buffers of 400, three buffers are written, as the count
            // before them is 0, 400 and 800. The fourth finds 1200 and asks for a new volume.
            if (s->devclass == kDeviceClassDisk && s->devkind == kDeviceKindDiskFile &&
                s->volbytes >= g_diskVolumeLimit && (s->devopt.flags & kDevoptDiskMedium) == 0) {
                // Reset before returning, because the same buffer comes back for the new volume
                // and would otherwise meet the limit again.
                s->volbytes = 0;
                return 2;
            }
            unsigned written = 0;
            if (s->type == kSessionOutputStreamManager && s->osm != nullptr) {
                if (s->osm->write(b->data, static_cast<int>(b->length)) == 0) return -1;
                written = b->length;
            } else {
                (void)dev_write(s->dev, s->handle, b->data, b->length, &written);
                // The write's own return value is dropped, so the device's error state decides. It
                // is asked before the end of the medium, so an error is not taken for a full
                // volume.
                if (dev_error(s->dev, s->handle) != 0) return -1;
                if (ss_medium_ended(s))
                    return s->devclass == kDeviceClassDisk && s->devkind == kDeviceKindDiskFile ? -1 : 2;
            }
            // A short write without an error also counts as a failure, and the buffer keeps its
            // data.
            if (written != b->length) return -1;
            account_written(s, b, written, &status);
            return status;
        }
        case kSessionVault:
        case kSessionVaultOneWay:
            return ss_vault_write_buffer(s, b);
        default:
            return -1;
    }
}

// Fills one buffer and answers 1 for data, 0 when there is nothing to read, 2 or 3 at the end of a
// volume, and -1 on failure. A vault's answer is passed through.
int _ReaderReadBuffer(ss* s, void* buffer) {
    auto* b = static_cast<buf_rec*>(buffer);
    // After an answer of -2 the buffer keeps what it holds. In every other case it is emptied
    // first, which makes its whole room available for the read.
    if (g_lastReadStatus != -2) buf_reset(b);
    int result = 1;
    switch (s->type) {
        case kSessionNullDevice:
            result = 0;
            break;
        case kSessionLocalDevice: {
            // The previous buffer carried an end mark. It was delivered first, and only now is the
            // stop reported, without touching the device.
            if (s->pendread == 2 || s->pendread == 3) {
                result = s->pendread;
                s->pendread = 0;
                break;
            }
            unsigned got = 0;
            const unsigned wanted = b->space;
            (void)dev_read(s->dev, s->handle, b->end, wanted, &got, nullptr);
            if (dev_error(s->dev, s->handle) != 0) {
                result = -1;
            } else if (dev_eom(s->dev, s->handle) != 0) {
                result = 2;
            } else if (got == 0) {
                // Reading nothing, without an error or an end of medium, is treated as an end too
                // and leads ss_read to ask for the next volume.
                result = 3;
            } else if (got != wanted) {
                // The device has to deliver whole buffers, so a partial one is a failure and its
                // bytes are not booked.
                result = -1;
            } else {
                ss_took_in(b, got);
                const auto* d = reinterpret_cast<const unsigned char*>(b->data);
                // Looks for a mark at the very start of the buffer just read. The second byte
                // chooses the answer kept for the next call: 0x09 gives 3 and 0x03 gives 2. This
                // buffer itself still counts as data.
                if (got > 6 && d[1] != 0 && d[2] == 0x80 && d[3] == 0x80 && d[4] == 0x5A && d[5] == 0xA5 &&
                    d[0] == 0x02) {
                    if (d[1] == 0x09) s->pendread = 3;
                    if (d[1] == 0x03) s->pendread = 2;
                }
                if (s->handle != nullptr && s->progress != nullptr) s->progress->AddSafesetBytes(got);
            }
            break;
        }
        case kSessionVault:
        case kSessionVaultOneWay:
            result = ss_vault_read_buffer(s, b);
            break;
        default:
            break;
    }
    // Kept for the next call, which decides by it whether to empty the buffer.
    g_lastReadStatus = result;
    return result;
}

// Copies length bytes, fetching buffers as needed, or drops them when target is null. A null
// target with length 0 is how the decoding functions ask for the next buffer once they have used
// up the current one.
int ss_read(ss* s, char* target, unsigned length, unsigned* left) {
    const bool threaded = ss_thread_runs(s);
    if (threaded && s->curbuf == nullptr) return read_failed(s);
    buf_rec* b = current(s);
    if (b == nullptr) return read_failed(s);
    const bool bare = bare_buffers(s);
    bool fetched = false;
    for (;;) {
        const unsigned n = std::min(length, b->length);
        if (target != nullptr) {
            (void)buf_read(target, n, b);
            target += n;
        } else {
            took_out(b, n);
        }
        length -= n;
        // A null target wants one fetch even when no bytes are left to skip, and fetched makes
        // sure it is no more than one.
        const bool wanted = length > 0 || (target == nullptr && !fetched);
        // A buffer that still holds data satisfies the request without a fetch. On a disk without
        // headers the remainder is given up and the next buffer is read.
        if (!wanted || (b->length != 0 && !bare)) break;
        do {
            buf_reset(b);
            const int status = threaded ? _ReaderMoveToNextBuffer(s) : _ReaderReadBuffer(s, b);
            // The continue goes to the test at the bottom, so an empty buffer from the reader
            // thread is passed over and the next one is awaited.
            if (threaded && status == 1) {
                b = current(s);
                continue;
            }
            if (status < 0) return read_failed(s);
            if (status == 0) return 0;
            // Either way the volume is finished. Once the next one is there, the loop reads again
            // because the buffer is still empty.
            if (status == 2 || status == 3) {
                const int next = _GetNewVolume(s);
                if (next < 0) return read_failed(s);
                if (next == 0) return 0;
                if (threaded) {
                    // The reader fills the same buffer from the new volume.
                    const int released = _ReaderNewVolume(s);
                    if (released < 0) return read_failed(s);
                    if (released == 0) return 0;
                }
                b = current(s);
            }
        } while (b->length == 0);
        fetched = true;
    }
    std::uint32_t stored = 0;
    // The CRC covers everything after the 13 bytes that hold the pattern and the CRC itself. A
    // stored value of 0xFFFFFFFF is not compared. The check needs the header at the current front
    // of the data, so it applies to a buffer from which nothing has been taken yet.
    if (!bare && s->sidf != nullptr && s->sidf->crc != nullptr && stored_buffer_crc(b, &stored) &&
        stored != 0xFFFFFFFFu &&
        crc_byte_calculate(s->sidf->crc, b->data + 13, b->length - 13, 0xFFFFFFFFu) != stored) {
        I18NMessage::Message::LogMsg(SIDF_MSG_BAD_CRC, msg_mod2str(SIDF_MODULE), I18NMessage::SeverityWarning);
        return read_failed(s);
    }
    if (left != nullptr) *left = b->length;
    return 1;
}

// Takes stream bytes through the codec, across buffers, and checks each new buffer's header on the
// way. A null target skips the bytes.
int ss_get_sidfdata(ss* s, char* target, unsigned length, unsigned* got) {
    qk::session::trace_enter(gl_TraceSourceFile, "ss_get_sidfdata", __LINE__);
    // A one-way vault session has no reader thread: the vault sends the data on request.
    if (s->type == kSessionVaultOneWay && length > 0) return ss_vault_get_data(s, target, length, got);
    unsigned total = 0;
    buf_rec* b = current(s);
    // Other sessions, or one without a buffer or codec, get 0 bytes and the answer 1.
    if (reads_buffers(s) && b != nullptr && s->sidf != nullptr) {
        sidf_set_buffer(s->sidf, b->data, b->length);
        while (total < length) {
            unsigned taken = 0;
            const int result = sidf_get_stream(s->sidf, target, length - total, &taken);
            if (result < 0) return -1;
            took_out(b, taken);
            if (target != nullptr) target += taken;
            total += taken;
            // The codec stopped before the end of the request but did not ask for a new buffer, so
            // it is simply called again.
            if (result != 0 && total < length) continue;
            // When the last byte wanted was also the last in the buffer, nothing is fetched. The
            // next call does that if it needs more.
            if (result != 0 || total == length) break;
            // Decoding the next buffer's header would disturb the stream's state, so it is set
            // aside until the header has been checked.
            sidf_save_tbl_state(s->sidf);
            const int fetched = ss_read(s, nullptr, 0, nullptr);
            if (fetched < 0) return -1;
            if (fetched == 0) return 0;
            b = current(s);
            sidf_set_buffer(s->sidf, b->data, b->length);
            // Read before the new header is decoded, since decoding overwrites this field.
            const std::uint32_t previous = s->sidf->buffhdr.buffer_sequence;
            if (!bare_buffers(s) && previous > 0) {
                unsigned id = 0;
                unsigned used = 0;
                const int decoded = sidf_get_fldtbl(s->sidf, &id, &used);
                took_out(b, used);
                // The new buffer must begin with a header, belong to the same file set and follow
                // directly: after sequence 7 only 8 is accepted. This catches lost, repeated and
                // foreign buffers.
                if (decoded != 1 || id != SIDF_BUFFER_HEADER ||
                    s->sidf->buffhdr.file_set_id != s->sidf->fsethdr.file_set_id ||
                    s->sidf->buffhdr.buffer_sequence != previous + 1) {
                    // When the restore tolerates data errors the mismatch is only reported, and
                    // reading goes on with the bytes after the header.
                    if (ss_data_errors_are_warnings()) {
                        I18NMessage::Message::LogMsg(kMsgBadData, ss_source(), I18NMessage::SeverityWarning,
                                                     static_cast<int>(used));
                    } else {
                        I18NMessage::Message::LogMsg(kMsgBadData, ss_source(), I18NMessage::SeverityError,
                                                     static_cast<int>(used));
                        sidf_load_tbl_state(s->sidf);
                        // The caller learns the stream bytes it got, not the size of the
                        // damaged header (the message names that): a header larger than the
                        // piece asked for would read as more data than was asked.
                        if (got != nullptr) *got = total;
                        return -1;
                    }
                }
            }
            sidf_load_tbl_state(s->sidf);
        }
    }
    if (got != nullptr) *got = total;
    return 1;
}

// Reads tables until the wanted one turns up. An id of 0 accepts the next table whatever it is,
// and the full path id also applies the selection. The file set trailer ends every search, so
// callers must compare the id they get with the one they asked for.
int ss_get_sidftbl(ss* s, unsigned wantedId, unsigned* tableId) {
    qk::session::trace_enter(gl_TraceSourceFile, "ss_get_sidftbl", __LINE__);
    unsigned found = 0;
    if (s->type == kSessionVaultOneWay) return ss_vault_get_table(s, wantedId, tableId);
    // Such sessions have no local buffers to decode, so the call succeeds with table id 0.
    if (!reads_buffers(s)) {
        if (tableId != nullptr) *tableId = 0;
        return 1;
    }
    buf_rec* b = current(s);
    if (b == nullptr || s->sidf == nullptr) return -1;
    const bool bare = bare_buffers(s);
    sidf_set_buffer(s->sidf, b->data, b->length);
    for (;;) {
        unsigned id = 0;
        unsigned used = 0;
        const int result = sidf_get_fldtbl(s->sidf, &id, &used);
        if (result < 0) return -1;
        took_out(b, used);
        // The buffer ran out, perhaps in the middle of a table. The state is saved, the next
        // buffer is fetched and its header checked, and then the same table is continued.
        if (result == 0) {
            // 0 here means that no table had been started, which matters below when a trailer
            // turns up.
            const unsigned pending = id;
            sidf_save_tbl_state(s->sidf);
            if (bare)
                buf_align(b);
            else
                buf_reset(b);
            const int fetched = ss_read(s, nullptr, 0, nullptr);
            if (fetched < 0) return -1;
            if (fetched == 0) return 0;
            b = current(s);
            sidf_set_buffer(s->sidf, b->data, b->length);
            unsigned first = 0;
            if (!bare) {
                unsigned firstUsed = 0;
                // A header that cannot be decoded becomes id 0. That matches neither accepted
                // table, so it ends as a bad table below.
                if (sidf_get_fldtbl(s->sidf, &first, &firstUsed) < 0) first = 0;
                took_out(b, firstUsed);
            }
            sidf_load_tbl_state(s->sidf);
            // Without buffer headers there is nothing to check, and decoding continues at once.
            if (bare) continue;
            // A trailer may stand where a header is expected, but only between tables. In the
            // middle of one it would mean that the rest is lost.
            if (pending == 0 && first == SIDF_FILE_SET_TRAILER) {
                found = first;
                break;
            }
            if (first == SIDF_BUFFER_HEADER && s->sidf->buffhdr.file_set_id == s->sidf->fsethdr.file_set_id)
                continue;
            // The unexpected id is handed back as well, so the caller can see what was found in
            // place of the header.
            if (tableId != nullptr) *tableId = first;
            ss_log_bad_table(first);
            return -1;
        }
        if (wantedId == 0 || id == SIDF_FILE_SET_TRAILER) {
            found = id;
            break;
        }
        if (wantedId == kFullPathId) {
            // The stream's bytes must be skipped here, or the next pass would try to decode file
            // contents as tables.
            if (id == kStreamHeaderId) {
                // What follows the header is the segment's stored bytes (stream_size), which
                // differ from the stream's length once it is compressed or split.
                unsigned skipped = 0;
                if (ss_get_sidfdata(s, nullptr, s->sidf->smh.stream_size, &skipped) < 1) return -1;
                // Skipping may have moved on to another buffer, so both b and the codec's position
                // are taken afresh.
                b = current(s);
                sidf_set_buffer(s->sidf, b->data, b->length);
                continue;
            }
            // When a path is not selected the search simply goes on. The file's other tables are
            // passed over in the same way, until a selected path or the trailer comes.
            if (id == kFullPathId && selected_path(s)) {
                found = id;
                break;
            }
            continue;
        }
        // The end mark also stops the search, so that looking for a table that is absent does not
        // run on past it.
        if (id == wantedId || id == kEndMark) {
            found = id;
            break;
        }
    }
    if (tableId != nullptr) *tableId = found;
    return 1;
}
