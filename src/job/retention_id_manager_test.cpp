// Tests of the retention id manager: ids read from a task document, ids handed out in turn
// with wrap-around, and the errors of a full manager and of an id used twice.
#include "job/retention_id_manager.h"

#include <gtest/gtest.h>

#include <string>

#include "job/vtaskdata.h"
#include "tests/support/raised_error.h"

namespace {

using qk::test::expected_error;
using qk::test::raised_by;

std::unique_ptr<VTaskData> document(std::initializer_list<std::pair<int, std::string>> values) {
    auto d = std::make_unique<VTaskData>(std::string(), true);
    for (const auto& [key, value] : values) EXPECT_EQ(d->SetString(key, value, true), 1) << key;
    return d;
}

TEST(RetentionIdManagerTest, HandsOutIdsAfterThoseInUse) {
    const auto d = document({{11010, "Daily"}, {11070, "0"}, {11011, "Weekly"}, {11071, "1"},
                             {11012, "Monthly"}, {11072, "2"}, {11073, "9"}});  // slot 3 unnamed
    csl::RetentionIdManager m(*d, 16);
    EXPECT_EQ(m.nextUnused(), 3);
    EXPECT_EQ(m.nextUnused(), 4);
    EXPECT_EQ(m.ids().count(9), 0u);
}

TEST(RetentionIdManagerTest, WrapsPassesOverIdsInUseAndFills) {
    csl::RetentionIdManager m(4);
    m.insert(0);
    m.insert(3);
    EXPECT_EQ(m.lastId(), 3);
    EXPECT_EQ(m.nextUnused(), 1);
    EXPECT_EQ(m.nextUnused(), 2);
    EXPECT_EQ(raised_by([&] { m.nextUnused(); }), expected_error(60, 4619, {"4"}));
    EXPECT_EQ(raised_by([&] { m.insert(7); }), expected_error(60, 4619, {"4"}));
    csl::RetentionIdManager none(0);
    EXPECT_EQ(raised_by([&] { none.nextUnused(); }), expected_error(60, 4619, {"0"}));
}

TEST(RetentionIdManagerTest, AnIdUsedTwiceIsRefused) {
    const auto d = document({{11010, "Daily"}, {11070, "1"}, {11011, "Weekly"}, {11071, "1"}});
    EXPECT_EQ(raised_by([&] { csl::RetentionIdManager m(d.get(), 16); }),
              expected_error(60, 4620, {"1"}));
}

}  // namespace
