// Raw plug-in streams: 1 GiB that the test plug-in (a shared object opened by the plug-in
// loader) produces for one raw file, read through a raw backup channel (search, access, the
// sub-stream, 64 KiB dev_read calls reaching raw_bck_read and the plug-in manager's raw read,
// close), beside the same steps called directly on the plug-in object with the same 64 KiB
// buffer. Both sides must deliver the same bytes (count and a sample of every buffer). The
// figure is the median ratio (channel over direct calls); MB/s of both sides are printed too.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "device/device_channel.h"
#include "device/raw_plugin_streams.h"
#include "device/sub_stream.h"
#include "formats/full_path_record.h"
#include "job/program_folders.h"
#include "buffer_tally.h"
#include "paired.h"
#include "plugins/plugin_manager.h"
#include "plugins/test_plugins/raw_script.h"

namespace {

constexpr std::uint64_t kStreamSize = qkbench::sized(1ull << 30, 4ull << 20);
constexpr unsigned kBuffer = 64 * 1024;
constexpr Plugins::PluginCode_ kCode = Plugins::VMWARE;

struct Setup {
    qk::test::RawBackupScript script;
    Plugins::IBackup* object = nullptr;
    void* channel = nullptr;
    std::vector<std::string>* calls = nullptr;  // the plug-in's record of every call
};

// Installs the test plug-in as a plug-in in a fresh programs folder, steers its backup object
// to produce one raw file of one 1 GiB sub-stream, and assigns a raw backup channel to it.
Setup& setup()
{
    static Setup s = [] {
        Setup made;
        // Removed at exit with the plug-in's copy in it.
        const std::filesystem::path folder = qkbench::scratch_folder("raw-stream");
        applDir = VFileName(folder.string() + "/", VFileName::kLocalNameSpace, true);
        const auto target = folder / Plugins::dll_names[kCode];
        std::filesystem::copy_file(std::string(QK_TEST_PLUGIN_DIR) + "/libqk_test_plugin.so",
                                   target);
        chmod(target.c_str(), 0755);
        IPlugins* manager = IPlugins::instance();
        PLUGIN_INFO* info = manager->loadPlugin(kCode);
        if (info == nullptr)
            std::abort();
        made.object = info->factory->newBackup();
        made.object->call(1, const_cast<char*>("/$RAW$"), nullptr);
        made.object->call(3, const_cast<char*>("$RAW$|bench"), nullptr);
        bool raw = true;
        made.object->call(4, &raw, nullptr);
        qk::test::RawFileScript file;
        file.name = "/$RAW$/bench/stream";
        file.recordPaths = {file.name};
        file.header.assign(8 + 72, 0);  // kind 0: a 72-byte NFS file header of zeros
        file.streams.push_back({std::string(), kStreamSize});
        made.script.files.push_back(file);
        made.object->call(47, &made.script, nullptr);
        void* record = nullptr;
        made.object->call(2, nullptr, &record);
        made.calls = static_cast<std::vector<std::string>*>(record);
        manager->setBackupObject(kCode, made.object);
        manager->setOperationKind(Plugins::kOperationBackup);
        made.channel = dev_assign("/$RAW$/bench", 3);
        if (made.channel == nullptr || static_cast<chan*>(made.channel)->kind != DeviceKind::RawBackup)
            std::abort();
        return made;
    }();
    return s;
}

using Tally = qkbench::BufferTally;

Tally through_channel(Setup& s, std::vector<char>& buffer)
{
    s.calls->clear();
    Tally t;
    std::string found;
    full_pth record;
    void* handle = dev_fsearch(s.channel, nullptr, "*", &found, &record, nullptr);
    void* header = nullptr;
    if (handle == nullptr ||
        dev_access(s.channel, handle, 1, &header, nullptr, nullptr) != handle)
        std::abort();
    subStreamInfo info;
    if (dev_opensubstream(s.channel, handle, &info) != 1)
        std::abort();
    bool end = false;
    while (!end) {
        unsigned got = 0;
        if (dev_read(s.channel, handle, buffer.data(), kBuffer, &got, &end) != 1)
            std::abort();
        t.add(buffer.data(), got);
    }
    dev_closesubstream(s.channel, handle);
    dev_close(s.channel, handle, nullptr);
    return t;
}

Tally through_object(Setup& s, std::vector<char>& buffer)
{
    s.calls->clear();
    Tally t;
    Plugins::IBackup* object = s.object;
    std::string* name = nullptr;
    int longest = kRawLongestName;
    full_pth* record = nullptr;
    if (!object->getNextRawFile(true, "*", &name, &longest, &record))
        std::abort();
    object->freeRawFile(record);
    Plugins::RawFileHeader* header = nullptr;
    object->getCurrentFileInfo(&header, nullptr, nullptr);
    object->freeFileInfo(header);
    subStreamInfo info;
    if (!object->getCurrentStreamInfo(true, &info))
        std::abort();
    bool end = false;
    while (!end) {
        unsigned got = 0;
        object->readStream(buffer.data(), kBuffer, &got, &end);
        t.add(buffer.data(), got);
    }
    object->closeStream();
    object->closeFile();
    return t;
}

void BM_RawRead_vs_direct(benchmark::State& state)
{
    Setup& s = setup();
    std::vector<char> buffer(kBuffer);  // the one buffer both sides read into
    Tally ours, theirs;
    double oursSeconds = 0;
    double theirsSeconds = 0;
    qkbench::Paired(
        state, "the plug-in object's read called directly, same 64 KiB buffer",
        [&] {
            const double start = qkbench::now(qkbench::Clock::ThreadCpu);
            ours = through_channel(s, buffer);
            oursSeconds += qkbench::now(qkbench::Clock::ThreadCpu) - start;
        },
        [&] {
            const double start = qkbench::now(qkbench::Clock::ThreadCpu);
            theirs = through_object(s, buffer);
            theirsSeconds += qkbench::now(qkbench::Clock::ThreadCpu) - start;
        },
        [&] { return ours.bytes == kStreamSize && ours == theirs; });
    const double pairs = static_cast<double>(state.iterations()) + 1;  // with the warm-up pair
    const double mb = static_cast<double>(kStreamSize) / 1e6 * pairs;
    state.counters["channel_MBps"] = mb / oursSeconds;
    state.counters["direct_MBps"] = mb / theirsSeconds;
    std::printf("dev_read through the raw streams: %.0f MB/s; direct plug-in reads: %.0f MB/s; "
                "ratio %.3f\n",
                mb / oursSeconds, mb / theirsSeconds, oursSeconds / theirsSeconds);
}
BENCHMARK(BM_RawRead_vs_direct)->Apply(qkbench::Pairs);

}  // namespace

int main(int argc, char** argv)
{
    return qkbench::Main(argc, argv);
}
