// 10,000 extended-attribute streams captured and restored through the attribute base class
// (the Linux back end on the seam's in-memory emulation) beside the same work written out by
// hand: per stream the value read with one lgetxattr through the seam, the stream header
// filled, serialised and parsed with protobuf, and the value written to the target with
// lsetxattr through the seam, paired (bench/paired.h). Both targets must end with every
// attribute's value. Also printed: streams per second of the project side.
#include <cstdlib>
#include <memory>
#include <string>

#include "paired.h"
#include "xattr/attribute_linux.h"
#include "xattr/syscall_seam.h"

namespace {

using csl::ExtendedAttribute::Linux;
using csl::ExtendedAttribute::Proxy;
using csl::ExtendedAttribute::StreamHeader;
using csl::ExtendedAttribute::Test;

constexpr int kStreams = qkbench::sized(10000, 200);
constexpr int kNames = 100;

std::string name_of(int i) { return "user.bench." + std::to_string(i % kNames); }
std::string value_of(int i) { return "value of attribute " + std::to_string(i % kNames) + " ........"; }

void BM_AttributeStreams(benchmark::State& state) {
    Proxy proxy;
    proxy.Enable();
    for (int i = 0; i < kNames; ++i) proxy.Set("/src", name_of(i), value_of(i));
    Test::proxy(proxy);

    Linux source("/src");
    Linux target("/dst");
    std::string stream(4096, '\0');
    StreamHeader header;
    std::string wire;
    StreamHeader parsed;
    qkbench::Paired(
        state, "lgetxattr, protobuf header serialise + parse, lsetxattr, through the same seam",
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
            char value[512];
            for (int i = 0; i < kStreams; ++i) {
                const std::string name = name_of(i);
                const auto n = Test::lgetxattr("/src", name.c_str(), value, sizeof value);
                if (n < 0) std::abort();
                header.set_version(static_cast<std::int32_t>(0xDEADBEEFu));
                header.set_file_path("");
                header.set_name("");
                header.set_file_path_with_binary("/src");
                header.set_name_with_binary(name);
                header.set_value_with_binary(value, static_cast<std::size_t>(n));
                wire.clear();
                header.SerializeToString(&wire);
                parsed.ParseFromString(wire);
                const std::string& v = parsed.value_with_binary();
                if (Test::lsetxattr("/ref", parsed.name_with_binary().c_str(), v.data(), v.size(), 0) != 0)
                    std::abort();
            }
        },
        [&] {
            for (int i = 0; i < kNames; ++i) {
                std::string ours, theirs;
                if (!proxy.Get("/dst", name_of(i), ours) || !proxy.Get("/ref", name_of(i), theirs) ||
                    ours != value_of(i) || theirs != value_of(i))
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
