// Tests of the verb and keyword tables through what they decide: every verb of the listed
// table on a real command line (whether it needs a task, the operation it runs), the
// conversions between verbs, job operations and programs, and the keyword rows' keys.
#include "job/verb_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>

#include "job/job_setup_fixture.h"
#include "job/vtaskdata.h"
#include "tests/support/raised_error.h"

namespace {

using qk::test::expected_error;
using qk::test::RaisedError;

// The verbs as their table lists them, in table order.
struct ListedVerb {
    int id;
    const char* name;
    bool needsTask;
    unsigned operation;
    const char* program;
};
constexpr ListedVerb kListedVerbs[] = {
    {1, "BACKUP", true, 0, "kp.exe"},           {2, "LIST", false, 255, "kp.exe"},
    {3, "RESTORE", true, 1, "kp.exe"},          {5, "SYNCH", true, 3, "kp.exe"},
    {7, "MIGRATE", true, 9, "kp.exe"},          {8, "ANALYZE", true, 12, "kp.exe"},
    {9, "RECOVER", false, 255, "kp.exe"},       {10, "INVENTORY", false, 255, "kp.exe"},
    {101, "ENCPASSWORD", false, 255, "kp.exe"}, {102, "SETDIR", false, 255, "kp.exe"},
    {201, "$DTACHECK", false, 255, "kp.exe"},   {202, "$SYNCHECK", false, 255, "kp.exe"},
    {203, "$CATCHECK", false, 255, "kp.exe"},   {12, "SCAN", true, 20, "BackupEngine.exe"},
};

// The first listed verb that runs the operation, or null.
const ListedVerb* firstWithOperation(unsigned operation) {
    for (const ListedVerb& verb : kListedVerbs)
        if (verb.operation == operation) return &verb;
    return nullptr;
}

std::string lowerCase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

class VerbTableTest : public qk::test::JobSetupTest {
  protected:
    void SetUp() override {
        JobSetupTest::SetUp();
        writeSettings("Global.kpc", "Description = global\r\n");
        writeSettings("job1.kpc", "Description = task\r\n");
    }

    // prs_init with the arguments: the error it throws, if any, and what it wrote on the
    // standard error stream.
    RaisedError run(std::vector<std::string> args, std::string& err) {
        testing::internal::CaptureStderr();
        const RaisedError raised = qk::test::raised_by([&] { init(std::move(args)); });
        err = testing::internal::GetCapturedStderr();
        return raised;
    }

    // A command line of the verb that succeeded: its layers answer (Description from the
    // layer named), and the verb and its operation are current.
    static void expectRunning(const ListedVerb& listed, const RaisedError& raised,
                              const std::string& err, const char* description) {
        EXPECT_FALSE(raised.thrown) << listed.name << ": " << raised;
        EXPECT_EQ(err, "") << listed.name;
        EXPECT_EQ(lookUp(213), description) << listed.name;
        EXPECT_EQ(prs_getverb(), listed.id) << listed.name;
        EXPECT_EQ(std::string(*prs_getverbstring()), listed.name);
        EXPECT_EQ(prs_getoperation(), listed.operation) << listed.name;
    }
};

TEST_F(VerbTableTest, EveryVerbNeedsATaskAndRunsItsOperationAsListed) {
    std::size_t rows = 0;
    while (verblist[rows].id != -1) ++rows;
    EXPECT_EQ(rows, std::size(kListedVerbs));

    for (const ListedVerb& listed : kListedVerbs) {
        // Without a task name.
        std::string err;
        RaisedError raised = run({listed.name}, err);
        if (listed.needsTask) {
            EXPECT_EQ(raised, expected_error(45, 4135, {"JOB NAME"})) << listed.name;
            EXPECT_EQ(err.rfind("Unable to parse command line\n<M ID=\"4135\"", 0), 0u) << listed.name;
            EXPECT_FALSE(cmdCfg) << listed.name;
        } else {
            expectRunning(listed, raised, err, "global");
        }
        EXPECT_EQ(verb, listed.id) << listed.name;  // parsed before the task was missed

        // With one, and the verb in lower case: the task file is loaded.
        raised = run({lowerCase(listed.name), "job1"}, err);
        expectRunning(listed, raised, err, "task");
        prs_cleanup();
    }

    // No other verb: EXPORT has keyword rows (verb 11) but no verb row.
    std::string err;
    EXPECT_EQ(run({"EXPORT", "job1"}, err), expected_error(45, 4135, {"EXPORT"}));
    prs_setverb(11);
    EXPECT_EQ(prs_getoperation(), 255u);
    EXPECT_EQ(std::string(*prs_getverbstring()), "");
}

TEST(VerbTableConversions, OperationsVerbsAndProgramsFollowTheListedRows) {
    for (const ListedVerb& listed : kListedVerbs) {
        EXPECT_EQ(prs_verbToOperation(listed.name), listed.operation) << listed.name;
        EXPECT_EQ(prs_verbToOperation(lowerCase(listed.name).c_str()), listed.operation);
        // An operation names the first verb that runs it, and that verb's program.
        const ListedVerb* first = firstWithOperation(listed.operation);
        EXPECT_EQ(prs_operationToVerb(listed.operation), first->name) << listed.name;
        EXPECT_EQ(prs_operationToExe(listed.operation), first->program) << listed.name;
    }
    // Operations no verb runs, and names that are no verb.
    for (unsigned operation : {2u, 4u, 7u, 13u, 19u, 21u, 254u, 256u}) {
        ASSERT_EQ(firstWithOperation(operation), nullptr);
        EXPECT_EQ(prs_operationToVerb(operation), "") << operation;
        EXPECT_EQ(prs_operationToExe(operation), "") << operation;
    }
    EXPECT_EQ(prs_verbToOperation("EXPORT"), 255u);
    EXPECT_EQ(prs_verbToOperation(""), 255u);
    EXPECT_EQ(prs_verbToOperation(nullptr), 255u);
}

TEST(VerbTableConversions, KeywordRowsNameKeysOfTheKeyTable) {
    int rows = 0;
    std::set<int> unknown;
    for (const _CmdTableEntry* row = cmdTable; row->verb != -1; ++row, ++rows) {
        _TOInfo info;
        if (!VTaskData::GetKeyInfo(row->keyId, info)) unknown.insert(row->keyId);
    }
    EXPECT_EQ(rows, 99);
    // Only ATTRIBUTE and REFRESH set keys the task documents do not know.
    EXPECT_EQ(unknown, (std::set<int>{5007, 9307}));

    EXPECT_EQ(getCmdLineNameForToken(2007), "OVRWRITE");
    EXPECT_EQ(getCmdLineNameForToken(104), "ENCPASSWORD");
    EXPECT_EQ(getCmdLineNameForToken(10020), "SVRADDRESS");
    EXPECT_EQ(getCmdLineNameForToken(10010), "");
}

}  // namespace
