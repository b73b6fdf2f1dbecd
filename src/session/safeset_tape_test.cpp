// A safeset written to the fake tape through the session's data path and read back: the
// file set found by its name and task, the data whole, another task's file set passed by.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>
#include <string>

#include "formats/sidf_codec.h"
#include "session/local_media_test_support.h"
#include "session/media_readiness.h"
#include "session/safeset_data.h"
#include "session/safeset_open_close.h"
#include "session/stream_framing.h"

namespace {

using qk::session::media_test::TapeSession;

std::string tape_pattern(std::size_t n) {
    std::string out(n, '\0');
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>((i * 131 + 7) >> 3);
    return out;
}

class TapeSafeset : public TapeSession {
  protected:
    void SetUp() override {
        TapeSession::SetUp();
        assign();
        std::strcpy(s->task, "Daily");
        s->devopt.blksize = qk::session::media_test::kBufSize;
    }
    // Ends the channel's file search, as a change of volume does.
    void end_search() {
        if (s->fsearch != nullptr)
            (void)dev_fsearch(s->dev, s->fsearch, nullptr, nullptr, static_cast<req*>(nullptr));
        s->fsearch = nullptr;
    }
    // Writes one file set of `task` holding one stream of `data`.
    void write_file_set(const char* label, const char* task, const std::string& data) {
        fset_hdr header;
        header.file_set_id = 5;
        std::strcpy(header.file_set_label, label);
        std::strcpy(header.task_name, task);
        ASSERT_EQ(ss_open(s, (std::string("/dev/fake0/") + label).c_str(), nullptr, &header), 1);
        s->sidf->smh.stream_type = 1;
        s->sidf->smh.stream_length = VBigInt(static_cast<unsigned>(data.size()), 0u);
        ASSERT_EQ(ss_put_sidftbl(s, SIDF_STREAM_HEADER, nullptr), 1);
        std::string copy = data;
        ASSERT_EQ(ss_put_sidfdata(s, copy.data(), static_cast<unsigned>(copy.size()), nullptr), 1);
        ASSERT_EQ(ss_close(s, 0, false, false), 1);  // a tape's trailer needs no asking
    }
};

TEST_F(TapeSafeset, FileSetOfTheTaskIsFoundAndReadBack) {
    s->devopt.flags = kDevoptWrite;
    tape.waiting = {{}};
    ASSERT_EQ(_ReadyMedia(s, true), 1);
    // The same name under another task comes first and is passed by.
    write_file_set("NIGHTLY", "Weekly", tape_pattern(5000));
    const std::string data = tape_pattern(3 * qk::session::media_test::kBufSize + 17);
    write_file_set("NIGHTLY", "Daily", data);
    ASSERT_EQ(_WriteVolTrailer(s, true), 1);

    // Read from the start of the medium.
    tape.waiting = {tape.items};
    tape.items.clear();
    s->devopt.flags = kDevoptRead;
    end_search();
    s->volseq = 0;
    ASSERT_EQ(_ReadyMedia(s, true), 1);
    fset_hdr header;
    ASSERT_EQ(ss_open(s, "/dev/fake0/NIGHTLY", nullptr, &header), 1);
    EXPECT_STREQ(header.task_name, "Daily");
    EXPECT_STREQ(header.file_set_label, "NIGHTLY");
    unsigned id = 0;
    ASSERT_EQ(ss_get_sidftbl(s, 0, &id), 1);
    ASSERT_EQ(id, SIDF_STREAM_HEADER);
    std::string back(data.size(), '\0');
    unsigned got = 0;
    ASSERT_EQ(ss_get_sidfdata(s, back.data(), static_cast<unsigned>(back.size()), &got), 1);
    EXPECT_EQ(got, data.size());
    EXPECT_TRUE(back == data);
    ASSERT_EQ(ss_get_sidftbl(s, 0, &id), 1);
    EXPECT_EQ(id, SIDF_FILE_SET_TRAILER);
    EXPECT_EQ(ss_close(s, 0, false, false), 1);
    EXPECT_GT(progress.safesetBytes, data.size());
}

}  // namespace

namespace {

TEST_F(TapeSafeset, AppendGoesAfterTheLastFileSet) {
    s->devopt.flags = kDevoptWrite | kDevoptAppendTrailer;
    tape.waiting = {{}};
    ASSERT_EQ(_ReadyMedia(s, true), 1);
    write_file_set("FIRST", "Daily", tape_pattern(300));
    ASSERT_EQ(_WriteVolTrailer(s, true), 1);
    // The next job mounts the medium again and appends behind the first file set.
    const std::size_t afterFirst = tape.items.size();
    tape.waiting = {tape.items};
    tape.items.clear();
    end_search();
    s->volseq = 0;
    ASSERT_EQ(_ReadyMedia(s, true), 1);
    write_file_set("SECOND", "Daily", tape_pattern(400));
    EXPECT_GT(tape.items.size(), afterFirst);
    qk::session::media_test::Decoder d;
    std::vector<unsigned> heads;
    for (const auto& item : tape.items)
        if (!item.mark) heads.push_back(d.decode(item.bytes));
    // The same codec opens every later file-set header with its own id; the first volume
    // trailer gave way to the second file set.
    std::vector<unsigned> framing;
    for (unsigned id : heads)
        if (id == SIDF_FILE_SET_HEADER || id == SIDF_FILE_SET_HEADER_NEXT || id == SIDF_VOLUME_TRAILER)
            framing.push_back(id);
    EXPECT_EQ(framing, (std::vector<unsigned>{SIDF_FILE_SET_HEADER, SIDF_FILE_SET_HEADER_NEXT}));
}

}  // namespace
