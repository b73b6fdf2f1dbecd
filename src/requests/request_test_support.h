// Test fixture of the request builders: the parameter layers filled in memory (a command
// line, one current parameter file, the task and the global settings), the current task
// name, and the zone and clock fixed.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "job/job_clock_fixture.h"
#include "job/job_setup_fixture.h"
#include "job/parameter_store.h"
#include "job/task_name.h"
#include "job/vtaskdata.h"

namespace qk::test {

using Values = std::vector<std::pair<int, std::string>>;

class RequestTest : public JobSetupTest {
  protected:
    static std::unique_ptr<VTaskData> layer(const Values& values) {
        auto document = std::make_unique<VTaskData>(std::string(), true);
        // Password keys take their values through SetPassword.
        for (const auto& [key, value] : values)
            EXPECT_TRUE(document->SetString(key, value, true) == 1 ||
                        document->SetPassword(key, value, true) == 1)
                << key;
        return document;
    }

    // The task layer with `task`, the global layer with `global`, the command line with
    // `command`; `taskName` becomes the current task.
    void fill(const Values& task, const Values& global = {}, const Values& command = {},
              const std::string& taskName = "MYTASK") {
        cmdCfg = layer(command);
        tskCfg = layer(task);
        gblCfg = layer(global);
        prmCfgI = prmCfg.size();
        prs_settask(taskName);
    }

    FixedJobClock clock_{"UTC", 0};
};

}  // namespace qk::test
