// What the registration client reads from a vault: the text filter and every reply record of
// the registration procedures. A decode never reads past its stream, never fills a list past
// its capacity nor the download buffer past its room, a decoded text holds no NUL, and what
// decodes encodes again to bytes that decode and encode to themselves.
//
// Input: a record byte, for the download reply a room byte, then the bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "mgmt/registration_records.h"
#include "net/rpc_client.h"

using namespace RegistrationInterfaceXDR;
using qk::fuzz::check;

namespace {

constexpr int kRecordKinds = 12;

// Decodes `bytes` into a fresh record; on success encodes it into `encoded`.
template <class Record, class Prepare, class Check>
bool decode_encode(const std::string& bytes, int (*filter)(xdr*, Record*), Prepare prepare, Check checkRecord,
                   std::string* encoded) {
    std::string storage = bytes;
    xdr in;
    xdrmem_create(&in, storage.data(), static_cast<unsigned>(storage.size()), XDR_DECODE);
    Record record;
    prepare(record);
    const bool ok = filter(&in, &record) == 1;
    check(x_getpostn(&in) <= storage.size(), "decode past the stream");
    checkRecord(record, ok);
    if (!ok) return false;
    std::vector<char> buf(storage.size() + 64);
    xdr out;
    xdrmem_create(&out, buf.data(), static_cast<unsigned>(buf.size()), XDR_ENCODE);
    check(filter(&out, &record) == 1, "a decoded record does not encode");
    encoded->assign(buf.data(), x_getpostn(&out));
    return true;
}

template <class Record, class Prepare = void (*)(Record&), class Check = void (*)(const Record&, bool)>
void trip(const std::string& bytes, int (*filter)(xdr*, Record*), Prepare prepare = [](Record&) {},
          Check checkRecord = [](const Record&, bool) {}) {
    std::string first;
    if (!decode_encode(bytes, filter, prepare, checkRecord, &first)) return;
    std::string second;
    check(decode_encode(first, filter, prepare, checkRecord, &second), "re-encoded bytes do not decode");
    check(first == second, "re-encoded bytes change on a second trip");
}

bool has_nul(const std::string& s) { return s.find('\0') != std::string::npos; }

void check_computer(const ComputerInfo_t& c) {
    for (const std::string* s : {&c.m_compIdString, &c.m_hostNameAlias, &c.m_hostName, &c.m_domain,
                                 &c.m_ipAddress, &c.m_osName, &c.m_osVersion, &c.m_agentVersion})
        check(!has_nul(*s), "a text holds a NUL");
}

// Storage the in-place replies decode into.
struct InPlace {
    ComputerInfoList computers;
    TaskInfoList tasks;
    ConfigFileList files;
    ComputerInfo_t computer;
    std::map<std::string, std::string> features;
    std::set<std::pair<std::string, unsigned short>> vaults;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qk::fuzz::Input input(data, size);
    const int kind = input.byte() % kRecordKinds;
    static auto place = std::make_unique<InPlace>();
    RPC_MAX_MESSAGE = kRpcDefaultMessage;

    switch (kind) {
    case 0: {
        const std::string bytes = std::string(input.rest());
        trip(bytes, xdr_string, [](std::string&) {},
             [](const std::string& s, bool) { check(!has_nul(s), "a text holds a NUL"); });
        break;
    }
    case 1:
        trip(std::string(input.rest()), GetComputerListReply::xdr_GetComputerListReply,
             [](GetComputerListReply& r) { r.list = &place->computers; },
             [](const GetComputerListReply& r, bool) {
                 check(r.list->count <= kComputerInfoListCapacity, "list past its capacity");
                 for (std::uint32_t i = 0; i < r.list->count; ++i) check_computer(r.list->entries[i]);
             });
        break;
    case 2:
        trip(std::string(input.rest()), GetTaskListReply::xdr_GetTaskListReply,
             [](GetTaskListReply& r) { r.list = &place->tasks; },
             [](const GetTaskListReply& r, bool) {
                 check(r.list->count <= kTaskInfoListCapacity, "list past its capacity");
             });
        break;
    case 3:
        trip(std::string(input.rest()), GetUploadFileListReply::xdr_GetUploadFileListReply,
             [](GetUploadFileListReply& r) { r.list = &place->files; },
             [](const GetUploadFileListReply& r, bool) {
                 check(r.list->count <= kConfigFileListCapacity, "list past its capacity");
             });
        break;
    case 4: {
        // The buffer is exactly its room, so a write past it is the sanitizer's to see.
        const std::uint32_t room = input.byte();
        const std::string bytes = std::string(input.rest());
        std::vector<signed char> buffer(room == 0 ? 1 : room);
        trip(bytes, DownloadConfigFileReply::xdr_DownloadConfigFileReply,
             [&](DownloadConfigFileReply& r) {
                 r.data = buffer.data();
                 r.room = room;
             },
             [room](const DownloadConfigFileReply& r, bool ok) {
                 if (ok) check(r.length <= room, "download past the buffer's room");
             });
        break;
    }
    case 5:
        trip(std::string(input.rest()), GeneralComputerReply::xdr_GeneralComputerReply,
             [](GeneralComputerReply& r) { r.comp = &place->computer; },
             [](const GeneralComputerReply& r, bool ok) {
                 if (ok) check_computer(*r.comp);
             });
        break;
    case 6:
        trip(std::string(input.rest()), RegisterComputerReply::xdr_RegisterComputerReply);
        break;
    case 7:
        trip(std::string(input.rest()), CreateTaskReply::xdr_CreateTaskReply);
        break;
    case 8:
        trip(std::string(input.rest()), GetGlobalIdReply::xdr_GetGlobalIdReply);
        break;
    case 9:
        trip(std::string(input.rest()), GetSupportedFeaturesReply::xdr_GetSupportedFeaturesReply,
             [](GetSupportedFeaturesReply& r) { r.features = &place->features; });
        break;
    case 10: {
        // Encoding sends no vaults, so only the decode is checked: distinct pairs at most as
        // many as the count promised.
        std::string storage = std::string(input.rest());
        xdr in;
        xdrmem_create(&in, storage.data(), static_cast<unsigned>(storage.size()), XDR_DECODE);
        GetAlternateVaultListReply reply{&place->vaults, -1};
        const bool ok = GetAlternateVaultListReply::xdr_GetAlternateVaultListReply(&in, &reply) == 1;
        check(x_getpostn(&in) <= storage.size(), "decode past the stream");
        if (ok) check(place->vaults.size() <= storage.size() / 8, "more vaults than the bytes hold");
        break;
    }
    case 11:
        trip(std::string(input.rest()), GetLVRBackupStatusReply::xdr_GetLVRBackupStatusReply);
        break;
    }
    return 0;
}
