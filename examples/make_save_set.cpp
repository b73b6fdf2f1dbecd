// Writes a save set of a folder's tree on this machine, as a backup to a local disk writes
// one, with the restore fixture's writer: this repository has no backup driver, and this is
// test code, in no library.
//
//   make_save_set <folder to back up> <folder for the save set>
//
// It prints the save set's name (<folder for the save set>/TASK/SET.0001), which a restore
// takes as its source. Like a backup, it records the names below the folder under the
// folder's name from the file system's root, however it was typed (folder_as_backed_up.h),
// and it records each hard-link group of the tree (files, symbolic links, pipes or device
// nodes of more than one name) as one entry with every name, so that a restore makes one file
// of it again. What the backup's reading says of a file, a value the save set records cut
// (4395: a time after January 2038, a device number beyond the header's words) or attributes
// it could not read, it shows on standard error, one message a line, in the words of the
// language files beside the program.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>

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
    try {
        std::filesystem::create_directories(argv[2]);
        const std::string folder = folder_as_backed_up(argv[1]);
        options.otherNames = fx::hard_link_groups(folder);
        const fx::SaveSet set = fx::write_save_set(folder, argv[2], options);
        std::printf("%s\n", set.name.c_str());
    } catch (const std::exception& error) {  // a folder that cannot be read or written
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
