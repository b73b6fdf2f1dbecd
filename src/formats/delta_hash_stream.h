// The hash index file of a delta signature file (same name, extension "DTX"): an open
// addressing table from a hash of each file name to the position of the file's entry in the
// delta file, so that a file is found without reading the delta file from its start.
//
// Layout:
//   0   4   version, 12 (readers refuse anything below)
//   4   4   serial number of the indexed delta file (never 0)
//   8   4   synch number of the indexed delta file (never 0)
//   12  4   slot count (never 0)
//   16  4   highest slot written (not above the slot count)
//   20  12 per slot: the name hash (4 bytes, low byte first), then the entry's position in
//       the delta file (8 bytes, most significant first on every machine)
// A slot whose hash and position are both 0 is empty; the file ends after the highest slot
// written, and unwritten slots read as zeros.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/binary_stream.h"

class VDeltaFileStream;
class VFileName;

inline constexpr int DTX_MSG_BUILD_FAILED = 4162;
inline constexpr int DTX_MSG_OLD_VERSION = 4346;
inline constexpr int DTX_MSG_USAGE = 4714;
inline constexpr int DTX_MSG_CREATION = 4715;
inline constexpr int DTX_STATUS_BUILDING = 5347;
inline constexpr int DTX_STATUS_PROGRESS = 5353;
inline constexpr int DTX_STATUS_BUILT = 5354;

// A set of bits, one per slot of the table being built.
class dynamic_bitset2 {
  public:
    // Grows with new bits clear, or cuts.
    void resize(std::size_t n) { m_bits.resize(n, false); }
    std::size_t size() const { return m_bits.size(); }
    bool test(std::size_t i) const { return m_bits[i]; }
    void set(std::size_t i) { m_bits[i] = true; }

  private:
    std::vector<bool> m_bits;
};

// One slot waiting in the cache to be written.
struct DeltaIndexEntryInfo {
    std::uint32_t location;
    std::uint32_t hash;
    std::uint64_t offset;
};

class VDeltaHashStream : public VBinaryStream {
  public:
    static constexpr std::uint32_t kVersion = 12;
    static constexpr unsigned kHeaderBytes = 20;
    static constexpr unsigned kSlotBytes = 12;

    VDeltaHashStream() = default;
    ~VDeltaHashStream() override = default;

    // Opens the file; read modes read and check the header, other modes write the current
    // one. Open errors pass through; a header error closes the stream and throws 4355 of
    // module 18 with the file name.
    void Open(const std::string& path, AccessMode mode);
    void Close();
    bool IsOpen() const { return m_open; }
    const std::string& GetName() const { return m_name; }

    void ReadFileHeader();
    void WriteFileHeader();

    // h = h x 131 + c over the text's bytes taken as signed 8-bit values, modulo 2^32.
    static std::uint32_t hash(std::string_view text);
    // Looks the name up; when found, the delta file stands after the name's file entry,
    // which is its current entry. Not found: the delta file is back where it was.
    bool probe(const VFileName& name, std::uint32_t nameHash, VDeltaFileStream& deltaFile);
    // Places one name in the table being built; a table with no free slot throws.
    void store(std::uint32_t nameHash, std::uint64_t position);
    // Writes the cached slots.
    void flushCache();
    // Writes the header at the start of the file.
    void Commit();
    // Builds the index of an open delta file (from its current position) into `path`; any
    // failure throws 4162 of module 18 with the first name of the delta file's current entry.
    void create(VDeltaFileStream& deltaFile, const std::string& path);
    // Logs the probe counters (4714) or the build counters (4715).
    void showUsage();
    void showCreation();

    std::uint32_t m_fileversion = kVersion;
    std::uint32_t m_serialnumber = 0;
    std::uint32_t m_synchnum = 0;
    std::uint32_t m_slotcount = 0;
    std::uint32_t m_maxlocation = 0;
    std::uint32_t m_fillfactor = 75;
    std::uint32_t m_reportstats = 0;

    std::uint32_t m_probes = 0;
    std::uint32_t m_stores = 0;
    std::uint32_t m_collisions = 0;
    std::uint32_t m_seeks = 0;
    std::uint32_t m_hashhits = 0;
    std::uint32_t m_matches = 0;
    std::uint32_t m_createticks = 0;

  private:
    std::uint32_t homeSlot(std::uint32_t nameHash) const;
    void build(VDeltaFileStream& deltaFile, const std::string& path);
    std::uint32_t countNames(VDeltaFileStream& deltaFile);

    dynamic_bitset2 m_usedslots;
    std::vector<DeltaIndexEntryInfo> m_cache;
    std::size_t m_cachecapacity = 200000;
    std::string m_name;
    bool m_open = false;
};
