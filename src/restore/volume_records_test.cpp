// Tests of the volume and file-set record handlers: the key-check text against a published
// CRC vector and a bitwise reference, the pass-key check and the cipher it sets up, the
// warning for a key given to a clear safeset, the job-log writing, and an enciphered save set
// written by a local session and read back through the interpreter with these handlers.
#include "restore/volume_records.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cipher/algorithm.h"
#include "compress/engine_factory.h"
#include "core/kp_helpers.h"
#include "formats/sidf_codec.h"
#include "job/job_clock_fixture.h"
#include "restore/record_handlers.h"
#include "restore/restore_wide_state.h"
#include "session/assign.h"
#include "session/disconnect.h"
#include "session/local_media.h"
#include "session/ready.h"
#include "session/safeset_data.h"
#include "session/safeset_input.h"
#include "session/safeset_open_close.h"
#include "session/session_clock.h"
#include "tests/support/captured_messages.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr std::uint8_t kVolAes = 8;
constexpr std::uint8_t kVolAes256 = 9;

// CRC-32 with polynomial 0x04C11DB7, most significant bit first, register and final XOR
// 0xFFFFFFFF (the CRC-32/BZIP2 of the catalogues), one bit at a time.
std::uint32_t vol_reference_crc(const std::string& bytes) {
    std::uint32_t r = 0xFFFFFFFFu;
    for (unsigned char c : bytes) {
        r ^= static_cast<std::uint32_t>(c) << 24;
        for (int bit = 0; bit < 8; ++bit) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
    }
    return r ^ 0xFFFFFFFFu;
}

TEST(KeyCheckText, PublishedVectorAndBitwiseReference) {
    // The catalogued check value of CRC-32/BZIP2 over "123456789".
    EXPECT_EQ(rst_key_check_text("123456789"), "fc891918");
    // The empty key: no bytes, so the register's start and final XOR cancel out.
    EXPECT_EQ(rst_key_check_text(""), "0");
    EXPECT_EQ(rst_key_check_text(nullptr), "0");
    // key317's value has two leading zero digits, which are not printed.
    EXPECT_EQ(rst_key_check_text("key317"), "2d468e");
    const std::string longest(64, 'k');
    for (const std::string& key : {std::string("the pass key"), std::string("\xC3\xA9t\xC3\xA9"),
                                  std::string("a"), longest}) {
        char expected[16];
        std::snprintf(expected, sizeof expected, "%x", vol_reference_crc(key));
        EXPECT_EQ(rst_key_check_text(key.c_str()), expected) << key;
    }
}

class FileSetHeader : public ::testing::Test {
  protected:
    FileSetHeader() : record_(sidf_create(false)) {
        rst::ssi = &in_;
        dump_.format = 3;
    }
    ~FileSetHeader() override {
        rst::ssi = nullptr;
        sidf_destroy(record_);
    }

    void key(const char* passKey) { kp_strcpy(in_.encopt.paskey, passKey, sizeof in_.encopt.paskey); }
    void header(std::uint8_t type, const char* check) {
        record_->fsethdr.file_enc_type = type;
        kp_strcpy(record_->fsethdr.file_enc_key, check, sizeof record_->fsethdr.file_enc_key);
    }
    // Whether the header reached the job log (its dump heading among the logged lines).
    bool logged() const {
        for (const std::string& text : messages_.texts)
            if (text.find("File Set Header:") != std::string::npos) return true;
        return false;
    }

    qk::test::FixedJobClock clock_{"UTC", 0};
    qk::test::CapturedMessages messages_;
    ::ssi in_;
    sidf* record_;
    logopt dump_;
};

TEST_F(FileSetHeader, TheRightKeyGivesACipherThatDeciphersWhatTheBackupEnciphered) {
    struct Case {
        std::uint8_t id;
        Encryption::Algorithm::Type type;
    };
    for (const Case c : {Case{kVolAes, Encryption::Algorithm::eAES},
                         Case{kVolAes256, Encryption::Algorithm::eAES256}}) {
        SCOPED_TRACE(static_cast<int>(c.id));
        in_.enc.reset();
        key("the pass key");
        header(c.id, "672edcfa");  // the key check of "the pass key", from the reference
        ASSERT_EQ(rst_fsethdr(record_, &dump_), 1);
        EXPECT_EQ(in_.keychk, "672edcfa");
        ASSERT_NE(in_.enc, nullptr);
        EXPECT_EQ(in_.enc->getType(), c.type);
        EXPECT_TRUE(logged());

        auto writer = Encryption::Algorithm::create(c.type);
        ASSERT_EQ(writer->setKey(true, "the pass key"), 1);
        const std::string plain = "stream bytes of a backed-up file, 48 bytes long";
        std::string data = plain;
        ASSERT_EQ(writer->crypt(reinterpret_cast<signed char*>(data.data()), static_cast<unsigned>(data.size())), 1);
        ASSERT_NE(data, plain);
        ASSERT_EQ(in_.enc->crypt(reinterpret_cast<signed char*>(data.data()), static_cast<unsigned>(data.size())), 1);
        EXPECT_EQ(data, plain);
        EXPECT_EQ(messages_.count(4217, "REST", 'E'), 0u);
        messages_.texts.clear();
    }
}

TEST_F(FileSetHeader, AKeyCheckThatDiffersFailsWith4217AndNothingIsLogged) {
    struct Case {
        const char* what;
        const char* passKey;
        const char* stored;
    };
    const Case cases[] = {
        {"another key", "not the pass key", "672edcfa"},
        {"no key at all", "", "672edcfa"},
        {"the stored text in upper case", "the pass key", "672EDCFA"},
        {"the stored text with leading zeros", "key317", "002d468e"},
        {"the stored text with a prefix", "key317", "0x2d468e"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        messages_.texts.clear();
        in_.enc.reset();
        key(c.passKey);
        header(kVolAes, c.stored);
        EXPECT_EQ(rst_fsethdr(record_, &dump_), -1);
        EXPECT_EQ(messages_.count(4217, "REST", 'E'), 1u);
        EXPECT_EQ(in_.enc, nullptr);
        EXPECT_FALSE(logged());
    }
}

TEST_F(FileSetHeader, CipherFailuresEndTheRestoreWithoutAMessageOfTheirOwn) {
    struct Case {
        const char* what;
        std::uint8_t id;
        const char* passKey;
        const char* stored;
    };
    const Case cases[] = {
        // An empty key's check text matches a stored "0", but a cipher takes no empty key.
        {"an empty key", kVolAes, "", "0"},
        {"the id that names no cipher", 7, "the pass key", "672edcfa"},
        {"an id beyond the table", 42, "the pass key", "672edcfa"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        messages_.texts.clear();
        in_.enc.reset();
        key(c.passKey);
        header(c.id, c.stored);
        EXPECT_EQ(rst_fsethdr(record_, &dump_), -1);
        EXPECT_EQ(in_.enc, nullptr);
        EXPECT_TRUE(messages_.texts.empty());
    }
    // Without an interpreter there is no pass key and nowhere to put a cipher.
    rst::ssi = nullptr;
    header(kVolAes, "0");
    EXPECT_EQ(rst_fsethdr(record_, &dump_), -1);
}

TEST_F(FileSetHeader, AKeyForAClearSafesetWarnsOncePerHeaderAndGoesOn) {
    auto earlier = Encryption::Algorithm::create(Encryption::Algorithm::eAES);
    Encryption::Algorithm* kept = earlier.get();
    in_.enc = std::move(earlier);
    key("the pass key");
    header(0, "");
    EXPECT_EQ(rst_fsethdr(record_, &dump_), 1);
    EXPECT_EQ(rst_fsethdr(record_, &dump_), 1);
    EXPECT_EQ(messages_.count(4452, "REST", 'W'), 2u);
    EXPECT_EQ(messages_.count(4217, "REST", 'E'), 0u);
    EXPECT_EQ(in_.enc.get(), kept);  // a clear file set leaves the cipher as it was
    EXPECT_TRUE(logged());

    messages_.texts.clear();
    key("");
    EXPECT_EQ(rst_fsethdr(record_, nullptr), 1);
    EXPECT_EQ(messages_.count(4452, "REST", 'W'), 0u);
}

TEST_F(FileSetHeader, ALaterFileSetKeepsACipherOfTheSameKindInPlace) {
    key("the pass key");
    header(kVolAes, "672edcfa");
    ASSERT_EQ(rst_fsethdr(record_, &dump_), 1);
    Encryption::Algorithm* first = in_.enc.get();
    // The pipeline's processing stage holds the cipher by address.
    ASSERT_EQ(rst_fsethdr(record_, &dump_), 1);
    EXPECT_EQ(in_.enc.get(), first);
    header(kVolAes256, "672edcfa");
    ASSERT_EQ(rst_fsethdr(record_, &dump_), 1);
    EXPECT_EQ(in_.enc->getType(), Encryption::Algorithm::eAES256);
}

TEST_F(FileSetHeader, EachRecordGoesToTheJobLogAndAFailedLogFailsTheRecord) {
    using Handler = int (*)(sidf*, logopt*);
    struct Case {
        Handler handler;
        const char* heading;
    };
    const Case cases[] = {{&rst_volhdr, "Volume Information:"},
                          {&rst_voltlr, "Volume Trailer:"},
                          {&rst_fsethdr, "File Set Header:"},
                          {&rst_fsettlr, "File Set Trailer:"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.heading);
        messages_.texts.clear();
        EXPECT_EQ(c.handler(record_, &dump_), 1);
        EXPECT_EQ(messages_.count(4097, "LIST", 'I', c.heading), 1u);
        // At the dump format a missing record cannot be written.
        EXPECT_EQ(c.handler(nullptr, &dump_), -1);
    }
}

// ---- through the interpreter, on a save set a local session wrote --------------------------

constexpr std::uint32_t kVolSetBlock = 8192;
constexpr const char* kVolSetName = "TASK/SET.0001";

// Records what the data handler was given.
std::vector<std::string>* g_volData = nullptr;
int vol_on_data(::sidf*, char* data, unsigned length, logopt*) {
    g_volData->push_back(data == nullptr ? std::string() : std::string(data, length));
    return 1;
}

class EncipheredSaveSet : public ::testing::Test {
  protected:
    void SetUp() override {
        ss_set_clock([] { return std::int64_t{1772359200}; });
        g_volData = &data_;
    }
    void TearDown() override {
        g_volData = nullptr;
        rst::ssi = nullptr;
        ss_set_clock(nullptr);
    }
    std::string folder() const { return work_.path().string() + "/"; }

    ss* local_session() {
        ss* s = new ss;
        s->type = kSessionLocalDevice;
        s->devmode = 2;
        kp_strcpy(s->devname, folder().c_str(), sizeof s->devname);
        return s;
    }

    // One file whose one stream is `plain` stored in a single block enciphered with the
    // backup's key, under a file-set header of that cipher and key check.
    void write(const std::string& plain, std::uint8_t cipherId, const char* keyCheck,
               const char* backupKey) {
        ss* s = local_session();
        ASSERT_EQ(ss_assign(s, folder().c_str(), static_cast<int>(SIDF_LCL_NS)), 1);
        s->sidf = sidf_create(false);
        devopt options;
        options.flags = kDevoptWrite;
        options.bufsize = kVolSetBlock;
        options.blksize = kVolSetBlock;
        std::string spec = folder() + kVolSetName;
        ASSERT_EQ(ss_ready(s, s->sidf, &options, spec), 1);
        fset_hdr header;
        header.file_set_id = 5;
        header.file_enc_type = cipherId;
        kp_strcpy(header.file_enc_key, keyCheck, sizeof header.file_enc_key);
        ASSERT_EQ(ss_open(s, spec.c_str(), nullptr, &header), 1);

        ASSERT_EQ(ss_put_sidftbl(s, SIDF_SOURCE_FILE_HEADER, nullptr), 1);
        s->sidf->flp.Init();
        s->sidf->flp.fnsent.emplace_back(SIDF_LCL_NS, "/data/secret");
        ASSERT_EQ(ss_put_sidftbl(s, SIDF_FULL_PATHS, nullptr), 1);
        // One block, compressed by the adaptive engine as a backup stores it, then
        // enciphered with the backup's key.
        auto engine = compression::EngineFactory::getCompressionEngine(
            compression::kAlgorithmAdaptive, compression::kBiasAlwaysCompress, 1.0f, 1, false);
        std::string stored(2 * plain.size() + 64, '\0');
        stored.resize(engine->compressBlock(plain.data(), static_cast<unsigned>(plain.size()),
                                            stored.data(), static_cast<unsigned>(stored.size())));
        if (backupKey != nullptr) {
            auto cipher = Encryption::Algorithm::create(Encryption::Algorithm::eAES);
            ASSERT_EQ(cipher->setKey(true, backupKey), 1);
            ASSERT_EQ(cipher->crypt(reinterpret_cast<signed char*>(stored.data()), static_cast<unsigned>(stored.size())), 1);
        }
        strm_hdr& h = s->sidf->smh;
        h.Init();
        h.stream_type = 1;
        h.stream_type_sequence = 1;
        h.stream_format = 3;
        h.stream_compression = 5;
        h.block_size = 4096;
        h.block_map = 1;
        h.block_lengths[0] = static_cast<std::uint16_t>(stored.size());
        h.stream_size = static_cast<std::uint32_t>(stored.size());
        h.stream_expanded_size = static_cast<std::uint32_t>(plain.size());
        h.stream_length = VBigInt(static_cast<unsigned>(plain.size()), 0u);
        ASSERT_EQ(ss_put_sidftbl(s, SIDF_STREAM_HEADER, nullptr), 1);
        ASSERT_EQ(ss_put_sidfdata(s, stored.data(), static_cast<unsigned>(stored.size()), nullptr), 1);
        ASSERT_EQ(ss_put_sidftbl(s, SIDF_STREAM_TRAILER, nullptr), 1);
        ASSERT_EQ(ss_put_sidftbl(s, SIDF_SOURCE_FILE_TRAILER, nullptr), 1);
        ASSERT_EQ(ss_close(s, 0, false, true), 1);
        isotime ended{};
        EXPECT_EQ(ss_disconnect(s, &ended, nullptr, nullptr), nullptr);
    }

    // Reads the save set with the pass key through the interpreter, the four handlers of this
    // file in their slots: the answer of ssi_init, then (when it succeeded) of ssi_process.
    std::pair<int, int> read(const char* passKey) {
        ssi* in = ssi_create(local_session());
        rst::ssi = in;
        kp_strcpy(in->encopt.paskey, passKey, sizeof in->encopt.paskey);
        EXPECT_EQ(ssi_load(in, 1, &rst_volhdr, 0), 1);
        EXPECT_EQ(ssi_load(in, 2, &rst_voltlr, 0), 1);
        EXPECT_EQ(ssi_load(in, 3, &rst_fsethdr, 0), 1);
        EXPECT_EQ(ssi_load(in, 4, &rst_fsettlr, 0), 1);
        EXPECT_EQ(ssi_load(in, 12, &vol_on_data, 0), 1);
        devopt options;
        options.flags = kDevoptRead;
        options.bufsize = kVolSetBlock;
        options.blksize = kVolSetBlock;
        const int started = ssi_init(in, nullptr, (folder() + kVolSetName).c_str(), nullptr,
                                     &options, 0, nullptr, nullptr, folder().c_str(), nullptr,
                                     nullptr);
        const int processed = started == 1 ? ssi_process(in) : 0;
        EXPECT_EQ(ssi_shut(in, nullptr, nullptr, nullptr), 1);
        rst::ssi = nullptr;
        return {started, processed};
    }

    qk::test::TempDir work_;
    qk::test::CapturedMessages messages_;
    std::vector<std::string> data_;
};

TEST_F(EncipheredSaveSet, TheRightKeyReadsThePlainBytes) {
    const std::string plain = "the contents of /data/secret, enciphered at backup";
    write(plain, kVolAes, "672edcfa", "the pass key");
    const auto [started, processed] = read("the pass key");
    EXPECT_EQ(started, 1);
    EXPECT_GT(processed, 0);
    ASSERT_EQ(data_.size(), 1u);
    EXPECT_EQ(data_[0], plain);
}

TEST_F(EncipheredSaveSet, AWrongKeyFailsTheStartWith4217) {
    write("secret bytes", kVolAes, "672edcfa", "the pass key");
    EXPECT_EQ(read("a guess").first, 0);
    EXPECT_EQ(messages_.count(4217, "REST", 'E'), 1u);
    EXPECT_TRUE(data_.empty());
}

TEST_F(EncipheredSaveSet, AKeyForAClearSaveSetWarnsAndReadsItAsStored) {
    write("clear bytes", 0, "", nullptr);
    const auto [started, processed] = read("the pass key");
    EXPECT_EQ(started, 1);
    EXPECT_GT(processed, 0);
    EXPECT_EQ(messages_.count(4452, "REST", 'W'), 1u);
    ASSERT_EQ(data_.size(), 1u);
    EXPECT_EQ(data_[0], "clear bytes");
}

}  // namespace
