#include "resync/synch_file_writer.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "diag/verror.h"
#include "formats/synch_set.h"

namespace {

std::atomic<unsigned> g_counter{0};

// Creates a new file beside `target` under a name of its own (never one that exists) and
// writes the list into it; the name, or empty after logging the error.
std::string write_beside(const std::string& target, const std::vector<VSynchEntry>& entries,
                         std::uint32_t journal) {
    constexpr int kNameTries = 100;
    for (int attempt = 0; attempt < kNameTries; ++attempt) {
        const std::string temp = target + "." + std::to_string(::getpid()) + "-" +
                                 std::to_string(g_counter.fetch_add(1)) + ".tmp";
        VSynchStream stream;
        try {
            stream.OpenNewExclusive(temp.c_str(), VBinaryStream::WriteMode);
        } catch (VError* e) {
            delete e;  // taken by someone else: the next name
            continue;
        }
        try {
            stream.Save(entries, journal);
            stream.Close();
            return temp;
        } catch (VError* e) {
            e->LogShow(nullptr, VString());
            delete e;
            ::unlink(temp.c_str());
            return {};
        }
    }
    return {};
}

}  // namespace

bool resync_write_synch_files(const std::string& synchFile, const std::vector<VSynchEntry>& entries,
                              std::uint32_t journal) {
    const std::string mirrorFile = syn_mirror_file_name(synchFile);
    const std::string synchTemp = write_beside(synchFile, entries, journal);
    if (synchTemp.empty()) return false;
    const std::string mirrorTemp = write_beside(mirrorFile, entries, journal);
    if (mirrorTemp.empty()) {
        ::unlink(synchTemp.c_str());
        return false;
    }
    if (std::rename(synchTemp.c_str(), synchFile.c_str()) != 0) {
        ::unlink(synchTemp.c_str());
        ::unlink(mirrorTemp.c_str());
        return false;
    }
    if (std::rename(mirrorTemp.c_str(), mirrorFile.c_str()) != 0) {
        ::unlink(mirrorTemp.c_str());
        return false;
    }
    return true;
}
