// Cost of tracing: a call site whose category is off (one byte test), and an enabled
// record beside a raw fputs + fflush of the same line, with their ratio.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "diag/motrace.h"
#include "diag/tracedata.h"
#include "diag/traceutil.h"

namespace {

const char* const gl_TraceSourceFile = __FILE__;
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
    int value = 0;
    for (auto _ : state) {
        if (motrace::tNET) {
            csl::MoTrace trace(1);
            trace.Message(gl_TraceSourceFile, "send", 42) << "sent bytes [" << ++value << "]";
        }
    }
    { csl::TraceData::Cleaner cleaner; }
}
BENCHMARK(BM_EnabledRecord);

void BM_RawFputsFflush(benchmark::State& state) {
    FILE* out = std::fopen((g_folder + "/raw.trace.log").c_str(), "w");
    if (out == nullptr) {
        state.SkipWithError("cannot open the file");
        return;
    }
    // The same line as an enabled record, made once.
    const std::string line = csl::TraceUtil::GetDate() + " " + std::to_string(getpid()) +
                             " 0 kelvop trace_bench.cpp send(42) sent bytes [12345]\n";
    for (auto _ : state) {
        std::fputs(line.c_str(), out);
        std::fflush(out);
    }
    std::fclose(out);
}
BENCHMARK(BM_RawFputsFflush);

// Keeps each benchmark's time per iteration for the ratio printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                times[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    char folder[] = "/tmp/qk-trace-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr) return 1;
    g_folder = folder;

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    auto record = reporter.times.find("BM_EnabledRecord");
    auto raw = reporter.times.find("BM_RawFputsFflush");
    if (record != reporter.times.end() && raw != reporter.times.end() && raw->second > 0)
        std::printf("enabled record / raw fputs+fflush of the same line: %.2fx\n",
                    record->second / raw->second);

    std::error_code ec;
    std::filesystem::remove_all(g_folder, ec);
    return 0;
}
