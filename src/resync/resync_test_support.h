// Synch files written for the resynchronisation tests: one list of entries straight through
// the synch file stream (so inactive entries can be stored too), and read back.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "formats/synch_set.h"

namespace qk::resync::test {

// Peripheral words: location server 0x04, disk 0x200, and a storage class byte.
inline constexpr unsigned kOnlineDisk = 0x10204;    // class 1, online
inline constexpr unsigned kWorkAreaDisk = 0x80204;  // class 8, work area
inline constexpr unsigned kOfflineDisk = 0x40204;   // class 4, offline
inline constexpr unsigned kFull = 1;
inline constexpr unsigned kIncremental = 2;

struct Entry {
    unsigned number;
    unsigned peripheral = kOnlineDisk;
    unsigned flags = kFull;
    bool active = true;
    unsigned parent = 0;  // marks which file an entry came from
};

inline VSynchEntry make_entry(const Entry& e) {
    VSynchEntry out;
    out.m_synchnum = e.number;
    out.m_parentSynchnum = e.parent;
    out.m_flags = e.flags;
    out.m_peripheral = e.peripheral;
    out.m_active = e.active;
    out.m_backupTime.year = static_cast<std::int16_t>(2000 + e.number);
    out.m_backupTime.month = 1;
    out.m_backupTime.day = 1;
    out.m_location = VFileName("/loc", -1, false);
    return out;
}

// Writes the file (folders made) with the entries in the given order, journal 1, no mirror.
inline void write_synch(const std::string& path, const std::vector<Entry>& entries) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    VSynchStream s;
    s.Open(path, VBinaryStream::WriteMode);
    s.WriteFileHeader(1);
    for (const Entry& e : entries) s.WriteEntry(make_entry(e));
    s.WriteFileTrailer(1);
    s.Close();
}

// The entries of a synch file as its set reads them.
inline std::vector<VSynchEntry> read_synch(const std::string& path) {
    VSynchSet set;
    EXPECT_EQ(set.OpenByFile(path, false), 1) << path;
    std::vector<VSynchEntry> out;
    for (int i = 0; i < set.NumEntries(); ++i) out.push_back(*set[i]);
    return out;
}

}  // namespace qk::resync::test
