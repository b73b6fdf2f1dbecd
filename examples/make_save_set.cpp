// Writes a save set of a folder's tree on this machine, as a backup to a local disk writes
// one, with the restore fixture's writer: this repository has no backup driver, and this is
// test code, in no library.
//
//   make_save_set <folder to back up> <folder for the save set>
//
// It prints the save set's name (<folder for the save set>/TASK/SET.0001), which a restore
// takes as its source. Like a backup, it records each hard-link group of the tree (files,
// symbolic links, pipes or device nodes of more than one name) as one entry with every name,
// so that a restore makes one file of it again.
#include <cstdio>
#include <exception>
#include <filesystem>

#include "restore/restore_fixture.h"
#include "startup/register_seams.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <folder to back up> <folder for the save set>\n", argv[0]);
        return 64;
    }
    startup_register_seams();  // first, before anything else of the library

    namespace fx = qk::test::restore_fixture;
    fx::SaveSetOptions options;
    options.setBlock = 32768;  // the buffer size a restore built from a command line reads
    try {
        std::filesystem::create_directories(argv[2]);
        options.otherNames = fx::hard_link_groups(argv[1]);
        const fx::SaveSet set = fx::write_save_set(argv[1], argv[2], options);
        std::printf("%s\n", set.name.c_str());
    } catch (const std::exception& error) {  // a folder that cannot be read or written
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
