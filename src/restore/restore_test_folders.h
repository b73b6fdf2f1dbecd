// The folders of a whole-restore test: a temporary folder holding the source tree, the save
// set's folder and the restore's target, and the selection of a restore elsewhere (every
// entry recorded under the source, kept below the destination from the part after "./").
#pragma once

#include <filesystem>
#include <string>

#include "core/kp_helpers.h"
#include "diag/message_logger.h"
#include "records/restore_request.h"
#include "restore/entry_records.h"
#include "restore/restore_driver.h"
#include "restore/restore_fixture.h"
#include "selection/selection_list.h"
#include "tests/support/temp_dir.h"

namespace qk::test::restore_fixture {

// Runs the restore with its messages going to the real job log at `logPath` (which counts
// errors for the exit code) and returns the exit code; the log's text in `jobLog` (the log is
// moved to a name with its time stamp, which the request then holds).
inline int restore_through_job_log(rstreq& r, const std::string& logPath, std::string& jobLog) {
    r.log.toFile = 1;
    kp_strcpy(r.log.path, logPath.c_str(), sizeof r.log.path);
    I18NMessage::Logger* const previous = I18NMessage::Message::s_defaultLogger;
    I18NMessage::Message::s_defaultLogger = I18NMessage::FileLogger::GetGlobalLogger();
    const int exitCode = rst_safeset(&r);
    I18NMessage::Message::s_defaultLogger = previous;
    const Bytes log = read_file(r.log.path);
    jobLog.assign(log.begin(), log.end());
    return exitCode;
}

class RestoreTestFolders {
  protected:
    // Makes `tree` under the source folder and selects all of it.
    void makeSource(const Tree& tree, bool xattrs) {
        std::filesystem::create_directories(setFolder());
        std::filesystem::create_directories(source());
        make_tree(source(), tree, xattrs);
        select_below(selections, source());
    }

    std::string setFolder() const { return work.file("set"); }
    std::string source() const { return work.file("source"); }
    std::string target() const { return work.file("target"); }
    std::string at(const std::string& rel) const { return target() + "/" + rel; }

    // Restores `set` whole into the target in thread model `model`, every option at its
    // default but, with `overwrite`, the overwrite mode over what stands there.
    void restoreTarget(const SaveSet& set, int model, bool overwrite) {
        rstreq r;
        restore_request(r, set, model, target(), &selections);
        if (overwrite) {
            r.renameOverwrite = kRstModeOverwrite;
            r.rstopt.filopt |= kRestoreOverwrite;
        }
        rst_safeset(&r);
        release_session(r);
    }

    // A new save set of the source tree in the save set's folder.
    SaveSet saveSet(const SaveSetOptions& options = {}) { return fresh_save_set(source(), setFolder(), options); }

    qk::test::TempDir work;
    VSelectionList selections;
};

}  // namespace qk::test::restore_fixture
