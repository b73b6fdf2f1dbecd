// The test plug-in's raw data behaviour (built into the plug-in only): a producer behind the
// backup object's raw operations and a taker behind the restore object's, each answering from
// the script a test attached (plugins/test_plugins/raw_script.h). Without a script the
// producer finds nothing and the taker answers true.
#pragma once

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "formats/full_path_record.h"
#include "plugins/host_services.h"
#include "plugins/plugin_interfaces.h"
#include "plugins/test_plugins/raw_script.h"

namespace qk::test {

// Plays back a script's raw files to the host, while the taker below records what a restore hands
// it and answers or throws as scripted. The producer is a cursor: the file search picks the
// current file, the file information rewinds its streams, each stream query steps to the next
// stream, and reads advance an offset within it. The host has to call in that order. Records and
// headers handed out stay owned here until they are given back.
class RawProducer {
public:
    // Rewinds the search and the streams but keeps the lists of records and headers, so items
    // handed out under an earlier script can still be given back.
    void attach(RawBackupScript* script) {
        m_script = script;
        m_file = -1;
        m_stream = -1;
    }

    // Steps the file cursor and fills the outputs the script allows. The incoming longest length
    // is dereferenced for the call record, so it must not be null. When nothing is found the
    // outputs stay as they were.
    bool nextFile(bool first, const char* spec, std::string** name, int* longest,
                  full_pth** record) {
        if (m_script == nullptr) return false;
        m_script->calls.push_back("getNextRawFile first=" + std::to_string(first) +
                                  " spec=" + (spec != nullptr ? spec : "(null)") +
                                  " longest=" + std::to_string(*longest));
        m_file = first ? 0 : m_file + 1;
        // With two files the cursor goes 0, 1, 2; at 2 the answer is false and the cursor stays
        // past the end, so there is no current file until a new search starts.
        if (m_file < 0 || m_file >= static_cast<int>(m_script->files.size())) return false;
        const RawFileScript& file = m_script->files[m_file];
        if (m_script->lowerLongest >= 0) *longest = m_script->lowerLongest;
        // The host receives the address of this member, so the text holds only until the next file
        // is found.
        m_name = file.name;
        if (file.giveName) *name = &m_name;
        if (file.giveRecord) {
            auto* made = new full_pth;
            for (const std::string& path : file.recordPaths) made->fnsent.emplace_back(2, path);
            // Remembered by address, so that the release can tell this object's records from
            // others and the destructor can delete those not returned.
            m_records.push_back(made);
            *record = made;
        }
        return true;
    }

    // Deletes a record only when it is still listed. A null pointer, or one already released and
    // so off the list, is noted as foreign and left alone.
    void freeRecord(full_pth* record) {
        const auto it = std::find(m_records.begin(), m_records.end(), record);
        if (it == m_records.end()) {
            if (m_script != nullptr) m_script->calls.emplace_back("freeRawFile (foreign)");
            return;
        }
        m_records.erase(it);
        delete record;
        if (m_script != nullptr) m_script->calls.emplace_back("freeRawFile");
    }

    void fileInfo(Plugins::RawFileHeader** header, const FileHdrChecksum* previous,
                  void* newChecksum) {
        if (m_script == nullptr) return;
        m_script->calls.emplace_back("getCurrentFileInfo");
        // Only the addresses are kept, so a test may compare them but can read through them only
        // while the host's objects live.
        m_script->previousChecksum = previous;
        m_script->newChecksum = newChecksum;
        // The stream query increments before use, so -1 makes the next one give stream 0. The file
        // search does not rewind this, so each new file needs its information fetched before its
        // streams.
        m_stream = -1;
        const RawFileScript* file = current();
        if (file == nullptr || file->header.empty()) return;
        // Each call gives out its own copy, which the host may hold while the script's bytes stay
        // unchanged.
        auto* bytes = new unsigned char[file->header.size()];
        std::memcpy(bytes, file->header.data(), file->header.size());
        m_headers.push_back(bytes);
        *header = reinterpret_cast<Plugins::RawFileHeader*>(bytes);
    }

    void freeInfo(Plugins::RawFileHeader* header) {
        // Cast back to the type it was allocated as, both for the search by address and for the
        // array delete.
        auto* bytes = reinterpret_cast<unsigned char*>(header);
        const auto it = std::find(m_headers.begin(), m_headers.end(), bytes);
        if (it == m_headers.end()) {
            if (m_script != nullptr) m_script->calls.emplace_back("freeFileInfo (foreign)");
            return;
        }
        m_headers.erase(it);
        delete[] bytes;
        if (m_script != nullptr) m_script->calls.emplace_back("freeFileInfo");
    }

    // The argument `first` is only recorded; the position comes from the stream cursor alone. A
    // file with two streams answers true, true, false.
    bool streamInfo(bool first, subStreamInfo* info) {
        if (m_script == nullptr) return false;
        m_script->calls.push_back("getCurrentStreamInfo first=" + std::to_string(first));
        const RawFileScript* file = current();
        ++m_stream;
        m_offset = 0;
        if (file == nullptr || m_stream >= static_cast<int>(file->streams.size())) return false;
        if (m_script->describe) m_script->describe(m_stream, info);
        return true;
    }

    // Copies the next bytes of the current stream. The outputs are preset to no bytes and end,
    // which is what the host sees on each early false return.
    bool read(char* buffer, unsigned size, unsigned* got, bool* end) {
        *got = 0;
        *end = true;
        if (m_script == nullptr) return false;
        ++m_script->reads;
        const RawFileScript* file = current();
        if (file == nullptr || m_stream < 0 || m_stream >= static_cast<int>(file->streams.size()))
            return false;
        const RawStreamScript& stream = file->streams[m_stream];
        // Literal data wins over a pattern length. With neither, the length is 0 and the first
        // read gives no bytes and the end.
        const std::uint64_t length = stream.data.empty() ? stream.patternBytes : stream.data.size();
        // The offset never passes the length, so the subtraction cannot wrap, and the minimum is
        // at most `size`, so it fits. A stream of 250 bytes read by 100 gives 100, 100 and 50, the
        // last with the end set.
        const auto count = static_cast<unsigned>(std::min<std::uint64_t>(size, length - m_offset));
        if (stream.data.empty())
            fill_pattern(buffer, count);
        else
            std::memcpy(buffer, stream.data.data() + m_offset, count);
        m_offset += count;
        *got = count;
        *end = m_offset == length;
        return m_script->readAnswer;
    }

    void closeStream() {
        if (m_script != nullptr) m_script->calls.emplace_back("closeStream");
    }
    void closeFile() {
        if (m_script != nullptr) m_script->calls.emplace_back("closeFile");
    }
    bool errorSoFar() {
        if (m_script == nullptr) return false;
        m_script->calls.emplace_back("isErrorSoFar");
        return m_script->errorSoFar;
    }

    // Frees what the host did not give back; the script is not touched, as it belongs to the test.
    ~RawProducer() {
        for (full_pth* record : m_records) delete record;
        for (unsigned char* bytes : m_headers) delete[] bytes;
    }

private:
    // Null before the first search and after one that found nothing, so callers must check it.
    const RawFileScript* current() const {
        if (m_script == nullptr || m_file < 0 || m_file >= static_cast<int>(m_script->files.size()))
            return nullptr;
        return &m_script->files[m_file];
    }

    // Copies the pattern from the current offset, a period-aligned block at a time.
    void fill_pattern(char* buffer, unsigned count) const {
        static const std::vector<char> block = [] {
            // The extra period lets a full piece start at any phase: the worst case, 250 + 65536,
            // still ends inside the block.
            std::vector<char> made(kBlock + kRawPatternPeriod);
            for (std::size_t i = 0; i < made.size(); ++i) made[i] = raw_pattern_byte(i);
            return made;
        }();
        std::uint64_t offset = m_offset;
        while (count > 0) {
            const unsigned piece = std::min<unsigned>(count, kBlock);
            // The remainder keeps the pattern continuous across pieces and reads: at offset 65536
            // the copy starts at block byte 25, since 261 periods make 65511.
            std::memcpy(buffer, block.data() + offset % kRawPatternPeriod, piece);
            buffer += piece;
            offset += piece;
            count -= piece;
        }
    }

    static constexpr unsigned kBlock = 65536;
    RawBackupScript* m_script = nullptr;
    int m_file = -1;
    int m_stream = -1;
    std::uint64_t m_offset = 0;
    std::string m_name;
    std::vector<full_pth*> m_records;
    std::vector<unsigned char*> m_headers;
};

// Each operation records its call first and may throw next, so the script also shows the call that
// failed.
class RawTaker {
public:
    void attach(RawRestoreScript* script) { m_script = script; }

    void openFile(const char* path, const char* name) {
        if (m_script == nullptr) return;
        m_script->calls.push_back(std::string("openFile ") + (path != nullptr ? path : "(null)") +
                                  " " + (name != nullptr ? name : "(null)"));
        maybe_throw("openFile");
    }
    bool openStream(bool first, subStreamInfo* info) {
        if (m_script == nullptr) return true;
        m_script->calls.push_back("openStream first=" + std::to_string(first));
        m_script->lastInfo = info;
        maybe_throw("openStream");
        return m_script->openStreamAnswer;
    }
    bool writeStream(const char* buffer, unsigned size, unsigned* written) {
        if (m_script == nullptr) return true;
        m_script->calls.push_back("writeStream " + std::to_string(size));
        maybe_throw("writeStream");
        if (!m_script->writeAnswer) {
            *written = 0;
            return false;
        }
        // Appended by size, so zero bytes in the data are kept.
        m_script->written.append(buffer, size);
        *written = size;
        return true;
    }
    bool closeStream() {
        if (m_script == nullptr) return true;
        m_script->calls.emplace_back("closeStream");
        maybe_throw("closeStream");
        return m_script->closeStreamAnswer;
    }
    bool closeFile() {
        if (m_script == nullptr) return true;
        m_script->calls.emplace_back("closeFile");
        maybe_throw("closeFile");
        return m_script->closeFileAnswer;
    }

private:
    void maybe_throw(const char* operation) const {
        // An empty `throwIn` matches no operation, so nothing is thrown by default.
        if (m_script->throwIn != operation) return;
        if (m_script->throwPluginException) throw Plugins::PluginException(7, m_script->throwText);
        throw std::runtime_error(m_script->throwText);
    }

    RawRestoreScript* m_script = nullptr;
};

}  // namespace qk::test
