// Tests of the record files and their sort: against std::sort of the same records, with
// memory for everything, for a few records and for less than one record.
#include "formats/record_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "diag/i18n_error.h"
#include "tests/support/temp_dir.h"

namespace catalog_index {
namespace {

using qk::test::TempDir;

// Records of 0 to 40 bytes from a fixed generator, many sharing prefixes and some equal, and
// two larger than the files' 128 KiB blocks.
std::vector<std::string> generated_records(unsigned count)
{
    std::vector<std::string> out;
    std::uint32_t seed = 7;
    auto next = [&seed](std::uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    for (unsigned i = 0; i < count; ++i) {
        std::string r(next(41), '\0');
        for (char& c : r) c = static_cast<char>(next(4) == 0 ? next(256) : 'a' + next(3));
        out.push_back(std::move(r));
    }
    out.push_back(std::string(200 * 1024, 'b'));
    out.push_back(std::string(300 * 1024, '\xff'));
    return out;
}

std::vector<std::string> read_all(const RecordFile& file)
{
    std::vector<std::string> out;
    RecordReader reader(file, 4096);
    std::string_view r;
    while (reader.next(r)) out.emplace_back(r);
    return out;
}

TEST(RecordSort, SortsAsStdSortWhateverTheMemory)
{
    const std::vector<std::string> records = generated_records(20000);
    std::vector<std::string> expected = records;
    std::sort(expected.begin(), expected.end());
    for (const std::size_t memory : {std::size_t{64} << 20, std::size_t{64} << 10, std::size_t{100}}) {
        SCOPED_TRACE(memory);
        TempDir dir;
        {
            RecordFile in(dir.file("in")), out(dir.file("out")), scratch(dir.file("r")), spare(dir.file("s"));
            for (const std::string& r : records) in.append(r);
            in.finish();
            sort_records(in, out, scratch, spare, memory);
            EXPECT_EQ(read_all(out), expected);
            EXPECT_EQ(read_all(in), records);  // the input is left as it was
        }
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 0);
    }
}

TEST(RecordSort, EmptyInputGivesAnEmptyFileAndClearEmpties)
{
    TempDir dir;
    RecordFile in(dir.file("in")), out(dir.file("out")), scratch(dir.file("r")), spare(dir.file("s"));
    out.append("stale");
    out.finish();
    sort_records(in, out, scratch, spare, 1024);
    EXPECT_EQ(out.size(), 0u);
    EXPECT_TRUE(read_all(out).empty());
    in.append("x");
    in.clear();
    EXPECT_EQ(in.size(), 0u);
    EXPECT_EQ(std::filesystem::file_size(in.path()), 0u);
}

// A file cut inside a record reads as a damaged file, not as its end.
TEST(RecordSort, ARecordCutShortIsAReadError)
{
    TempDir dir;
    RecordFile file(dir.file("f"));
    file.append("whole");
    file.append("cut short");
    file.finish();
    RecordReader reader(file, 0, file.size() - 3, 4096);
    std::string_view r;
    ASSERT_TRUE(reader.next(r));
    EXPECT_EQ(r, "whole");
    VI18NError* caught = nullptr;
    try {
        reader.next(r);
    } catch (VI18NError* e) {
        caught = e;
    }
    ASSERT_NE(caught, nullptr);
    EXPECT_EQ(caught->MessageId(), 4151);
    delete caught;
}

TEST(RecordSort, KeysOrderAsNumbers)
{
    std::vector<std::string> keys;
    for (const std::uint32_t v : {0u, 1u, 255u, 256u, 65536u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
        std::string k;
        put_key32(k, v);
        EXPECT_EQ(get_key32(k, 0), v);
        keys.push_back(k);
    }
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
}

}  // namespace
}  // namespace catalog_index
