// The buffer size of a save set on this machine, read from its head before the session
// reads it.
#include "restore/save_set_buffer_size.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "diag/message.h"
#include "diag/message_parameter.h"
#include "diag/module_table.h"
#include "formats/sidf_codec.h"
#include "records/request_options.h"

namespace {

// The buffer size the session reads a local save set in when the request names none.
constexpr std::uint32_t kSbDefaultBuffer = 32768;
// The most of a save set's head read: the file-set header's buffer and the next table's
// start, for buffers up to a mebibyte.
constexpr std::size_t kSbHeadBytes = (std::size_t{1} << 20) + 4096;
constexpr std::size_t kSbSector = 512;
// A save set that does not record its buffer size, read in buffers of another size.
constexpr int kMsgSbOtherSize = 4478;

// The file's first `limit` bytes (fewer when it is shorter); empty when it cannot be read.
std::vector<char> sb_head(int fd, std::size_t limit) {
    std::vector<char> bytes(limit);
    std::size_t got = 0;
    while (got < limit) {
        const ssize_t n = pread(fd, bytes.data() + got, limit - got, static_cast<off_t>(got));
        if (n < 0) return {};
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

// The table at `offset` of `bytes`, decoded whole by `codec`: its id, or 0.
unsigned sb_table_at(sidf* codec, std::vector<char>& bytes, std::size_t offset, unsigned* consumed) {
    if (offset >= bytes.size()) return 0;
    sidf_set_buffer(codec, bytes.data() + offset, static_cast<unsigned>(bytes.size() - offset));
    unsigned id = 0;
    unsigned used = 0;
    if (sidf_get_fldtbl(codec, &id, &used) != 1) return 0;
    if (consumed != nullptr) *consumed = used;
    return id;
}

}  // namespace

std::optional<SaveSetBuffers> rst_save_set_buffers(const std::string& path) {
    // Only a plain file is opened: opening a tape's device may move or rewind the tape.
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    std::vector<char> bytes;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        bytes = sb_head(fd, std::min<std::size_t>(kSbHeadBytes, static_cast<std::size_t>(st.st_size)));
    close(fd);
    if (bytes.empty()) return std::nullopt;

    sidf* codec = sidf_create(false);
    if (codec == nullptr) return std::nullopt;
    std::optional<SaveSetBuffers> out;
    unsigned used = 0;
    const unsigned first = sb_table_at(codec, bytes, 0, &used);
    if (first == SIDF_FILE_SET_HEADER || first == SIDF_FILE_SET_HEADER_NEXT) {
        SaveSetBuffers found;
        found.recorded = codec->fsethdr.buffer_size;
        // The file-set header's buffer is padded with zeros to its end.
        std::size_t next = used;
        while (next < bytes.size() && bytes[next] == 0) ++next;
        // A buffer is whole sectors: a table elsewhere tells no buffer size.
        const unsigned following = next > used && next % kSbSector == 0 ? sb_table_at(codec, bytes, next, nullptr) : 0;
        if (following == SIDF_BUFFER_HEADER || following == SIDF_FILE_SET_TRAILER)
            found.laidOut = static_cast<std::uint32_t>(next);
        out = found;
    }
    sidf_destroy(codec);
    return out;
}

bool rst_take_save_set_buffer_size(const std::string& path, devopt& options) {
    const std::optional<SaveSetBuffers> buffers = rst_save_set_buffers(path);
    if (!buffers) return true;
    const std::uint32_t reading = options.bufsize != 0 ? options.bufsize : kSbDefaultBuffer;
    if (buffers->recorded != 0) {
        options.bufsize = buffers->recorded;
        options.blksize = buffers->recorded;
        return true;
    }
    if (buffers->laidOut == 0 || buffers->laidOut == reading) return true;
    I18NMessage::Message::LogMsg(kMsgSbOtherSize, msg_mod2str(kRestoreModule), I18NMessage::SeverityFatal,
                                 I18NMessage::NameParameter(path), I18NMessage::Parameter(buffers->laidOut),
                                 I18NMessage::Parameter(reading));
    return false;
}
