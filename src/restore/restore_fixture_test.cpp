// The save sets the restore's tests are built on, read back through the safeset input
// interpreter's own reader (which deciphers and expands, independent of the restore's
// handlers and pipeline): every stream's bytes are the source tree's, every trailer CRC is
// the zlib chain over them, the file-set header stores the key check. And the stored forms
// as byte tables written from the record layouts: a folder header and a buffer header with
// their table CRCs (from zlib), read back by the codec; the buffer CRC over a buffer's data.
#include "restore/restore_fixture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/crc.h"
#include "session/safeset_input.h"
#include "session/session_clock.h"
#include "tests/support/captured_messages.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fx = qk::test::restore_fixture;

// What the interpreter's reader delivered, per recorded name.
struct FixtureEntryRead {
    bool folder = false;
    std::map<std::uint16_t, std::string> bytes;    // per stream type, records in order
    std::map<std::uint16_t, fx::StreamCrc> crcs;   // zlib chain over the delivered records
    std::vector<std::uint32_t> trailerCrcs;        // the entry trailer's 19 values
    std::uint16_t exclusion = 0;
    std::uint32_t mode = 0;
    int streams = 0;
    std::vector<strm_hdr> headers;  // every stream record's header, as the reader left it
};

struct FixtureReadBack {
    fset_hdr header;
    std::vector<std::string> order;
    std::map<std::string, FixtureEntryRead> entries;
    std::uint32_t win32Attributes = 0;
};

FixtureReadBack* fixture_seen = nullptr;
FixtureEntryRead* fixture_current = nullptr;
std::uint16_t fixture_type = 0;

int fixture_fset(::sidf* codec, logopt*) {
    fixture_seen->header = codec->fsethdr;
    return 1;
}
int fixture_path(::sidf* codec, logopt*) {
    const std::string name = codec->flp.fnsent.front().path_name;
    fixture_seen->order.push_back(name);
    const FixtureEntryRead pending = fixture_seen->entries["<pending>"];
    fixture_current = &fixture_seen->entries[name];
    fixture_current->folder = pending.folder;
    fixture_current->exclusion = pending.exclusion;
    return 1;
}
int fixture_dir_header(::sidf* codec, logopt*) {
    // The full path follows the header: remember the options until it names the entry.
    fixture_seen->entries["<pending>"].exclusion = codec->sdirhdr.exclusion_options;
    fixture_seen->entries["<pending>"].folder = true;
    return 1;
}
int fixture_file_header(::sidf* codec, logopt*) {
    fixture_seen->entries["<pending>"].exclusion = codec->sfilhdr.exclusion_options;
    fixture_seen->entries["<pending>"].folder = false;
    return 1;
}
int fixture_nfs(::sidf* codec, logopt*, unsigned) {
    fixture_current->mode = codec->nfs.mode;
    return 1;
}
int fixture_win32(::sidf* codec, logopt*, unsigned) {
    fixture_seen->win32Attributes |= codec->win32char.attributes;
    return 1;
}
int fixture_stream_header(::sidf* codec, logopt*) {
    fixture_type = codec->smh.stream_type;
    if (codec->smh.stream_type_sequence == 1) ++fixture_current->streams;
    fixture_current->headers.push_back(codec->smh);
    return 1;
}
int fixture_data(::sidf*, char* data, unsigned length, logopt*) {
    const std::string bytes = data == nullptr ? std::string() : std::string(data, length);
    fixture_current->bytes[fixture_type] += bytes;
    fixture_current->crcs[fixture_type].add(bytes);
    return 1;
}
int fixture_file_trailer(::sidf* codec, logopt*) {
    fixture_current->trailerCrcs.assign(std::begin(codec->sfiltlr.stream_crc), std::end(codec->sfiltlr.stream_crc));
    return 1;
}
int fixture_dir_trailer(::sidf* codec, logopt*) {
    fixture_current->trailerCrcs.assign(std::begin(codec->sdirtlr.stream_crc), std::end(codec->sdirtlr.stream_crc));
    return 1;
}

// Reads the save set through the interpreter with the default reader, deciphering with
// `passKey` (`optionWord` as ssi_init takes it): 1 read to the end, else the loop's or the
// start's answer.
int fixture_read_back(const fx::SaveSet& set, const std::string& passKey, FixtureReadBack* out, std::uint32_t optionWord = 0) {
    fixture_seen = out;
    ss* s = new ss;
    s->type = kSessionLocalDevice;
    s->devmode = 2;
    kp_strcpy(s->devname, set.folder.c_str(), sizeof s->devname);
    ssi* in = ssi_create(s);
    ssi_load(in, 3, &fixture_fset, 0);
    ssi_load(in, 7, &fixture_file_header, 0);
    ssi_load(in, 8, &fixture_file_trailer, 0);
    ssi_load(in, 9, &fixture_dir_header, 0);
    ssi_load(in, 10, &fixture_dir_trailer, 0);
    ssi_load(in, 11, &fixture_stream_header, 0);
    ssi_load(in, 12, &fixture_data, 0);
    ssi_load(in, 14, &fixture_path, 0);
    ssi_load(in, 18, &fixture_win32, 0);
    ssi_load(in, 20, &fixture_nfs, 0);
    devopt options;
    options.flags = kDevoptRead;
    options.bufsize = set.setBlock;
    options.blksize = set.setBlock;
    int answer = ssi_init(in, nullptr, set.name.c_str(), nullptr, &options, optionWord, nullptr, nullptr,
                          set.folder.c_str(), nullptr, nullptr);
    if (answer == 1) {
        if (!passKey.empty()) {
            in->enc.reset(static_cast<Encryption::Algorithm*>(enc_open(out->header.file_enc_type, nullptr)));
            if (in->enc == nullptr || in->enc->setKey(false, passKey.c_str()) != 1) answer = -2;
        }
        if (answer == 1) answer = ssi_process(in) > 0 ? 1 : -1;
    }
    ssi_shut(in, nullptr, nullptr, nullptr);
    out->entries.erase("<pending>");
    fixture_seen = nullptr;
    fixture_current = nullptr;
    return answer;
}

class RestoreFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        ss_set_clock([] { return std::int64_t{1772359200}; });
        xattrs = fx::supports_user_xattrs(work.path().string());
        std::filesystem::create_directory(source());
        std::filesystem::create_directory(sets());
        fx::make_tree(source(), tree, xattrs);
    }
    void TearDown() override { ss_set_clock(nullptr); }

    std::string source() const { return work.path().string() + "/source"; }
    std::string sets() const { return work.path().string() + "/sets"; }

    qk::test::TempDir work;
    fx::Tree tree = fx::standard_tree();
    bool xattrs = false;
};

// Every stream the interpreter delivers is the source's, in the record layout the backup
// gives each kind of entry, and each trailer's CRCs are zlib's chain over what was delivered.
TEST_F(RestoreFixture, TheSaveSetReadsBackAsTheSourceTree) {
    struct Case {
        const char* what;
        fx::SaveSetOptions options;
    };
    std::vector<Case> cases(4);
    cases[0].what = "clear, compressed sub-blocks";
    cases[1].what = "AES-256, compressed sub-blocks";
    cases[1].options.passKey = "the pass key";
    cases[2].what = "AES-128, one compressed stream";
    cases[2].options.passKey = "another key";
    cases[2].options.cipherId = 8;
    cases[2].options.packing = fx::Packing::Stream;
    cases[3].what = "raw, names under /data";
    cases[3].options.packing = fx::Packing::Raw;
    cases[3].options.namesUnder = "/data";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = sets() + "/" + std::to_string(&c - cases.data());
        std::filesystem::create_directory(folder);
        const fx::SaveSet set = fx::write_save_set(source(), folder, c.options);
        FixtureReadBack back;
        ASSERT_EQ(fixture_read_back(set, c.options.passKey, &back), 1);
        EXPECT_EQ(back.order, set.names);
        ASSERT_EQ(back.order.size(), tree.size());
        EXPECT_EQ(back.header.file_enc_type, c.options.passKey.empty() ? 0 : c.options.cipherId);
        EXPECT_EQ(std::string(back.header.file_enc_key), set.keyCheck);
        EXPECT_EQ(std::string(back.header.file_set_comment), "filename_encoding=utf8;");
        for (std::size_t i = 0; i < tree.size(); ++i) {
            const fx::Entry& e = tree[i];
            SCOPED_TRACE(e.path);
            const std::string expectedName =
                (c.options.namesUnder.empty() ? source() : c.options.namesUnder) + "/" + e.path;
            EXPECT_EQ(back.order[i], expectedName);
            const FixtureEntryRead& r = back.entries[back.order[i]];
            EXPECT_EQ(r.folder, e.folder);
            EXPECT_EQ(r.mode & 07777, e.mode);
            if (!e.folder) {
                EXPECT_TRUE(r.bytes.at(0) == e.data) << "data differs";
            } else {
                EXPECT_EQ(r.bytes.count(0), 0u);
            }
            // A security stream on every entry, one attribute stream per user attribute.
            EXPECT_EQ(r.bytes.count(12), 1u);
            EXPECT_EQ(r.streams, 1 + (e.folder ? 0 : 1) + (xattrs ? static_cast<int>(e.xattrs.size()) : 0));
            if (xattrs) {
                for (const auto& [name, value] : e.xattrs) {
                    EXPECT_NE(r.bytes.at(11).find(value), std::string::npos) << name;
                }
            }
            ASSERT_EQ(r.trailerCrcs.size(), static_cast<std::size_t>(SIDF_STREAM_CRC_SLOTS));
            for (std::uint16_t type = 0; type < SIDF_STREAM_CRC_SLOTS; ++type) {
                const auto it = r.crcs.find(type);
                EXPECT_EQ(r.trailerCrcs[type], it == r.crcs.end() ? 0u : it->second.value()) << "type " << type;
            }
            if (e.path == "docs/nested/deeper/empty-file") {
                EXPECT_EQ(r.trailerCrcs[0], 0u);  // an empty data stream records no CRC
            }
        }
    }
}

TEST_F(RestoreFixture, Variants) {
    fx::SaveSetOptions options;
    options.passKey = "Key";
    options.storedKeyCheck = "ABC";  // what a wrong key check looks like to the restore
    options.category = 0x11;
    options.win32 = true;
    options.aclsAndXattrs = false;
    options.wrongCrc = {"top-level"};
    const fx::SaveSet set = fx::write_save_set(source(), sets(), options);
    EXPECT_EQ(set.keyCheck, "ABC");
    FixtureReadBack back;
    ASSERT_EQ(fixture_read_back(set, options.passKey, &back), 1);
    EXPECT_EQ(std::string(back.header.file_enc_key), "ABC");
    EXPECT_EQ(back.header.category, 0x11u);
    // Win32 characteristics: folders and archived files; no NFS record at all.
    EXPECT_EQ(back.win32Attributes, 0x30u);
    for (const auto& [name, r] : back.entries) {
        SCOPED_TRACE(name);
        EXPECT_EQ(r.mode, 0u);
        EXPECT_EQ(r.bytes.count(12), 0u);  // no security stream ...
        EXPECT_EQ(r.exclusion, 0x4);       // ... and the header says so
    }
    const FixtureEntryRead& wrong = back.entries.at(source() + "/top-level");
    EXPECT_NE(wrong.trailerCrcs[0], wrong.crcs.at(0).value());
    EXPECT_NE(wrong.trailerCrcs[0], 0u);
    const FixtureEntryRead& right = back.entries.at(source() + "/docs/big");
    EXPECT_EQ(right.trailerCrcs[0], right.crcs.at(0).value());
}

// A file's security stream over records of one-byte sub-blocks, its length and pre-delta
// sizes left out, and a stream of another kind after the file's own; the sizes the save set
// declares are those of the headers the interpreter reads back.
TEST_F(RestoreFixture, StreamVariantsAndDeclaredSizes) {
    fx::SaveSetOptions options;
    options.packing = fx::Packing::Raw;
    fx::StreamVariant& variant = options.streamVariants["docs/with-acl"];
    variant.securityBlockSize = 1;
    variant.unknownLength = true;
    variant.noOriginalSize = true;
    variant.extraType = 14;
    const fx::SaveSet set = fx::write_save_set(source(), sets(), options);
    FixtureReadBack back;
    ASSERT_EQ(fixture_read_back(set, "", &back), 1);
    ASSERT_EQ(set.sizes.size(), set.names.size());

    const FixtureEntryRead& acl = back.entries.at(source() + "/docs/with-acl");
    fx::Bytes security;
    for (const auto& s : fx::back_up(source() + "/docs/with-acl", true).streams)
        if (s.type == 12) security = s.bytes;
    ASSERT_GT(security.size(), 32u);
    EXPECT_EQ(acl.bytes.at(12), security);
    EXPECT_EQ(acl.bytes.at(14), fx::kExtraStreamBytes);
    EXPECT_EQ(acl.streams, 3);  // security, data, the extra one
    std::size_t securityRecords = 0;
    for (const strm_hdr& h : acl.headers) {
        if (h.stream_type != 12) continue;
        ++securityRecords;
        EXPECT_EQ(h.stream_length, VBigInt());
        EXPECT_EQ(h.stream_original_size, 0u);
        EXPECT_EQ(h.block_size, 1);
    }
    EXPECT_EQ(securityRecords, (security.size() + 31) / 32);

    for (std::size_t i = 0; i < set.names.size(); ++i) {
        SCOPED_TRACE(set.names[i]);
        fx::StoredSizes read;
        for (const strm_hdr& h : back.entries.at(set.names[i]).headers) {
            read.original += h.stream_original_size;
            read.expanded += h.stream_expanded_size;
            read.stored += h.stream_size;
            if (h.stream_type != 0) continue;
            read.dataOriginal += h.stream_original_size;
            read.dataStored += h.stream_size;
        }
        const fx::StoredSizes& declared = set.sizes[i];
        EXPECT_EQ(declared.dataOriginal, read.dataOriginal);
        EXPECT_EQ(declared.dataStored, read.dataStored);
        EXPECT_EQ(declared.original, read.original);
        EXPECT_EQ(declared.expanded, read.expanded);
        EXPECT_EQ(declared.stored, read.stored);
        if (set.names[i] == source() + "/top-level") {
            EXPECT_EQ(declared.dataOriginal, 5000u);
        }
    }
}

TEST_F(RestoreFixture, EntriesWrittenRecordByRecord) {
    // The delta record of the restore's decision: 128 bytes covered, sub-blocks of 4, map
    // 0x5 carrying "AAAACCCC"; then a refused stream type and an empty stream. Read as
    // stored: the interpreter's own reader takes a record's block lengths by bit, not by
    // present sub-block, so it cannot expand a delta record (the restore reads records
    // itself).
    fx::SaveSetWriter writer(sets(), {});
    nfs_fhdr header{};
    header.mode = S_IFREG | 0644;
    header.sizeLow = 128;
    writer.entry("/delta", false, header, 0, {fx::delta_stream("AAAACCCC", 4, 0x5, 128, nullptr)});
    fx::StoredStream link = fx::pack_stream(13, "", "target", fx::Packing::Raw, 1024, nullptr);
    fx::StoredStream empty;
    writer.entry("/odd", false, header, 0, {link, empty});
    const fx::SaveSet set = writer.close();
    FixtureReadBack back;
    ASSERT_EQ(fixture_read_back(set, "", &back, kSsiStoredData), 1);
    EXPECT_EQ(back.order, (std::vector<std::string>{"/delta", "/odd"}));
    const FixtureEntryRead& delta = back.entries["/delta"];
    EXPECT_EQ(delta.bytes.at(0), "AAAACCCC");
    ASSERT_EQ(delta.headers.size(), 1u);
    const strm_hdr& h = delta.headers[0];
    EXPECT_EQ(h.stream_format, 3);
    EXPECT_EQ(h.block_size, 4);
    EXPECT_EQ(h.block_map, 0x5u);
    EXPECT_EQ(h.block_lengths[0], 4);
    EXPECT_EQ(h.block_lengths[1], 4);
    EXPECT_EQ(h.block_lengths[2], 0);
    EXPECT_EQ(h.stream_expanded_size, 8u);
    EXPECT_EQ(h.stream_original_size, 128u);
    EXPECT_EQ(h.stream_length.GetLow(), 128u);
    EXPECT_EQ(delta.trailerCrcs[0], fx::StreamCrc(delta.crcs.at(0)).value());
    const FixtureEntryRead& odd = back.entries["/odd"];
    EXPECT_EQ(odd.bytes.at(13), "target");
    EXPECT_EQ(odd.streams, 2);
    ASSERT_EQ(odd.headers.size(), 2u);
    EXPECT_EQ(odd.headers[1].stream_type, 0);
    EXPECT_EQ(odd.headers[1].stream_size, 0u);
    EXPECT_EQ(odd.trailerCrcs[0], 0u);
}

// A folder no save set can be written in is refused by the writer in words, before the local
// session is asked (which would only fail to ready it): below /dev/ (where the session takes
// names for tape drives'), a file or below one, or one the process may not write or make.
// A missing folder is made.
TEST(RestoreFixtureWriter, SaysWhyNoSaveSetCanBeWrittenInAFolder) {
    qk::test::TempDir dir;
    const std::string file = dir.write("file", "not a folder");
    const std::string closed = dir.file("closed");
    std::filesystem::create_directory(closed);
    std::filesystem::permissions(closed, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    struct Case {
        std::string folder, why;
    };
    std::vector<Case> cases{
        {"/dev/shm/qk-no-set", "the local session takes names below /dev/ for tape drives, not save-set files"},
        {file, "Not a directory"},
        {file + "/below", "Not a directory"},
    };
    if (geteuid() != 0) {  // root writes them all the same
        cases.push_back({closed, "Permission denied"});
        cases.push_back({closed + "/new/set", "it cannot be made in " + closed + "/: Permission denied"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        try {
            fx::SaveSetWriter writer(c.folder, {});
            ADD_FAILURE() << "a save set was begun";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()),
                      "restore fixture: no save set can be written in " + c.folder + "/: " + c.why);
        }
    }
    EXPECT_FALSE(std::filesystem::exists("/dev/shm/qk-no-set"));
    EXPECT_TRUE(std::filesystem::is_empty(closed));
    const std::string missing = dir.file("missing/set");
    EXPECT_EQ(fx::SaveSetWriter(missing, {}).close().name, missing + "/TASK/SET.0001");
}

// Symbolic links are compared as links, by name and target: one missing, turned into what it
// pointed at, or pointing elsewhere is told, and nothing is listed under a target's name.
TEST(RestoreFixtureTrees, LinksAreComparedAsLinks) {
    namespace fs = std::filesystem;
    qk::test::TempDir dir;
    // f, d/g, a link l to f and a link dl to d; every time but the links' own fixed.
    auto make = [&](const std::string& name, const std::function<void(const std::string&)>& change) {
        const std::string root = dir.file(name);
        fs::create_directories(root + "/d");
        std::ofstream(root + "/f") << "file";
        std::ofstream(root + "/d/g") << "inside";
        fs::create_symlink("f", root + "/l");
        fs::create_directory_symlink("d", root + "/dl");
        change(root);
        for (const char* fixed : {"f", "d/g", "d", "l", "dl", "dl/g"}) {
            const std::string path = root + "/" + fixed;
            struct stat st {};
            if (lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) continue;
            const struct timespec times[2] = {{1286288553, 0}, {1286288553, 0}};
            EXPECT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
        }
        return root;
    };
    const std::string expected = make("expected", [](const std::string&) {});
    struct Case {
        const char* name;
        std::function<void(const std::string&)> change;
        std::vector<std::string> differences;
    };
    const std::vector<Case> cases = {
        {"same", [](const std::string&) {}, {}},
        {"link-missing", [](const std::string& r) { fs::remove(r + "/l"); }, {"missing: l"}},
        {"folder-link-missing", [](const std::string& r) { fs::remove(r + "/dl"); }, {"missing: dl"}},
        {"link-as-its-file",
         [](const std::string& r) {
             fs::remove(r + "/l");
             std::ofstream(r + "/l") << "file";
         },
         {"kind: l"}},
        {"link-elsewhere",
         [](const std::string& r) {
             fs::remove(r + "/l");
             fs::create_symlink("d/g", r + "/l");
         },
         {"target: l"}},
        {"folder-link-as-a-folder",
         [](const std::string& r) {
             fs::remove(r + "/dl");
             fs::create_directory(r + "/dl");
             std::ofstream(r + "/dl/g") << "inside";
         },
         {"extra: dl/g", "kind: dl"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fx::tree_differences(expected, make(c.name, c.change)), c.differences);
    }
}

TEST(RestoreFixtureKeyCheck, PublishedValueAndTheEngineAgree) {
    EXPECT_EQ(fx::msb_first_crc("123456789"), 0xFC891918u);  // CRC-32/BZIP2 check value
    crc* engine = crc_create(5);
    ASSERT_NE(engine, nullptr);
    for (const std::string& key : std::vector<std::string>{"", "a", "the pass key", std::string(300, 'k')}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(fx::msb_first_crc(key),
                  crc_calculate(engine, key.data(), static_cast<std::uint32_t>(key.size()), 0xFFFFFFFFu));
    }
    crc_destroy(engine);
    EXPECT_EQ(fx::key_check_text(""), "0");
    EXPECT_EQ(fx::key_check_text("123456789"), "fc891918");
}

// ---- golden bytes --------------------------------------------------------------------------

using FixtureBytes = std::vector<unsigned char>;

std::string fixture_text(const FixtureBytes& t) { return std::string(t.begin(), t.end()); }

// The table CRC over the fields before the closing one, each field chained from the last
// value (zlib's crc32 with the chain's XOR, as in the codec's definition).
std::uint32_t fixture_table_crc(const std::vector<FixtureBytes>& fields) {
    std::uint32_t value = 0xFFFFFFFFu;
    for (const FixtureBytes& f : fields) value = qk::test::pipeline::chain_crc(value, fixture_text(f));
    return value;
}

// The closing field: the id, then the CRC in the fewest bytes with its size byte.
FixtureBytes fixture_closing(unsigned char id, std::uint32_t crc) {
    FixtureBytes out{id};
    int n = 4;
    while (n > 1 && (crc >> (8 * (n - 1))) == 0) --n;
    if (n == 1 && crc == 0) return {id, 0x00};
    if (n == 1 && crc < 0x40) return {id, static_cast<unsigned char>(0xC0 | crc)};
    out.push_back(static_cast<unsigned char>(n));
    for (int i = 0; i < n; ++i) out.push_back(static_cast<unsigned char>(crc >> (8 * i)));
    return out;
}

// One table read by the codec from `bytes`: the codec with its record filled, the id read
// and the bytes taken; the read must complete.
struct FixtureDecoded {
    std::unique_ptr<::sidf, ::sidf* (*)(::sidf*)> codec{sidf_create(false), &sidf_destroy};
    unsigned id = 0;
    unsigned used = 0;
};

std::unique_ptr<FixtureDecoded> fixture_decode(std::string bytes) {
    auto out = std::make_unique<FixtureDecoded>();
    sidf_set_buffer(out->codec.get(), bytes.data(), static_cast<unsigned>(bytes.size()));
    EXPECT_EQ(sidf_get_fldtbl(out->codec.get(), &out->id, &out->used), 1);
    sidf_set_buffer(out->codec.get(), nullptr, 0);
    return out;
}

FixtureBytes fixture_joined(const std::vector<FixtureBytes>& parts) {
    FixtureBytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A folder header with exclusion options 0 and 4: 0C 02 A5 5A (opening, the resync word),
// 29 00 or 29 C4 (the options: the zero rule, the immediate form), no previous sequence
// number, then 0C and the table CRC. Found in the save set as the builder wrote it, and
// decoded by the codec.
TEST_F(RestoreFixture, GoldenFolderHeader) {
    for (const bool acls : {true, false}) {
        SCOPED_TRACE(acls);
        const std::vector<FixtureBytes> fields = {{0x0C, 0x02, 0xA5, 0x5A}, {0x29, static_cast<unsigned char>(acls ? 0x00 : 0xC4)}};
        const FixtureBytes table = fixture_joined({fields[0], fields[1], fixture_closing(0x0C, fixture_table_crc(fields))});
        // The CRC bytes as zlib gives them, written out once so that a change of either side
        // shows.
        if (acls) {
            EXPECT_EQ(table, (FixtureBytes{0x0C, 0x02, 0xA5, 0x5A, 0x29, 0x00, 0x0C, 0x04, 0x71, 0xB9, 0x19, 0x92}));
        }
        fx::SaveSetOptions options;
        options.aclsAndXattrs = acls;
        const std::string folder = sets() + (acls ? "/a" : "/b");
        std::filesystem::create_directory(folder);
        const fx::SaveSet set = fx::write_save_set(source(), folder, options);
        const std::string file = fx::save_set_bytes(set);
        // The first entry is the folder "docs": its header is the first of its kind.
        const std::size_t at = file.find(fixture_text(table));
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(file.find(fixture_text(fields[0])), at);

        const auto read = fixture_decode(fixture_text(table));
        EXPECT_EQ(read->id, SIDF_SOURCE_DIRECTORY_HEADER);
        EXPECT_EQ(read->used, table.size());
        EXPECT_EQ(read->codec->sdirhdr.exclusion_options, acls ? 0 : 4);
        EXPECT_EQ(read->codec->sdirhdr.prev_backup_seq_no, 0u);
        EXPECT_EQ(read->codec->tbl_crc, fixture_table_crc(fields));
    }
}

// The first data buffer of a disk save set begins with the buffer header: 05 02 A5 5A, the
// offset-to-end word 01 00, 80 08 04 FF FF FF FF (no buffer CRC stored), the type 60 01
// (fixed size), the buffer size 06 00 (the volume header's sector size, and a disk save set
// has no volume header: 0 by the zero rule), the sequence 07 C1, 80 00 00, the
// file-set id 80 72 92 10 00 00 (4,242, fixed size), then 05 and the table CRC; the second
// buffer carries sequence 07 C2. A buffer CRC stored in bytes 9 to 12 (zlib's crc32 over
// the bytes from 13 on, complemented, least significant byte first) is checked on reading:
// the save set still reads, and one changed byte of the data fails it.
TEST_F(RestoreFixture, GoldenBufferHeaderAndBufferCrc) {
    const fx::SaveSet set = fx::write_save_set(source(), sets(), {});
    const std::string file = fx::save_set_bytes(set);
    const std::size_t block = set.setBlock;
    ASSERT_EQ(file.size() % block, 0u);
    // The volume header's buffer is not padded on disk: find the file-set header's buffer,
    // then the data buffers follow.
    const std::size_t first = file.find(std::string("\x05\x02\xA5\x5A", 4));
    ASSERT_NE(first, std::string::npos);
    ASSERT_EQ(first % block, 0u);
    for (const unsigned char sequence : {0xC1, 0xC2}) {
        SCOPED_TRACE(static_cast<int>(sequence));
        const std::vector<FixtureBytes> fields = {
            {0x05, 0x02, 0xA5, 0x5A}, {0x01, 0x00}, {0x80, 0x08, 0x04, 0xFF, 0xFF, 0xFF, 0xFF},
            {0x60, 0x01}, {0x06, 0x00}, {0x07, sequence}, {0x80, 0x00, 0x00},
            {0x80, 0x72, 0x92, 0x10, 0x00, 0x00}};
        FixtureBytes table = fixture_joined(fields);
        const FixtureBytes end = fixture_closing(0x05, fixture_table_crc(fields));
        table.insert(table.end(), end.begin(), end.end());
        if (sequence == 0xC1) {
            EXPECT_EQ(end, (FixtureBytes{0x05, 0x04, 0x93, 0x11, 0xD3, 0x86}));
        }
        const std::size_t at = first + (sequence - 0xC1) * block;
        EXPECT_TRUE(file.compare(at, table.size(), fixture_text(table)) == 0);

        const auto read = fixture_decode(file.substr(at, block));
        EXPECT_EQ(read->id, SIDF_BUFFER_HEADER);
        EXPECT_EQ(read->used, table.size());
        const buff_hdr& h = read->codec->buffhdr;
        EXPECT_EQ(h.buffer_type, 1);
        EXPECT_EQ(h.buffer_size, 0u);
        EXPECT_EQ(h.buffer_sequence, sequence - 0xC0u);
        EXPECT_EQ(h.value_8008, 0xFFFFFFFFu);
        EXPECT_EQ(h.file_set_id, 4242u);
        EXPECT_EQ(read->codec->tbl_crc, fixture_table_crc(fields));
    }

    // Buffer CRCs stored in every data buffer.
    std::string stored = file;
    for (std::size_t at = first; at + block <= stored.size(); at += block) {
        if (stored.compare(at, 4, std::string("\x05\x02\xA5\x5A", 4)) != 0) continue;
        const auto* covered = reinterpret_cast<const Bytef*>(stored.data() + at + 13);
        const std::uint32_t crc = ~static_cast<std::uint32_t>(crc32(0L, covered, static_cast<uInt>(block - 13)));
        for (int i = 0; i < 4; ++i) stored[at + 9 + i] = static_cast<char>(crc >> (8 * i));
    }
    for (const bool damage : {false, true}) {
        SCOPED_TRACE(damage);
        std::string bytes = stored;
        if (damage) bytes[first + block + 100] = static_cast<char>(bytes[first + block + 100] ^ 0x01);
        std::ofstream(set.name, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        qk::test::CapturedMessages messages;
        FixtureReadBack back;
        EXPECT_EQ(fixture_read_back(set, "", &back), damage ? -1 : 1);
        EXPECT_EQ(messages.count(7229, "SSET", 'E'), damage ? 1u : 0u);
        if (!damage) {
            EXPECT_TRUE(back.entries.at(source() + "/docs/big").bytes.at(0) == tree[1].data);
        }
    }
}

}  // namespace
