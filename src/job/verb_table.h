// The tables of the job programs' command line: the verbs (verblist), with the job
// operation each one runs and its program, and the keyword options (cmdTable), each
// setting one key of the task-file key table; and the conversions between verbs, job
// operations and programs.
#pragma once

#include <cstdint>
#include <string>

namespace backup_engine {
inline constexpr char EXE_NAME[] = "BackupEngine.exe";
}

// The operation of a verb that runs none.
inline constexpr std::uint32_t kNoOperation = 255;

struct _VerbTableEntry {
    std::int32_t id;   // -1 ends the table
    const char* name;  // compared without regard to case
    bool needsTask;    // the verb requires a task name
    std::uint32_t operation;
    const char* program;
};

// The keyword options. A row belongs to one verb, or to every verb (verb 0).
struct _CmdTableEntry {
    std::int32_t verb;    // -1 ends the table
    const char* keyword;  // upper case
    std::int32_t keyId;   // the key of taskOptions the option sets
    const char* dflt;     // the value of the option given without "="
};

extern const _VerbTableEntry verblist[];
extern const _CmdTableEntry cmdTable[];

// The verb ids that the command line handles specially.
inline constexpr int kVerbRestore = 3;
inline constexpr int kVerbRecover = 9;

// The verb row with the id, or the first one named `name` without regard to case; null
// when none (the end marker is never given).
const _VerbTableEntry* verbWithId(int id);
const _VerbTableEntry* verbNamed(const char* name);

// The name of the first verb with the operation; empty when none.
std::string prs_operationToVerb(unsigned operation);
// The operation of the first verb named `name` without regard to case; 255 when none.
unsigned prs_verbToOperation(const char* name);
// The program of the first verb with the operation; empty when none.
std::string prs_operationToExe(unsigned operation);
// The keyword of the first option that sets the key; empty when none.
std::string getCmdLineNameForToken(int keyId);
