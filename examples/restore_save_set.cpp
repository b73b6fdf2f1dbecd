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
#include <string>
#include <vector>

#include "diag/i18n_error.h"
#include "diag/verror.h"
#include "folder_as_backed_up.h"
#include "job_message_line.h"
#include "job/command_line.h"
#include "job/job_log.h"
#include "job/program_folders.h"
#include "names/name_matching.h"
#include "records/restore_request.h"
#include "requests/restore_request_builder.h"
#include "restore/restore_driver.h"
#include "selection/date_filter_text.h"
#include "selection/selection_list.h"
#include "startup/register_seams.h"

// The job's messages, one a line on standard output, in the words of the language files
// beside the program (its folder is known once prs_init ran).
void show_message(long long /*session*/, const std::string& stored) {
    show_job_message(stdout, prs_getprogramsdir() + "Languages", stored);
}

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <save set> <folder backed up> <option>...\n", argv[0]);
        return 64;
    }
    startup_register_seams();  // first, before anything else of the library
    I18N_log_switch(show_message);

    std::string source = std::string("/SOURCE=") + argv[1];
    // The folder as the save set names it (folder_as_backed_up.h): a relative one, or one with
    // "." or ".." levels, would match none of its names. The selection names the folder and
    // everything below it. It is taken by the name the user's shell shows and by the system's
    // own, without links, which the maker records: one of them is the save set's, from a
    // working folder reached through a link, under sudo (which passes no $PWD) and by either
    // name; a folder that is now a link is still found by its name, and refused as a link.
    // The folder is named as it is written: a "*", "?" or "\" in its name is escaped, so that
    // the selection matches that folder alone and its entries land directly in a destination.
    const std::string shown = folder_as_backed_up(argv[2]);
    const std::string physical = folder_as_backed_up(argv[2], true);
    std::vector<DateFilterString> names = {{qk::names::literal_pattern(shown) + "/./*", "", ""}};
    if (physical != shown) names.push_back({qk::names::literal_pattern(physical) + "/./*", "", ""});
    // A list of names, each quoted and escaped, so that a "," in a folder's name is no separator.
    std::string include = "/INCLUDE=" + DateFilterListParser::encode(names);
    // The program by its folder's name from the file system's root, without "." or ".."
    // levels: given relative, the job's start-up would make that folder the working folder, and
    // the relative names of the command line (the save set, a destination) would then be taken
    // against it; and the job's own folders, named after it, would hold the levels.
    std::string program = argv[0];
    if (const std::size_t slash = program.rfind('/'); slash != std::string::npos) {
        const std::string folder = folder_as_backed_up(program.substr(0, slash + 1));
        program = (folder == "/" ? "" : folder) + program.substr(slash);
    }
    char verb[] = "RESTORE", task[] = "EXAMPLE";
    std::vector<char*> line = {program.data(), verb, task, source.data(), include.data()};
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
    // 1: restored; 2: restored with errors; -1: not restored, or cancelled at the question.
    const int result = rst_safeset(&request);
    std::printf("restore ended with %d\n", result);
    return result == 1 ? 0 : 1;
}
