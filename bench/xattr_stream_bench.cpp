// 10,000 extended-attribute streams captured and restored through the attribute base class
// (the Linux back end on the seam's in-memory emulation) beside protobuf serialising and
// parsing the same 10,000 stream headers, paired (bench/paired.h). Both sides must end with
// the same attribute values. Also printed: streams per second of the project side.
#include <memory>
#include <string>
#include <vector>

#include "paired.h"
#include "xattr/attribute_linux.h"
#include "xattr/syscall_seam.h"

namespace {

using csl::ExtendedAttribute::Linux;
using csl::ExtendedAttribute::Proxy;
using csl::ExtendedAttribute::StreamHeader;
using csl::ExtendedAttribute::Test;

constexpr int kStreams = 10000;
constexpr int kNames = 100;

std::string name_of(int i) { return "user.bench." + std::to_string(i % kNames); }
std::string value_of(int i) { return "value of attribute " + std::to_string(i % kNames) + " ........"; }

void BM_AttributeStreams(benchmark::State& state) {
    Proxy proxy;
    proxy.Enable();
    for (int i = 0; i < kNames; ++i) proxy.Set("/src", name_of(i), value_of(i));
    Test::proxy(proxy);

    // The reference side's headers: what capture puts into each stream.
    std::vector<StreamHeader> headers(kStreams);
    for (int i = 0; i < kStreams; ++i) {
        headers[i].set_version(static_cast<std::int32_t>(0xDEADBEEFu));
        headers[i].set_file_path("");
        headers[i].set_name("");
        headers[i].set_file_path_with_binary("/src");
        headers[i].set_name_with_binary(name_of(i));
        headers[i].set_value_with_binary(value_of(i));
    }
    std::vector<std::string> parsed_values(kNames);

    Linux source("/src");
    Linux target("/dst");
    std::string stream(4096, '\0');
    std::string wire;
    StreamHeader parsed;
    qkbench::Paired(
        state, "protobuf serialise + parse",
        [&] {
            for (int i = 0; i < kStreams; ++i) {
                source.name(name_of(i));
                source.StreamedOpen(5, -1);
                const int n = source.StreamedCapture(stream.data(), static_cast<unsigned>(stream.size()));
                source.StreamedClose();
                target.StreamedRestore(stream.data(), static_cast<unsigned>(n));
                target.StreamedClose();
            }
        },
        [&] {
            for (int i = 0; i < kStreams; ++i) {
                wire.clear();
                headers[i].SerializeToString(&wire);
                parsed.ParseFromString(wire);
                parsed_values[i % kNames] = parsed.value_with_binary();
            }
        },
        [&] {
            for (int i = 0; i < kNames; ++i) {
                std::string restored;
                if (!proxy.Get("/dst", name_of(i), restored) || restored != value_of(i) ||
                    parsed_values[i] != value_of(i))
                    return false;
            }
            return true;
        });
    Test::proxy(nullptr);
    if (state.counters.count("project_ms") != 0)
        state.counters["streams_per_s"] = kStreams / (state.counters["project_ms"] / 1e3);
}

BENCHMARK(BM_AttributeStreams)->Apply(qkbench::Pairs);

}  // namespace

int main(int argc, char** argv) { return qkbench::Main(argc, argv); }
