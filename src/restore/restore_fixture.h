// Save sets for the restore's tests, fuzz seeds and benchmark, made the way a backup makes
// them: a real tree on disk (nested and empty folders, files at the sizes around a stream
// record's 32,768 bytes, UTF-8 names, user attributes, an ACL, fixed modes and times) is
// read through the file-system channel's backup streams, each stream is cut into records of
// up to 32 sub-blocks, compressed by the project's engines and enciphered by its ciphers,
// and the tables and data go through a local session's write path onto a disk save set.
// Trailer CRCs are chained with zlib's crc32 and the key check is a CRC written here from
// its definition, so neither comes from the code a restore test exercises.
//
// Variants: a pass key (or none), a stored key check that does not match, the category word
// (the delta bit), files described in the Win32 name space, block or whole-stream
// compression or none, a wrong data CRC in chosen file trailers, a data stream whose first
// sub-block is stored as given (a damaged block), streams without security
// and attributes, a security stream over several records or of unknown length, one more
// stream of a chosen type, the file-set header's format version, and any entry written
// record by record (delta records, refused stream types, empty streams). The save set tells
// the sizes each entry's records declare.
//
// Header-only: the test programs, the fuzz target and the benchmark include it; none of it
// belongs in the engine's library.
#pragma once

#include <acl/libacl.h>
#include <fcntl.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "cipher/algorithm.h"
#include "cipher/md5.h"
#include "compress/engine_factory.h"
#include "core/buffer.h"
#include "core/isotime.h"
#include "core/kp_helpers.h"
#include "crypt/encryption_wrapper.h"
#include "device/device_channel.h"
#include "device/disk_file.h"
#include "device/disk_file_test_support.h"
#include "device/disk_search_context.h"
#include "device/sub_stream.h"
#include "formats/header_objects.h"
#include "formats/sidf_codec.h"
#include "job/parameter_store.h"
#include "job/parameter_texts.h"
#include "names/name_spaces.h"
#include "records/restore_request.h"
#include "restore/pipeline_test_records.h"
#include "restore/restore_wide_state.h"
#include "selection/selection_list.h"
#include "session/assign.h"
#include "session/disconnect.h"
#include "session/local_media.h"
#include "session/ready.h"
#include "session/safeset_data.h"
#include "session/safeset_open_close.h"
#include "session/session.h"
#include "session/session_clock.h"

namespace qk::test::restore_fixture {

using Bytes = std::string;

// ---- values computed outside the engine --------------------------------------------------

// CRC-32 most significant bit first over polynomial 0x04C11DB7, register from 0xFFFFFFFF,
// result complemented (published as CRC-32/BZIP2; "123456789" gives 0xFC891918). The key
// check of a pass key is this value: the engine's CRC of kind 5 from 0xFFFFFFFF XORs its
// initial value into the result, which is the same complement.
inline std::uint32_t msb_first_crc(const Bytes& bytes) {
    std::uint32_t reg = 0xFFFFFFFFu;
    for (const char c : bytes) {
        reg ^= static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 24;
        for (int bit = 0; bit < 8; ++bit)
            reg = (reg & 0x80000000u) != 0 ? (reg << 1) ^ 0x04C11DB7u : reg << 1;
    }
    return reg ^ 0xFFFFFFFFu;
}

// The key-check text the file-set header stores: lower-case hexadecimal of the 32-bit
// value, no leading zeros ("0" for an empty key).
inline std::string key_check_text(const std::string& passKey) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(msb_first_crc(passKey)));
    return text;
}

// The running stream CRC the restore keeps per stream type, from its initial 0xFFFFFFFF
// over the records' expanded bytes in order (an empty record leaves it); 0, "none", when
// nothing was written.
class StreamCrc {
  public:
    void add(const Bytes& plain) { value_ = qk::test::pipeline::chain_crc(value_, plain); }
    std::uint32_t value() const { return value_ == 0xFFFFFFFFu ? 0 : value_; }

  private:
    std::uint32_t value_ = 0xFFFFFFFFu;
};

// ---- the tree ----------------------------------------------------------------------------

struct Entry {
    std::string path;  // relative to the tree's root, '/'-separated
    bool folder = false;
    Bytes data;            // a file's contents
    mode_t mode = 0644;    // permission bits
    std::int64_t mtime = 0;
    std::int64_t atime = 0;
    std::vector<std::pair<std::string, Bytes>> xattrs;  // user.* attributes
    std::string acl;  // an access ACL in libacl's text form; empty: none beyond the mode
};

using Tree = std::vector<Entry>;

// A folder entry with its mode and modification time (its access time a little later, so
// that the two are told apart when compared).
inline Entry folder_entry(std::string path, mode_t mode, std::int64_t mtime) {
    Entry e;
    e.path = std::move(path);
    e.folder = true;
    e.mode = mode;
    e.mtime = mtime;
    e.atime = mtime + 3;
    return e;
}

// Deterministic contents: runs of a few letters mixed with noise, so the adaptive engine
// compresses part of each sub-block and stores some raw.
inline Bytes contents(std::size_t n, std::uint32_t seed) {
    Bytes out(n, '\0');
    std::uint32_t x = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        out[i] = (i / 512) % 3 == 2 ? static_cast<char>(x >> 16) : static_cast<char>('a' + ((x >> 24) % 4));
    }
    return out;
}

// The tree of the restore's end-to-end tests.
inline Tree standard_tree() {
    constexpr std::int64_t t = 1600000000;
    Tree tree;
    auto folder = [&](std::string path, mode_t mode, std::int64_t mtime) {
        Entry e;
        e.path = std::move(path);
        e.folder = true;
        e.mode = mode;
        e.mtime = mtime;
        e.atime = mtime + 5;
        tree.push_back(std::move(e));
        return tree.size() - 1;
    };
    auto file = [&](std::string path, std::size_t size, mode_t mode, std::int64_t mtime) {
        Entry e;
        e.path = std::move(path);
        e.data = contents(size, static_cast<std::uint32_t>(size + tree.size()));
        e.mode = mode;
        e.mtime = mtime;
        e.atime = mtime + 7;
        tree.push_back(std::move(e));
        return tree.size() - 1;
    };
    // In the order a backup walks it: folders before their contents, names in byte order.
    folder("docs", 0755, t + 100);
    const std::size_t big = file("docs/big", (1u << 20) + 1, 0644, t + 15);
    tree[big].xattrs = {{"user.alpha", "one"}, {"user.beta", Bytes("two\0bytes", 9)}};
    folder("docs/empty", 0700, t + 101);
    const std::size_t nested = folder("docs/nested", 0750, t + 102);
    tree[nested].xattrs = {{"user.folder", "kept on a folder"}};
    folder("docs/nested/deeper", 0755, t + 103);
    file("docs/nested/deeper/empty-file", 0, 0644, t + 11);
    file("docs/nested/deeper/one-byte", 1, 0600, t + 10);
    file("docs/nested/one-record", 32768, 0644, t + 13);
    file("docs/nested/over-a-record", 32769, 0604, t + 14);
    file("docs/nested/under-a-record", 32767, 0640, t + 12);
    const std::size_t acl = file("docs/with-acl", 100, 0640, t + 16);
    tree[acl].acl = "u::rw-,u:1234:r--,g::r--,m::r--,o::---";
    folder("gr\xC3\xBC\xC3\x9F" "e", 0755, t + 104);                           // "grüße"
    file("gr\xC3\xBC\xC3\x9F" "e/\xE6\x97\xA5\xE6\x9C\xAC", 300, 0644, t + 17);  // "日本"
    file("top-level", 5000, 0755, t + 18);
    return tree;
}

// Whether the folder's file system takes user attributes.
inline bool supports_user_xattrs(const std::string& folder) {
    const std::string probe = folder + "/.xattr-probe";
    std::ofstream(probe).put('x');
    const bool ok = setxattr(probe.c_str(), "user.probe", "1", 1, 0) == 0;
    std::remove(probe.c_str());
    return ok;
}

namespace detail {

inline void require(bool ok, const std::string& what) {
    if (!ok) throw std::runtime_error("restore fixture: " + what);
}

inline void set_times(const std::string& path, std::int64_t atime, std::int64_t mtime) {
    const struct timespec times[2] = {{static_cast<time_t>(atime), 0}, {static_cast<time_t>(mtime), 0}};
    require(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0, "times of " + path);
}

}  // namespace detail

// Makes the tree under `root` (an existing folder): entries in order, each folder's mode
// and times set after everything inside it. Attributes only when `xattrs` (the caller asks
// supports_user_xattrs); ACLs always (libacl; a file system without them throws).
inline void make_tree(const std::string& root, const Tree& tree, bool xattrs = true) {
    using detail::require;
    for (const Entry& e : tree) {
        const std::string path = root + "/" + e.path;
        if (e.folder) {
            require(mkdir(path.c_str(), 0700) == 0, "mkdir " + path);
        } else {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(e.data.data(), static_cast<std::streamsize>(e.data.size()));
            require(out.good(), "write " + path);
        }
        if (xattrs)
            for (const auto& [name, value] : e.xattrs)
                require(setxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0) == 0,
                        "setxattr " + path);
        if (!e.folder) {
            require(chmod(path.c_str(), e.mode) == 0, "chmod " + path);
            if (!e.acl.empty()) {
                acl_t acl = acl_from_text(e.acl.c_str());
                require(acl != nullptr, "ACL text " + e.acl);
                const int rc = acl_set_file(path.c_str(), ACL_TYPE_ACCESS, acl);
                acl_free(acl);
                require(rc == 0, "acl_set_file " + path);
            }
            detail::set_times(path, e.atime, e.mtime);
        }
    }
    // Folders deepest first, so that setting one's times is not undone by its contents.
    for (auto it = tree.rbegin(); it != tree.rend(); ++it) {
        if (!it->folder) continue;
        const std::string path = root + "/" + it->path;
        require(chmod(path.c_str(), it->mode) == 0, "chmod " + path);
        detail::set_times(path, it->atime, it->mtime);
    }
}

// The access ACL of a path in libacl's long text, users and groups by number: a name is
// looked up when the text is made, so an account made or removed meanwhile (by a test
// beside this one) would change the text of an unchanged ACL. Empty when it has none beyond
// the mode.
inline std::string acl_text(const std::string& path) {
    acl_t acl = acl_get_file(path.c_str(), ACL_TYPE_ACCESS);
    if (acl == nullptr) return "";
    std::string out;
    if (acl_equiv_mode(acl, nullptr) != 0) {
        char* text = acl_to_any_text(acl, nullptr, '\n', TEXT_NUMERIC_IDS);
        if (text != nullptr) out = text;
        acl_free(text);
    }
    acl_free(acl);
    return out;
}

// The user attributes of a path, by name.
inline std::map<std::string, Bytes> user_xattrs(const std::string& path) {
    std::map<std::string, Bytes> out;
    const ssize_t n = llistxattr(path.c_str(), nullptr, 0);
    if (n <= 0) return out;
    std::string names(static_cast<std::size_t>(n), '\0');
    const ssize_t got = llistxattr(path.c_str(), names.data(), names.size());
    for (std::size_t at = 0; got > 0 && at < static_cast<std::size_t>(got);) {
        const std::string name = names.c_str() + at;
        at += name.size() + 1;
        if (name.rfind("user.", 0) != 0) continue;
        const ssize_t size = lgetxattr(path.c_str(), name.c_str(), nullptr, 0);
        Bytes value(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
        if (size > 0) (void)lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
        out[name] = value;
    }
    return out;
}

// A whole file's bytes.
inline Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// What differs between the tree under `expected` and the one under `actual`, one line per
// difference (empty: the same): names, kinds, bytes, modes, modification times, user
// attributes and ACLs, folders included. Symbolic links are compared as links, by name and
// target, never through them.
inline std::vector<std::string> tree_differences(const std::string& expected, const std::string& actual) {
    namespace fs = std::filesystem;
    std::vector<std::string> out;
    auto listing = [](const std::string& root) {
        std::set<std::string> names;
        // Lexically: fs::relative resolves links, which would list a link under its target's name.
        for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
            names.insert(it->path().lexically_relative(root).generic_string());
        return names;
    };
    const std::set<std::string> a = listing(expected), b = listing(actual);
    for (const auto& name : a)
        if (b.count(name) == 0) out.push_back("missing: " + name);
    for (const auto& name : b)
        if (a.count(name) == 0) out.push_back("extra: " + name);
    for (const auto& name : a) {
        if (b.count(name) == 0) continue;
        const std::string p = expected + "/" + name, q = actual + "/" + name;
        struct stat s {}, t {};
        if (lstat(p.c_str(), &s) != 0 || lstat(q.c_str(), &t) != 0) {
            out.push_back("unreadable: " + name);
            continue;
        }
        if ((s.st_mode & S_IFMT) != (t.st_mode & S_IFMT)) {
            out.push_back("kind: " + name);  // nothing else of the two compares
            continue;
        }
        if ((s.st_mode & 07777) != (t.st_mode & 07777)) out.push_back("mode: " + name);
        // A restore gives a symbolic link its owner only, never its own times.
        if (s.st_mtime != t.st_mtime && !S_ISLNK(s.st_mode)) out.push_back("mtime: " + name);
        if (S_ISREG(s.st_mode) && (s.st_size != t.st_size || read_file(p) != read_file(q)))
            out.push_back("bytes: " + name);
        if (S_ISLNK(s.st_mode)) {
            std::error_code e, f;
            const fs::path from = fs::read_symlink(p, e), to = fs::read_symlink(q, f);
            if (e || f || from != to) out.push_back("target: " + name);
        }
        if (user_xattrs(p) != user_xattrs(q)) out.push_back("xattrs: " + name);
        // An ACL belongs to what a link points at, which is compared under its own name.
        if (!S_ISLNK(s.st_mode) && acl_text(p) != acl_text(q))
            out.push_back("acl: " + name);
    }
    return out;
}

// ---- stored streams ----------------------------------------------------------------------

// How a stream's records are stored.
enum class Packing {
    Blocks,  // format 3, indicator 5: each sub-block compressed alone by the adaptive engine
    Stream,  // format 1, indicator 1: one 12-bit LZW stream over the whole stream
    Raw,     // format 0, indicator 0: the bytes as they are
};

// One stream-data record: its header fields, stored bytes and the bytes the restore writes
// for it.
struct StoredRecord {
    std::uint16_t format = 0;
    std::uint8_t compression = 0;
    std::uint16_t blockSize = 0;
    std::uint32_t map = 0;
    std::vector<std::uint16_t> lengths;
    std::uint32_t expanded = 0;
    std::uint32_t original = 0;
    Bytes stored;
    Bytes plain;
};

struct StoredStream {
    std::uint16_t type = 0;  // SIDF stream type
    std::string name;
    std::uint64_t length = 0;              // stream_length
    std::uint64_t uncompressedLength = 0;  // written with indicator 1
    std::vector<StoredRecord> records;     // none: a stream header of size 0
};

// Stores `plain` as stream `type` in records of up to 32 sub-blocks of `blockSize` bytes,
// enciphered by `cipher` when given.
inline StoredStream pack_stream(std::uint16_t type, const std::string& name, const Bytes& plain,
                                Packing packing, std::uint16_t blockSize,
                                Encryption::Algorithm* cipher) {
    using detail::require;
    StoredStream out;
    out.type = type;
    out.name = name;
    out.length = plain.size();
    const compression::Algorithm algorithm =
        packing == Packing::Stream ? compression::kAlgorithmLZW12 : compression::kAlgorithmAdaptive;
    auto engine = compression::EngineFactory::getCompressionEngine(
        algorithm, compression::kBiasAlwaysCompress, 1.0f, 1, false);
    require(engine != nullptr, "compression engine");
    if (packing == Packing::Stream) out.uncompressedLength = plain.size();
    const std::size_t span = std::size_t{blockSize} * csl::kStreamSubBlocks;
    Bytes scratch(2 * std::size_t{blockSize} + 64, '\0');
    for (std::size_t at = 0; at < plain.size(); at += span) {
        StoredRecord r;
        r.format = packing == Packing::Blocks ? 3 : packing == Packing::Stream ? 1 : 0;
        r.compression = packing == Packing::Blocks ? 5 : packing == Packing::Stream ? 1 : 0;
        r.blockSize = blockSize;
        r.plain = plain.substr(at, span);
        r.expanded = r.original = static_cast<std::uint32_t>(r.plain.size());
        for (std::size_t k = 0; k * blockSize < r.plain.size(); ++k) {
            const char* in = r.plain.data() + k * blockSize;
            const unsigned n = static_cast<unsigned>(std::min<std::size_t>(blockSize, r.plain.size() - k * blockSize));
            unsigned stored = n;
            if (packing == Packing::Raw) {
                std::memcpy(scratch.data(), in, n);
            } else if (packing == Packing::Blocks) {
                stored = engine->compressBlock(in, n, scratch.data(), static_cast<unsigned>(scratch.size()));
            } else {
                stored = engine->processStreamChunk(in, n, scratch.data(), static_cast<unsigned>(scratch.size()));
            }
            if (cipher != nullptr)
                require(cipher->crypt(reinterpret_cast<signed char*>(scratch.data()), stored) == 1, "encipher");
            r.map |= 1u << k;
            r.lengths.push_back(static_cast<std::uint16_t>(stored));
            r.stored.append(scratch.data(), stored);
        }
        out.records.push_back(std::move(r));
    }
    return out;
}

// A delta record over an existing file: the sub-blocks at the set bits of `map` carry
// `changed` (raw), the others stay as the file holds them; the record covers `original`
// bytes of the file.
inline StoredStream delta_stream(const Bytes& changed, std::uint16_t blockSize, std::uint32_t map,
                                 std::uint32_t original, Encryption::Algorithm* cipher) {
    qk::test::pipeline::Record made =
        qk::test::pipeline::make_record(changed, blockSize, map, [](const Bytes& b) { return b; }, nullptr);
    StoredRecord r;
    r.format = 3;
    r.compression = 0;
    r.blockSize = blockSize;
    r.map = made.map;
    r.lengths = made.lengths;
    r.expanded = made.expanded;
    r.original = original;
    r.stored = made.stored;
    if (cipher != nullptr) {
        std::size_t at = 0;
        for (const std::uint16_t n : r.lengths) {
            detail::require(cipher->crypt(reinterpret_cast<signed char*>(r.stored.data() + at), n) == 1,
                            "encipher");
            at += n;
        }
    }
    r.plain = changed;
    StoredStream out;
    out.type = 0;
    out.length = original;
    out.records.push_back(std::move(r));
    return out;
}

// ---- the save set ------------------------------------------------------------------------

// How the stored streams of one file depart from what its backup gives.
struct StreamVariant {
    // The security stream cut into sub-blocks of this many bytes, so that it spans several
    // records (0: the save set's block size).
    std::uint16_t securityBlockSize = 0;
    // The security stream's header gives its length as 0: unknown when the backup began to
    // write it. With `noOriginalSize` its records carry no pre-delta size either, and only
    // their expanded size tells what they hold.
    bool unknownLength = false;
    bool noOriginalSize = false;
    // One more stream after the file's own, of this SIDF type, holding `kExtraStreamBytes`.
    std::optional<std::uint16_t> extraType;
    // The data stream's first sub-block stored as these bytes (its coder byte first) instead
    // of what the engine made, as a backup that wrote a damaged block would have left it; the
    // plain bytes and the CRCs stay the file's.
    std::optional<Bytes> firstDataSubBlock;
};

// What an extra stream holds.
inline const Bytes kExtraStreamBytes(700, 'p');

// A write to the save set that failed: the step, and the system's reason where the medium
// gave one (0: none).
struct SaveSetNotWritten : std::runtime_error {
    SaveSetNotWritten(const std::string& failedStep, int errorNumber)
        : std::runtime_error("restore fixture: " + failedStep +
                             (errorNumber != 0 ? ": " + std::string(std::strerror(errorNumber)) : "")),
          step(failedStep), error(errorNumber) {}
    std::string step;
    int error;
};

// An entry a backup left out: its path and the system's errno when it could not be read, or
// (errno 0) why it is not recorded although it could be.
struct LeftOut {
    std::string path;
    int error = 0;
    std::string why;
};

// Why a socket is left out: it holds nothing, and a restore makes none (the program that
// listens on it makes it again).
inline const std::string kSocketLeftOut = "a socket, which the program listening on it makes again";

struct SaveSetOptions {
    std::uint32_t setBlock = 8192;  // the save set's buffer size
    // The file-set header records the buffer size (else it holds 0, as it does by default).
    bool recordsSetBlock = false;
    std::string passKey;            // empty: a clear safeset
    int cipherId = 9;               // the external cipher id (8 AES, 9 AES with a 256-bit key)
    // Stored in the file-set header instead of the pass key's check text.
    std::optional<std::string> storedKeyCheck;
    // The file-set header's category word: 1 full; 0x10 the safeset holds delta data.
    std::uint32_t category = 1;
    std::string comment = "filename_encoding=utf8;";
    // Files described by Win32 characteristics (a foreign name space) instead of NFS ones.
    bool win32 = false;
    Packing packing = Packing::Blocks;
    std::uint16_t blockSize = 1024;
    // Recorded names: this followed by "/" and the relative path; empty: the source's path.
    // A restore elsewhere selects them as "<namesUnder>/./*" (the part after "./" is kept
    // below the destination).
    std::string namesUnder;
    // Backup of the security and attribute streams; off, each entry's header excludes
    // security (0x4).
    bool aclsAndXattrs = true;
    // Relative paths of files whose trailer carries a wrong data CRC.
    std::set<std::string> wrongCrc;
    // Relative paths of files whose data stream's second record is damaged: the stored bytes
    // of its first sub-block after the coder byte are inverted, so they no longer expand.
    std::set<std::string> damagedData;
    // Each stream trailer carries the block digest of its record (block_digest) beside the
    // stream CRC, as a delta backup writes it; except the entries of these relative paths.
    bool blockDigests = false;
    std::set<std::string> withoutDigest;
    // Metadata only, as a vault sends it for a delta recreation: every record but the stored
    // bytes after the stream headers (which keep their sizes).
    bool metadataOnly = false;
    // Relative paths of files whose streams are stored as the variant says.
    std::map<std::string, StreamVariant> streamVariants;
    // The file-set header's SIDF format version.
    std::uint32_t formatVersion = 0x00051000;
    // Hard-link groups: a file's relative path, then the relative paths of its other names,
    // which its full-path record carries after its own (as a backup's walk records a group at
    // the first name it meets); the other names are no entries of their own.
    std::map<std::string, std::vector<std::string>> otherNames;
    // The hard-link groups are found in the walk that records the tree, as hard_link_groups
    // finds them, instead of taken from `otherNames`.
    bool findsHardLinks = false;
    // Each folder's names recorded in reverse byte order, as a walk that reads a folder in
    // the order its file system keeps may record them (folders still before their contents).
    bool foldersReadBackwards = false;
    // Relative paths whose header records this owner and group instead of the entry's own
    // (as a backup of someone else's entries would).
    std::map<std::string, std::pair<std::uint32_t, std::uint32_t>> recordedOwners;
    // Relative paths whose header records these permission bits instead of the entry's own,
    // and no ACL (an entry its owner may not read is backed up lent the read right).
    std::map<std::string, std::uint32_t> recordedModes;
    // The folder backed up is recorded first, under its own name (or `namesUnder`), with its
    // own header and streams (owner, mode, times, ACL, attributes), as a backup's walk records
    // the folder it starts from: a restore gives them back to that folder.
    bool recordsFolder = false;
    // Where given, an entry that cannot be read (a file that cannot be opened, a folder that
    // cannot be listed, with everything below it, a name whose kind cannot be learnt) is left
    // out and listed here with the system's reason, and so is a socket, with why; the rest is
    // recorded. Without it the first entry that cannot be read fails the save set.
    std::vector<LeftOut>* leftOut = nullptr;
};

// The sizes an entry's records declare, summed as the stream format defines them: a
// stream's original size is its uncompressed length when it was compressed as a whole
// (indicator 1), else the sum of its records' pre-delta sizes; stored and expanded sizes
// are those of every record.
struct StoredSizes {
    std::uint64_t dataOriginal = 0;  // of the file-data stream
    std::uint64_t dataStored = 0;
    std::uint64_t original = 0;      // of every stream
    std::uint64_t expanded = 0;
    std::uint64_t stored = 0;

    StoredSizes& operator+=(const StoredSizes& o) {
        dataOriginal += o.dataOriginal;
        dataStored += o.dataStored;
        original += o.original;
        expanded += o.expanded;
        stored += o.stored;
        return *this;
    }
};

// The block digest a stream trailer carries: MD5 of the record's expanded bytes.
inline Bytes block_digest(const Bytes& plain) {
    MD5_CTX ctx;
    MD5Init(&ctx);
    MD5Update(&ctx, plain.data(), static_cast<std::uint32_t>(plain.size()));
    MD5Final(&ctx);
    return Bytes(reinterpret_cast<const char*>(ctx.digest), sizeof ctx.digest);
}

struct SaveSet {
    std::string folder;  // the save set's folder, ending with '/'
    std::string name;    // the safeset's full name, as ssi_init takes it
    std::uint32_t setBlock = 0;
    std::string keyCheck;            // what the file-set header stores
    std::vector<std::string> names;  // the recorded names, in order
    std::vector<StoredSizes> sizes;  // beside each name
};

// One entry as the backup read it: its NFS header, the streams in the channel's order and
// the exclusion options of its SIDF header.
struct BackedUpEntry {
    nfs_fhdr header{};
    std::uint16_t exclusion = 0;
    struct Stream {
        std::uint16_t type;
        std::string name;
        Bytes bytes;
    };
    std::vector<Stream> streams;
};

// Why the backup cannot read the entry at `path`: the errno of opening it for reading as the
// backup opens it (a file or folder; a link, pipe or device node is read by its header alone),
// 0 when it can be read.
inline int unreadable(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return errno;
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return 0;
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno;
    close(fd);
    return 0;
}

// Reads an entry through the file-system channel's backup access and sub-streams.
inline BackedUpEntry back_up(const std::string& path, bool aclsAndXattrs) {
    using detail::require;
    UNIX_FIND_DATA d;
    require(dsk_test_find_data(path, d), "lstat " + path);
    void* fh = nullptr;
    AccessChecksumRecord checksum;  // with it the channel offers the attribute streams
    const unsigned flags = kAccessForBackup | kAccessNoLockTest | (aclsAndXattrs ? 0u : kAccessNoAclsEas);
    void* handle = dsk_bck_access_entry(&d, flags, &fh, nullptr, &checksum);
    require(handle != nullptr && fh != nullptr, "backup access " + path);
    BackedUpEntry out;
    out.header = *static_cast<const nfs_fhdr*>(fh);
    out.exclusion = static_cast<std::uint16_t>(out.header.flags & (kFhSecurityExcluded | kFhAltDataExcluded));
    for (;;) {
        subStreamInfo info;
        info.seq = kStreamNext;
        const int rc = dsk_bck_opensubstream(handle, &info);
        if (rc != 1) break;
        BackedUpEntry::Stream s{static_cast<std::uint16_t>(info.type), info.name, {}};
        const std::uint64_t len = (static_cast<std::uint64_t>(info.len.GetHigh()) << 32) | info.len.GetLow();
        std::vector<char> buf(65536);
        while (s.bytes.size() < len) {
            unsigned got = 0;
            require(dsk_bck_read(handle, buf.data(), static_cast<unsigned>(buf.size()), &got, nullptr) == 1,
                    "backup read " + path);
            if (got == 0) break;
            s.bytes.append(buf.data(), got);
        }
        require(dsk_bck_closesubstream(handle) == 1, "backup sub-stream close " + path);
        out.streams.push_back(std::move(s));
    }
    require(dsk_bck_close(handle, nullptr) == 1, "backup close " + path);
    return out;
}

// A save set being written: open on construction, entries one by one, close() at the end.
// The file-set header is safeset 4242 of task "TASK", synch number 1, backed up at
// kBackupTime.
inline constexpr std::int64_t kBackupTime = 1772352000;  // 2026-03-01 08:00:00 UTC

// Why no save set can be written in `folder` (its text ending with "/"), in words; empty
// when nothing in sight keeps one from being written there. A folder still missing is made
// by the local session: then the nearest one above it that stands must be written.
inline std::string save_set_folder_problem(const std::string& folder) {
    // The local session takes a name below "/dev/" for a tape drive's, not a file's.
    if (dev_is_tape_name((folder + "TASK/SET.0001").c_str()))
        return "the local session takes names below /dev/ for tape drives, not save-set files";
    // Each level is looked at with its "/": a file there is "Not a directory".
    for (std::string level = folder;;) {
        if (::access(level.c_str(), W_OK | X_OK) == 0) return {};
        const int error = errno;
        const std::size_t above = level.size() > 1 ? level.rfind('/', level.size() - 2) : std::string::npos;
        if (error != ENOENT || above == std::string::npos)
            return level == folder ? std::strerror(error)
                                   : "it cannot be made in " + level + ": " + std::strerror(error);
        level.erase(above + 1);
    }
}

class SaveSetWriter {
  public:
    SaveSetWriter(const std::string& folder, const SaveSetOptions& options) : options_(options) {
        using detail::require;
        set_.folder = folder.back() == '/' ? folder : folder + "/";
        set_.name = set_.folder + "TASK/SET.0001";
        if (const std::string why = save_set_folder_problem(set_.folder); !why.empty())
            throw std::runtime_error("restore fixture: no save set can be written in " + set_.folder + ": " + why);
        set_.setBlock = options.setBlock;
        if (!options.passKey.empty()) {
            cipher_.reset(static_cast<Encryption::Algorithm*>(enc_open(options.cipherId, nullptr)));
            require(cipher_ != nullptr && cipher_->setKey(true, options.passKey.c_str()) == 1, "cipher");
        }
        set_.keyCheck = options.storedKeyCheck.value_or(options.passKey.empty() ? "" : key_check_text(options.passKey));

        s_ = new ss;
        s_->type = kSessionLocalDevice;
        s_->devmode = 2;
        kp_strcpy(s_->devname, set_.folder.c_str(), sizeof s_->devname);
        try {
            require(ss_assign(s_, set_.folder.c_str(), static_cast<int>(SIDF_LCL_NS)) == 1, "assign");
            s_->sidf = sidf_create(false);
            devopt dev;
            dev.flags = kDevoptWrite;
            dev.bufsize = options.setBlock;
            dev.blksize = options.setBlock;
            std::string spec = set_.name;
            written(ss_ready(s_, s_->sidf, &dev, spec) == 1,
                    "the local session could not make the save set " + set_.name + " ready for writing");
            fset_hdr header;
            header.file_set_id = 4242;
            std::strcpy(header.task_name, "TASK");
            header.category = options.category;
            header.synchnum = 1;
            header.serialnum = 1;
            header.format_version = options.formatVersion;
            if (options.recordsSetBlock) header.buffer_size = options.setBlock;
            dat_seconds2iso(&header.backuptime, kBackupTime);
            const bool enciphered = !options.passKey.empty() || options.storedKeyCheck.has_value();
            header.file_enc_type = static_cast<std::uint8_t>(enciphered ? options.cipherId : 0);
            kp_strcpy(header.file_enc_key, set_.keyCheck.c_str(), sizeof header.file_enc_key);
            kp_strcpy(header.file_set_comment, options.comment.c_str(), sizeof header.file_set_comment);
            std::strcpy(header.software_version, "6.73");
            written(ss_open(s_, spec.c_str(), nullptr, &header) == 1, "open");
        } catch (...) {
            // The session goes with whatever it had opened.
            isotime ended{};
            (void)ss_disconnect(s_, &ended, nullptr, nullptr);
            s_ = nullptr;
            throw;
        }
    }
    ~SaveSetWriter() {
        if (s_ != nullptr) {
            (void)ss_close(s_, 0, false, true);
            isotime ended{};
            (void)ss_disconnect(s_, &ended, nullptr, nullptr);
        }
    }
    SaveSetWriter(const SaveSetWriter&) = delete;
    SaveSetWriter& operator=(const SaveSetWriter&) = delete;

    Encryption::Algorithm* cipher() const { return cipher_.get(); }
    const SaveSetOptions& options() const { return options_; }

    // One entry under `name`: header, full path, characteristics, streams, trailer. The data
    // CRC of the trailer is made wrong with `wrongCrc`; with the block-digest option, the
    // stream trailers carry digests unless `digests` is false.
    void entry(const std::string& name, bool folder, const nfs_fhdr& header, std::uint16_t exclusion,
               const std::vector<StoredStream>& streams, bool wrongCrc = false, bool digests = true) {
        ::sidf* codec = s_->sidf;
        if (folder) {
            codec->sdirhdr.Init();
            codec->sdirhdr.exclusion_options = exclusion;
        } else {
            codec->sfilhdr.Init();
            codec->sfilhdr.exclusion_options = exclusion;
        }
        put(folder ? SIDF_SOURCE_DIRECTORY_HEADER : SIDF_SOURCE_FILE_HEADER);
        codec->flp.Init();
        codec->flp.fnsent.emplace_back(SIDF_LCL_NS, name);
        for (const std::string& other : otherNames) codec->flp.fnsent.emplace_back(SIDF_LCL_NS, other);
        put(SIDF_FULL_PATHS);
        characteristics(folder, header);
        StreamCrc crcs[SIDF_STREAM_CRC_SLOTS];
        for (const StoredStream& stream : streams) {
            StreamCrc own;
            std::uint32_t sequence = 1;
            auto header_of = [&](const StoredRecord* r) {
                strm_hdr& h = codec->smh;
                h.Init();
                h.stream_type = stream.type;
                h.stream_type_sequence = sequence;
                h.stream_name = stream.name;
                h.stream_length = VBigInt(stream.length);
                h.stream_uncompressed_length = VBigInt(stream.uncompressedLength);
                if (r != nullptr) {
                    h.stream_format = r->format;
                    h.stream_compression = r->compression;
                    h.stream_size = static_cast<std::uint32_t>(r->stored.size());
                    h.stream_expanded_size = r->expanded;
                    h.stream_original_size = r->original;
                    h.block_size = r->blockSize;
                    h.block_map = r->map;
                    for (std::size_t k = 0; k < r->lengths.size(); ++k) h.block_lengths[k] = r->lengths[k];
                }
                put(SIDF_STREAM_HEADER);
            };
            // Every record is a stream header, its data and a stream trailer; the type
            // sequence counts the records of the stream.
            auto trailer_of = [&](const StoredRecord* r) {
                codec->smt.Init();
                codec->smt.stream_crc = own.value();
                if (r != nullptr && digests && options_.blockDigests) codec->smt.stream_hashes = block_digest(r->plain);
                put(SIDF_STREAM_TRAILER);
            };
            if (stream.records.empty()) header_of(nullptr);
            for (const StoredRecord& r : stream.records) {
                header_of(&r);
                if (!r.stored.empty() && !options_.metadataOnly) {
                    Bytes copy = r.stored;
                    written(ss_put_sidfdata(s_, copy.data(), static_cast<unsigned>(copy.size()), nullptr) == 1,
                            "stream data");
                }
                own.add(r.plain);
                if (stream.type < SIDF_STREAM_CRC_SLOTS) crcs[stream.type].add(r.plain);
                ++sequence;
                trailer_of(&r);
            }
            if (stream.records.empty()) trailer_of(nullptr);
        }
        sdir_tlr& trailer = folder ? static_cast<sdir_tlr&>(codec->sdirtlr) : codec->sfiltlr;
        if (folder) codec->sdirtlr.Init(); else codec->sfiltlr.Init();
        for (int k = 0; k < SIDF_STREAM_CRC_SLOTS; ++k) trailer.stream_crc[k] = crcs[k].value();
        if (wrongCrc) trailer.stream_crc[0] = crcs[0].value() == 0x1u ? 0x2u : crcs[0].value() ^ 0x1u;
        put(folder ? SIDF_SOURCE_DIRECTORY_TRAILER : SIDF_SOURCE_FILE_TRAILER);
        set_.names.push_back(name);
        set_.sizes.push_back(sizes_of(streams));
    }

    // The backed-up entry packed as the options and the variant say.
    void entry(const std::string& name, const BackedUpEntry& e, bool wrongCrc = false, bool damaged = false,
               const StreamVariant& variant = {}, bool digests = true) {
        constexpr std::uint16_t kSecurity = 12;
        std::vector<StoredStream> streams;
        for (const auto& s : e.streams) {
            const bool security = s.type == kSecurity;
            const std::uint16_t blockSize =
                security && variant.securityBlockSize != 0 ? variant.securityBlockSize : options_.blockSize;
            streams.push_back(pack_stream(s.type, s.name, s.bytes, options_.packing, blockSize, cipher_.get()));
            StoredStream& packed = streams.back();
            if (security && variant.unknownLength) {
                packed.length = 0;
                if (variant.noOriginalSize)
                    for (StoredRecord& r : packed.records) r.original = 0;
            }
            if (variant.firstDataSubBlock && packed.type == 0 && !packed.records.empty()) {
                StoredRecord& r = packed.records.front();
                Bytes replaced = *variant.firstDataSubBlock;
                if (cipher_ != nullptr)
                    detail::require(cipher_->crypt(reinterpret_cast<signed char*>(replaced.data()),
                                                   static_cast<unsigned>(replaced.size())) == 1,
                                    "encipher");
                r.stored = replaced + r.stored.substr(r.lengths.front());
                r.lengths.front() = static_cast<std::uint16_t>(replaced.size());
            }
            if (!damaged || packed.type != 0 || packed.records.size() < 2) continue;
            Bytes& stored = packed.records[1].stored;
            for (std::size_t i = 1; i < 16 && i < stored.size(); ++i) stored[i] = static_cast<char>(~stored[i]);
        }
        if (variant.extraType)
            streams.push_back(pack_stream(*variant.extraType, "", kExtraStreamBytes, options_.packing,
                                          options_.blockSize, cipher_.get()));
        entry(name, S_ISDIR(e.header.mode), e.header, e.exclusion, streams, wrongCrc, digests);
    }

    // The other names of the next entries' hard-link group (recorded names); empty: none.
    std::vector<std::string> otherNames;

    // Closes the save set (file-set trailer) and ends the session.
    SaveSet close() {
        written(ss_close(s_, 0, false, true) == 1, "close");
        isotime ended{};
        (void)ss_disconnect(s_, &ended, nullptr, nullptr);
        s_ = nullptr;
        return set_;
    }

  private:
    static StoredSizes sizes_of(const std::vector<StoredStream>& streams) {
        StoredSizes out;
        for (const StoredStream& stream : streams) {
            std::uint64_t original = 0, stored = 0;
            const bool whole = !stream.records.empty() && stream.records.front().compression == 1;
            for (const StoredRecord& r : stream.records) {
                original += r.original;
                stored += r.stored.size();
                out.expanded += r.expanded;
            }
            if (whole) original = stream.uncompressedLength;
            out.original += original;
            out.stored += stored;
            if (stream.type == 0) {
                out.dataOriginal += original;
                out.dataStored += stored;
            }
        }
        return out;
    }

    // A step of writing the save set that failed, said with the system's reason where its
    // disk refused it (a full file system: "No space left on device"), which the session keeps
    // after it closed the file.
    void written(bool ok, const std::string& what) const {
        if (!ok) throw SaveSetNotWritten(what, s_->mediumError);
    }

    void put(unsigned id) {
        char text[32];
        std::snprintf(text, sizeof text, "table 0x%X", id);
        written(ss_put_sidftbl(s_, id, nullptr) == 1, text);
    }

    // The characteristics record from the backup's header: NFS through the header object's
    // FIDs, or Win32 with the times and size a Windows backup would carry.
    void characteristics(bool folder, const nfs_fhdr& header) {
        ::sidf* codec = s_->sidf;
        nfs_fhdr h = header;
        if (!options_.win32) {
            nfs_char& n = codec->nfs;
            n.Init();
            hdr_nfs_getattr(&h, 0x80F203, &n.mode, nullptr);
            hdr_nfs_getattr(&h, 0x44, &n.access_time, nullptr);
            hdr_nfs_getattr(&h, 0x80F206, &n.rdev, nullptr);
            hdr_nfs_getattr(&h, 0x74, &n.modify_time, nullptr);
            hdr_nfs_getattr(&h, 14, &n.nfs_size_low, nullptr);
            hdr_nfs_getattr(&h, 15, &n.nfs_size_high, nullptr);
            hdr_nfs_getattr(&h, 0x80F204, &n.group_id, nullptr);
            hdr_nfs_getattr(&h, 0x80F209, &n.owner_id, nullptr);
            put(SIDF_CHARACTERISTICS);
            return;
        }
        win32_char& w = codec->win32char;
        w.Init();
        w.attributes = folder ? 0x10u : 0x20u;  // directory; archive
        hdr_nfs_getattr(&h, 0x74, &w.modify_time, nullptr);
        hdr_nfs_getattr(&h, 0x44, &w.access_time, nullptr);
        w.create_time = w.modify_time;
        w.size_low = h.sizeLow;
        w.size_high = h.sizeHigh;
        put(SIDF_WIN32_CHAR);
    }

    SaveSetOptions options_;
    SaveSet set_;
    std::unique_ptr<Encryption::Algorithm> cipher_;
    ss* s_ = nullptr;
};

// The relative paths of every entry below `source` in the order write_save_set records
// them: folders before their contents, each folder's names in byte order (reversed with
// `backwards`); no link is followed.
// With `leftOut`, a folder below `source` that cannot be listed is left out with everything
// below it, and so is a name whose kind cannot be learnt (one in a folder that may be listed
// but not entered), each listed there with the system's reason (as tar leaves out a folder it
// cannot open and a name it cannot stat); without it, the walk throws.
inline std::vector<std::string> recorded_order(const std::string& source, bool backwards = false,
                                               std::vector<LeftOut>* leftOut = nullptr) {
    namespace fs = std::filesystem;
    std::vector<std::string> order;
    // The names in `dir`, or nothing with `error` set when it cannot be listed.
    const auto list = [&](const fs::path& dir, std::error_code& error) {
        std::vector<std::string> names;
        for (auto it = fs::directory_iterator(dir, error); !error && it != fs::directory_iterator(); it.increment(error))
            names.push_back(it->path().filename().string());
        if (error && leftOut == nullptr) throw fs::filesystem_error("directory iterator cannot open directory", dir, error);
        std::sort(names.begin(), names.end());
        if (backwards) std::reverse(names.begin(), names.end());
        return names;
    };
    auto walk = [&](auto& self, const fs::path& dir, const std::string& rel, std::vector<std::string> names) -> void {
        for (const std::string& n : names) {
            const std::string r = rel.empty() ? n : rel + "/" + n;
            std::error_code unknown;
            const fs::file_status status = fs::symlink_status(dir / n, unknown);
            if (unknown && leftOut == nullptr)
                throw fs::filesystem_error("symlink_status", dir / n, unknown);
            if (unknown) {
                leftOut->push_back({(dir / n).string(), unknown.value(), {}});
                continue;
            }
            if (!fs::is_directory(status)) {
                order.push_back(r);
                continue;
            }
            std::error_code error;
            std::vector<std::string> below = list(dir / n, error);
            if (error) {
                leftOut->push_back({(dir / n).string(), error.value(), {}});
                continue;
            }
            order.push_back(r);
            self(self, dir / n, r, std::move(below));
        }
    };
    std::error_code error;
    std::vector<std::string> top = list(source, error);
    if (error) throw fs::filesystem_error("directory iterator cannot open directory", source, error);
    walk(walk, source, "", std::move(top));
    return order;
}

// The hard-link groups among the entries `order` names (relative paths below `source`, in the
// order they are recorded): every entry but a folder that has more than one link (a file, a
// symbolic link, a pipe, a device node), grouped by device and inode; each group of two names
// or more under its first name, with its other names in that order. With `tolerant`, a name
// that cannot be looked at (gone meanwhile) is in no group; without it, the look throws.
inline std::map<std::string, std::vector<std::string>> hard_link_groups_among(const std::string& source,
                                                                              const std::vector<std::string>& order,
                                                                              bool tolerant) {
    std::map<std::pair<dev_t, ino_t>, std::vector<std::string>> byIdentity;
    for (const std::string& rel : order) {
        const std::string path = source + "/" + rel;
        struct stat st {};
        if (tolerant && lstat(path.c_str(), &st) != 0) continue;
        detail::require(lstat(path.c_str(), &st) == 0, "lstat " + path);
        if (!S_ISDIR(st.st_mode) && st.st_nlink > 1) byIdentity[{st.st_dev, st.st_ino}].push_back(rel);
    }
    std::map<std::string, std::vector<std::string>> groups;
    for (const auto& [identity, names] : byIdentity)
        if (names.size() > 1) groups[names.front()].assign(names.begin() + 1, names.end());
    return groups;
}

// The hard-link groups of the tree under `source` as a backup's walk finds them, for
// SaveSetOptions::otherNames (hard_link_groups_among over the recorded order). A group's names
// outside the tree are not found, as the walk finds none.
inline std::map<std::string, std::vector<std::string>> hard_link_groups(const std::string& source) {
    return hard_link_groups_among(source, recorded_order(source), false);
}

// Backs up the tree under `source` (every entry below it, folders before their contents,
// names in byte order unless the options say otherwise) into a new save set in `folder`.
inline SaveSet write_save_set(const std::string& source, const std::string& folder, const SaveSetOptions& options) {
    // The folder's own entry and its listing are read before the save set is begun: a folder
    // that cannot be read leaves no save set behind.
    const std::vector<std::string> order = recorded_order(source, options.foldersReadBackwards, options.leftOut);
    const std::string under = options.namesUnder.empty() ? source : options.namesUnder;
    std::optional<BackedUpEntry> top;
    if (options.recordsFolder && under != "/") top = back_up(source, options.aclsAndXattrs);
    SaveSetWriter writer(folder, options);
    const auto recorded = [&](const std::string& rel) { return (under == "/" ? "" : under) + "/" + rel; };
    if (top) writer.entry(under, *top);
    // Each hard-link group, all its names in order, is recorded once, at the first of its
    // names that can be read, with its names after that one; a name that cannot be read is
    // left out on its own, and the group's next name takes its place.
    struct LinkGroup {
        std::vector<std::string> names;
        std::set<std::string> failed;
        bool recorded = false;
    };
    std::vector<LinkGroup> linked;
    std::map<std::string, std::size_t> groupOf;
    for (const auto& [first, others] :
         options.findsHardLinks ? hard_link_groups_among(source, order, options.leftOut != nullptr) : options.otherNames) {
        LinkGroup group;
        group.names.push_back(first);
        group.names.insert(group.names.end(), others.begin(), others.end());
        for (const std::string& name : group.names) groupOf[name] = linked.size();
        linked.push_back(std::move(group));
    }
    // Where names are left out, a name of a group the walk did not meet (below a folder that
    // could not be listed) is left out with that folder, not recorded.
    const std::set<std::string> walked(order.begin(), order.end());
    const auto takes_part = [&](const LinkGroup& group, const std::string& name) {
        return group.failed.count(name) == 0 && (options.leftOut == nullptr || walked.count(name) != 0);
    };
    for (const std::string& rel : order) {
        LinkGroup* group = nullptr;
        if (const auto in = groupOf.find(rel); in != groupOf.end()) group = &linked[in->second];
        if (group != nullptr) {
            // Recorded already, or the record of an earlier name still to be read takes it.
            const auto own = std::find(group->names.begin(), group->names.end(), rel);
            if (group->recorded ||
                std::any_of(group->names.begin(), own, [&](const std::string& n) { return takes_part(*group, n); }))
                continue;
        }
        const std::string path = source + "/" + rel;
        const std::string name = recorded(rel);
        const auto variant = options.streamVariants.find(rel);
        BackedUpEntry backedUp;
        const auto leave_out = [&](LeftOut entry) {
            options.leftOut->push_back(std::move(entry));
            if (group != nullptr) group->failed.insert(rel);
        };
        if (options.leftOut == nullptr) {
            backedUp = back_up(path, options.aclsAndXattrs);
        } else if (const int error = unreadable(path); error != 0) {
            leave_out({path, error, {}});
            continue;
        } else if (struct stat st {}; lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
            leave_out({path, 0, kSocketLeftOut});
            continue;
        } else {
            try {
                backedUp = back_up(path, options.aclsAndXattrs);
            } catch (const std::runtime_error&) {  // gone or changed since it was looked at
                leave_out({path, errno != 0 ? errno : EIO, {}});
                continue;
            }
        }
        writer.otherNames.clear();
        if (group != nullptr) {
            group->recorded = true;
            const auto own = std::find(group->names.begin(), group->names.end(), rel);
            for (auto other = own + 1; other != group->names.end(); ++other)
                if (takes_part(*group, *other)) writer.otherNames.push_back(recorded(*other));
        }
        if (const auto owner = options.recordedOwners.find(rel); owner != options.recordedOwners.end()) {
            backedUp.header.uid = owner->second.first;
            backedUp.header.gid = owner->second.second;
        }
        if (const auto mode = options.recordedModes.find(rel); mode != options.recordedModes.end()) {
            backedUp.header.mode = (backedUp.header.mode & S_IFMT) | (mode->second & 07777);
            // Its ACL as read told the lent mode: it is left out, the mode says it all.
            std::erase_if(backedUp.streams, [](const BackedUpEntry::Stream& s) { return s.type == 12; });
        }
        writer.entry(name, backedUp, options.wrongCrc.count(rel) != 0,
                     options.damagedData.count(rel) != 0,
                     variant == options.streamVariants.end() ? StreamVariant{} : variant->second,
                     options.withoutDigest.count(rel) == 0);
    }
    return writer.close();
}

// A new save set of the tree under `source` in `folder`, emptied first.
inline SaveSet fresh_save_set(const std::string& source, const std::string& folder, const SaveSetOptions& options) {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return write_save_set(source, folder, options);
}

// The save set's bytes (for fuzz seeds and byte checks).
inline Bytes save_set_bytes(const SaveSet& set) { return read_file(set.name); }

// ---- restoring a save set ----------------------------------------------------------------

// The process state a restore job starts from, for the time a test lives: as a new job finds
// it (the restore-wide state reset, no parameter configurations, one selection pass), with
// the session's pauses not waited for; reset again at the end.
class RestoreJobState {
  public:
    RestoreJobState() {
        reset();
        ss_set_sleep([](int) {});
    }
    ~RestoreJobState() {
        ss_set_sleep(nullptr);
        reset();
    }
    RestoreJobState(const RestoreJobState&) = delete;
    RestoreJobState& operator=(const RestoreJobState&) = delete;

    static void reset() {
        RstGlobalObjectHandler().RstInit();
        prmCfg.clear();
        prmCfgI = 0;
        selFirst = selLast = true;
    }
};

// Selects every entry below `folder` and restores it below the destination ("./" keeps the
// part after it).
inline void select_below(VSelectionList& selections, const std::string& folder) {
    selections.Add(VSelectionItem(VSelectionItem::SelInclude, VFileName(folder + "/./*", SIDF_LCL_NS, false), 0, true),
                   VSORT_APPEND, false);
}

// Fills `r` for a one-part restore of `set` into `folder` in thread model `model`: a local
// session on the save set's folder, as the connect makes one for a disk; no alternate-vault
// step (no vault behind a local save set); the destination as the request builder writes it
// (the folder, then "./*.*"), missing folders made with their backed-up attributes; the
// selections `selections`; task "TASK".
inline void restore_request(rstreq& r, const SaveSet& set, int model, const std::string& folder,
                            VSelectionList* selections) {
    ss* s = new ss;
    s->type = kSessionLocalDevice;
    s->devmode = 2;
    kp_strcpy(s->devname, set.folder.c_str(), sizeof s->devname);
    r.pss = s;
    r.inpspec = set.name;
    r.inpdopt.flags = kDevoptRead;
    r.inpdopt.bufsize = set.setBlock;
    r.inpdopt.blksize = set.setBlock;
    r.threadModel = model;
    r.catalogs = 1;
    std::string destination = folder;
    _MakeWild(destination, 1);
    r.destination = destination;
    r.dirCreate = 1;
    r.pSelList = selections;
    std::strcpy(r.taskname, "TASK");
}

// Turns `r` into a restore to the original location, as the request builder writes one.
inline void at_original_location(rstreq& r) {
    r.rstopt.oriloc = 1;
    std::string destination;
    _MakeWild(destination, 0);
    r.destination = destination;
}

// Ends the session of a request that the driver did not take over (it ends the ones it did).
inline void release_session(rstreq& r) {
    if (r.pss == nullptr) return;
    isotime ended{};
    (void)ss_disconnect(r.pss, &ended, nullptr, nullptr);
    r.pss = nullptr;
}

}  // namespace qk::test::restore_fixture
