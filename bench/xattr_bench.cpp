// `lgetxattr` of one user.* attribute through the extended-attribute seam with its default,
// disabled proxy (which passes the call to the kernel) beside the direct glibc call on the
// same file, paired (bench/paired.h); both sides must read the same value. Also printed:
// calls per second of each side.
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "paired.h"
#include "xattr/syscall_seam.h"

namespace {

constexpr int kCalls = qkbench::sized(100000, 1000);
constexpr char kName[] = "user.qoltik.bench";
constexpr char kValue[] = "a value of moderate length, 40 bytes....";

// A file with the attribute set, in a fresh folder of the temporary directory; removed at
// exit.
class BenchFile {
public:
    BenchFile() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "qk-xattr-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) return;
        dir_ = pattern;
        path_ = dir_ + "/f";
        std::FILE* f = std::fopen(path_.c_str(), "w");
        if (f == nullptr) return;
        std::fclose(f);
        ok_ = ::setxattr(path_.c_str(), kName, kValue, std::strlen(kValue), 0) == 0;
    }
    ~BenchFile() {
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    bool ok() const { return ok_; }
    const char* path() const { return path_.c_str(); }

private:
    std::string dir_;
    std::string path_;
    bool ok_ = false;
};

void BM_LgetxattrThroughSeam(benchmark::State& state) {
    BenchFile file;
    if (!file.ok()) {
        state.SkipWithError("the temporary folder takes no user.* attributes");
        for (auto _ : state) {
        }
        return;
    }
    csl::ExtendedAttribute::Test::proxy(nullptr);  // the default proxy: disabled
    char ours[64];
    char theirs[64];
    int n = 0;
    ssize_t m = 0;
    qkbench::Paired(
        state, "glibc lgetxattr",
        [&] {
            for (int i = 0; i < kCalls; ++i)
                n = csl::ExtendedAttribute::Test::lgetxattr(file.path(), kName, ours, sizeof ours);
        },
        [&] {
            for (int i = 0; i < kCalls; ++i)
                m = ::lgetxattr(file.path(), kName, theirs, sizeof theirs);
        },
        [&] {
            const auto len = static_cast<int>(std::strlen(kValue));
            return n == len && m == len && std::memcmp(ours, theirs, std::strlen(kValue)) == 0 &&
                   std::memcmp(ours, kValue, std::strlen(kValue)) == 0;
        });
    if (state.counters.count("project_ms") != 0) {
        state.counters["seam_calls_per_s"] = kCalls / (state.counters["project_ms"] / 1e3);
        state.counters["glibc_calls_per_s"] = kCalls / (state.counters["reference_ms"] / 1e3);
    }
}

BENCHMARK(BM_LgetxattrThroughSeam)->Apply(qkbench::Pairs);

}  // namespace

int main(int argc, char** argv) {
    return qkbench::Main(argc, argv);
}
