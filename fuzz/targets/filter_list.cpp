// File filter list files: the header alone and the whole file as the filter code reads them.
// A file that reads has as many hashes as its header says and the checksum of its hash bytes
// (computed here from the layout); saved again, it reads back with the same header and hashes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "diag/verror.h"
#include "fuzz/fuzz_support.h"
#include "selection/file_filter_archiver.h"
#include "selection/file_filter_hash.h"
#include "selection/file_filter_manager.h"

namespace {

using qk::fuzz::check;

// The reflected CRC-32 register of polynomial 0x04C11DB7 from 0, no final inversion.
std::uint32_t hash_checksum(const cff::FilterHashList& hashes) {
    std::uint32_t reg = 0;
    for (const cff::FilterHash& hash : hashes)
        for (signed char c : hash) {
            reg ^= static_cast<unsigned char>(c);
            for (int bit = 0; bit < 8; ++bit) reg = (reg & 1) ? (reg >> 1) ^ 0xEDB88320u : reg >> 1;
        }
    return reg;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = qk::fuzz::write_scratch_file(
        "filter.cff", std::string_view(reinterpret_cast<const char*>(data), size));

    cff::FileFilterManager manager;
    try {
        manager.readFromFile(path.c_str(), true);
    } catch (VError* error) {
        delete error;
    }

    cff::FileFilterArchiver archiver;
    cff::FilterSourceInfo info;
    cff::FilterHashList hashes;
    try {
        archiver.retrieve(path.c_str(), info, hashes);
    } catch (VError* error) {
        delete error;
        check(hashes.empty(), "a refused file left hashes in the list");
        return 0;
    }
    check(hashes.size() == info.numberOfHashes, "hash count differs from the header");
    for (const cff::FilterHash& hash : hashes)
        check(hash.size() == cff::kFilterHashSize, "a hash of the wrong size");
    check(info.checksum == hash_checksum(hashes), "checksum accepted but wrong");
    check(info.version == cff::kFilterFileVersion, "version accepted but wrong");

    const std::string copy = qk::fuzz::scratch_dir() + "/copy.cff";
    archiver.save(copy.c_str(), info, hashes);
    cff::FilterSourceInfo info2;
    cff::FilterHashList hashes2;
    archiver.retrieve(copy.c_str(), info2, hashes2);
    check(info2 == info && hashes2 == hashes, "a saved list reads back differently");
    return 0;
}
