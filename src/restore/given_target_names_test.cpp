// Tests of the record of target names given: against a map of the same names, with the
// process's hash and with hashes most names share, and its size for a tree-shaped job.
#include "restore/given_target_names.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// Names as a walk gives them, folder by folder, beside names that are prefixes of each other,
// long ones (lengths past one byte of their coding) and names with bytes above 0x7F.
std::vector<std::string> walk_names(int folders, int perFolder) {
    std::vector<std::string> out;
    char name[96];
    for (int d = 0; d < folders; ++d)
        for (int f = 0; f < perFolder; ++f) {
            std::snprintf(name, sizeof name, "/restore/home/user%03d/projects/src/file%04d.cpp", d, f);
            out.emplace_back(name);
        }
    for (const char* odd : {"/r/a", "/r/ab", "/r/a/b", "/r/", "/r/caf\xc3\xa9", "/r/\xff\x80"})
        out.push_back(odd);
    out.push_back("/r/" + std::string(300, 'x'));
    out.push_back("/r/" + std::string(300, 'x') + "/" + std::string(200, 'y'));
    return out;
}

std::string source_of(const std::string& target) { return "/backed/up" + target.substr(2); }

TEST(GivenTargetNames, EachTargetOnceWhateverTheHash) {
    const struct {
        const char* what;
        GivenTargetNames::Hash hash;
        int folders;
    } rows[] = {
        {"the process's hash", {}, 400},
        {"one hash for every name of a length", [](std::string_view t) -> std::uint64_t { return t.size(); }, 10},
        {"one hash for all", [](std::string_view) -> std::uint64_t { return 0x1234567800000000u; }, 4},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        GivenTargetNames record(row.hash);
        const std::vector<std::string> names = walk_names(row.folders, 50);
        std::map<std::string, std::string> model;
        for (const std::string& target : names) {
            const auto earlier = record.give(target, source_of(target));
            ASSERT_FALSE(earlier.has_value()) << target << " given to " << *earlier;
            model[target] = source_of(target);
        }
        EXPECT_EQ(record.size(), model.size());
        // Every name again, from another source: the first source is answered, and the
        // record keeps it.
        for (const std::string& target : names) {
            const auto earlier = record.give(target, "/elsewhere" + target);
            ASSERT_TRUE(earlier.has_value()) << target;
            EXPECT_EQ(*earlier, model.at(target));
        }
        EXPECT_EQ(record.size(), model.size());
        EXPECT_FALSE(record.give("/r/a/", "x").has_value());  // near names are other names
        EXPECT_FALSE(record.give("/r/A", "x").has_value());
        record.clear();
        EXPECT_EQ(record.size(), 0u);
        EXPECT_FALSE(record.give(names.front(), "y").has_value());
        EXPECT_EQ(*record.give(names.front(), "z"), "y");
    }
}

// A job's names share their folders: the record holds a few tens of bytes per name, its
// table's slack and its growth room included, not the names whole (the pair of a target and
// its source takes about 95 bytes here before any container's own cost).
TEST(GivenTargetNames, ATreeShapedJobCostsAFewTensOfBytesPerName) {
    GivenTargetNames record;
    const std::vector<std::string> names = walk_names(2000, 100);
    for (const std::string& target : names) ASSERT_FALSE(record.give(target, source_of(target)).has_value());
    EXPECT_LT(record.memoryUsed() / record.size(), 64u) << record.memoryUsed() << " bytes for " << record.size();
}

}  // namespace
