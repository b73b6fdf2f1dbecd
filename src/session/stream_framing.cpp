// The framing tables of a local safeset.
#include "session/stream_framing.h"

#include <cstring>

#include "device/device_channel.h"
#include "formats/sidf_codec.h"
#include "names/name_parts.h"
#include "names/name_spaces.h"
#include "session/bar_code.h"
#include "session/framing_buffer.h"
#include "session/local_media.h"
#include "session/media_readiness.h"
#include "session/safeset_data.h"
#include "session/safeset_open_close.h"
#include "session/session_call.h"
#include "session/session_clock.h"

namespace {


// Builds, writes and reads back the SIDF tables that frame a safeset. Each writer fills its table
// in the session's codec, encodes it into a temporary buffer and gives up with 0 when encoding
// yields no bytes. Volume tables go to the medium through dev_init and dev_finish, file-set tables
// through hand_over, which picks the sink. Order matters, because the file-set trailer copies from
// the file-set header, and the buffer header from both the volume and file-set headers.
constexpr std::uint32_t kFormatName = 0x53494446;  // "SIDF"
constexpr std::uint32_t kFormatVersion = 0x00051000;

bool writes_nothing(const ss* s) {
    return s->type == kSessionLocalDevice && s->devclass == kDeviceClassDisk &&
           s->devkind == kDeviceKindNoWrites;
}

// Where a framing buffer went: whether the sink took it whole, and how many bytes it holds.
struct Handed {
    bool whole = false;
    std::uint32_t kept = 0;
};

// Hands a framing buffer to the session's sink: nowhere on a device whose writes are not
// performed, to the output stream manager of a type-8 session, else to the channel's open
// file (which must report no error).
Handed hand_over(ss* s, const char* data, std::uint32_t length) {
    if (writes_nothing(s)) return {true, length};
    if (s->type == kSessionOutputStreamManager && s->osm != nullptr) {
        // The manager's answer alone does not tell what it holds, so the growth of its buffer is
        // measured as well. If the length goes from 1000 to 1512, 512 bytes were kept, whatever
        // the answer was.
        const std::uint32_t before = s->osm->buf.length;
        const int answer = s->osm->write(data, static_cast<int>(length));
        return {answer == static_cast<int>(length), s->osm->buf.length - before};
    }
    if (s->dev == nullptr || s->handle == nullptr) return {};
    unsigned written = 0;
    (void)dev_write(s->dev, s->handle, data, length, &written);
    // The write's own answer is ignored; success needs both a clear error state and the full byte
    // count.
    const bool clean = dev_error(s->dev, s->handle) == 0;
    if (written != length) (void)ss_medium_ended(s);  // its reason kept where the medium ended
    return {clean && written == length, written};
}

template <std::size_t N, std::size_t M>
void copy_text(char (&to)[N], const char (&from)[M]) {
    // The source may fill its array without a terminator, so the scan is bounded by both sizes.
    // Copying from 16 characters into 8 takes at most 7 and leaves the last place for the
    // terminator.
    const std::size_t n = strnlen(from, M < N ? M : N - 1);
    std::memcpy(to, from, n);
    to[n] = '\0';
}

isotime now() {
    isotime t = NULL_ISOTIME;
    (void)ss_lcltime(&t);
    return t;
}

}  // namespace

int _set_ssi_name(std::string& filespec, int volume) {
    if (volume <= 1 || dev_is_tape_name(filespec.c_str())) return 1;
    char extension[16];
    // Two digits are a minimum, not a limit: volume 2 gives S02 and volume 100 gives S100.
    std::snprintf(extension, sizeof extension, "S%02d", volume);
    return nam_fmtincl(filespec, NAM_CODE_FILE_EXTENSION, extension, SIDF_LCL_NS);
}

int _WriteVolHeader(ss* s) {
    qk::session::trace_enter(gl_TraceSourceFile, "_WriteVolHeader", __LINE__);
    if (s->sidf == nullptr || s->dev == nullptr) return 0;
    vol_hdr& header = s->sidf->volhdr;
    header.Init();
    header.format_name = kFormatName;
    header.format_version = kFormatVersion;
    header.sector_size = s->devopt.bufsize;
    header.volume_time = now();
    // Only the first volume sets the set time. Volume 2 gets its own volume_time but repeats the
    // set time kept in the session, which ties the volumes together.
    if (s->volseq == 1) s->voltime = header.volume_time;
    header.volume_set_time = s->voltime;
    copy_text(header.volume_set_label, s->devopt.label);
    char barcode[kBarCodeTextSize];
    (void)vtms_bc2str(barcode, &s->devopt.barcode);
    copy_text(header.volume_label, barcode);
    header.volume_set_sequence = static_cast<std::uint16_t>(s->volseq);
    header.file_mark_usage = 1;
    // Year 0 stands for no expiry given. The substitute is stored in the device options too, so a
    // later header written from the same options repeats it.
    if (s->devopt.exptime.year == 0) s->devopt.exptime = header.volume_time;
    header.expiration_time = s->devopt.exptime;

    FramingBuffer buffer(s->devopt.bufsize);
    const std::uint32_t length =
        buffer.encode(s->sidf, SIDF_VOLUME_HEADER, s->devclass == kDeviceClassTape);
    if (length == 0) return 0;
    return dev_init(s->dev, buffer.bytes(), length);
}

int _WriteFsetHeader(ss* s) {
    qk::session::trace_enter(gl_TraceSourceFile, "_WriteFsetHeader", __LINE__);
    if (s->sidf == nullptr) return 0;
    FramingBuffer buffer(s->devopt.bufsize);
    const std::uint32_t length = buffer.encode(s->sidf, SIDF_FILE_SET_HEADER, true);
    if (length == 0) return 0;
    const Handed handed = hand_over(s, buffer.bytes(), length);
    // The output stream manager keeps what it takes even when it signals that it is full,
    // so the header counts as written once it is held.
    const bool manager = s->type == kSessionOutputStreamManager && s->osm != nullptr;
    // For the manager the bytes held decide, for other sinks a complete write without error. A
    // manager that keeps all the bytes but answers something else therefore still counts as
    // success here, unlike in the trailer.
    if (manager ? handed.kept != length : !handed.whole) return 0;
    s->volbytes += handed.kept;
    return 1;
}

int _WriteFsetTrailer(ss* s) {
    qk::session::trace_enter(gl_TraceSourceFile, "_WriteFsetTrailer", __LINE__);
    if (s->sidf == nullptr) return 0;
    const fset_hdr& header = s->sidf->fsethdr;
    fset_tlr& trailer = s->sidf->fsettlr;
    trailer.Init();
    trailer.file_set_id = header.file_set_id;
    copy_text(trailer.file_set_label, header.file_set_label);
    trailer.source_name_type = header.source_name_type;
    // The length is bounded by the field's size, so a name that fills it without a terminator is
    // not read past its end.
    trailer.source_name.assign(header.source_name, strnlen(header.source_name, sizeof header.source_name));
    trailer.source_os = header.source_os;
    copy_text(trailer.source_os_version, header.source_os_version);
    trailer.file_set_time = now();

    FramingBuffer buffer(s->devopt.bufsize);
    const std::uint32_t length = buffer.encode(s->sidf, SIDF_FILE_SET_TRAILER, true);
    if (length == 0) return 0;
    return hand_over(s, buffer.bytes(), length).whole ? 1 : 0;
}

int _WriteVolTrailer(ss* s, bool write) {
    qk::session::trace_enter(gl_TraceSourceFile, "_WriteVolTrailer", __LINE__);
    if (s->dev == nullptr) return 0;
    // Finishing without a trailer needs no codec, so this comes before the codec check.
    if (!write) return dev_finish(s->dev, nullptr, 0) > 0 ? 1 : 0;
    if (s->sidf == nullptr) return 0;
    s->sidf->voltlr.Init();
    s->sidf->voltlr.trailer_time = now();
    FramingBuffer buffer(s->devopt.bufsize);
    const std::uint32_t length = buffer.encode(s->sidf, SIDF_VOLUME_TRAILER, true);
    if (length == 0) return 0;
    return dev_finish(s->dev, buffer.bytes(), length) > 0 ? 1 : 0;
}

int _SetupBufferHeader(ss* s, int type) {
    // A sequence other than 0 means the header is already in use; filling it again would set the
    // numbering back to 1. A session without a codec has nothing to prepare and also answers 1.
    if (s->sidf == nullptr || s->sidf->buffhdr.buffer_sequence != 0) return 1;
    buff_hdr& header = s->sidf->buffhdr;
    header.Init();
    header.buffer_type = static_cast<std::uint8_t>(type);
    header.buffer_size = s->sidf->volhdr.sector_size;
    header.file_set_id = s->sidf->fsethdr.file_set_id;
    header.buffer_sequence = 1;
    return 1;
}

int _ReadNextTable(ss* s, unsigned* id, sidf* codec) {
    qk::session::trace_enter(gl_TraceSourceFile, "_ReadNextTable", __LINE__);
    if (codec == nullptr) codec = s->sidf;
    if (codec == nullptr || id == nullptr) return 0;
    FramingBuffer buffer(s->devopt.bufsize);
    if (!buffer.usable()) return 0;
    // A device whose writes are not performed holds nothing: an empty buffer is decoded.
    std::memset(buffer.bytes(), 0, buffer.size());
    if (!writes_nothing(s)) {
        if (s->dev == nullptr || s->handle == nullptr) return 0;
        unsigned got = 0;
        const int read = dev_read(s->dev, s->handle, buffer.bytes(), buffer.size(), &got, nullptr);
        // Each table occupies a whole buffer, so a read that stops short is refused before
        // decoding, even if it reported success.
        if (read <= 0 || got != buffer.size()) return 0;
    }
    return buffer.decode(codec, id);
}

int _GetNewVolume(ss* s) {
    qk::session::trace_enter(gl_TraceSourceFile, "_GetNewVolume", __LINE__);
    if (s->sidf == nullptr) return -1;
    // Saved before closing, because the same codec serves the old volume and the next one, and the
    // data stream must continue from its buffer position.
    sidf_save_buf_state(s->sidf);
    int answer = ss_close(s, 1, true, true);
    if (answer < 0) return -1;
    if (answer == 0) return 0;
    // A vault session has no local medium to change, so after the close it goes straight to
    // restoring the buffer state.
    if (!ss_isvault(s)) {
        if (s->dev != nullptr && s->fsearch != nullptr)
            (void)dev_fsearch(s->dev, s->fsearch, nullptr, nullptr, static_cast<req*>(nullptr));
        // Cleared before the new medium is readied, so that the ended search is not used again.
        s->fsearch = nullptr;
        answer = _ReadyMedia(s, true);
        if (answer < 0) return -1;
        if (answer == 0) return 0;
        // ss_open may rename the session's safeset while it reads the name.
        const std::string name = s->name;
        answer = ss_open(s, name.c_str(), nullptr, nullptr);
        if (answer < 0) return -1;
        if (answer == 0) return 0;
    }
    sidf_load_buf_state(s->sidf);
    return 1;
}
