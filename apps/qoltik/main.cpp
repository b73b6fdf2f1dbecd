// qoltik: checks an Oracle database before or after a backup. It logs on with an Easy Connect
// string (as SYSDBA when commands are given), answers the commands named on the command line
// (archive-log mode, tablespaces in backup mode, tablespaces and their datafiles), can release
// tablespaces left in backup mode, and tells the outcome by its output and exit code.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "diag/moapptracer.h"
#include "oracle/client/standin/logon_problem.h"
#include "oracle/oracle_connector.h"
#include "oracle/oracle_exception.h"
#include "oracle/oracle_host_helpers.h"
#include "oracle/tablespace_unlock.h"
#include "startup/register_seams.h"

namespace {

using OraclePlugin::OracleConnector;
using OraclePlugin::OracleException;

enum ExitCode {
    kSuccess = 0,
    kUsage = 1,
    kUnknownCommand = 2,
    kOutputFailed = 3,
    kLogonFailed = 249,
    kUnknownError = 250,
    kOracleError = 251,
};

void usage(const char* program) {
    std::fprintf(stderr,
                 "usage: %s <connect-string> <user> <password> [command]\n"
                 "\n"
                 "The connect string should be in the Instant Client Easy Connect format:\n"
                 "    //<host>[:port]/<servicename>\n"
                 "\n"
                 "One or more commands may be provided. If commands are provided,\n"
                 "the database connection will be as SYSDBA. If the user provided\n"
                 "does not have enough privileges for a SYSDBA connection, an error\n"
                 "will occur. The known commands are:\n"
                 "\n"
                 "   archivelog      Verify the database is in ARCHIVELOG mode.\n"
                 "   locked          See if any tablespaces are currently locked.\n"
                 "   unlock          Unlock currently locked tablespaces.\n"
                 "   tablespaces     Show the list of known tablespaces.\n"
                 "   datafiles       Show the list of datafiles for all\n"
                 "                   tablespaces. Implies \"tablespaces\".\n",
                 program);
}

const char* yesno(bool value) {
    return value ? "yes" : "no";
}

// The commands, in the order their names are tried against an argument.
enum Command { kArchivelog, kLocked, kUnlock, kTablespaces, kDatafiles, kCommandCount };
constexpr const char* kCommandNames[kCommandCount] = {"archivelog", "locked", "unlock",
                                                      "tablespaces", "datafiles"};

// The command an argument selects: the first whose name begins the argument.
int commandOf(const char* argument) {
    for (int command = 0; command < kCommandCount; ++command) {
        const char* name = kCommandNames[command];
        if (std::strncmp(argument, name, std::strlen(name)) == 0) return command;
    }
    return -1;
}

// Blanks the argument's bytes in place, so the process list no longer shows it.
void scrub(char* argument) {
    std::memset(argument, 0, std::strlen(argument));
}

// The Oracle error of a failed logon cannot say which file of the client's databases is at
// fault, nor that the variable naming their folder is unset. Tells the user what the client
// found, on standard error so that the tool's own output stays as it is.
void explainLogonProblem() {
    std::string problem = qk::oracle_standin::logon_problem();
    if (!problem.empty()) std::fprintf(stderr, "%s\n", problem.c_str());
}

// A check tool's answer is its output: a run whose lines could not be written has not
// succeeded. Flushes standard output and tells the user on standard error when it failed;
// a run that failed already keeps its own code.
int endWithOutputWritten(int exitCode) {
    errno = 0;
    bool flushed = std::fflush(stdout) == 0;
    int error = errno;
    if (flushed && !std::ferror(stdout)) return exitCode;
    std::fprintf(stderr, "Could not write to standard output%s%s\n", error != 0 ? ": " : "",
                 error != 0 ? std::strerror(error) : "");
    return exitCode == kSuccess ? kOutputFailed : exitCode;
}

// The whole run; its exit code.
int run(int argc, char** argv) {
    // Every seam of the library first: the tracer below reads its options file through the
    // task-file reader registered here.
    startup_register_seams();
    if (argc < 4) {
        usage(argc > 0 ? argv[0] : "qoltik");
        return kUsage;
    }
    csl::MoAppTracer tracer("kelvop");

    std::string connectString = argv[1];
    std::string user = argv[2];
    std::string password = argv[3];
    scrub(argv[3]);

    bool commands[kCommandCount] = {};
    bool anyCommand = false;
    for (int i = 4; i < argc; ++i) {
        int command = commandOf(argv[i]);
        if (command < 0) {
            std::fprintf(stderr, "Unknown command: %s\n", argv[i]);
            usage(argv[0]);
            return kUnknownCommand;
        }
        commands[command] = true;
        anyCommand = true;
    }

    OraclePlugin::_eOraPriv priv =
        anyCommand ? OraclePlugin::eOraPrivSysdba : OraclePlugin::eOraPrivNormal;
    // Kept to the end of the run, but built under the handlers, so that even its failure ends
    // with the tool's exit code.
    std::unique_ptr<OracleConnector> connector;
    try {
        connector = std::make_unique<OracleConnector>();
        OraclePlugin::nls_utf8(true);

        if (connectString.starts_with("@")) {
            std::string service = connectString.substr(1);
            std::string port;
            if (std::size_t colon = service.find(':'); colon != std::string::npos) {
                port = service.substr(colon + 1);
                service.resize(colon);
            }
            connectString = OracleConnector::EasyConnectURI(service, std::string(), port);
        }

        if (!connector->login(user, password, connectString, priv)) {
            std::printf("Could not connect to %s. [%s]\n", connectString.c_str(),
                        connector->lastError().msg.c_str());
            explainLogonProblem();
            return kLogonFailed;
        }
        connector->connect(user, password, connectString, priv);

        if (commands[kArchivelog]) {
            std::printf("ARCHIVELOG      %s\n", yesno(connector->isDbArchiveLogModeSet()));
        }
        if (commands[kLocked]) {
            std::printf("LOCKED          %s\n", yesno(connector->isAnyTablespaceLocked()));
        }
        if (commands[kTablespaces] || commands[kDatafiles]) {
            for (const std::string& tablespace : connector->getTablespaceList()) {
                std::printf("TABLESPACE      %s\n", tablespace.c_str());
                if (!commands[kDatafiles]) continue;
                for (const std::string& datafile : connector->getDatafileList(tablespace)) {
                    std::printf("    DATAFILE    %s\n", datafile.c_str());
                }
            }
        }
        if (commands[kUnlock]) {
            OraclePlugin::unlockTablespaces(*connector, stdout,
                                            [] { ::sleep(OraclePlugin::kUnlockDelaySeconds); });
        }

        connector->disconnect();
        if (!anyCommand) std::printf("Successful discovery and connection.\n");
    } catch (const OracleException& error) {
        std::printf("Connection error: %s\n", error.getExMessage().c_str());
        return kOracleError;
    } catch (...) {
        std::printf("Unknown connection error.\n");
        return kUnknownError;
    }
    return kSuccess;
}

}  // namespace

int main(int argc, char** argv) {
    return endWithOutputWritten(run(argc, argv));
}
