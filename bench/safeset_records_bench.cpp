// The safeset service's file reply at XDR version 3301: 20,000 replies of 11 catalog entries
// each (name, name space, file type, date-time, four 64-bit sizes, attributes) encoded into
// one buffer and decoded back into fresh replies with the project's filters, beside the same
// replies coded with libtirpc's XDR routines over its memory stream in the same wire form
// (bench/safeset_records_tirpc.cpp). Both encodings are checked byte for byte equal and both
// decodes against the replies made at set-up; records per second of each side are printed.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "net/vault_records.h"
#include "paired.h"
#include "safeset_records_tirpc.h"

namespace {

// With kEntries at 11 the full run codes 20,000 x 11 = 220,000 records on each side.
constexpr std::size_t kReplies = qkbench::sized<std::size_t>(20'000, 50);
constexpr std::uint32_t kVersion = 3301;
// Each reply is filled to capacity. The reference side refuses a count above 11, so a larger
// capacity would make its encoding fail.
constexpr int kEntries = kFileretCapacity;

using Ref = qkbench::tirpc::Entry;

// Advances `seed`, which the caller carries from entry to entry, so entries differ while a fixed
// start gives the same data on each run. Unsigned overflow wraps by design.
Ref make_entry(std::size_t reply, int i, std::uint32_t& seed) {
    seed = seed * 1664525u + 1013904223u;
    Ref e;
    // The 0 to 22 padding characters vary the name's length, so the fields after it start at
    // changing, often unaligned offsets.
    e.name = "/home/user" + std::to_string(reply % 97) + "/project/src/file" + std::to_string(i) +
             std::string(seed % 23, 'x') + ".cpp";
    e.nameSpace = VFileName::kLocalNameSpace;
    e.fileType = static_cast<std::uint8_t>(3 + (seed & 1));
    // Gives -720 to 719, within the signed 12 bits (-2048 to 2047) that the zone word has for the
    // bias.
    e.tzbias = static_cast<std::int16_t>(static_cast<int>(seed % 1440) - 720);
    e.flags = 1;
    e.year = static_cast<std::int16_t>(2000 + seed % 30);
    // Days stop at 28, so they exist in every month. The last three bytes stay zero because
    // project_entry carries over just the first five.
    const std::uint8_t bytes[8] = {static_cast<std::uint8_t>(1 + seed % 12), static_cast<std::uint8_t>(1 + seed % 28),
                                   static_cast<std::uint8_t>(seed % 24), static_cast<std::uint8_t>(seed % 60),
                                   static_cast<std::uint8_t>(seed % 59), 0, 0, 0};
    std::memcpy(e.bytes, bytes, sizeof bytes);
    // Even indexes are low words, odd ones high words of 0 to 2, so part of the sizes need more
    // than 32 bits.
    for (int k = 0; k < 8; ++k) e.sizes[k] = (k % 2 == 0) ? seed >> k : seed % 3;
    e.attributes = 0100644;
    return e;
}

// Builds the project's form of a reference entry, so both sides encode the same values. Each size
// takes its low word first, then its high word.
VCatalogEntry project_entry(const Ref& r) {
    VCatalogEntry e;
    e.m_name = VFileName(r.name, r.nameSpace, false);
    e.m_fileType = r.fileType;
    e.m_modified.tzbias = r.tzbias;
    e.m_modified.flags = r.flags;
    e.m_modified.year = r.year;
    e.m_modified.month = r.bytes[0];
    e.m_modified.day = r.bytes[1];
    e.m_modified.hour = r.bytes[2];
    e.m_modified.minute = r.bytes[3];
    e.m_modified.second = r.bytes[4];
    e.m_modified.reserved = r.last;
    e.m_originalSize = VBigInt(r.sizes[0], r.sizes[1]);
    e.m_streamSize = VBigInt(r.sizes[2], r.sizes[3]);
    e.m_compressedSize = VBigInt(r.sizes[4], r.sizes[5]);
    e.m_deltaSize = VBigInt(r.sizes[6], r.sizes[7]);
    e.m_attributes = r.attributes;
    return e;
}

// Compares a selection of fields: the first size by its low word and the last by its high word, so
// both ends of the run of sizes are looked at.
bool same(const VCatalogEntry& e, const Ref& r) {
    return ToStdString(e.m_name.GetName()) == r.name && e.m_name.GetNameSpace() == r.nameSpace &&
           e.m_fileType == r.fileType && e.m_modified.tzbias == r.tzbias && e.m_modified.year == r.year &&
           e.m_modified.minute == r.bytes[3] && e.m_originalSize.GetLow() == r.sizes[0] &&
           e.m_deltaSize.GetHigh() == r.sizes[7] && e.m_attributes == r.attributes;
}

// Makes each entry once in the reference form and converts it, before the timed callbacks. Those
// leave their lengths and success flags in locals, which the check then reads.
void BM_FileReplies(benchmark::State& state) {
    std::uint32_t seed = 4711;
    std::vector<std::vector<Ref>> reference(kReplies);
    std::vector<fileret_args> replies(kReplies);
    for (std::size_t r = 0; r < kReplies; ++r) {
        replies[r].count = kEntries;
        for (int i = 0; i < kEntries; ++i) {
            reference[r].push_back(make_entry(r, i, seed));
            replies[r].entries[i] = project_entry(reference[r].back());
        }
    }
    std::vector<fileret_args> decoded(kReplies);
    std::vector<std::vector<Ref>> refDecoded;
    // 200 bytes per entry is ample: the longest name is 57 characters, which makes an entry of 122
    // bytes on the reference side, and a reply adds a 4-byte count.
    std::vector<char> ours(kReplies * kEntries * 200);
    std::vector<char> theirs(ours.size());
    std::size_t ourLength = 0, theirLength = 0;
    bool ourOk = false, theirOk = false;

    qkbench::Paired(
        state, "libtirpc xdrmem_create with xdr_u_int, xdr_int and the stream's byte operations",
        [&] {
            xdr x;
            xdrmem_create(&x, ours.data(), static_cast<unsigned>(ours.size()), XDR_ENCODE);
            x.vers = kVersion;
            bool ok = true;
            // `&=` does not short-circuit, so each reply is still coded after a failure, and one
            // failure keeps `ok` false.
            for (fileret_args& r : replies) ok &= xdr_fileret(&x, &r) == 1;
            ourLength = x_getpostn(&x);
            xdr in;
            // The decoding stream is bounded by the length just written, not by the buffer's size,
            // and needs the same version as the encoding one.
            xdrmem_create(&in, ours.data(), static_cast<unsigned>(ourLength), XDR_DECODE);
            in.vers = kVersion;
            for (fileret_args& r : decoded) ok &= xdr_fileret(&in, &r) == 1;
            ourOk = ok;
        },
        [&] {
            theirLength = qkbench::tirpc::encode(reference, theirs);
            // A length of 0 means the encoding failed, so decoding is skipped.
            theirOk = theirLength != 0 && qkbench::tirpc::decode(theirs, theirLength, kReplies, refDecoded);
        },
        [&] {
            // The lengths are compared before the bytes, so one length serves for both buffers in
            // memcmp.
            if (!ourOk || !theirOk || ourLength != theirLength ||
                std::memcmp(ours.data(), theirs.data(), ourLength) != 0 || refDecoded != reference)
                return false;
            for (std::size_t r = 0; r < kReplies; ++r) {
                if (decoded[r].count != kEntries) return false;
                for (int i = 0; i < kEntries; ++i)
                    if (!same(decoded[r].entries[i], reference[r][i])) return false;
            }
            return true;
        });
    const double records = static_cast<double>(kReplies * kEntries);
    // count() comes first because indexing the counters with a missing key would insert it. The
    // times are in milliseconds: 220,000 records in 50 ms give 4,400,000 per second.
    if (state.counters.count("project_ms") && state.counters["project_ms"] > 0) {
        state.counters["project_records_per_s"] = records / (state.counters["project_ms"] / 1e3);
        state.counters["reference_records_per_s"] = records / (state.counters["reference_ms"] / 1e3);
        std::printf("file replies at 3301: %.0f records/s, libtirpc: %.0f records/s, ratio %.2f (%zu bytes)\n",
                    static_cast<double>(state.counters["project_records_per_s"]),
                    static_cast<double>(state.counters["reference_records_per_s"]),
                    static_cast<double>(state.counters["ratio"]), ourLength);
    }
}

}  // namespace

BENCHMARK(BM_FileReplies)->Apply(qkbench::Pairs);

int main(int argc, char** argv) { return qkbench::Main(argc, argv); }
