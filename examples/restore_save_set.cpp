// Restores a save set that lies on this machine, as a restore job does: the request made by
// the request builder from a command line, then the restore driver.
//
//   restore_save_set <save set> <folder it was backed up from> <option>...
//
// The options are the restore job's, as given: where to, /DESTINATION=<folder> or /ORIGDIR
// (where it was backed up from); what to do with a file that exists there, /OVRWRITE
// (overwrite it) or /RENAMEOVER=INCOMING, EXISTING or SKIP; without either, the operator is
// asked about each existing file on standard input. A relative folder, backed up from or
// where to, is taken against the working folder.
//
// Its folder holds the job's settings files, Global.kpc and EXAMPLE.kpc (for a save set on
// this machine the one line "KpCVersion = 672" serves in each), and the language files
// (Languages/), which give the job's messages their words.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "diag/i18n_error.h"
#include "diag/i18n_string_translator.h"
#include "diag/message_parser.h"
#include "diag/verror.h"
#include "job/command_line.h"
#include "job/job_log.h"
#include "job/program_folders.h"
#include "records/restore_request.h"
#include "requests/restore_request_builder.h"
#include "restore/restore_driver.h"
#include "selection/selection_list.h"
#include "startup/register_seams.h"

// One of the job's messages, which the job log hands over as stored (XML), shown as a line
// of the library's log-line form: "Dec16 02:10 REST-I-04839 Files are restored to /tmp/x/./*.*."
void show_message(long long /*session*/, const std::string& stored) {
    static std::mutex lock;  // the restore's threads log too
    const std::lock_guard<std::mutex> hold(lock);
    static const std::unique_ptr<I18NTranslation::I18NStringTranslator> translator = [] {
        std::unique_ptr<I18NTranslation::I18NStringTranslator> made(
            I18NTranslation::I18NStringTranslator::CreateI18NStringTranslator());
        made->Initialize(prs_getprogramsdir() + "Languages");  // known once prs_init ran
        return made;
    }();
    I18NMessage::MessageParser parser;
    const std::unique_ptr<I18NMessage::Message> message(parser.FromString(stored));
    translator->Translate(message.get(), false);
    std::printf("%s\n", translator->GetResult().c_str());
    std::fflush(stdout);
}

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <save set> <folder backed up> <option>...\n", argv[0]);
        return 64;
    }
    startup_register_seams();  // first, before anything else of the library
    I18N_log_switch(show_message);

    std::string source = std::string("/SOURCE=") + argv[1];
    // The folder as the save set names it, from the file system's root: a relative one, or one
    // with "." or ".." levels, would match none of its names.
    std::error_code unnamed;  // no working folder: the folder as given
    std::string folder = std::filesystem::absolute(argv[2], unnamed).lexically_normal();
    if (unnamed) folder = argv[2];
    if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    std::string include = "/INCLUDE=" + folder + "/./*";
    char verb[] = "RESTORE", task[] = "EXAMPLE";
    std::vector<char*> line = {argv[0], verb, task, source.data(), include.data()};
    line.insert(line.end(), argv + 3, argv + argc);

    VSelectionList selections;
    rstreq request;
    request.pSelList = &selections;
    try {
        prs_init(static_cast<int>(line.size()), line.data(), true);  // reads the settings files
    } catch (VError* error) {  // what is wrong is on standard error already
        delete error;
        return 1;
    }
    try {
        prs_rstreq(&request);  // the request, as a restore job makes it
    } catch (VError* error) {  // refused before the job starts, so said here, in words
        std::fprintf(stderr, "%s\n", VI18NError(error).what().c_str());
        delete error;
        return 1;
    }
    // 1: restored; 2: restored with errors; 0: cancelled; -1: failed.
    const int result = rst_safeset(&request);
    std::printf("restore ended with %d\n", result);
    return result == 1 ? 0 : 1;
}
