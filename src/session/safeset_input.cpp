// The safeset input interpreter: the record loop, the record-order check, the stream-data
// reader and the set-up and end of the session under it.
#include "session/safeset_input.h"

#include <exception>

#include "compress/algorithm.h"
#include "compress/engine_factory.h"
#include "core/buffer.h"
#include "diag/i18n_error.h"
#include "diag/message.h"
#include "diag/motrace.h"
#include "formats/sidf_codec.h"
#include "names/name_spaces.h"
#include "records/request.h"
#include "session/assign.h"
#include "session/vault_validation.h"
#include "session/connect.h"
#include "session/disconnect.h"
#include "session/ready.h"
#include "session/safeset_data.h"
#include "session/safeset_open_close.h"
#include "session/safeset_threads.h"
#include "session/search_synch.h"
#include "session/session_call.h"

namespace {


// The interpreter's messages are of module 7.
constexpr long kInterpreterModule = 7;
constexpr int kMsgBadSlot = 4167;
constexpr int kMsgOutOfOrder = 4758;
constexpr int kMsgNoNames = 4759;
constexpr int kMsgCannotOpen = 4144;

// This one size of 32768 bytes limits both a stream segment as stored and its expanded form,
// because rawbuf and expbuf are each made with it.
constexpr unsigned kStreamBufferSize = 0x8000;

// Tables the codec recognises in the file-set header part without decoding them.
constexpr unsigned kFileSetPartA = 0x9;
constexpr unsigned kFileSetPartB = 0x813F;
constexpr unsigned kWin32Char = 0x8500;
constexpr unsigned kAs400Char = 0x8600;
// Stored into the signed state field, this id becomes -1, which is kSsiEnd. That is how reading
// the end id ends the record loop without a separate test.
constexpr unsigned kEndId = 0xFFFFFFFF;

// The name space whose name a full path prefers.
constexpr std::uint32_t kPreferredNameSpace = 119;

// The text is built on the first call and kept, so later messages reuse the same string.
const std::string& interpreter_source() {
    static const std::string source = msg_mod2str(static_cast<int>(kInterpreterModule));
    return source;
}

// These six ids must stay the same as those in name_space_slot. An id added only here would pass
// the order check and then make ssi_ProcessState answer -1, as no slot is found for it.
bool is_name_space_record(unsigned id) {
    return id == SIDF_CHARACTERISTICS || id == SIDF_NWFS_CHAR || id == SIDF_FAT_CHAR ||
           id == SIDF_HPFS_CHAR || id == kWin32Char || id == kAs400Char;
}

// A file-set trailer already counts as the end, so ssi_process stops there and does not read a
// volume trailer that may follow. The order table still allows that step for callers of
// ssi_GetNextState.
bool is_end(std::int32_t state) {
    return state == kSsiEnd || static_cast<unsigned>(state) == SIDF_FILE_SET_TRAILER ||
           static_cast<unsigned>(state) == SIDF_VOLUME_TRAILER;
}

// The handler kind each slot takes; None marks a slot that does not exist.
ssi_callback::Kind slot_kind(int slot) {
    using K = ssi_callback::Kind;
    // Slots 5, 6 and 15 are gaps in the numbering. What the tests below do not pick out, 0-4,
    // 7-11, 13 and 14, takes a plain record handler.
    if (slot < 0 || slot >= kSsiSlots || slot == 5 || slot == 6 || slot == 15) return K::None;
    if (slot == 12) return K::Data;
    if (slot >= 16 && slot <= 21) return K::NameSpace;
    if (slot == 22) return K::Reader;
    return K::Record;
}

// The slot of a record id whose handler takes (codec, log); -1 for none.
int record_slot(unsigned id) {
    // Slot 12 is absent on purpose: it takes the data of a stream, not a record, and
    // ssi_ProcessState calls it itself after slot 11.
    switch (id) {
        case SIDF_SOURCE_FILE_HEADER: return 7;
        case SIDF_SOURCE_FILE_TRAILER: return 8;
        case SIDF_SOURCE_DIRECTORY_HEADER: return 9;
        case SIDF_SOURCE_DIRECTORY_TRAILER: return 10;
        case SIDF_STREAM_HEADER: return 11;
        case SIDF_STREAM_TRAILER: return 13;
        case SIDF_FULL_PATHS: return 14;
        default: return -1;
    }
}

int name_space_slot(unsigned id) {
    switch (id) {
        case SIDF_FAT_CHAR: return 16;
        case SIDF_HPFS_CHAR: return 17;
        case kWin32Char: return 18;
        case SIDF_NWFS_CHAR: return 19;
        case SIDF_CHARACTERISTICS: return 20;
        case kAs400Char: return 21;
        default: return -1;
    }
}

// A handler of the file-set part (slots 0-4) with the interpreter's own log options; an
// empty slot answers `empty`.
int call_part_handler(ssi* in, int slot, int empty) {
    // Callers compare the answer with 0 and fail only on a negative one, so a handler answering 0
    // here does not stop the start or the shut, unlike in the record loop.
    const ssi_callback& cb = in->callbacks[slot];
    if (cb.kind != ssi_callback::Kind::Record) return empty;
    return cb.record(in->sidf, &in->logopt);
}

// Whether `next` may follow `current`; unknown current states are reported by the caller.
enum class Transition { Allowed, Refused, UnknownState };

// The order table. A typical object runs file header, full paths, at most one name-space record,
// any number of stream header and trailer pairs, file trailer. Refused means the current state is
// known but does not allow this id; UnknownState means the table has no row for the current state.
Transition transition(std::int32_t current, unsigned next) {
    const auto any = [next](std::initializer_list<unsigned> ids) {
        for (unsigned id : ids)
            if (id == next) return Transition::Allowed;
        return Transition::Refused;
    };
    const unsigned c = static_cast<unsigned>(current);
    if (current == kSsiStart)
        return any({kFileSetPartA, SIDF_SOURCE_DIRECTORY_HEADER, SIDF_SOURCE_FILE_HEADER,
                    SIDF_FILE_SET_TRAILER, kEndId});
    // Nothing may follow the end, not even a second end id.
    if (current == kSsiEnd) return Transition::Refused;
    if (c == kFileSetPartA) return any({kFileSetPartB});
    if (c == kFileSetPartB)
        return any({SIDF_SOURCE_DIRECTORY_HEADER, SIDF_SOURCE_FILE_HEADER, SIDF_FILE_SET_TRAILER, kEndId});
    // An object header must be followed by its full paths before anything else of the object, so a
    // stream cannot arrive before in->pathname is set for its file.
    if (c == SIDF_SOURCE_DIRECTORY_HEADER || c == SIDF_SOURCE_FILE_HEADER)
        return any({SIDF_FULL_PATHS, SIDF_FILE_SET_TRAILER, kEndId});
    if (c == SIDF_FULL_PATHS)
        return (next == SIDF_SOURCE_DIRECTORY_TRAILER || next == SIDF_SOURCE_FILE_TRAILER ||
                next == SIDF_STREAM_HEADER || is_name_space_record(next))
                   ? Transition::Allowed
                   : Transition::Refused;
    // A name-space record does not lead to another one, and a stream trailer does not lead back to
    // name-space records: once streams begin, only more streams or the object's trailer may come.
    if (is_name_space_record(c) || c == SIDF_STREAM_TRAILER)
        return any({SIDF_SOURCE_DIRECTORY_TRAILER, SIDF_SOURCE_FILE_TRAILER, SIDF_STREAM_HEADER});
    if (c == SIDF_STREAM_HEADER) return any({SIDF_STREAM_TRAILER});
    if (c == SIDF_SOURCE_DIRECTORY_TRAILER || c == SIDF_SOURCE_FILE_TRAILER)
        return any({SIDF_SOURCE_DIRECTORY_HEADER, SIDF_SOURCE_FILE_HEADER, SIDF_VOLUME_TRAILER,
                    SIDF_FILE_SET_TRAILER, kEndId});
    if (c == SIDF_FILE_SET_TRAILER) return any({SIDF_VOLUME_TRAILER, kEndId});
    if (c == SIDF_VOLUME_TRAILER) return any({kEndId});
    return Transition::UnknownState;
}

void log_out_of_order(std::int32_t current, unsigned next) {
    I18NMessage::Message::LogMsg(kMsgOutOfOrder, interpreter_source(), I18NMessage::SeverityError,
                                 static_cast<unsigned>(current), next);
}

// curdata only points at rawbuf or expbuf and owns nothing, so it is cleared with them but not
// removed itself.
void release_buffers(ssi* in) {
    buf_remove(in->rawbuf);
    buf_remove(in->view);
    buf_remove(in->expbuf);
    in->rawbuf = in->view = in->expbuf = in->curdata = nullptr;
}

// The codec goes with the session when the session took it (ss_ready), else with us.
void release_codec(ssi* in) {
    // Comparing the two pointers tells who owns the codec. Destroying one that the session also
    // holds would free it twice when the session goes.
    if (in->sidf != nullptr && (in->ss == nullptr || in->ss->sidf != in->sidf))
        (void)sidf_destroy(in->sidf);
    in->sidf = nullptr;
}

// Both ssi_init overloads end here. The steps depend on each other: a session first, then
// validation, assign, a codec for ss_ready to take, search, open, selections and last the buffers.
// Each failure goes through fail, which frees buffers and codec but leaves in->ss set for
// ssi_shut.
int init_with_name(ssi* in, condef* cd, std::string& name, logopt* log, devopt* options,
                   std::uint32_t optionWord, VSelectionList* selections, int (*filter)(VFileName),
                   const char* workdir, VProgress* progress, req* request, bool quiet) {
    qk::session::trace_enter(gl_TraceSourceFile, "ssi_init", __LINE__);
    const auto fail = [in] {
        release_buffers(in);
        release_codec(in);
        return 0;
    };
    if (log != nullptr) {
        in->logopt = *log;
        if (in->ss != nullptr) in->ss->log = *log;
    }
    // A session handed to ssi_create is used as it is, and cd is then not looked at. Otherwise one
    // is connected here, with the log and progress passed straight to ss_connect.
    if (in->ss != nullptr) {
        in->ss->progress = progress;
        in->ssgiven = 1;
    } else {
        isotime started{};
        in->ss = ss_connect(cd, &started, log, progress, 10, 30, nullptr, nullptr);
        if (in->ss == nullptr) return fail();
    }
    if (request != nullptr) {
        ::ss* previous = request->pss;
        // The validation works on the request's own session pointer, so this session is lent to it
        // for the call. The previous pointer goes back before the answer is looked at, so that a
        // failure leaves the request unchanged too.
        request->pss = in->ss;
        const bool valid = vmValidate(request, true);
        request->pss = previous;
        if (!valid) return fail();
    }
    // A failed procedure 31 ends the start here. Going on would gain nothing: the failed
    // call's status stays in the session, so every later vault step is refused or skipped,
    // and the cause would be hidden behind their messages (the call logged 4104 already).
    if (ss_timeconfig(in->ss) < 1) return fail();
    if (ss_assign(in->ss, workdir, static_cast<int>(SIDF_LCL_NS)) <= 0) return fail();
    in->sidf = sidf_create(false);
    if (in->sidf == nullptr) return fail();
    // Kept for later: name-space handlers receive this word, and _ReadStreamData tests it for
    // kSsiStoredData.
    in->options = optionWord;
    if (ss_ready(in->ss, in->sidf, options, name) <= 0) return fail();
    if (call_part_handler(in, 1, 0) < 0) return fail();
    if (ss_search(in->ss, name.c_str(), nullptr) < 0) return fail();
    if (ss_open(in->ss, name.c_str(), static_cast<std::string*>(nullptr), nullptr, quiet) < 1) {
        I18NMessage::Message::LogMsg(kMsgCannotOpen, ss_source(), I18NMessage::SeverityError, name);
        return fail();
    }
    if (ss_selectors(in->ss, selections, filter, 0) <= 0) return fail();
    // This handler can attach in->enc, so it has to run before the first stream is read;
    // expand_blocks deciphers only when a cipher is present.
    if (call_part_handler(in, 3, 0) < 0) {
        ss_CancelWriterShutdown(in->ss);
        return fail();
    }
    in->state = kSsiStart;
    in->rawbuf = buf_create(nullptr, kStreamBufferSize);
    // The view gets no room of its own because expand_blocks maps it onto rawbuf for each segment.
    in->view = buf_create(nullptr, 0);
    in->expbuf = buf_create(nullptr, kStreamBufferSize);
    if (in->rawbuf == nullptr || in->view == nullptr || in->expbuf == nullptr) return fail();
    return 1;
}

// Expands the blocks of the stored stream in rawbuf into expbuf. 1, or -1 on damaged block
// data (a zero length, lengths past the stored size, more than the expanded room) or a
// cipher refusal.
int expand_blocks(ssi* in) {
    // The stream header is both input and output here: its sizes and block lengths are rewritten
    // to describe the expanded data.
    strm_hdr& h = in->sidf->smh;
    auto* raw = static_cast<buf_rec*>(in->rawbuf);
    auto* exp = static_cast<buf_rec*>(in->expbuf);
    auto* view = static_cast<buf_rec*>(in->view);
    buf_map(view, raw);
    // Counts the stored bytes not yet used. With a stream_size of 300 and block lengths of 200 and
    // 101, the second block meets only 100 left and the stream fails.
    std::uint32_t left = h.stream_size;
    for (int i = 0; i < SIDF_MAX_BLOCKS; ++i) {
        // Bit i of the map belongs to block_lengths[i]. A clear bit means no block there, and it
        // uses up no stored bytes.
        if ((h.block_map & (1u << i)) == 0) continue;
        const std::uint32_t stored = h.block_lengths[i];
        if (stored == 0 || stored > left) return -1;
        // Blocks are enciphered after compression, so they are deciphered first. This happens in
        // place: the view points into rawbuf, whose bytes change with it.
        if (in->enc != nullptr &&
            in->enc->crypt(reinterpret_cast<signed char*>(view->data), stored) < 1)
            return -1;
        // The bytes still to come, held at 0 because the subtraction is unsigned and would wrap.
        // For 12388 expanded bytes in blocks of 4096, the four rounds get a room of 4096, 4096,
        // 4096 and 100.
        const std::uint32_t wanted = h.stream_expanded_size > exp->length
                                         ? h.stream_expanded_size - exp->length
                                         : 0;
        const std::uint32_t room = std::min<std::uint32_t>(h.block_size, wanted);
        // Checked before the engine runs, since room is the output limit it is given. A header
        // claiming a block of 0x9000 bytes is refused against the 0x8000-byte buffer.
        if (room > exp->space) return -1;
        unsigned produced = 0;
        try {
            // Both calls take the same arguments; only the stream format decides which entry of
            // the engine reads the block.
            produced = h.stream_format == 3
                           ? in->dengine->decompressBlock(view->data, stored, exp->end, room)
                           : in->dengine->processStreamChunk(view->data, stored, exp->end, room);
        } catch (VI18NError* error) {
            // The engines report damaged data by throwing their error by pointer; shown
            // here, it fails this stream like any other damaged block.
            error->LogShow();
            delete error;
            return -1;
        } catch (VI18NError& error) {
            error.LogShow();
            return -1;
        } catch (const std::exception&) {
            return -1;
        }
        // The engine's count is checked before it is added, so the recorded length of expbuf
        // cannot pass its room.
        if (produced > exp->space) return -1;
        // Moves the end of expbuf forward, so the next block is written behind this one and the
        // next room is worked out from the new length.
        ss_took_in(exp, produced);
        view->data += stored;
        view->length -= stored;
        left -= stored;
        // The stream-header handler runs after this, so it sees the expanded length of each block,
        // such as 4096, instead of the stored one.
        h.block_lengths[i] = static_cast<std::uint16_t>(produced);
    }
    if (h.stream_compression != 1) h.stream_compression = 0;
    // Keeps the header in step with the buffer: size and data both now describe expanded bytes.
    h.stream_size = exp->length;
    in->curdata = in->expbuf;
    return 1;
}

}  // namespace

// The caller owns the result until ssi_shut deletes it. Only a session with a client sets ssgiven
// at this point; a local one leaves it 0 until ssi_init finds the session in place.
ssi* ssi_create(::ss* session) {
    auto* in = new ssi;
    in->ss = session;
    if (session != nullptr && session->client != nullptr) in->ssgiven = 1;
    in->callbacks[22] = ssi_callback(&_ReadStreamData);
    return in;
}

int ssi_load(ssi* in, int slot, ssi_callback callback, int) {
    const ssi_callback::Kind kind = slot_kind(slot);
    // An empty callback passes for any slot that exists, which is how a handler is taken out
    // again.
    if (kind == ssi_callback::Kind::None ||
        (callback.kind != ssi_callback::Kind::None && callback.kind != kind)) {
        I18NMessage::Message::LogMsg(kMsgBadSlot, interpreter_source(), I18NMessage::SeverityFatal, slot);
        return 0;
    }
    // ssi_GetNextState calls the reader without testing it for null, so this slot must hold one at
    // all times.
    if (slot == 22 && callback.kind == ssi_callback::Kind::None) callback = ssi_callback(&_ReadStreamData);
    in->callbacks[slot] = callback;
    return 1;
}

int ssi_init(ssi* in, condef* cd, std::string& name, logopt* log, devopt* options,
             std::uint32_t optionWord, VSelectionList* selections, int (*filter)(VFileName),
             const char* workdir, VProgress* progress, req* request) {
    // A restore request opens the safeset in quiet mode. The overload taking a C string always
    // passes false instead.
    const bool quiet = request != nullptr && request->kind == kRequestKindRestore;
    return init_with_name(in, cd, name, log, options, optionWord, selections, filter, workdir,
                          progress, request, quiet);
}

int ssi_init(ssi* in, condef* cd, const char* name, logopt* log, devopt* options,
             std::uint32_t optionWord, VSelectionList* selections, int (*filter)(VFileName),
             const char* workdir, VProgress* progress, req* request) {
    // The work is done on a local copy, so no change to the name reaches the caller. A null name
    // is treated as an empty one.
    std::string copy = name != nullptr ? name : "";
    return init_with_name(in, cd, copy, log, options, optionWord, selections, filter, workdir,
                          progress, request, false);
}

// Each round handles the current record and then reads the next. The start state has no handler,
// so the first round only reads. The loop leaves as soon as a closing record becomes current,
// without calling ssi_ProcessState for it.
int ssi_process(ssi* in) {
    if (is_end(in->state)) return 1;
    // Without a data handler nobody looks at the bytes, so the reader is asked for raw data and
    // skips deciphering and expanding.
    const bool nodata = in->callbacks[12].kind == ssi_callback::Kind::None;
    for (;;) {
        const int r = ssi_ProcessState(in, nodata);
        if (r < 0) return -1;
        // A handler answering 0 gives up the rest of its object. After the path of one file is
        // declined, the next record read is the following full path, so that file's streams and
        // trailer and the next file's header are passed over.
        const int next = r == 0 ? ssi_GetNextState(in, true, true) : ssi_GetNextState(in, nodata, false);
        // An answer of 0, as for a full path without names, ends the loop as an error just like a
        // negative one.
        if (next <= 0) return -1;
        if (is_end(in->state)) return next;
    }
}

// Only asks and logs: in->state stays as it is, whereas ssi_GetNextState applies the same table
// and moves on.
int _CheckStateTransition(ssi* in, unsigned next) {
    switch (transition(in->state, next)) {
        case Transition::Allowed: return 1;
        case Transition::Refused:
            log_out_of_order(in->state, next);
            return -1;
        case Transition::UnknownState:
        default:
            log_out_of_order(in->state, next);
            return 0;
    }
}

int ssi_GetNextState(ssi* in, bool raw, bool unchecked) {
    unsigned id = 0;
    int result = 1;
    if (unchecked) {
        // The skip asks directly for the next full-path record and leaves out the order table,
        // which would refuse the jump from one full path to another.
        const int got = ss_get_sidftbl(in->ss, SIDF_FULL_PATHS, &id);
        if (got != 1) return got;
    } else {
        const bool pathNext = in->state == static_cast<std::int32_t>(SIDF_SOURCE_DIRECTORY_HEADER) ||
                              in->state == static_cast<std::int32_t>(SIDF_SOURCE_FILE_HEADER);
        // After an object header the full paths are asked for by id. Otherwise 0 is passed, and
        // the id that comes back is put to the order table.
        const int got = ss_get_sidftbl(in->ss, pathNext ? SIDF_FULL_PATHS : 0, &id);
        if (got != 1) return got;
        switch (transition(in->state, id)) {
            case Transition::Allowed: break;
            case Transition::Refused:
                log_out_of_order(in->state, id);
                in->state = kSsiEnd;
                return -1;
            case Transition::UnknownState:
                log_out_of_order(in->state, id);
                // The new record still becomes current, but the answer of 0 keeps the stream
                // reader below from running.
                result = 0;
                break;
        }
    }
    // Set before names and stream data are dealt with, so a failure there leaves the failing
    // record as the current state.
    in->state = static_cast<std::int32_t>(id);
    if (id == SIDF_FULL_PATHS) {
        const std::vector<fnsblk>& names = in->sidf->flp.fnsent;
        if (names.empty()) {
            I18NMessage::Message::LogMsg(kMsgNoNames, interpreter_source(), I18NMessage::SeverityError);
            result = 0;
        } else {
            const fnsblk* chosen = &names.front();
            // Runs from the last name down to index 1, with the front one as fallback. For name
            // spaces 0, 119, 2 it picks the middle entry; of several entries with 119 behind the
            // front, the last wins. With a single name the loop does not run.
            for (std::size_t i = names.size() - 1; i >= 1; --i) {
                if (names[i].name_space == kPreferredNameSpace) {
                    chosen = &names[i];
                    break;
                }
            }
            in->pathname = chosen->path_name;
            in->pathns = static_cast<std::int32_t>(chosen->name_space);
        }
    }
    // The data is read while the header becomes current, so it is ready, and the header rewritten,
    // before the handlers of slots 11 and 12 run. The reader's answer becomes the answer of the
    // whole call.
    if (result != 0 && id == SIDF_STREAM_HEADER && in->nostrmread == 0)
        result = in->callbacks[22].reader(in, raw ? 1 : 0);
    return result;
}

int ssi_ProcessState(ssi* in, bool nodata) {
    const std::int32_t state = in->state;
    const unsigned id = static_cast<unsigned>(state);
    // These records have no handler in the loop; the handlers of slots 0-4 are called by ssi_init
    // and ssi_shut instead.
    if (state == kSsiStart || state == kSsiEnd || id == kFileSetPartA || id == kFileSetPartB ||
        id == SIDF_VOLUME_TRAILER || id == SIDF_FILE_SET_HEADER || id == SIDF_FILE_SET_TRAILER)
        return 1;
    logopt* log = in->ss != nullptr ? &in->ss->log : &in->logopt;
    int result = 1;
    // A known record whose slot is empty keeps the answer 1, so the loop simply goes on.
    if (const int slot = record_slot(id); slot >= 0) {
        const ssi_callback& cb = in->callbacks[slot];
        if (cb.kind == ssi_callback::Kind::Record) result = cb.record(in->sidf, log);
    } else if (const int nsSlot = name_space_slot(id); nsSlot >= 0) {
        const ssi_callback& cb = in->callbacks[nsSlot];
        if (cb.kind == ssi_callback::Kind::NameSpace) result = cb.nameSpace(in->sidf, log, in->options);
    } else {
        return -1;
    }
    // The data handler runs only when the header handler agreed with a positive answer. Its own
    // answer then replaces that one, so it too can skip the object with 0 or stop the loop with a
    // negative value.
    if (id == SIDF_STREAM_HEADER && result > 0 && !nodata &&
        in->callbacks[12].kind == ssi_callback::Kind::Data) {
        auto* data = static_cast<buf_rec*>(in->curdata);
        const bool empty = data == nullptr || data->length == 0;
        result = in->callbacks[12].data(in->sidf, empty ? nullptr : data->data,
                                        empty ? 0 : data->length, log);
    }
    return result;
}

int ssi_FileSetPart(ssi* in) {
    const unsigned id = static_cast<unsigned>(in->state);
    if (id == kFileSetPartA || id == kFileSetPartB || id == SIDF_FILE_SET_HEADER) return 1;
    if (id == SIDF_VOLUME_TRAILER || id == SIDF_FILE_SET_TRAILER || in->state == kSsiEnd) return 3;
    // Every other state counts as body, including the start state before any record was read.
    return 2;
}

int ssi_FilePart(ssi* in) {
    const unsigned id = static_cast<unsigned>(in->state);
    if (id == SIDF_SOURCE_DIRECTORY_HEADER || id == SIDF_SOURCE_FILE_HEADER || id == SIDF_FULL_PATHS ||
        is_name_space_record(id))
        return 1;
    if (id == SIDF_SOURCE_DIRECTORY_TRAILER || id == SIDF_SOURCE_FILE_TRAILER) return 3;
    if (id == SIDF_STREAM_HEADER || id == SIDF_STREAM_TRAILER) return 2;
    return 0;
}

int _ReadStreamData(ssi* in, int raw) {
    strm_hdr& h = in->sidf->smh;
    // Dropping the engine on failure keeps its half-used state away from later data. A following
    // segment then fails for want of an engine until a stream starts again with sequence 1.
    const auto failed = [in] {
        in->dengine.reset();
        return -1;
    };
    // Only the first segment of a stream restarts or creates the engine; later ones go on with the
    // state it has built up.
    if (h.stream_type_sequence == 1) {
        const compression::Algorithm algorithm =
            h.stream_compression == 5 ? compression::kAlgorithmAdaptive : compression::kAlgorithmLZW12;
        if (in->dengine != nullptr)
            in->dengine->restart(algorithm);
        else
            in->dengine = compression::EngineFactory::getDecompressionEngine(algorithm);
    }
    buf_reset(in->rawbuf);
    buf_reset(in->expbuf);
    // Points at the stored bytes first, which is right for the empty, raw and stored-data returns.
    // Only expand_blocks switches it to expbuf.
    in->curdata = in->rawbuf;
    // Both buffers are empty by now, so the data handler gets a null pointer and length 0.
    if (h.stream_size == 0) return 1;
    auto* rawbuf = static_cast<buf_rec*>(in->rawbuf);
    // A stored stream larger than the buffer is damaged: reading it would overrun.
    if (h.stream_size > rawbuf->space) return failed();
    unsigned got = 0;
    if (ss_get_sidfdata(in->ss, rawbuf->end, h.stream_size, &got) <= 0 || got != h.stream_size)
        return failed();
    ss_took_in(rawbuf, got);
    if (raw != 0 || (in->options & kSsiStoredData) != 0) return 1;
    if (in->dengine == nullptr) return failed();
    return expand_blocks(in) == 1 ? 1 : failed();
}

int ssi_shut(ssi* in, devopt*, devicetime* deviceTime, req* request) {
    qk::session::trace_enter(gl_TraceSourceFile, "ssi_shut", __LINE__);
    bool ok = true;
    if (in->ss != nullptr) {
        // The chain stops at the first step that fails, so a trailer or end handler runs only when
        // the session step before it succeeded. With no session the whole chain is skipped.
        ok = ss_close(in->ss, 0, false, true) >= 1 && call_part_handler(in, 4, 0) >= 0 &&
             ss_finish(in->ss) >= 1 && call_part_handler(in, 2, 0) >= 0 &&
             call_part_handler(in, 0, 0) >= 0 && ss_dassgn(in->ss) >= 1;
        if (ok) {
            // The session frees a codec it was given when it goes.
            if (in->ss->sidf == in->sidf) in->sidf = nullptr;
            isotime ended{};
            ::ss* kept = ss_disconnect(in->ss, &ended, deviceTime, request);
            in->ss = nullptr;
            in->ssgiven = 0;
            // A session handed back by ss_disconnect means that it did not end, and counts as a
            // failure.
            ok = kept == nullptr;
        }
    }
    if (ok && in->sidf != nullptr) ok = sidf_destroy(in->sidf) == nullptr;
    if (ok) in->sidf = nullptr;
    // The fallback after a broken chain: release and disconnect are tried once more with their
    // answers ignored, since the result is already 0. The request is not passed on this time.
    if (!ok && in->ss != nullptr) {
        // The session frees the codec it holds, so the pointer is cleared here to keep the
        // sidf_destroy below from freeing it again.
        if (in->ss->sidf == in->sidf) in->sidf = nullptr;
        (void)ss_dassgn(in->ss);
        isotime ended{};
        (void)ss_disconnect(in->ss, &ended, deviceTime, nullptr);
        in->ss = nullptr;
    }
    in->dengine.reset();
    if (in->sidf != nullptr) (void)sidf_destroy(in->sidf);
    release_buffers(in);
    in->enc.reset();
    // The pointer is dead after this call whatever the answer, so the caller must read state or
    // pathname beforehand.
    delete in;
    return ok ? 1 : 0;
}
