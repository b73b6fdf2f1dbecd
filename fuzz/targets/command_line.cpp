// The command line of a job program: the verb, keyword options with their values and lists,
// the task name and the layers prs_init loads for them, from a program folder holding the
// global settings and one task. Any argument list sets the store up or is refused with the
// command-line error, leaving the store empty.
//
// Input: the arguments after the program's path, one per line (at most 12).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "diag/verror.h"
#include "fuzz/fuzz_support.h"
#include "job/command_line.h"
#include "job/parameter_store.h"

namespace {

// The program folder: "<scratch>/bin" with the global settings and the task "job1".
const std::string& program_path() {
    static const std::string path = [] {
        const std::string bin = qk::fuzz::scratch_dir() + "/bin";
        std::filesystem::create_directories(bin);
        const std::string header = "KpCVersion = 672\r\nType = 1\r\n";
        qk::fuzz::write_scratch_file("bin/Global.kpc",
                                     header + "Description = global\r\nServer0 {\r\n"
                                              "  Name = vault\r\n}\r\n");
        qk::fuzz::write_scratch_file("bin/job1.kpc",
                                     header + "Description = task\r\nBackup {\r\n"
                                              "  Include = /data\r\n}\r\n");
        qk::fuzz::write_scratch_file("bin/job1.vpo", header + "Priority = 2\r\n");
        return bin + "/kp";
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::filesystem::path startFolder = std::filesystem::current_path();
    qk::fuzz::Input in(data, size);
    std::vector<std::string> args{program_path()};
    while (!in.empty() && args.size() < 13) args.emplace_back(in.until('\n'));
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    try {
        prs_init(static_cast<int>(args.size()), argv.data(), true);
        prs_getverbstring();
        prs_getoperation();
    } catch (VError* error) {
        delete error;
    }
    prs_cleanup();
    std::filesystem::current_path(startFolder);
    return 0;
}
