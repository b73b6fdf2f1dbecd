// Writes a save set of a folder's tree on this machine, as a backup to a local disk writes
// one, with the restore fixture's writer: this repository has no backup driver, and this is
// test code, in no library.
//
//   make_save_set <folder to back up> <folder for the save set>
//
// It prints the save set's name (<folder for the save set>/TASK/SET.0001), which a restore
// takes as its source. Like a backup's walk, it records the folder itself first, with its
// owner, mode, times, ACL and attributes, then every entry below it, under the folder's name
// from the file system's root without symbolic links, however it was typed
// (folder_as_backed_up.h); and it records each hard-link group of the tree (files, symbolic
// links, pipes or device nodes of more than one name) as one entry with every name, so that
// a restore makes one file of it again. What the backup's reading says of a file, a value the
// save set records cut (4395: a time after January 2038, a device number beyond the header's
// words) or attributes it could not read, it shows on standard error, one message a line, in
// the words of the language files beside the program.
//
// An entry it cannot read (a file it may not open, a folder it may not list, with everything
// below it) is left out, as tar leaves it out: named on standard error with the system's
// reason, the rest recorded, and the program ends with 2. It ends with 1, leaving no save set
// behind, when the folder itself cannot be read or the save set cannot be written; with 0
// when everything was recorded.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "diag/message_logger.h"
#include "folder_as_backed_up.h"
#include "job/job_log.h"
#include "job_message_line.h"
#include "restore/restore_fixture.h"
#include "startup/register_seams.h"

// The backup's messages, one a line on standard error (standard output names the save set).
void show_message(long long /*session*/, const std::string& stored) {
    std::error_code unnamed;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", unnamed);
    show_job_message(stderr, (program.parent_path() / "Languages").string(), stored);
}

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <folder to back up> <folder for the save set>\n", argv[0]);
        return 64;
    }
    startup_register_seams();  // first, before anything else of the library
    // The backup's messages go where a job's go, and from there to show_message.
    I18NMessage::Logger::s_loggingEnabled = true;
    I18NMessage::Message::s_defaultLogger = I18NMessage::FileLogger::GetGlobalLogger();
    I18N_log_switch(show_message);

    namespace fx = qk::test::restore_fixture;
    fx::SaveSetOptions options;
    options.setBlock = 32768;  // the buffer size a restore built from a command line reads
    options.recordsFolder = true;
    std::vector<fx::LeftOut> leftOut;
    options.leftOut = &leftOut;
    // What stands at the save set's name before: a save set that cannot be finished is not
    // left there, and one written before that this run never touched is kept.
    const std::string setName = (std::filesystem::path(argv[2]) / "TASK/SET.0001").string();
    struct stat before {};
    const bool stood = stat(setName.c_str(), &before) == 0;
    try {
        std::filesystem::create_directories(argv[2]);
        const std::string folder = folder_as_backed_up(argv[1], true);
        options.otherNames = fx::hard_link_groups(folder, true);
        const fx::SaveSet set = fx::write_save_set(folder, argv[2], options);
        for (const fx::LeftOut& entry : leftOut)
            std::fprintf(stderr, "make_save_set: %s: not in the save set: %s\n", entry.path.c_str(),
                         std::strerror(entry.error));
        if (leftOut.size() == 1)
            std::fprintf(stderr, "make_save_set: 1 entry could not be read and is not in the save set\n");
        else if (!leftOut.empty())
            std::fprintf(stderr, "make_save_set: %zu entries could not be read and are not in the save set\n",
                         leftOut.size());
        std::printf("%s\n", set.name.c_str());
    } catch (const std::exception& error) {  // a folder that cannot be read or written
        std::fprintf(stderr, "%s\n", error.what());
        struct stat after {};
        if (stat(setName.c_str(), &after) == 0 &&
            (!stood || after.st_ino != before.st_ino || after.st_mtim.tv_sec != before.st_mtim.tv_sec ||
             after.st_mtim.tv_nsec != before.st_mtim.tv_nsec || after.st_size != before.st_size) &&
            std::remove(setName.c_str()) == 0)
            std::fprintf(stderr, "make_save_set: %s is removed: it is not complete\n", setName.c_str());
        return 1;
    }
    return leftOut.empty() ? 0 : 2;
}
