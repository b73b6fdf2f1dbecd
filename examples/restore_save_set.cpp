// Restores a save set that lies on this machine into a folder, as a restore job does: the
// request made by the request builder from a command line, then the restore driver.
//
//   restore_save_set <save set> <target folder> <folder it was backed up from>
//
// Its folder holds the job's settings files, Global.kpc and EXAMPLE.kpc (for a save set on
// this machine the one line "KpCVersion = 672" serves in each), and the language files
// (Languages/).
#include <cstdio>
#include <string>

#include "diag/verror.h"
#include "job/command_line.h"
#include "records/restore_request.h"
#include "requests/restore_request_builder.h"
#include "restore/restore_driver.h"
#include "selection/selection_list.h"
#include "startup/register_seams.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <save set> <target folder> <folder backed up>\n", argv[0]);
        return 64;
    }
    startup_register_seams();  // first, before anything else of the library

    std::string source = std::string("/SOURCE=") + argv[1];
    std::string target = std::string("/DESTINATION=") + argv[2];
    std::string include = std::string("/INCLUDE=") + argv[3] + "/./*";
    char verb[] = "RESTORE", task[] = "EXAMPLE";
    char* line[] = {argv[0], verb, task, source.data(), target.data(), include.data()};

    VSelectionList selections;
    rstreq request;
    request.pSelList = &selections;
    try {
        prs_init(6, line, true);  // reads Global.kpc and EXAMPLE.kpc beside the program
    } catch (VError* error) {     // what is wrong is on standard error already
        delete error;
        return 1;
    }
    try {
        prs_rstreq(&request);  // the request, as a restore job makes it
    } catch (VError* error) {
        error->LogShow(nullptr, VString(""));  // among the job's messages
        delete error;
        return 1;
    }
    // 1: restored; 2: restored with errors; 0: cancelled; -1: failed.
    const int result = rst_safeset(&request);
    std::printf("restore ended with %d\n", result);
    return result == 1 ? 0 : 1;
}
