// What the management client reads from the agent service: the agent-message fields of the
// session-key reply, and every reply record of the connection, system, process,
// operator-request, progress and printer procedures. A decode never reads past its stream,
// never fills a list past its ten entries nor a byte buffer past its room, and what decodes
// encodes again to bytes that decode and encode to themselves.
//
// Input: a record byte, a stream-version byte picked from the versions the records gate
// on, then the bytes (for the agent message, the text).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "diag/i18n_error.h"
#include "fuzz/fuzz_support.h"
#include "mgmt/vsmp_interface.h"
#include "mgmt/vsmp_process_records.h"
#include "mgmt/vsmp_raw_data.h"
#include "mgmt/vsmp_records.h"

using qk::fuzz::check;

namespace {

const std::uint32_t kVersions[] = {0, 1, 2, 4, 5, 6, 7, 11, 12, 13, 28, 29, 4199, 4200, 4201, 6002};

// Decodes `bytes` into a fresh record; on success encodes it. `prepare` points the record
// at the caller's storage where the reply decodes in place.
template <class Record, class Filter, class Prepare, class Check>
bool decode_encode(const std::string& bytes, std::uint32_t vers, Filter filter, Prepare prepare,
                   Check checkRecord, std::string* encoded) {
    std::string storage = bytes;
    xdr in;
    xdrmem_create(&in, storage.data(), static_cast<unsigned>(storage.size()), XDR_DECODE);
    in.vers = vers;
    Record record;
    prepare(record);
    const bool ok = filter(&in, &record) == 1;
    check(x_getpostn(&in) <= storage.size(), "decode past the stream");
    checkRecord(record);
    if (!ok) return false;
    std::vector<char> buf(storage.size() + 1024);
    xdr out;
    xdrmem_create(&out, buf.data(), static_cast<unsigned>(buf.size()), XDR_ENCODE);
    out.vers = vers;
    check(filter(&out, &record) == 1, "a decoded record does not encode");
    encoded->assign(buf.data(), x_getpostn(&out));
    return true;
}

// The round trip: once decoded and encoded, the bytes are stable.
template <class Record, class Filter, class Prepare = void (*)(Record&), class Check = void (*)(const Record&)>
void trip(const std::string& bytes, std::uint32_t vers, Filter filter,
          Prepare prepare = [](Record&) {}, Check checkRecord = [](const Record&) {}) {
    std::string first;
    if (!decode_encode<Record>(bytes, vers, filter, prepare, checkRecord, &first)) return;
    std::string second;
    check(decode_encode<Record>(first, vers, filter, prepare, checkRecord, &second),
          "re-encoded bytes do not decode");
    check(first == second, "re-encoded bytes change on a second trip");
}

// Storage the in-place replies decode into.
struct InPlace {
    _VSMPGetDevices devices;
    _VSMPProcessErrorList errors;
    _VSMPPrinterList printers;
    _VSMPPrinterInfo2 printer;
    statusdef status;
    statusdefex statusEx;
    char raw[kVsmpMessageBuffer] = {};
} place;

void records(int kind, std::uint32_t vers, const std::string& bytes) {
    switch (kind) {
    case 0: trip<VSMPNullOpReply>(bytes, vers, xdr_VSMPNullOpReply); break;
    case 1: trip<VSMPGetVerReply>(bytes, vers, xdr_VSMPGetVerReply); break;
    case 2:
        trip<VSMPSysInfoReply>(bytes, vers, xdr_VSMPSysInfoReply, [](VSMPSysInfoReply&) {},
                               [](const VSMPSysInfoReply& r) {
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
            r.status = &place.status;
            r.statusEx = &place.statusEx;
        });
        break;
    case 8:
        trip<VSMPGetDevicesReply>(bytes, vers, xdr_VSMPGetDevicesReply,
                                  [](VSMPGetDevicesReply& r) { r.devices = &place.devices; },
                                  [](const VSMPGetDevicesReply& r) {
                                      check(r.devices->count <= kVsmpListCapacity, "device list over 10");
                                  });
        break;
    case 9:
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
                                    r.capacity = kVsmpMessageBuffer - 1;
                                },
                                [](const qk::mgmt::rawData& r) {
                                    check(place.raw[kVsmpMessageBuffer - 1] == '\0', "raw data past its room");
                                    (void)r;
                                });
        break;
    case 19: trip<VSMPRegProcessReply>(bytes, vers, xdr_VSMPRegProcessReply); break;
    case 20: trip<_VSMPProcessInfo>(bytes, vers, xdr_VSMPProcessInfo); break;
    default: break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qk::fuzz::Input in(data, size);
    const std::uint8_t kind = in.byte();
    const std::uint32_t vers = kVersions[in.byte() % (sizeof kVersions / sizeof kVersions[0])];
    const std::string bytes(in.rest());
    if (kind % 22 == 21) {
        // The session-key reply's text, as the client reads it (up to its first NUL).
        std::string first, second, third;
        try {
            const int fields = VSMPInterface::parseAgentMessage(std::string(bytes.c_str()), first, second, third);
            check(fields == 0 || fields == 2, "parse gives neither 0 nor 2");
            if (fields == 2)
                check(first.size() + second.size() + third.size() + 12 <= bytes.size(), "fields longer than the text");
        } catch (VI18NError* error) {
            check(error->MessageId() == 5241, "parse throws another message than 5241");
            delete error;
        }
        return 0;
    }
    records(kind % 22, vers, bytes);
    return 0;
}
