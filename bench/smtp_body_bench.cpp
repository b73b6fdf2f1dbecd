// The SMTP client's body preparation (`prepareBodyForSMTP`: bare line ends made CR LF,
// leading dots doubled) on a 16 MiB body of short lines with bare LF ends, a quarter of them
// starting with a dot, beside memcpy of the same bytes, paired (bench/paired.h). memcpy is
// the memory bandwidth, not the same work: the ratio shows what the preparation costs over
// copying the body, and would grow with the body if lines were inserted in place. The
// prepared body is checked against one built line by line at set-up. Both sides start from
// the same bytes: the project side copies the body before preparing it in place.
#include <cstring>
#include <random>
#include <string>

#include "mail/smtp_transport.h"
#include "paired.h"

namespace {

constexpr std::size_t kSize = 16u << 20;

struct Bodies {
    std::string body;      // bare LF line ends
    std::string prepared;  // CR LF line ends, leading dots doubled
};

const Bodies& bodies() {
    static const Bodies b = [] {
        Bodies out;
        std::mt19937_64 rng(38);
        while (out.body.size() < kSize) {
            std::string line(8 + rng() % 40, 'x');
            for (char& c : line) c = static_cast<char>('a' + rng() % 26);
            if (rng() % 4 == 0) line[0] = '.';
            out.body += line + "\n";
            out.prepared += (line[0] == '.' ? "." : "") + line + "\r\n";
        }
        return out;
    }();
    return b;
}

void BM_PrepareBodyForSMTP(benchmark::State& state) {
    const Bodies& b = bodies();
    std::string ours;
    std::string theirs(b.body.size(), '\0');
    qkbench::Paired(
        state, "memcpy of the same bytes",
        [&] {
            ours = b.body;
            mail::SMTPTransport::prepareBodyForSMTP(ours);
        },
        [&] { std::memcpy(theirs.data(), b.body.data(), b.body.size()); },
        [&] { return ours == b.prepared && theirs == b.body; });
    const double mb = static_cast<double>(b.body.size()) / 1e6;
    if (state.counters.count("project_ms") != 0) {
        state.counters["MBps"] = mb / (state.counters["project_ms"] / 1e3);
        state.counters["memcpy_MBps"] = mb / (state.counters["reference_ms"] / 1e3);
    }
}

BENCHMARK(BM_PrepareBodyForSMTP)->Apply(qkbench::Pairs);

}  // namespace

int main(int argc, char** argv) { return qkbench::Main(argc, argv); }
