// A local disk safeset restored by the restore driver into a temporary folder: after a
// file-set header this program wrote (clear, or enciphered under a pass key the restore is
// given), the input stands as the data buffers (zero-padded to whole buffers) with their
// buffer headers, tables and stream data as they come. The safeset input interpreter hands
// every record to the real record handlers, which create folders and files, open
// sub-streams and write through the block pipeline in the thread model the input chooses.
// Whatever the records say, the restore answers one of its exit codes, joins its threads,
// leaves nothing outside the target folder, and frees everything (the sanitizers watch).
// With the delta-recreation flag the delta recreation's handlers take the records instead:
// they write nothing but the task's delta file and its index in the work folder, and the
// target stays empty.
//
// The seeds name their entries under "/data", which the selection takes.
//
// Input: a flag byte (bit 0 the safeset is enciphered, bits 1-2 the thread model: 0, 4, 5,
// 4; bit 3 mismatching CRCs are warnings; bit 4 existing files are overwritten; bit 5 the
// delta recreation's handlers; bit 6 the file-set header announces rich attributes), then
// the data buffers.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "fuzz/fuzz_support.h"
#include "job/parameter_texts.h"
#include "names/name_spaces.h"
#include "records/restore_request.h"
#include "restore/delta_recreation.h"
#include "restore/restore_driver.h"
#include "restore/restore_fixture.h"
#include "restore/restore_wide_state.h"
#include "selection/selection_list.h"
#include "session/local_media.h"
#include "session/session.h"
#include "session/session_clock.h"

using qk::fuzz::check;
namespace fx = qk::test::restore_fixture;
namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kBlock = 8192;
constexpr std::size_t kMaxBuffers = 16;
// The seeds were written under this pass key.
constexpr const char* kPassKey = "fuzz pass key";
constexpr int kModels[] = {0, 4, 5, 4};

// What the scratch folder holds besides `target` and `also`: nothing may appear there.
std::set<std::string> outside(const std::string& folder, const std::string& target, const std::string& also) {
    std::set<std::string> names;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        const std::string path = it->path().string();
        // A sibling whose name merely begins with the target's ("target2") is outside it.
        if (path == target || path == also) {
            it.disable_recursion_pending();
            continue;
        }
        names.insert(path);
    }
    return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 1 + kMaxBuffers * kBlock) return 0;
    qk::fuzz::Input in(data, size);
    const std::uint8_t flags = in.byte();
    const std::string root = qk::fuzz::scratch_dir() + "/restore_records";
    const std::string setFolder = root + "/set";
    const std::string target = root + "/target";
    const std::string work = root + "/work";
    const bool delta = (flags & 0x20) != 0;
    fs::remove_all(root);
    fs::create_directories(setFolder);
    fs::create_directories(target);
    fs::create_directories(work + "/TASK");

    // The file-set header's buffer of an empty save set, then the input.
    fx::SaveSetOptions options;
    options.setBlock = kBlock;
    if ((flags & 0x1) != 0) options.passKey = kPassKey;
    if ((flags & 0x40) != 0) options.category = 0x2001;
    const fx::SaveSet set = fx::SaveSetWriter(setFolder, options).close();
    {
        std::string file = fx::save_set_bytes(set);
        check(file.size() >= kBlock, "the file-set header was not written");
        file.resize(kBlock);
        std::string body(in.rest());
        body.resize((body.size() + kBlock - 1) / kBlock * kBlock, '\0');
        std::ofstream out(set.name, std::ios::binary | std::ios::trunc);
        out.write(file.data(), static_cast<std::streamsize>(file.size()));
        out.write(body.data(), static_cast<std::streamsize>(body.size()));
    }
    const std::set<std::string> before = outside(root, target, work);

    VSelectionList selections;
    selections.Add(VSelectionItem(VSelectionItem::SelInclude, VFileName("/data/./*", SIDF_LCL_NS, false), 0, true),
                   VSORT_APPEND, false);
    rstreq request;
    fx::restore_request(request, set, kModels[(flags >> 1) & 0x3], target, &selections);
    request.dirCreate = 0;  // missing folders are made plain, not from the input's attributes
    if ((flags & 0x1) != 0) kp_strcpy(request.encopt.paskey, kPassKey, sizeof request.encopt.paskey);
    if ((flags & 0x8) != 0) request.rstopt.filopt |= kRestoreNoCrc;
    if ((flags & 0x10) != 0) {
        request.renameOverwrite = 3;
        request.rstopt.filopt |= 0x1000;
    }
    if (delta) {
        request.deltaRecreation = 1;
        std::string agent, task = "TASK";
        csl::DeltaRecreation::initialize("", work, agent, task, nullptr);
    }

    // The failed and cancelled ends pause a second: not between fuzz inputs.
    ss_set_sleep([](int) {});
    const int answer = rst_safeset(&request);
    check(answer == 1 || answer == 2 || answer == 0 || answer == -1, "the restore answered out of range");
    check(answer == request.exitcode, "the exit code left in the request differs from the answer");
    check(rstThrds == nullptr, "the pipeline threads were left");
    check(outside(root, target, work) == before, "the restore wrote outside its target folder");
    if (delta) {
        const int percent = csl::DeltaRecreation::recreatedPercentageInt();
        check(percent >= 1 && percent <= 100, "the recreated percentage is out of range");
        check(csl::DeltaRecreation::blocksRecreated <= csl::DeltaRecreation::totalBlocks,
              "more blocks rebuilt than seen");
        csl::DeltaRecreation::finalize();
        check(fs::is_empty(target), "the delta recreation restored into the target");
        for (const auto& entry : fs::recursive_directory_iterator(work)) {
            const std::string name = entry.path().filename().string();
            check(entry.is_directory() || name == "00000001.DTA" || name == "00000001.DTX",
                  "the delta recreation wrote another file", entry.path().string());
        }
    } else {
        check(fs::is_empty(work + "/TASK"), "a restore wrote into the work folder");
    }
    RstGlobalObjectHandler().RstInit();
    return 0;
}
