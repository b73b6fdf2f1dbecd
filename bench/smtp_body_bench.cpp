// The SMTP client's body preparation (`prepareBodyForSMTP`: bare line ends made CR LF,
// leading dots doubled) on a 16 MiB body of short lines with bare LF ends, a quarter of them
// starting with a dot, beside a plain preparation written here that copies the body line by
// line (memchr for each line end), doubling leading dots and ending lines with CR LF,
// paired (bench/paired.h). The preparation works in place, so its side copies the body
// first; the reference side makes the same copy and prepares from it. Both sides must give
// the body built line by line at set-up.
#include <cstring>
#include <random>
#include <string>

#include "mail/smtp_transport.h"
#include "paired.h"

namespace {

constexpr std::size_t kSize = qkbench::sized<std::size_t>(16u << 20, 256u << 10);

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

// The reference: the same preparation, one line at a time into a fresh text.
void prepare_by_lines(const std::string& in, std::string& out) {
    out.clear();
    out.reserve(in.size() + in.size() / 8);
    std::size_t at = 0;
    while (at < in.size()) {
        const void* found = std::memchr(in.data() + at, '\n', in.size() - at);
        const std::size_t end = found != nullptr ? static_cast<const char*>(found) - in.data() : in.size();
        if (in[at] == '.') out.push_back('.');
        out.append(in, at, end - at);
        if (found != nullptr) out.append("\r\n");
        at = end + (found != nullptr ? 1 : 0);
    }
}

void BM_PrepareBodyForSMTP(benchmark::State& state) {
    const Bodies& b = bodies();
    std::string ours;
    std::string copy;
    std::string theirs;
    qkbench::Paired(
        state, "a copy of the body, then a line-by-line preparation",
        [&] {
            ours = b.body;
            mail::SMTPTransport::prepareBodyForSMTP(ours);
        },
        [&] {
            copy = b.body;
            prepare_by_lines(copy, theirs);
        },
        [&] { return ours == b.prepared && theirs == b.prepared; });
    const double mb = static_cast<double>(b.body.size()) / 1e6;
    if (state.counters.count("project_ms") != 0) {
        state.counters["MBps"] = mb / (state.counters["project_ms"] / 1e3);
        state.counters["reference_MBps"] = mb / (state.counters["reference_ms"] / 1e3);
    }
}

BENCHMARK(BM_PrepareBodyForSMTP)->Apply(qkbench::Pairs);

}  // namespace

int main(int argc, char** argv) { return qkbench::Main(argc, argv); }
