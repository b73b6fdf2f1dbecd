// What the management client reads from the agent service: the agent-message fields of the
// session-key reply, and every reply record of the connection, system, process,
// operator-request, progress, printer, administration, browsing, file, task and
// registration procedures (with the vault connection and the task of the registration
// records). A decode never reads past its stream, never fills a list past its capacity nor a
// byte buffer past its room, and what decodes encodes again to bytes that decode and encode
// to themselves.
//
// Input: a record byte, a stream-version byte picked from the versions the records gate
// on, then the bytes (for the agent message, the text).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "diag/i18n_error.h"
#include "fuzz/fuzz_support.h"
#include "mgmt/vsmp_admin_records.h"
#include "mgmt/vsmp_agent_registration_records.h"
#include "mgmt/vsmp_browse_records.h"
#include "mgmt/vsmp_interface.h"
#include "mgmt/vsmp_process_records.h"
#include "mgmt/vsmp_raw_data.h"
#include "mgmt/vsmp_records.h"

using qk::fuzz::check;

namespace {

// The first sixteen are those of the first seeds; the rest were added with later records.
const std::uint32_t kVersions[] = {0,    1,    2,    4,    5,    6,    7,    11,   12,   13,   28,  29,
                                   4199, 4200, 4201, 6002, 3,    9,    24,   25,   26,   2999, 3000, 3299,
                                   3300, 3340, 3341, 4202, 4203, 4204, 6000, 6001};
// The entry point takes the first byte modulo this, giving kinds 0 to 59: byte 81 selects 21. A
// new record needs both a case and a higher count here, and raising the count changes what saved
// inputs with a first byte of 60 or more select.
constexpr int kRecordKinds = 60;
// Handled in the entry point itself. Neither switch below has a case for it, so the number must
// stay out of use there.
constexpr int kAgentMessageKind = 21;

// Decodes `bytes` into a fresh record; on success encodes it. `prepare` points the record
// at the caller's storage where the reply decodes in place.
template <class Record, class Filter, class Prepare, class Check>
bool decode_encode(const std::string& bytes, std::uint32_t vers, Filter filter, Prepare prepare,
                   Check checkRecord, std::string* encoded) {
    // The stream is given a writable pointer, while the caller's bytes are const and are still
    // needed after this decode.
    std::string storage = bytes;
    xdr in;
    xdrmem_create(&in, storage.data(), static_cast<unsigned>(storage.size()), XDR_DECODE);
    // Set before the filter runs, since the records gate fields on the stream's version. The
    // encoding stream below must carry the same one, or it would write another layout than was
    // read.
    in.vers = vers;
    Record record;
    prepare(record);
    const bool ok = filter(&in, &record) == 1;
    // Asked before the result is looked at, so a decode that gives up halfway must have stayed
    // within the stream too.
    check(x_getpostn(&in) <= storage.size(), "decode past the stream");
    // This also runs after a failed decode, when the record may be partly filled. A check passed
    // in here may therefore rely only on what holds in that state, such as a count within its
    // capacity.
    checkRecord(record);
    if (!ok) return false;
    // The encoding can be longer than the bytes it came from, so it gets 1024 bytes more: 20 bytes
    // of input give a buffer of 1044. An encoding that doesn't fit makes the filter fail and trips
    // the check below.
    std::vector<char> buf(storage.size() + 1024);
    xdr out;
    xdrmem_create(&out, buf.data(), static_cast<unsigned>(buf.size()), XDR_ENCODE);
    out.vers = vers;
    check(filter(&out, &record) == 1, "a decoded record does not encode");
    // Keeps just the part that was written, as the stream's position tells it, and not the unused
    // end of the buffer.
    encoded->assign(buf.data(), x_getpostn(&out));
    return true;
}

// The round trip: once decoded and encoded, the bytes are stable.
template <class Record, class Filter, class Prepare = void (*)(Record&), class Check = void (*)(const Record&)>
void trip(const std::string& bytes, std::uint32_t vers, Filter filter,
          Prepare prepare = [](Record&) {}, Check checkRecord = [](const Record&) {}) {
    // The input is not compared with its own encoding: bytes left over after the record, for
    // example, are accepted by the decode but not written again. The comparison is between the
    // first and the second encoding, where such differences are gone.
    std::string first;
    // Input that doesn't decode is no failure; by then the bounds have been checked, and nothing
    // is left to compare.
    if (!decode_encode<Record>(bytes, vers, filter, prepare, checkRecord, &first)) return;
    std::string second;
    // Here a refusal does count as a failure, since these bytes came from the record's own
    // encoder. The second pass makes a fresh record, so prepare runs again and points it at the
    // same storage, over the first pass's values.
    check(decode_encode<Record>(first, vers, filter, prepare, checkRecord, &second),
          "re-encoded bytes do not decode");
    check(first == second, "re-encoded bytes change on a second trip");
}

// Storage the in-place replies decode into.
struct InPlace {
    // One static object serves all inputs and is not cleared between them, so a list may still
    // hold an earlier input's entries when a decode starts. The checks on the two byte buffers
    // rest on its starting out zeroed.
    _VSMPGetDevices devices;
    _VSMPProcessErrorList errors;
    _VSMPPrinterList printers;
    _VSMPPrinterInfo2 printer;
    statusdef status;
    statusdefex statusEx;
    // The raw data case offers one byte less than this size, which leaves the last byte as a guard
    // that must stay zero.
    char raw[kVsmpMessageBuffer] = {};
    _VSMPAccountList accounts;
    _VSMPUserList users;
    _VSMPQueueEntryList queue;
    _VSMPFileList files;
    _VSMPFLMList flm;
    _VSMPCatalogList catalogs;
    _VSMPSystemStateList states;
    _VSMPObjectList objects;
    _VSMPExchList exchanges;
    _VSMPExchServer servers;
    _VSMPExchInfo version;
    _VSMPExchFullInfo fullVersion;
    _VSMPExchMapiServer mapiServers;
    _VSMPExchMapiList stores;
    _VSMPEncryptList ciphers;
    _VSMPSynchList synchs;
    _VSMPBrowseList browse;
    // Twice the room that the file load case offers; the second half is there to show a write past
    // it.
    char file[64] = {};
} place;

// A list reply decoding into the caller's list: its count never passes the capacity.
template <class Reply, class List>
void list_trip(const std::string& bytes, std::uint32_t vers, int (*filter)(xdr*, Reply*), List* list,
               std::uint32_t capacity) {
    // The list pointer is captured by value, and prepare sets it in the new reply of each pass.
    // The check reads the caller's list directly, so it doesn't depend on what the decode left in
    // the reply. The capacity given must be that of the list's own type: with a larger one, an
    // overrun would go unnoticed.
    trip<Reply>(bytes, vers, filter, [list](Reply& r) { r.list = list; },
                [list, capacity](const Reply&) { check(list->count <= capacity, "list past its capacity"); });
}

// A reply holding its list (`held` is that list's member): its count never passes the
// capacity.
template <class Reply, class List>
void held_trip(const std::string& bytes, std::uint32_t vers, int (*filter)(xdr*, Reply*), List Reply::*held,
               std::uint32_t capacity) {
    // The list is part of the reply, so there is no storage to point at and prepare does nothing.
    // The member pointer lets one check serve replies whose lists have different names and types.
    trip<Reply>(bytes, vers, filter, [](Reply&) {},
                [held, capacity](const Reply& r) { check((r.*held).count <= capacity, "list past its capacity"); });
}

// Decodes a synch list reply once: true when it decoded with an entry whose location is
// empty. The list stays within its capacity either way.
bool synch_location_empty(const std::string& bytes, std::uint32_t vers) {
    std::string storage = bytes;
    xdr in;
    xdrmem_create(&in, storage.data(), static_cast<unsigned>(storage.size()), XDR_DECODE);
    in.vers = vers;
    // Decodes into the same shared list as the round trip. That does no harm, because the caller's
    // round trip starts again from the original bytes.
    VSMPSynchListReply reply{&place.synchs, 0};
    const bool ok = xdr_VSMPSynchListReply(&in, &reply) == 1;
    // Comes before the early return, so the capacity is checked for a failed decode as well.
    check(place.synchs.count <= kVsmpShortListCapacity, "list past its capacity");
    if (!ok) return false;
    // Reached only after a full decode, with the count known to be within the capacity, so each
    // entry visited lies inside the list.
    for (std::uint32_t i = 0; i < place.synchs.count; ++i)
        if (place.synchs.entries[i].m_location.GetName().IsEmpty()) return true;
    return false;
}

// Takes the kinds that the first switch passes on, 22 to 59. A kind without a case does nothing,
// so a forgotten case shows up as no failure at all.
void later_records(int kind, std::uint32_t vers, const std::string& bytes) {
    switch (kind) {
    // In the list cases the list object and the capacity constant belong together and must be
    // changed together.
    case 22: list_trip(bytes, vers, xdr_VSMPAccountListReply, &place.accounts, kVsmpAccountListCapacity); break;
    case 23: list_trip(bytes, vers, xdr_VSMPUserListReply, &place.users, kVsmpListCapacity); break;
    case 24: trip<VSMPGetServerQueuesReply>(bytes, vers, xdr_VSMPGetServerQueuesReply); break;
    case 25: list_trip(bytes, vers, xdr_VSMPGetServerQueueEntriesReply, &place.queue, kVsmpListCapacity); break;
    case 26: trip<VSMPGetServerConfigReply>(bytes, vers, xdr_VSMPGetServerConfigReply); break;
    case 27: list_trip(bytes, vers, xdr_VSMPFileListReply, &place.files, kVsmpListCapacity); break;
    case 28: list_trip(bytes, vers, xdr_VSMPFLMListReply, &place.flm, kVsmpShortListCapacity); break;
    case 29: list_trip(bytes, vers, xdr_VSMPCatalogListReply, &place.catalogs, kVsmpShortListCapacity); break;
    case 30: list_trip(bytes, vers, xdr_VSMPSystemStateListReply, &place.states, kVsmpLongListCapacity); break;
    case 31: list_trip(bytes, vers, xdr_VSMPObjectListReply, &place.objects, kVsmpLongListCapacity); break;
    case 32: trip<VSMPPluginInfoReply>(bytes, vers, xdr_VSMPPluginInfoReply); break;
    case 33: trip<VSMPExchMapiVerifyProfileReply>(bytes, vers, xdr_VSMPExchMapiVerifyProfileReply); break;
    case 34: list_trip(bytes, vers, xdr_VSMPExchangeListReply, &place.exchanges, kVsmpListCapacity); break;
    case 35: list_trip(bytes, vers, xdr_VSMPExchangeServerReply, &place.servers, kVsmpListCapacity); break;
    case 36:
        // This reply fills one caller's structure and not a list, so it needs the pointer but no
        // count check; the round trip is the whole test.
        trip<VSMPExchangeVersionReply>(bytes, vers, xdr_VSMPExchangeVersionReply,
                                       [](VSMPExchangeVersionReply& r) { r.info = &place.version; });
        break;
    case 37:
        trip<VSMPExchangeFullVersionReply>(bytes, vers, xdr_VSMPExchangeFullVersionReply,
                                           [](VSMPExchangeFullVersionReply& r) { r.info = &place.fullVersion; });
        break;
    case 38: list_trip(bytes, vers, xdr_VSMPExchangeMapiServerReply, &place.mapiServers, kVsmpListCapacity); break;
    case 39: list_trip(bytes, vers, xdr_VSMPExchangeMapiListReply, &place.stores, kVsmpListCapacity); break;
    case 40: list_trip(bytes, vers, xdr_VSMPEncryptListReply, &place.ciphers, kVsmpShortListCapacity); break;
    case 41:
        // The file's bytes go into a room of 32 of the 64 bytes; the rest stays untouched.
        trip<VSMPFileLoadReply>(bytes, vers, xdr_VSMPFileLoadReply,
                                [](VSMPFileLoadReply& r) {
                                    r.data = place.file;
                                    // The decoder is told of 32 bytes, though the array has 64, so
                                    // a write of up to 32 bytes too many lands in memory the check
                                    // can look at.
                                    r.capacity = 32;
                                },
                                [](const VSMPFileLoadReply& r) {
                                    // The length is checked apart from the bytes: a reply could
                                    // claim more than 32 without having written them.
                                    check(r.length <= 32, "file bytes past the caller's size");
                                    // Bytes 32 to 63 started as zero and no other case uses this
                                    // array, so a nonzero one here was written by this decode.
                                    for (std::size_t i = 32; i < sizeof place.file; ++i)
                                        check(place.file[i] == '\0', "file bytes past the caller's room");
                                });
        break;
    case 42: trip<VSMPLaunchTaskReply>(bytes, vers, xdr_VSMPLaunchTaskReply); break;
    case 43:
        // Below version 3 a location travels as a legacy text, which cannot be empty: an entry
        // whose location decodes empty (a text of NUL bytes) cannot travel back, so only the
        // bounds are asked of such a list.
        if (vers < 3 && synch_location_empty(bytes, vers)) break;
        // Reached from version 3 up, and below it when the first decode failed or found no empty
        // location. In the failed case the round trip stops quietly after its own first decode.
        list_trip(bytes, vers, xdr_VSMPSynchListReply, &place.synchs, kVsmpShortListCapacity);
        break;
    case 44:
        // The filter is a static member of the reply, so it passes as a plain function pointer
        // like the others.
        list_trip(bytes, vers, VSMPPluginBrowseListReply::xdr_VSMPPluginBrowseListReply, &place.browse,
                  kVsmpLongListCapacity);
        break;
    case 45: trip<VSMPRegisterComputerReply>(bytes, vers, xdr_VSMPRegisterComputerReply); break;
    case 46: trip<VSMPRegisterComputerOldReply>(bytes, vers, xdr_VSMPRegisterComputerOldReply); break;
    case 47: trip<VSMPRegisterComputerAliasReply>(bytes, vers, xdr_VSMPRegisterComputerAliasReply); break;
    case 48: trip<VSMPReRegisterComputerReply>(bytes, vers, xdr_VSMPReRegisterComputerReply); break;
    case 49: trip<VSMPReRegisterComputerOldReply>(bytes, vers, xdr_VSMPReRegisterComputerOldReply); break;
    case 50: trip<VSMPRegisterTaskReply>(bytes, vers, xdr_VSMPRegisterTaskReply); break;
    case 51: trip<VSMPRegisterTaskOldReply>(bytes, vers, xdr_VSMPRegisterTaskOldReply); break;
    case 52:
        // The computer and task lists lie inside their replies, hence the member pointer in place
        // of shared storage.
        held_trip(bytes, vers, xdr_VSMPGetComputerListReply, &VSMPGetComputerListReply::computers,
                  kVsmpComputerListCapacity);
        break;
    case 53:
        held_trip(bytes, vers, xdr_VSMPGetComputerListOldReply, &VSMPGetComputerListOldReply::computers,
                  kVsmpComputerListCapacity);
        break;
    case 54:
        held_trip(bytes, vers, xdr_VSMPGetTaskListReply, &VSMPGetTaskListReply::tasks, kVsmpTaskListCapacity);
        break;
    case 55:
        held_trip(bytes, vers, xdr_VSMPGetTaskListOldReply, &VSMPGetTaskListOldReply::tasks, kVsmpTaskListCapacity);
        break;
    case 56: trip<VSMPGetVaultSupportedFeaturesReply>(bytes, vers, xdr_VSMPGetVaultSupportedFeaturesReply); break;
    case 57: trip<VSMPUpdateTaskReply>(bytes, vers, xdr_VSMPUpdateTaskReply); break;
    case 58:
        // The empty prepare is spelled out because the check comes after it in the argument list.
        trip<_VSMPVaultConnectionInfo>(bytes, vers, xdr_VSMPVaultConnectionInfo, [](_VSMPVaultConnectionInfo&) {},
                                       [](const _VSMPVaultConnectionInfo& c) {
                                           // Two lists with a count and a limit each; both must
                                           // hold, also when the decode broke off between them.
                                           check(c.numAddrs <= VSMP_MAX_ADDRESSLIST && c.numPorts <= VSMP_MAX_PORTLIST,
                                                 "connection counts past their limits");
                                       });
        break;
    case 59: trip<_VSMPTaskData>(bytes, vers, xdr_VSMPTaskData); break;
    default: break;
    }
}

// Handles kinds 0 to 20 and passes the rest on, so each kind has its case in one of the two
// switches, apart from the agent message's.
void records(int kind, std::uint32_t vers, const std::string& bytes) {
    switch (kind) {
    case 0: trip<VSMPNullOpReply>(bytes, vers, xdr_VSMPNullOpReply); break;
    case 1: trip<VSMPGetVerReply>(bytes, vers, xdr_VSMPGetVerReply); break;
    case 2:
        trip<VSMPSysInfoReply>(bytes, vers, xdr_VSMPSysInfoReply, [](VSMPSysInfoReply&) {},
                               [](const VSMPSysInfoReply& r) {
                                   // The rule is asked of the converted information, not of the
                                   // reply, so this tests the conversion as well, even on a reply
                                   // whose decode failed. With field8 at 2, a field10 of 5 stops
                                   // the run; with field8 at 3, any field10 passes.
                                   VSMPSystemInfo info;
                                   vsmp_system_info_from(r, info);
                                   check(info.field8 >= 3 || info.field10 == 0, "field 10 set below 3");
                               });
        break;
    case 3: trip<VSMPGetLastErrorReply>(bytes, vers, xdr_VSMPGetLastErrorReply); break;
    case 4: trip<VSMPDisconnectReply>(bytes, vers, xdr_VSMPDisconnectReply); break;
    case 5: trip<VSMPCompNameReply>(bytes, vers, xdr_VSMPCompNameReply); break;
    case 6: trip<VSMPGetMissFailJobsReply>(bytes, vers, xdr_VSMPGetMissFailJobsReply); break;
    case 7:
        trip<VSMPServerTestReply>(bytes, vers, xdr_VSMPServerTestReply, [](VSMPServerTestReply& r) {
            // The reply refers to two separate structures. Both pointers are set for each pass, as
            // each pass begins with a new reply.
            r.status = &place.status;
            r.statusEx = &place.statusEx;
        });
        break;
    case 8:
        trip<VSMPGetDevicesReply>(bytes, vers, xdr_VSMPGetDevicesReply,
                                  [](VSMPGetDevicesReply& r) { r.devices = &place.devices; },
                                  [](const VSMPGetDevicesReply& r) {
                                      // The reply's pointer still leads to the shared device list,
                                      // so this reads the count that the decode stored there.
                                      check(r.devices->count <= kVsmpListCapacity, "device list over 10");
                                  });
        break;
    case 9:
        // The process list is held in the reply, so prepare has nothing to set.
        trip<VSMPGetProcInfoReply>(bytes, vers, xdr_VSMPGetProcInfoReply, [](VSMPGetProcInfoReply&) {},
                                   [](const VSMPGetProcInfoReply& r) {
                                       check(r.processes.count <= kVsmpListCapacity, "process list over 10");
                                   });
        break;
    case 10:
        trip<VSMPGetProcessErrorListReply>(
            bytes, vers, xdr_VSMPGetProcessErrorListReply,
            [](VSMPGetProcessErrorListReply& r) { r.list = &place.errors; },
            [](const VSMPGetProcessErrorListReply& r) { check(r.list->count <= kVsmpListCapacity, "error list over 10"); });
        break;
    case 11: trip<VSMPGetOperReqReply>(bytes, vers, xdr_VSMPGetOperReqReply); break;
    case 12: trip<VSMPGetOperResultReply>(bytes, vers, xdr_VSMPGetOperResultReply); break;
    case 13: trip<VSMPGetProgressReply>(bytes, vers, xdr_VSMPGetProgressReply); break;
    case 14:
        trip<VSMPGetPrinterInfoReply>(bytes, vers, xdr_VSMPGetPrinterInfoReply,
                                      [](VSMPGetPrinterInfoReply& r) { r.printer = &place.printer; });
        break;
    case 15:
        trip<VSMPGetPrinterListReply>(
            bytes, vers, xdr_VSMPGetPrinterListReply, [](VSMPGetPrinterListReply& r) { r.list = &place.printers; },
            [](const VSMPGetPrinterListReply& r) { check(r.list->count <= kVsmpListCapacity, "printer list over 10"); });
        break;
    case 16: trip<VSMPPrintRequestReply>(bytes, vers, xdr_VSMPPrintRequestReply); break;
    case 17: trip<VSMPSysAuthTokenReply>(bytes, vers, xdr_VSMPSysAuthTokenReply); break;
    case 18:
        trip<qk::mgmt::rawData>(bytes, vers, qk::mgmt::xdr_rawData,
                                [](qk::mgmt::rawData& r) {
                                    r.data = place.raw;
                                    // One byte short of the array: the decoder may fill everything
                                    // up to the guard byte, but not the guard.
                                    r.capacity = kVsmpMessageBuffer - 1;
                                },
                                [](const qk::mgmt::rawData& r) {
                                    // Looks at the shared array, not the record. The guard is zero
                                    // from the start, so a nonzero value means that a decode wrote
                                    // past the capacity it was given.
                                    check(place.raw[kVsmpMessageBuffer - 1] == '\0', "raw data past its room");
                                    (void)r;
                                });
        break;
    case 19: trip<VSMPRegProcessReply>(bytes, vers, xdr_VSMPRegProcessReply); break;
    case 20: trip<_VSMPProcessInfo>(bytes, vers, xdr_VSMPProcessInfo); break;
    default: later_records(kind, vers, bytes); break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qk::fuzz::Input in(data, size);
    // Read before the version: the order of these reads is the input's layout, and saved inputs
    // depend on it. A missing byte reads as 0, so an empty input runs kind 0 at version 0 with no
    // bytes.
    const std::uint8_t kind = in.byte();
    // The byte is an index into the table, not a version: with 32 entries, 12 and 44 both pick
    // 4199. Reordering the entries would make saved inputs run at other versions.
    const std::uint32_t vers = kVersions[in.byte() % (sizeof kVersions / sizeof kVersions[0])];
    const std::string bytes(in.rest());
    // The version byte has been consumed by now although the text doesn't use it, so the layout is
    // the same for all kinds.
    if (kind % kRecordKinds == kAgentMessageKind) {
        // The session-key reply's text, as the client reads it (up to its first NUL).
        std::string first, second, third;
        try {
            // Going through c_str cuts the text at its first NUL, so the parser may see less than
            // the input holds. The size check below uses the full input, which is never shorter
            // than that text.
            const int fields = VSMPInterface::parseAgentMessage(std::string(bytes.c_str()), first, second, third);
            check(fields == 0 || fields == 2, "parse gives neither 0 nor 2");
            // The three fields are measured only when the parser reports that it set them.
            // Together they must leave at least 12 bytes of the input over: fields of 8 bytes in
            // total need an input of 20.
            if (fields == 2)
                check(first.size() + second.size() + third.size() + 12 <= bytes.size(), "fields longer than the text");
        } catch (VI18NError* error) {
            // One message number counts as a proper refusal; another one stops the run. The error
            // is thrown as a pointer, so this handler has to delete it.
            check(error->MessageId() == 5241, "parse throws another message than 5241");
            delete error;
        }
        // Leaves here, so that kind 21 doesn't go on to the record switches.
        return 0;
    }
    records(kind % kRecordKinds, vers, bytes);
    // The result says nothing about success: a broken property has already ended the process in
    // the check that found it.
    return 0;
}
