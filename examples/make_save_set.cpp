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
// below it, a name in a folder it may list but not enter) is left out, as tar leaves it out,
// and so is a socket: each named on standard error with the system's reason (a socket with
// why), the rest recorded, and the program ends with 2. Each name of a hard-link group is
// read on its own: a name that cannot be read is left out and named, and the group is
// recorded with its names that can be. It ends with 1, leaving nothing behind, when the
// folder itself cannot be read or the save set cannot be written, said in its words with the
// system's reason; with 0 when everything was recorded.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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
    // Each hard-link group is found in the one walk that records the tree, each of its names
    // read on its own.
    options.findsHardLinks = true;
    const std::string setName = (std::filesystem::path(argv[2]) / "TASK/SET.0001").string();
    const auto cannot_be_read = [](const std::filesystem::filesystem_error& error) {
        std::fprintf(stderr, "make_save_set: %s cannot be read: %s\n", error.path1().c_str(),
                     error.code().message().c_str());
        return 1;
    };
    std::string folder;
    try {
        folder = folder_as_backed_up(argv[1], true);
    } catch (const std::filesystem::filesystem_error& error) {
        return cannot_be_read(error);
    }
    // The folders this run makes for the save set, the lowest last: an unfinished save set
    // takes them with it where they hold nothing else.
    std::vector<std::string> made;
    for (std::filesystem::path up = std::filesystem::path(setName).parent_path(); !up.empty(); up = up.parent_path()) {
        struct stat st {};
        if (lstat(up.c_str(), &st) == 0 || errno != ENOENT) break;
        made.insert(made.begin(), up.string());
    }
    const auto unmake = [&] {
        for (auto it = made.rbegin(); it != made.rend(); ++it) (void)rmdir(it->c_str());
    };
    // What stands at the save set's name before: a save set that cannot be finished is not
    // left there, and one written before that this run never touched is kept.
    struct stat before {};
    const bool stood = stat(setName.c_str(), &before) == 0;
    try {
        std::error_code error;
        std::filesystem::create_directories(argv[2], error);
        const std::string why = error ? error.message() : fx::save_set_folder_problem(std::string(argv[2]) + "/");
        if (!why.empty()) {
            std::fprintf(stderr, "make_save_set: no save set can be written in %s: %s\n", argv[2], why.c_str());
            unmake();
            return 1;
        }
        const fx::SaveSet set = fx::write_save_set(folder, argv[2], options);
        for (const fx::LeftOut& entry : leftOut)
            std::fprintf(stderr, "make_save_set: %s: not in the save set: %s\n", entry.path.c_str(),
                         entry.error != 0 ? std::strerror(entry.error) : entry.why.c_str());
        if (leftOut.size() == 1)
            std::fprintf(stderr, "make_save_set: 1 entry is left out of the save set\n");
        else if (!leftOut.empty())
            std::fprintf(stderr, "make_save_set: %zu entries are left out of the save set\n", leftOut.size());
        std::printf("%s\n", set.name.c_str());
    } catch (const std::filesystem::filesystem_error& error) {
        // The folder's tree is read before the save set is begun: a folder that cannot be
        // listed leaves nothing behind.
        unmake();
        return cannot_be_read(error);
    } catch (const std::exception& error) {  // the save set could not be written
        // The medium's reason where it gave one, else the step of the writing that failed.
        const auto* medium = dynamic_cast<const fx::SaveSetNotWritten*>(&error);
        const std::string why = medium == nullptr ? error.what()
                                : medium->error != 0 ? std::strerror(medium->error)
                                                     : medium->step + " failed";
        std::fprintf(stderr, "make_save_set: the save set %s could not be written: %s\n", setName.c_str(),
                     why.c_str());
        struct stat after {};
        if (stat(setName.c_str(), &after) == 0 &&
            (!stood || after.st_ino != before.st_ino || after.st_mtim.tv_sec != before.st_mtim.tv_sec ||
             after.st_mtim.tv_nsec != before.st_mtim.tv_nsec || after.st_size != before.st_size) &&
            std::remove(setName.c_str()) == 0)
            std::fprintf(stderr, "make_save_set: %s is removed: it is not complete\n", setName.c_str());
        unmake();
        return 1;
    }
    return leftOut.empty() ? 0 : 2;
}
