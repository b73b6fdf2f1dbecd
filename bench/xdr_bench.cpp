// The XDR filters encoding and decoding one million records of mixed fields (a word, an
// unsigned word, a text, counted bytes and a 64-bit value as two words, low word first) into
// and out of one buffer, beside memcpy of the same bytes into and out of a buffer of the
// same size: the memory bandwidth, not the same work. Throughput of both sides is printed
// in MB/s (`xdr_MBps`, `memcpy_MBps`) with the ratio (bench/paired.h).
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "net/xdr.h"
#include "paired.h"

namespace {

constexpr std::uint32_t kRecords = qkbench::sized<std::uint32_t>(1'000'000, 2'000);

struct Record {
    int id = 0;
    unsigned long flags = 0;
    std::string name;
    char bytes[16] = {};
    unsigned bytesLength = 0;
    std::uint64_t size = 0;

    bool operator==(const Record& o) const {
        return id == o.id && flags == o.flags && name == o.name && bytesLength == o.bytesLength &&
               std::memcmp(bytes, o.bytes, bytesLength) == 0 && size == o.size;
    }
};

int xdr_u64(xdr* x, std::uint64_t* v) {
    unsigned long low = static_cast<std::uint32_t>(*v);
    unsigned long high = static_cast<std::uint32_t>(*v >> 32);
    if (!xdr_u_long(x, &low) || !xdr_u_long(x, &high)) return 0;
    *v = (std::uint64_t{high} << 32) | low;
    return 1;
}

int xdr_record(xdr* x, Record* r) {
    char* bytes = r->bytes;
    return xdr_int(x, &r->id) && xdr_u_long(x, &r->flags) && xdr_std_string(x, &r->name) &&
           xdr_bytes(x, &bytes, &r->bytesLength, sizeof r->bytes) && xdr_u64(x, &r->size);
}

std::vector<Record> make_records() {
    std::vector<Record> records(kRecords);
    std::uint32_t seed = 12345;
    for (std::uint32_t i = 0; i < kRecords; ++i) {
        seed = seed * 1664525u + 1013904223u;
        Record& r = records[i];
        r.id = static_cast<int>(seed);
        r.flags = seed >> 3;
        r.name = "file-" + std::to_string(i) + std::string(seed % 17, 'x');
        r.bytesLength = 4 + seed % 13;
        for (unsigned b = 0; b < r.bytesLength; ++b) r.bytes[b] = static_cast<char>(seed >> b);
        r.size = (std::uint64_t{seed} << 29) ^ i;
    }
    return records;
}

void BM_XdrRecords(benchmark::State& state) {
    const std::vector<Record> records = make_records();
    std::vector<Record> work = records;
    std::vector<Record> decoded(kRecords);
    std::vector<char> buffer(std::size_t{kRecords} * 80);
    std::vector<char> image;
    std::vector<char> copyBuffer(buffer.size());
    std::vector<char> copyOut(buffer.size());
    std::uint32_t encodedBytes = 0;
    bool decodedOk = false;

    // The encoded image for the reference side, made once outside the timing.
    {
        xdr x;
        xdrmem_create(&x, buffer.data(), static_cast<unsigned>(buffer.size()), XDR_ENCODE);
        for (Record& r : work) xdr_record(&x, &r);
        image.assign(buffer.begin(), buffer.begin() + x_getpostn(&x));
    }

    qkbench::Paired(
        state, "memcpy of the same bytes in and out",
        [&] {
            xdr x;
            xdrmem_create(&x, buffer.data(), static_cast<unsigned>(buffer.size()), XDR_ENCODE);
            bool ok = true;
            for (Record& r : work) ok &= xdr_record(&x, &r) == 1;
            encodedBytes = x_getpostn(&x);
            x.op = XDR_DECODE;
            x_setpostn(&x, 0);
            for (Record& r : decoded) ok &= xdr_record(&x, &r) == 1;
            decodedOk = ok;
        },
        [&] {
            std::memcpy(copyBuffer.data(), image.data(), image.size());
            benchmark::ClobberMemory();
            std::memcpy(copyOut.data(), copyBuffer.data(), image.size());
            benchmark::ClobberMemory();
        },
        [&] {
            return decodedOk && decoded == records && encodedBytes == image.size() &&
                   std::memcmp(buffer.data(), image.data(), image.size()) == 0 &&
                   std::memcmp(copyOut.data(), image.data(), image.size()) == 0;
        });
    // Bytes moved per side: the image written and read back.
    const double megabytes = 2.0 * static_cast<double>(image.size()) / 1e6;
    if (state.counters.count("project_ms") && state.counters["project_ms"] > 0) {
        state.counters["xdr_MBps"] = megabytes / (state.counters["project_ms"] / 1e3);
        state.counters["memcpy_MBps"] = megabytes / (state.counters["reference_ms"] / 1e3);
        std::printf("xdr: %.0f MB/s, memcpy: %.0f MB/s, ratio %.2f (%u records, %zu bytes)\n",
                    static_cast<double>(state.counters["xdr_MBps"]),
                    static_cast<double>(state.counters["memcpy_MBps"]),
                    static_cast<double>(state.counters["ratio"]), kRecords, image.size());
    }
}

}  // namespace

BENCHMARK(BM_XdrRecords)->Apply(qkbench::Pairs);

int main(int argc, char** argv) { return qkbench::Main(argc, argv); }
