// Runs a program as a child process and collects its standard output, standard error and
// exit code apart, with changes to the environment it inherits.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qk::test {

struct ChildResult {
    std::string out;
    std::string err;
    int exitCode = -1;  // the exit status, or minus the signal that ended the child
};

struct ChildOptions {
    // Variables to set (a value) or remove (nothing) in the inherited environment.
    std::map<std::string, std::optional<std::string>> environment;
    // The child's working folder; empty: this process's.
    std::string workingDirectory;
    // A file the child's standard output is written to instead (such as /dev/full); empty:
    // collected in ChildResult::out.
    std::string outputFile;
    // The file the child's standard input reads; empty: /dev/null.
    std::string inputFile;
    // The child starts with descriptor 0 closed ("program <&-"); inputFile is then not used.
    bool closeInput = false;
    // Called with the child's id and all its standard output so far, each time more arrives.
    std::function<void(pid_t, const std::string&)> onOutput;
};

// Runs `program` with `arguments` (argv[0] first) and waits for it to end. It runs in a process
// group of its own and ends with the test program (tests/support/tied_child.h); a program that
// cannot be started ends with 127 and says so on its standard error.
ChildResult runChild(const std::string& program, const std::vector<std::string>& arguments,
                     const ChildOptions& options = {});

}  // namespace qk::test
