// Cost of tracing: a call site whose category is off (one byte test), and an enabled
// record beside a raw fputs + fflush of the same line, paired (bench/paired.h).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "diag/motrace.h"
#include "diag/tracedata.h"
#include "diag/traceutil.h"
#include "paired.h"

namespace {

std::string g_folder;

void BM_CategoryOff(benchmark::State& state) {
    motrace::tNET = false;
    int written = 0;
    for (auto _ : state) {
        benchmark::ClobberMemory();  // the switch is read again, as at a real call site
        if (motrace::tNET) {
            csl::MoTrace trace(1);
            trace.Message(gl_TraceSourceFile, "send", __LINE__) << "never";
            ++written;
        }
    }
    benchmark::DoNotOptimize(written);
}
BENCHMARK(BM_CategoryOff);

// Lines of a file that hold `text`.
std::size_t lines_with(const std::string& path, const std::string& text) {
    std::size_t lines = 0;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[4096];
        while (std::fgets(buf, sizeof buf, f) != nullptr) lines += std::strstr(buf, text.c_str()) != nullptr;
        std::fclose(f);
    }
    return lines;
}

// An enabled record beside fputs and fflush of the same line, kRecords of each per pair
// (bench/paired.h); after every pair both files must hold the same number of record lines
// (the trace file also has its header).
constexpr int kRecords = qkbench::sized(2000, 50);

void BM_EnabledRecord(benchmark::State& state) {
    { csl::TraceData::Cleaner cleaner; }
    csl::MoTrace::SetApplicationModuleType();
    std::string file = g_folder + "/record.trace.log";
    std::string flags = "NET";
    std::string format = "DEFAULT";
    if (!csl::TraceData().Initialize(file, flags, format, true, "kelvop", nullptr)) {
        state.SkipWithError("cannot open the trace file");
        return;
    }
    const std::string raw_file = g_folder + "/raw.trace.log";
    FILE* out = std::fopen(raw_file.c_str(), "w");
    if (out == nullptr) {
        state.SkipWithError("cannot open the file");
        return;
    }
    // The same line as an enabled record, made once.
    const std::string line = csl::TraceUtil::GetDate() + " " + std::to_string(getpid()) +
                             " 0 kelvop trace_bench.cpp send(42) sent bytes [12345]\n";
    int value = 0;
    qkbench::Paired(
        state, "fputs + fflush of the same line",
        [&] {
            for (int i = 0; i < kRecords; ++i) {
                if (motrace::tNET) {
                    csl::MoTrace trace(1);
                    trace.Message(gl_TraceSourceFile, "send", 42) << "sent bytes [" << ++value << "]";
                }
            }
        },
        [&] {
            for (int i = 0; i < kRecords; ++i) {
                std::fputs(line.c_str(), out);
                std::fflush(out);
            }
        },
        [&] {
            const std::size_t records = lines_with(file, "sent bytes [");
            return records != 0 && records == lines_with(raw_file, "sent bytes [");
        });
    std::fclose(out);
    { csl::TraceData::Cleaner cleaner; }
}
BENCHMARK(BM_EnabledRecord)->Apply(qkbench::Pairs);

}  // namespace

int main(int argc, char** argv) {
    char folder[] = "/tmp/qk-trace-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr) return 1;
    g_folder = folder;
    const int rc = qkbench::Main(argc, argv);
    std::error_code ec;
    std::filesystem::remove_all(g_folder, ec);
    return rc;
}
