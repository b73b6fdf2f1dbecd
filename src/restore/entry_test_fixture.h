// A bench for the entry handlers' tests: a temporary restore root with a file-system channel
// on it, a restore request made current, a record codec to fill, messages captured, and the
// road of one entry (header, characteristics, data written through the channel, trailer).
// Operator requests go through remote operator mode to a scripted operator.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/isotime.h"
#include "device/device_channel.h"
#include "device/disk_channel.h"
#include "device/restore_place.h"
#include "device/sub_stream.h"
#include "formats/header_objects.h"
#include "formats/sidf_codec.h"
#include "os/operator_request.h"
#include "records/restore_request.h"
#include "restore/entry_records.h"
#include "restore/record_handlers.h"
#include "restore/restore_wide_state.h"
#include "tests/support/captured_messages.h"
#include "tests/support/isotime_records.h"
#include "tests/support/temp_dir.h"

namespace qk::test::entry {

// A modification time and its seconds since 1970 as the C library reads it (UTC, the
// records carry no zone).
inline isotime fixed_time(int day) { return make_isotime(2021, 3, day, 10, 20, 30); }
inline std::time_t fixed_seconds(int day) {
    std::tm t{};
    t.tm_year = 2021 - 1900;
    t.tm_mon = 2;
    t.tm_mday = day;
    t.tm_hour = 10;
    t.tm_min = 20;
    t.tm_sec = 30;
    return timegm(&t);
}

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline bool exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

inline struct stat stat_of(const std::string& path) {
    struct stat st {};
    lstat(path.c_str(), &st);
    return st;
}

// Remote operator mode for the bench's life: each request takes the next scripted answer and
// is recorded; an unscripted one is answered "CANCEL".
class ScriptedOperator {
  public:
    ScriptedOperator() : previous_(gbOperatorMode) {
        sys_SetOperatorMode(1);
        sys_setRemoteOperatorExchange([this](const OperatorRequest& r, std::string& answer) {
            asked.push_back(r);
            answer = answers.empty() ? "CANCEL" : answers.front();
            if (!answers.empty()) answers.pop_front();
            return true;
        });
    }
    ~ScriptedOperator() {
        sys_setRemoteOperatorExchange(nullptr);
        sys_SetOperatorMode(previous_);
    }
    ScriptedOperator(const ScriptedOperator&) = delete;
    ScriptedOperator& operator=(const ScriptedOperator&) = delete;

    std::deque<std::string> answers;
    std::vector<OperatorRequest> asked;

  private:
    unsigned previous_;
};

class EntryBench {
  public:
    EntryBench() : root_(dir_.path().string()), record(sidf_create(false)) {
        rst_begin_restore_state(&request);
        while (!directoryStack.empty()) directoryStack.pop();
        mrgVecFileName.clear();
        CatVecFileName.clear();
        g_bSkipFile = false;
        gSkipExistFile = false;
        needreboot = false;
        exclusion_option = 0;
        gTopObj.clear();
        g_sCurrentFileName = VString();
        dsk_set_restore_root(root_);
        dsk_replace_on_reboot_requests().clear();
        request.dirCreate = 1;
        RstGbl::chan = dev_assign((root_ + "/").c_str(), 4);
        _rst_shdr_common(record, &request.log);
    }
    ~EntryBench() {
        if (RstGbl::strm != nullptr) dev_close(RstGbl::chan, RstGbl::strm, nullptr);
        RstGbl::strm = nullptr;
        substrm = 0;
        RstGbl::chan = dev_dassgn(RstGbl::chan);
        while (!directoryStack.empty()) directoryStack.pop();
        mrgVecFileName.clear();
        CatVecFileName.clear();
        fileOverRide = false;
        gTopObj.clear();
        firstFileOrDir = false;
        overwriteAllFiles = false;
        neverOverwriteFiles = false;
        operatorCancelled = false;
        RstGbl::pRestoreInfo = nullptr;
        totptr = nullptr;
        dsk_set_restore_root("");
        sidf_destroy(record);
    }
    EntryBench(const EntryBench&) = delete;
    EntryBench& operator=(const EntryBench&) = delete;

    std::string path(const std::string& name) const { return root_ + "/" + name; }

    // The entry's target names (paths below the root), as the full-path record leaves them.
    void target(const std::vector<std::string>& names) {
        mrgVecFileName.clear();
        CatVecFileName.clear();
        for (const std::string& n : names) {
            mrgVecFileName.push_back(path(n));
            CatVecFileName.push_back("/backed/up/" + n);
        }
        mrgFileName = mrgVecFileName.front();
    }

    void nfs(std::uint32_t mode, std::uint32_t size, int day) {
        record->nfs.Init();
        record->nfs.mode = mode;
        record->nfs.owner_id = getuid();
        record->nfs.group_id = getgid();
        record->nfs.nfs_size_low = size;
        record->nfs.modify_time = fixed_time(day);
        record->nfs.access_time = fixed_time(day);
    }

    // The road of one NFS file up to its data: header, then characteristics.
    int create(const std::string& name, std::uint32_t size = 3, unsigned options = 0) {
        target({name});
        return createTargets(size, options);
    }
    int createTargets(std::uint32_t size = 3, unsigned options = 0) {
        nfs(S_IFREG | 0640, size, 5);
        record->sfilhdr.Init();
        if (rst_sfilhdr(record, &request.log) != 1) return -2;
        return rst_nfschar(record, &request.log, options);
    }

    // Opens the data sub-stream of `length` bytes (at least those given) and writes the bytes
    // through the channel, as the stream records do.
    bool write(const std::string& bytes, std::size_t length = 0) {
        subStreamInfo info;
        info.seq = kStreamData;
        info.len = VBigInt(static_cast<unsigned>(std::max(bytes.size(), length)));
        if (dev_opensubstream(RstGbl::chan, RstGbl::strm, &info) < 1) return false;
        substrm = kStreamData;
        unsigned written = 0;
        return dev_write(RstGbl::chan, RstGbl::strm, bytes.data(),
                         static_cast<unsigned>(bytes.size()), &written) >= 1 &&
               written == bytes.size();
    }

    int fileTrailer() {
        record->sfiltlr.Init();
        return rst_sfiltlr(record, &request.log);
    }

    // A whole file: 1 when every step went on; otherwise the first result that did not.
    int restore(const std::string& name, const std::string& bytes, unsigned options = 0) {
        const int created = create(name, static_cast<std::uint32_t>(bytes.size()), options);
        if (created != 1) return created;
        if (!write(bytes)) return -3;
        return fileTrailer();
    }

    // A folder's characteristics and trailer, its full-path record naming it as backed up.
    int directory(const std::string& name, int day) {
        target({name});
        record->flp.Init();
        record->flp.fnsent.emplace_back(SIDF_LCL_NS, CatVecFileName.front());
        nfs(S_IFDIR | 0750, 0, day);
        record->sdirhdr.Init();
        if (rst_sdirhdr(record, &request.log) != 1) return -2;
        const int created = rst_nfschar(record, &request.log, 0);
        if (created != 1) return created;
        record->sdirtlr.Init();
        return rst_sdirtlr(record, &request.log);
    }

  private:
    TempDir dir_;
    std::string root_;

  public:
    rstreq request;
    sidf* record;
    CapturedMessages messages;
};

}  // namespace qk::test::entry
