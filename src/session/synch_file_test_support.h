// A task's synch file written for the session's tests: through the synch set, in a task
// folder below a work folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>

#include "formats/synch_set.h"

namespace qk::session::test {

// Entries of these (synch number, flags), each on peripheral 2, backed up on January 1st of
// the year 2000 + its number.
inline void write_synch_file(const std::string& workdir, const char* task,
                             std::initializer_list<std::pair<unsigned, unsigned>> entries) {
    std::filesystem::create_directories(workdir + task);
    VSynchSet set;
    ASSERT_EQ(set.Open(workdir.c_str(), task, true), 1);
    for (const auto& [n, flags] : entries) {
        VSynchEntry e;
        e.m_synchnum = n;
        e.m_flags = flags;
        e.m_peripheral = 2;
        e.m_backupTime.year = static_cast<std::int16_t>(2000 + n);
        e.m_backupTime.month = 1;
        e.m_backupTime.day = 1;
        e.m_location = VFileName("/loc", -1, false);
        set.AddEntry(&e);
    }
    ASSERT_EQ(set.Close(true), 1);
}

}  // namespace qk::session::test
