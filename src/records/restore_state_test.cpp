// Tests of the restore state bits over the parameter store's list of parameter files.
#include "records/restore_state.h"

#include <gtest/gtest.h>

#include <memory>

#include "job/parameter_store.h"
#include "records/strategy_selector.h"

namespace {

TEST(RestoreState, FollowsTheCurrentParameterFile) {
    prs_cleanup();
    EXPECT_EQ(getRestoreState(), 15u);  // no parameter files, both selection flags
    for (int i = 0; i < 3; ++i) prmCfg.push_back(std::make_unique<VTaskData>("param.kpp", false));
    const std::uint32_t expected[] = {13, 12, 14};
    for (std::size_t i = 0; i < 3; ++i) {
        prmCfgI = i;
        EXPECT_EQ(getRestoreState(), expected[i]) << i;
    }
    selFirst = false;
    prmCfgI = 0;
    EXPECT_EQ(getRestoreState(), 9u);
    selFirst = true;
    prmCfg.clear();
    prmCfgI = 0;
    prs_cleanup();
}

TEST(RestoreState, DefaultThreadModelIsCombined) {
    EXPECT_EQ(csl::StrategySelector::getDefaultRestoreMode(nullptr), 4);
}

}  // namespace
