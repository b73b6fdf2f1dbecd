// Tests of the release of tablespaces left in backup mode, on stand-in databases, with the
// pause replaced by a counter.
#include "oracle/tablespace_unlock.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "oracle/connector_test_support.h"

namespace OraclePlugin {
namespace {

using testing::ConnectorTest;
using testing::oracleErrorOf;

// Output written to a memory stream.
class CapturedOutput {
  public:
    CapturedOutput() : file_(open_memstream(&data_, &size_)) {}
    ~CapturedOutput() {
        if (file_ != nullptr) std::fclose(file_);
        std::free(data_);
    }
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;

    std::FILE* file() { return file_; }
    std::string text() {
        std::fflush(file_);
        return std::string(data_, size_);
    }

  private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::FILE* file_;
};

// The warning as the user must see it, written out here: twenty blanks before the stars.
const std::string kWarning = std::string(20, ' ') +
                             "***WARNING***\n"
                             "\n"
                             "Unlocking all tablespaces. This is very dangerous if a backup is in "
                             "progress.\n"
                             "Please ensure that no backup is ongoing. Press Ctrl-C or Ctrl-Break "
                             "to\n"
                             "cancel.\n"
                             "\n"
                             "The unlock will occur in 30 seconds...\n";

// After "Unlocking..." comes one dot per tablespace: five on the demo database.
class UnlockTest : public ConnectorTest {
  protected:
    // Runs the release; returns its output.
    std::string unlock(OracleConnector& connector) {
        CapturedOutput out;
        unlockTablespaces(connector, out.file(), [this] { ++pauses_; });
        return out.text();
    }

    std::vector<std::string> backupStates() {
        return rawRows("SELECT status FROM v$backup ORDER BY \"file#\"");
    }

    int pauses_ = 0;
};

TEST_F(UnlockTest, NothingLockedNeedsNoPause) {
    build("UPDATE v$backup SET status = 'NOT ACTIVE';");
    std::unique_ptr<OracleConnector> connector = connected();
    EXPECT_EQ(unlock(*connector), "No tablespaces locked.\n");
    EXPECT_EQ(pauses_, 0);
}

TEST_F(UnlockTest, EndsBackupModeOfTheLockedTablespacesOnly) {
    // USERS (two files) and EXAMPLE locked; END BACKUP of an unlocked tablespace would fail
    // (ORA-01142), so only the locked ones may be sent.
    build("UPDATE v$backup SET status = 'ACTIVE' WHERE \"file#\" = 5;");
    std::unique_ptr<OracleConnector> connector = connected();
    EXPECT_EQ(unlock(*connector), kWarning + "Unlocking........unlocked.\n");
    EXPECT_EQ(pauses_, 1);
    EXPECT_EQ(backupStates(), std::vector<std::string>(6, "NOT ACTIVE"));
}

TEST_F(UnlockTest, AReadOnlyDatabaseIsLeftAlone) {
    build("UPDATE v$database SET open_mode = 'READ ONLY';");
    std::unique_ptr<OracleConnector> connector = connected();
    EXPECT_EQ(unlock(*connector), kWarning + "Unlocking........unlocked.\n");
    EXPECT_EQ(backupStates()[3], "ACTIVE");
    EXPECT_EQ(backupStates()[5], "ACTIVE");
}

TEST_F(UnlockTest, AReadOnlyTablespaceIsLeftAloneAndTheOthersReleased) {
    build(
        "UPDATE v$backup SET status = 'ACTIVE' WHERE \"file#\" = 5;"
        "UPDATE dba_tablespaces SET status = 'READ ONLY' WHERE tablespace_name = 'EXAMPLE';");
    std::unique_ptr<OracleConnector> connector = connected();
    unlock(*connector);
    EXPECT_EQ(backupStates(), (std::vector<std::string>{"NOT ACTIVE", "NOT ACTIVE", "NOT ACTIVE",
                                                        "NOT ACTIVE", "ACTIVE", "NOT ACTIVE"}));
}

TEST_F(UnlockTest, AnErrorStopsTheReleaseAfterWhatWasPrinted) {
    build();
    injectFailure("ALTER TABLESPACE USERS END BACKUP", 1031, "insufficient privileges");
    std::unique_ptr<OracleConnector> connector = connected();
    CapturedOutput out;
    OracleException error =
        oracleErrorOf([&] { unlockTablespaces(*connector, out.file(), [] {}); });
    EXPECT_TRUE(error.oracleMessage().starts_with("ORA-01031"));
    // EXAMPLE, SYSAUX, SYSTEM, UNDOTBS1, then USERS fails.
    EXPECT_EQ(out.text(), kWarning + "Unlocking........");
}

}  // namespace
}  // namespace OraclePlugin
