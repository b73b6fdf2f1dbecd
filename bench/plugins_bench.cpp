// Cost of name routing: IPlugins::isYours over 100,000 distinct names with three loaded test
// plug-ins (three copies of the test plug-in library, opened by the dynamic loader as the
// plug-ins of codes 3, 8 and 9), of which the last claims every name, beside a loop that asks
// the same three objects directly, in the same order, copying the claiming object's answer
// and handing it back as routing does. Names are distinct, so the one-name cache never
// answers. Both sides must claim every name with the same object part; the figure is the
// median of the per-pair time ratios (isYours time over the direct calls' time), and each
// side's names per second is printed.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "job/program_folders.h"
#include "paired.h"
#include "plugins/plugin_loader.h"
#include "plugins/plugin_manager.h"

namespace {

constexpr int kNames = qkbench::sized(100000, 1000);
constexpr Plugins::PluginCode_ kCodes[] = {Plugins::ORACLE, Plugins::SMS, Plugins::VMWARE};

struct Setup {
    std::filesystem::path folder;
    std::vector<Plugins::IBackup*> objects;
    std::vector<std::string> names;
    std::vector<VFileName> fileNames;
};

// Installs the test plug-in three times in a fresh programs folder and routes to its objects.
Setup& setup() {
    static Setup s = [] {
        Setup made;
        char pattern[] = "/tmp/qk_plugins_bench_XXXXXX";
        made.folder = mkdtemp(pattern);
        applDir = VFileName(made.folder.string() + "/", VFileName::kLocalNameSpace, true);
        IPlugins* manager = IPlugins::instance();
        for (Plugins::PluginCode_ code : kCodes) {
            const auto target = made.folder / Plugins::dll_names[code];
            std::filesystem::copy_file(std::string(QK_TEST_PLUGIN_DIR) + "/libqk_test_plugin.so",
                                       target);
            chmod(target.c_str(), 0755);
            PLUGIN_INFO* info = manager->loadPlugin(code);
            Plugins::IBackup* object = info->factory->newBackup();
            manager->setBackupObject(code, object);
            made.objects.push_back(object);
        }
        made.objects.back()->call(1, const_cast<char*>("/vm/"), nullptr);
        made.objects.back()->call(3, const_cast<char*>("$VM$|guest"), nullptr);
        manager->setOperationKind(Plugins::kOperationBackup);
        for (int i = 0; i < kNames; ++i) {
            made.names.push_back("/vm/guest" + std::to_string(i) + "/disk.vmdk");
            made.fileNames.emplace_back(made.names.back(), VFileName::kLocalNameSpace, false);
        }
        return made;
    }();
    return s;
}

// The direct calls: each object in code order until one claims; its answer copied and handed
// back. The object part of the claim, empty when none claimed.
std::string direct_claim(const std::vector<Plugins::IBackup*>& objects, const char* name) {
    for (Plugins::IBackup* object : objects) {
        Plugins::NameParts* answer = nullptr;
        if (!object->isYours(name, &answer)) continue;
        std::string objectPart = answer != nullptr && answer->count > 0 ? answer->texts[0] : "";
        std::string rest = answer != nullptr && answer->count > 1 ? answer->texts[1] : "";
        object->freeNameParts(answer);
        benchmark::DoNotOptimize(rest);
        return objectPart;
    }
    return std::string();
}

void BM_isYours_vs_direct_claims(benchmark::State& state) {
    Setup& s = setup();
    IPlugins* manager = IPlugins::instance();
    long ours = 0;
    long theirs = 0;
    double oursSeconds = 0;
    double theirsSeconds = 0;
    auto timed = [](double& seconds, auto&& work) {
        const auto start = std::chrono::steady_clock::now();
        work();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    qkbench::Paired(
        state, "direct claim calls on the same objects",
        [&] {
            timed(oursSeconds, [&] {
                ours = 0;
                std::string objectPart;
                for (VFileName& name : s.fileNames)
                    ours += manager->isYours(name, &objectPart, nullptr, nullptr) &&
                            objectPart == "$VM$";
            });
        },
        [&] {
            timed(theirsSeconds, [&] {
                theirs = 0;
                for (const std::string& name : s.names)
                    theirs += direct_claim(s.objects, name.c_str()) == "$VM$";
            });
        },
        [&] { return ours == kNames && theirs == kNames; });
    const double pairs = static_cast<double>(state.iterations()) + 1;  // with the warm-up pair
    state.counters["isYours_names_per_s"] = kNames * pairs / oursSeconds;
    state.counters["direct_names_per_s"] = kNames * pairs / theirsSeconds;
    std::printf("isYours: %.0f names/s; direct claim calls: %.0f names/s\n",
                kNames * pairs / oursSeconds, kNames * pairs / theirsSeconds);
}
BENCHMARK(BM_isYours_vs_direct_claims)->Apply(qkbench::Pairs);

}  // namespace

int main(int argc, char** argv) {
    const int result = qkbench::Main(argc, argv);
    Setup& s = setup();
    IPlugins* manager = IPlugins::instance();
    for (std::size_t i = 0; i < s.objects.size(); ++i) {
        manager->setBackupObject(kCodes[i], nullptr);
        manager->getPluginInfo(kCodes[i])->factory->deleteBackup(s.objects[i]);
    }
    manager->unloadAllPlugins();
    std::filesystem::remove_all(s.folder);
    return result;
}
