// The texts the request builders cannot do without, given empty or blank as a script gives them
// ("/DESTINATION=$TARGET" with the variable unset): each is the missing value, refused before
// anything is opened or written, on task files, global settings and command lines run through
// prs_init in a temporary folder. And where a restore goes when the command line or a task
// names both the original location and a destination.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "diag/diag_test_support.h"
#include "diag/i18n_error.h"
#include "job/job_clock_fixture.h"
#include "job/job_setup_fixture.h"
#include "records/other_requests.h"
#include "records/request_options.h"
#include "records/restore_request.h"
#include "requests/backup_request_builder.h"
#include "requests/job_options.h"
#include "requests/other_request_builders.h"
#include "requests/restore_request_builder.h"
#include "requests/utility_verbs.h"
#include "selection/selection_list.h"
#include "tests/support/raised_error.h"

namespace {

namespace fs = std::filesystem;
using qk::test::expected_error;
using qk::test::raised_by;

constexpr char kRequiredGlobal[] =
    "Server1 {\r\n"
    "  Net_Address = vault.example\r\n"
    "  Account = acct\r\n"
    "  Username = user\r\n"
    "  Password = vaultpw\r\n"
    "}\r\n";

enum class Builder { Restore, Backup, List, Synch, Encryption, EncPassword, DtaCheck, SynCheck, CatCheck };

class RequiredValuesTest : public qk::test::JobSetupTest {
  protected:
    // Every file below the temporary folder, with its size and modification time.
    std::map<std::string, std::string> written() const {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) {
            const auto when = entry.last_write_time().time_since_epoch().count();
            files[entry.path().string()] =
                (entry.is_regular_file() ? std::to_string(entry.file_size()) : "dir") + "@" +
                std::to_string(when);
        }
        return files;
    }

    void build(Builder builder) {
        VSelectionList list;
        std::vector<std::string> filters;
        switch (builder) {
            case Builder::Restore: {
                rstreq r;
                r.pSelList = &list;
                prs_rstreq(&r);
                break;
            }
            case Builder::Backup: {
                bckreq r;
                r.pSelList = &list;
                r.filterFiles = &filters;
                prs_bckreq(&r);
                break;
            }
            case Builder::List: {
                lstreq r;
                r.pSelList = &list;
                prs_lstreq(&r);
                break;
            }
            case Builder::Synch: {
                std::set<unsigned> numbers;
                synchreq r;
                r.safesets = &numbers;
                prs_synchreq(&r);
                break;
            }
            case Builder::Encryption: {
                encopt options;
                prs_encopt(&options);
                break;
            }
            case Builder::EncPassword: prs_encpassword(); break;
            case Builder::DtaCheck: prs_dtacheck(nullptr); break;
            case Builder::SynCheck: prs_syncheck(); break;
            case Builder::CatCheck: prs_catcheck(); break;
        }
    }

    qk::test::FixedJobClock clock_{"UTC", 1704880800LL * 1000000};
    qk::test::LoggingStateGuard logging_;
};

TEST_F(RequiredValuesTest, ARequiredTextGivenEmptyOrBlankIsMissingAndNothingIsWritten) {
    // Each job writes its log into a file of the task's folder, so that a builder that went on
    // past the refusal would leave it there.
    const std::string logged = "Log {\r\n  Log_To_File = Yes\r\n}\r\n";
    const struct {
        const char* what;
        Builder builder;
        const char* verb;
        std::string task;  // the task file after its header; the job's log is added
        std::vector<std::string> options;
        std::string global;  // Global.kpc after its header
        const char* key;     // the setting the error names
    } cases[] = {
        {"restore source", Builder::Restore, "RESTORE", "", {"/SOURCE=", "/DESTINATION=/r"},
         kRequiredGlobal, "Restore.Source"},
        {"restore source, blank", Builder::Restore, "RESTORE", "", {"/SOURCE= \t ", "/DESTINATION=/r"},
         kRequiredGlobal, "Restore.Source"},
        {"restore destination", Builder::Restore, "RESTORE", "", {"/SOURCE=/s/set", "/DESTINATION="},
         kRequiredGlobal, "Restore.Destination"},
        {"restore destination, blank", Builder::Restore, "RESTORE", "", {"/SOURCE=/s/set", "/DESTINATION=   "},
         kRequiredGlobal, "Restore.Destination"},
        {"restore destination in the task", Builder::Restore, "RESTORE",
         "Restore {\r\n  Source = /s/set\r\n  Destination =\r\n}\r\n", {}, kRequiredGlobal,
         "Restore.Destination"},
        // A command-line destination given empty is not passed over for a task's original
        // location: the script meant a folder.
        {"restore destination over the task's original location", Builder::Restore, "RESTORE",
         "Restore {\r\n  Use_Orig_Dirs = Yes\r\n}\r\n", {"/SOURCE=/s/set", "/DESTINATION="},
         kRequiredGlobal, "Restore.Destination"},
        {"backup destination", Builder::Backup, "BACKUP", "Backup {\r\n  Type = Full\r\n}\r\n",
         {"/DESTINATION=", "/INCLUDE=/d/*"}, kRequiredGlobal, "Backup.Destination"},
        {"list source", Builder::List, "LIST", "", {"/SOURCE="}, kRequiredGlobal, "List.Source"},
        {"synch source and backup destination", Builder::Synch, "SYNCH",
         "Backup {\r\n  Destination = \r\n}\r\n", {"/SOURCE="}, kRequiredGlobal, "Synch.Source"},
        {"vault address", Builder::Restore, "RESTORE", "", {"/SOURCE=server1:12", "/DESTINATION=/r"},
         "Server1 {\r\n  Net_Address = \r\n  Account = a\r\n  Username = u\r\n  Password = p\r\n}\r\n",
         "Server1.Net_Address"},
        {"vault account", Builder::Backup, "BACKUP", "Backup {\r\n  Type = Full\r\n}\r\n",
         {"/DESTINATION=server1:", "/INCLUDE=/d/*"},
         "Server1 {\r\n  Net_Address = v\r\n  Account =\r\n  Username = u\r\n  Password = p\r\n}\r\n",
         "Server1.Account"},
        {"vault user name", Builder::List, "LIST", "", {"/SOURCE=server1:12"},
         "Server1 {\r\n  Net_Address = v\r\n  Account = a\r\n  Username = \t\r\n  Password = p\r\n}\r\n",
         "Server1.Username"},
        {"vault password", Builder::Synch, "SYNCH", "", {"/SOURCE=server1:"},
         "Server1 {\r\n  Net_Address = v\r\n  Account = a\r\n  Username = u\r\n  Password =\r\n}\r\n",
         "Server1.Password"},
        {"dial-up user name", Builder::Restore, "RESTORE", "", {"/SOURCE=server1:12", "/DESTINATION=/r"},
         "Server1 {\r\n  Net_Address = v\r\n  Account = a\r\n  Username = u\r\n  Password = p\r\n"
         "  DialUp {\r\n    PBook_Entry = office\r\n    Username = \r\n    Password = p\r\n  }\r\n}\r\n",
         "Server1.DialUp.Username"},
        {"backup key", Builder::Backup, "BACKUP", "Backup {\r\n  Type = Full\r\n}\r\n",
         {"/DESTINATION=server1:", "/INCLUDE=/d/*", "/ENCTYPE=Blowfish", "/ENCPASSWORD="},
         kRequiredGlobal, "Enc_Password"},
        {"encryption key", Builder::Encryption, "BACKUP", "",
         {"/ENCTYPE=AES256", "/ENCPASSWORD="}, kRequiredGlobal, "Enc_Password"},
        {"password to scramble", Builder::EncPassword, "ENCPASSWORD", "", {"/ENCPASSWORD="},
         kRequiredGlobal, "Enc_Password"},
        {"delta file to check", Builder::DtaCheck, "$DTACHECK", "", {"/SOURCE= "}, kRequiredGlobal,
         "DTACheck.Filename"},
        {"synch file to check", Builder::SynCheck, "$SYNCHECK", "", {"/SOURCE="}, kRequiredGlobal,
         "SYNCheck.Filename"},
        {"catalog to check", Builder::CatCheck, "$CATCHECK", "", {"/SOURCE="}, kRequiredGlobal,
         "CATCheck.Filename"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        prs_cleanup();
        writeSettings("Global.kpc", c.global);
        writeSettings("MYTASK.kpc", c.task + logged);
        std::vector<std::string> line = {c.verb, "MYTASK"};
        line.insert(line.end(), c.options.begin(), c.options.end());
        init(line);
        const auto before = written();
        EXPECT_EQ(raised_by([&] { build(c.builder); }), expected_error(45, 5152, {c.key}));
        EXPECT_EQ(written(), before);
    }
}

// Where to: the original location and a destination in one layer contradict each other and
// are refused, naming both; in different layers, the one of higher precedence (the command
// line over the task) decides, as a restore started with /ORIGDIR=YES over a task or parameter
// file that holds a destination needs. The destination is never dropped without a word.
TEST_F(RequiredValuesTest, TheOriginalLocationAndADestinationInOneLayerAreRefused) {
    const struct {
        const char* what;
        std::string task;
        std::vector<std::string> options;
        bool refused;
        int original;  // the request's original-location flag when not refused
    } cases[] = {
        {"both on the command line", "", {"/ORIGDIR", "/DESTINATION=/r"}, true, 0},
        {"both in the task", "Restore {\r\n  Use_Orig_Dirs = Yes\r\n  Destination = /r\r\n}\r\n", {}, true, 0},
        // Left empty beside the original location in its layer, a destination names none.
        {"the original location and an empty destination on the command line", "",
         {"/ORIGDIR", "/DESTINATION="}, false, 1},
        {"the original location and an empty destination in the task",
         "Restore {\r\n  Use_Orig_Dirs = Yes\r\n  Destination =\r\n}\r\n", {}, false, 1},
        {"the command line's destination over the task's original location",
         "Restore {\r\n  Use_Orig_Dirs = Yes\r\n}\r\n", {"/DESTINATION=/r"}, false, 0},
        {"the command line's original location over the task's destination",
         "Restore {\r\n  Destination = /r\r\n}\r\n", {"/ORIGDIR"}, false, 1},
        {"the original location turned off over the task's", "Restore {\r\n  Use_Orig_Dirs = Yes\r\n}\r\n",
         {"/ORIGDIR=NO", "/DESTINATION=/r"}, false, 0},
        {"the original location alone", "", {"/ORIGDIR"}, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        prs_cleanup();
        writeSettings("Global.kpc", "");
        writeSettings("MYTASK.kpc", c.task);
        std::vector<std::string> line = {"RESTORE", "MYTASK", "/SOURCE=/s/set"};
        line.insert(line.end(), c.options.begin(), c.options.end());
        init(line);
        VSelectionList list;
        rstreq r;
        r.pSelList = &list;
        const qk::test::RaisedError raised = raised_by([&] { prs_rstreq(&r); });
        if (c.refused) {
            EXPECT_EQ(raised, expected_error(45, 4787, {"Restore.Use_Orig_Dirs", "Restore.Destination"}));
            continue;
        }
        EXPECT_FALSE(raised.thrown) << raised;
        EXPECT_EQ(r.rstopt.oriloc, c.original);
        EXPECT_EQ(r.destination, c.original == 1 ? "*:/./*.*" : "/r/./*.*");
    }
}

// The refusals read as words.
TEST(RequiredValuesText, TheRefusalsReadAsWords) {
    qk::test::RecordedLogging logging;
    logging.services.programsDir = fs::path(QK_LANGUAGES_DIR).parent_path().string() + "/";
    EXPECT_EQ(VI18NError(45, 5152, "Restore.Destination").what(),
              "The setting Restore.Destination has no value.");
    EXPECT_EQ(VI18NError(45, 4787, std::string("Restore.Use_Orig_Dirs"), std::string("Restore.Destination")).what(),
              "The settings Restore.Use_Orig_Dirs and Restore.Destination contradict each other: a "
              "restore goes either to where it was backed up from or to a destination folder, not both.");
}

}  // namespace
