// The vault's side of an open safeset: open, selectors, buffer writes and reads, records of
// a session without a reader thread, close and commit; also the one-way restore and the
// time configuration declared with the data path (session/safeset_data.h).
#include "session/safeset_vault.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "core/buffer.h"
#include "core/moccl/filename_helper.h"
#include "diag/message.h"
#include "formats/sidf_codec.h"
#include "formats/synch_set.h"
#include "jobtable/vprogress.h"
#include "names/raw_selection_list.h"
#include "net/clnt_conn_mgr.h"
#include "net/rpc_client.h"
#include "net/rpc_packet_call.h"
#include "net/vault_records.h"
#include "os/private_semaphore.h"
#include "selection/selection_list.h"
#include "session/safeset_data.h"
#include "session/safeset_records.h"
#include "session/session_call.h"

namespace {


constexpr int kMsgNotEncoded = 4756;
constexpr int kMsgPathTooLong = 4798;

// A reply that carries no status word (vaults below XDR version 3) counts as success.
constexpr std::int32_t kNoStatusReply = 1;

// True when the call failed, which is logged (4104); its status is already in `rpcsts`.
bool call_failed(clnt_stat status) {
    if (status == RPC_SUCCESS) return false;
    ss_log_call_failure(status);
    return true;
}

// Counts a moved buffer against the session's bandwidth share, unless the connection
// definition switches throttling off. The throttle is made on first use.
void throttle(ss* s, unsigned bytes) {
    if (s->cd.bandwidth.disabled) return;
    if (s->bwmgr == nullptr) s->bwmgr = std::make_unique<csl::BandwidthManager>(s->cd.bandwidth);
    s->bwmgr->process(bytes);
}

// Entries of a raw list up to its ending entry (an empty name); 0 for no list.
std::int32_t raw_count(const filelst* list) {
    std::int32_t n = 0;
    if (list != nullptr)
        while (!list[n].name.empty()) ++n;
    return n;
}

// One selectors call; true when it succeeded and the vault took the selection.
bool send_selectors(ss* s, selectors* in) {
    long reply = 0;
    const clnt_stat status = ss_call(s, kSsSelectorsProc, xdr_proc<xdr_selectors>, reinterpret_cast<char*>(in),
                                     xdr_proc<xdr_long>, reinterpret_cast<char*>(&reply), kSsShortTimeout);
    if (status != RPC_SUCCESS) {
        ss_log_call_failure(status);
        if (status == RPC_CANTENCODEARGS) {
            I18NMessage::Message::LogMsg(kMsgNotEncoded, ss_source(), I18NMessage::SeverityError);
            s->rpcsts = RPC_SUCCESS;
        }
        return false;
    }
    return reply >= 1;
}

// Below XDR version 3000 the selection travels as three raw lists in one call: the raw
// includes, the raw excludes, then the merged includes.
int send_raw_lists(ss* s, VSelectionList& work) {
    filelst* raw[3] = {};  // merged includes, raw includes, raw excludes
    work.MakeRawLists(&raw[0], &raw[1], &raw[2], nullptr, nullptr);
    selectors in;
    constexpr int kOrder[3] = {1, 2, 0};
    for (int i = 0; i < 3; ++i) {
        in.lists[i] = raw[kOrder[i]];
        in.counts[i] = raw_count(in.lists[i]);
    }
    const bool sent = send_selectors(s, &in);
    for (filelst* list : raw) delete[] list;
    return sent ? 1 : 0;
}

// From XDR version 3000 the items travel as selection lists, each chunk's names together
// below the supported path length. A chunk must also fit in one call: the path length
// allows far more than the largest RPC message, and a chunk that cannot be encoded fails
// the whole restore, so a chunk also ends before its encoded items would pass the
// session's largest data block.
int send_chunks(ss* s, const VSelectionList& work) {
    const int limit = moccl::FilenameHelper::MAX_SUPPORTED_PATH - 1;
    const std::size_t budget = s->maxdata > 0 ? static_cast<std::size_t>(s->maxdata) : RPC_MAX_MESSAGE;
    // An item travels as its type, the counted name and the name space.
    constexpr std::size_t kItemWords = 12;
    constexpr std::size_t kCountWord = 4;
    VSelectionList chunk;
    int sum = 0;
    std::size_t encoded = kCountWord;
    const auto send = [&]() {
        selectors in;
        in.list = &chunk;
        return send_selectors(s, &in);
    };
    for (const VSelectionItem& item : work.GetItems()) {
        const int length = item.GetSelName().GetLength();
        if (length > limit) {
            I18NMessage::Message::LogMsg(kMsgPathTooLong, ss_source(), I18NMessage::SeverityError,
                                         std::string(static_cast<const char*>(item.GetSelName().GetName())),
                                         length, limit);
            return 0;
        }
        const std::size_t itemBytes = static_cast<std::size_t>(length) + kItemWords;
        if (chunk.GetSize() > 0 && (sum + length > limit || encoded + itemBytes > budget)) {
            if (!send()) return 0;
            chunk = VSelectionList();
            sum = 0;
            encoded = kCountWord;
        }
        chunk.Insert(-1, item);
        sum += length;
        encoded += itemBytes;
    }
    // A list without items has nothing for the vault to answer.
    if (chunk.GetSize() == 0) return 0;
    return send() ? 1 : 0;
}

// The 4209 rule of a reply to a data request: a warning when the restore accepts damaged
// data and the read can go on, else an error. True when the read goes on.
bool bad_data_reply(bool canGoOn) {
    const bool goOn = canGoOn && ss_data_errors_are_warnings();
    I18NMessage::Message::LogMsg(kMsgBadData, ss_source(),
                                 goOn ? I18NMessage::SeverityWarning : I18NMessage::SeverityError, 0);
    return goOn;
}

int start_one_way(ss* s, unsigned long proc) {
    onewayrst reply;
    const clnt_stat status = ss_call(s, proc, ss_xdr_none, nullptr, xdr_proc<xdr_onewayrst>,
                                     reinterpret_cast<char*>(&reply), kSsLongTimeout);
    if (call_failed(status)) return 0;
    // The reader of a type-4 session waits for this before its first read.
    if (s->threadInfo.hSuspendedSemaphore != -1) (void)_SignalSemaphore(s->threadInfo.hSuspendedSemaphore);
    return 1;
}

}  // namespace

int ss_vault_open(ss* s, const std::string& name) {
    std::vector<char> wanted(name.begin(), name.end());
    wanted.push_back('\0');
    openinp in{wanted.data(), &s->devopt, s->sidf != nullptr ? &s->sidf->fsethdr : nullptr};
    char text[kOpenReplyTextMax + 1] = {};
    openret out;
    out.options = &s->devopt;
    out.text = text;
    out.header = in.header;
    const clnt_stat status = ss_call(s, kSsOpenProc, xdr_proc<xdr_openinp>, reinterpret_cast<char*>(&in),
                                     xdr_proc<xdr_openret>, reinterpret_cast<char*>(&out), kSsLongTimeout);
    if (call_failed(status)) return -1;
    if (out.result != 1) return 0;
    s->handle = reinterpret_cast<void*>(1);
    if (clnt_getxdrversion(s->client) >= 3) s->name = text;
    return 1;
}

int ss_vault_selectors(ss* s, VSelectionList* list) {
    VSelectionList work;
    if (list != nullptr)
        for (const VSelectionItem& item : list->GetItems()) work.Add(item, VSORT_APPEND, true);
    // Names are never shifted on this platform (GetShiftLevel is 0), so no item needs a
    // second, shifted form.
    if (clnt_getxdrversion(s->client) < 3000) return send_raw_lists(s, work);
    return send_chunks(s, work);
}

int ss_vault_write_buffer(ss* s, buf_rec* b) {
    const unsigned bytes = b->length;
    const unsigned most = s->maxdata > 0 ? static_cast<unsigned>(s->maxdata) : bytes;
    while (b->length > 0) {
        write_args piece{b->data, std::min(b->length, most), 1};
        // Time-out 0: the vault does not answer; a failure shows in a later call.
        const clnt_stat status = ss_call(s, kSsWriteProc, xdr_proc<xdr_write>, reinterpret_cast<char*>(&piece),
                                         ss_xdr_none, nullptr, 0);
        if (status == RPC_CANTSEND) return -2;
        if (call_failed(status)) return -1;
        if (s->progress != nullptr) {
            s->progress->AddSafesetBytes(piece.length);
            if (s->progress->IsCancelled()) return 0;
        }
        b->data += piece.length;
        b->length -= piece.length;
    }
    buf_reset(b);
    throttle(s, bytes);
    return 1;
}

int ss_vault_read_buffer(ss* s, buf_rec* b) {
    const unsigned most = s->maxdata > 0 ? static_cast<unsigned>(s->maxdata) : b->space;
    while (b->space > 0) {
        unsigned request = std::min(b->space, most);
        // The reply is decoded straight into the buffer, bounded by the bytes asked for.
        readret reply;
        reply.result = kNoStatusReply;
        reply.data = b->end;
        reply.capacity = request;
        const clnt_stat status = ss_call(s, kSsReadBlockProc, xdr_proc<xdr_u_int>, reinterpret_cast<char*>(&request),
                                         xdr_proc<xdr_readret>, reinterpret_cast<char*>(&reply), kSsLongTimeout);
        if (status == RPC_ENDREADBLK) return -2;
        if (call_failed(status)) return -1;
        // An empty piece would be asked for again and again: the stream has nothing more.
        if (reply.result < 1 || reply.length == 0) return -1;
        b->end += reply.length;
        b->length += reply.length;
        b->space -= reply.length;
        if (s->handle != nullptr && s->progress != nullptr) s->progress->AddSafesetBytes(reply.length);
    }
    throttle(s, b->length);
    return 1;
}

int ss_vault_get_table(ss* s, unsigned wantedId, unsigned* tableId) {
    unsigned long wanted = wantedId;
    fldtbl reply;
    reply.result = kNoStatusReply;
    reply.sidf = s->sidf;
    const clnt_stat status = ss_call(s, kSsReadTableProc, xdr_proc<xdr_u_long>, reinterpret_cast<char*>(&wanted),
                                     xdr_proc<xdr_fldtbl>, reinterpret_cast<char*>(&reply), kSsLongTimeout);
    if (call_failed(status)) return -1;
    if (tableId != nullptr) *tableId = reply.id;
    if (reply.result >= 1 && reply.id != 0) return 1;
    ss_log_bad_table(reply.id);
    return -1;
}

int ss_vault_get_data(ss* s, char* target, unsigned length, unsigned* got) {
    unsigned total = 0;
    // Skipped data still travels; it lands in a scratch block.
    std::vector<char> scratch;
    while (total < length) {
        unsigned request = std::min(length - total, s->maxdata > 0 ? static_cast<unsigned>(s->maxdata) : length);
        if (target == nullptr) scratch.resize(request);
        readret reply;
        reply.result = kNoStatusReply;
        reply.data = target != nullptr ? target : scratch.data();
        reply.capacity = request;
        const clnt_stat status = ss_call(s, kSsReadDataProc, xdr_proc<xdr_u_int>, reinterpret_cast<char*>(&request),
                                         xdr_proc<xdr_readret>, reinterpret_cast<char*>(&reply), kSsLongTimeout);
        if (call_failed(status)) return -1;
        if (reply.result < 1 || reply.length != request) {
            // An empty reply would ask for the same bytes for ever: the read cannot go on.
            if (!bad_data_reply(reply.length > 0)) {
                if (got != nullptr) *got = 0;
                return -1;
            }
        }
        if (target != nullptr) target += reply.length;
        total += reply.length;
        if (s->progress != nullptr) {
            s->progress->AddSafesetBytes(reply.length);
            if (s->progress->IsCancelled()) return 0;
        }
    }
    if (got != nullptr) *got = total;
    return 1;
}

int ss_vault_close(ss* s) {
    s->handle = nullptr;
    // After a failed call the vault is not asked again.
    if (s->rpcsts != RPC_SUCCESS && s->rpcsts != RPC_ENDREADBLK) return 1;
    long reply = 0;
    const clnt_stat status = ss_call(s, kSsCloseProc, ss_xdr_none, nullptr, xdr_proc<xdr_long>,
                                     reinterpret_cast<char*>(&reply), kSsLongTimeout);
    if (call_failed(status)) return -1;
    return reply >= 1 ? 1 : 0;
}

bool ss_vault_commit(ss* s, char* safeset, const VSynchEntry& entry) {
    commitinp in;
    in.name = safeset;
    in.entry = entry;
    int reply = 0;
    return ss_call_int(s, kSsCommitProc, xdr_proc<xdr_commitinp>, reinterpret_cast<char*>(&in), kSsShortTimeout,
                       &reply) &&
           reply >= 1;
}

int ss_onewayrst(ss* s) {
    qk::session::trace_enter(gl_TraceSourceFile, "ss_onewayrst", __LINE__);
    return start_one_way(s, kSsOneWayRestoreProc);
}

int ss_onewayrst_mtdataonly(ss* s) {
    qk::session::trace_enter(gl_TraceSourceFile, "ss_onewayrst_mtdataonly", __LINE__);
    return start_one_way(s, kSsOneWayMetadataProc);
}

int ss_timeconfig(ss* s) {
    qk::session::trace_enter(gl_TraceSourceFile, "ss_timeconfig", __LINE__);
    if (!ss_isvault(s)) return 1;
    const ClntConnMgr* mgr = ClntConnMgr::Instance();
    timeconfig in{mgr->m_reconnectAttempts, mgr->m_reconnectWaitMs};
    const clnt_stat status = ss_call(s, kSsTimeConfigProc, xdr_proc<xdr_timeconfig>, reinterpret_cast<char*>(&in),
                                     ss_xdr_none, nullptr, kSsLongTimeout);
    return call_failed(status) ? -1 : 1;
}
