// Scripts of the test plug-in's raw data objects: a test fills one and hands its address to a
// backup object (general call 47) or a restore object (general call 48); from then on the
// object produces the raw files of the script at backup, or takes raw files at restore, and
// records in the script what it was asked. A null address detaches the script (the object
// then answers as it did without one). The script is the test's and must outlive its use.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct subStreamInfo;
class FileHdrChecksum;

namespace qk::test {

// One sub-stream of a raw file: its bytes, or, when `data` is empty, `patternBytes` bytes of
// the repeating pattern raw_pattern_byte gives.
struct RawStreamScript {
    std::string data;
    std::uint64_t patternBytes = 0;
};

// The byte at `offset` of a pattern stream; the pattern repeats every kRawPatternPeriod bytes.
inline constexpr std::uint64_t kRawPatternPeriod = 251;
inline char raw_pattern_byte(std::uint64_t offset) {
    return static_cast<char>((offset % kRawPatternPeriod) * 7 & 0xFF);
}

// One object the backup object's search finds.
struct RawFileScript {
    std::string name;  // the name string the search gives
    bool giveName = true;  // false: the name-string pointer stays null
    // The paths of the full-path record's name-space blocks (none: a record without blocks).
    std::vector<std::string> recordPaths;
    bool giveRecord = true;  // false: the record pointer stays null
    // The record of the current file information, handed out as it stands (two 32-bit words,
    // the second its kind, then the header body); empty: none is handed out.
    std::vector<unsigned char> header;
    std::vector<RawStreamScript> streams;
};

struct RawBackupScript {
    std::vector<RawFileScript> files;
    // When 0 or more, the search lowers the longest allowed name length to it.
    int lowerLongest = -1;
    bool readAnswer = true;   // what each read answers (the bytes are delivered either way)
    bool errorSoFar = false;  // what the error-so-far question answers
    // Fills the descriptor of sub-stream `stream` of the current file (the test knows it).
    std::function<void(int stream, subStreamInfo* info)> describe;

    // What the object was asked, in order, reads aside: "getNextRawFile first=1 spec=S
    // longest=N", "freeRawFile", "getCurrentFileInfo", "freeFileInfo",
    // "getCurrentStreamInfo first=1", "closeStream", "closeFile", "isErrorSoFar"; a release of
    // something the object did not hand out adds " (foreign)".
    std::vector<std::string> calls;
    std::uint64_t reads = 0;
    const FileHdrChecksum* previousChecksum = nullptr;  // as the last access passed them
    void* newChecksum = nullptr;
};

struct RawRestoreScript {
    bool openStreamAnswer = true;
    bool writeAnswer = true;
    bool closeStreamAnswer = true;
    bool closeFileAnswer = true;
    // The operation ("openFile", "openStream", "writeStream", "closeStream", "closeFile")
    // that throws instead of answering: a plug-in exception when `throwPluginException`, else
    // a standard exception; each with the text `throwText`.
    std::string throwIn;
    bool throwPluginException = true;
    std::string throwText = "thrown by the test plug-in";

    // "openFile PATH NAME", "openStream first=1", "writeStream N", "closeStream", "closeFile".
    std::vector<std::string> calls;
    std::string written;  // every byte written, in order
    const subStreamInfo* lastInfo = nullptr;
};

}  // namespace qk::test
