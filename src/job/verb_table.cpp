// The verb and keyword tables of the job programs' command line.
#include "job/verb_table.h"

#include "core/kp_helpers.h"

namespace {
// Holds the verb and keyword tables of the command line and answers lookups in them by scanning
// from the top. The verb lookups share findVerb, which takes the test for a row as a callable, and
// the prs_ conversions turn the row found into a name, an operation or a program, with a fallback
// when there is none. Since the first match wins, row order decides the answer wherever a value
// occurs more than once. Both tables are constant and end with a row whose first field is -1,
// which the scans rely on to stop.
constexpr char kJobProgram[] = "kp.exe";
}

// clang-format off
const _VerbTableEntry verblist[] = {
    {1, "BACKUP", true, 0, kJobProgram},
    {2, "LIST", false, kNoOperation, kJobProgram},
    {3, "RESTORE", true, 1, kJobProgram},
    {5, "SYNCH", true, 3, kJobProgram},
    {7, "MIGRATE", true, 9, kJobProgram},
    {8, "ANALYZE", true, 12, kJobProgram},
    {9, "RECOVER", false, kNoOperation, kJobProgram},
    {10, "INVENTORY", false, kNoOperation, kJobProgram},
    {101, "ENCPASSWORD", false, kNoOperation, kJobProgram},
    {102, "SETDIR", false, kNoOperation, kJobProgram},
    {201, "$DTACHECK", false, kNoOperation, kJobProgram},
    {202, "$SYNCHECK", false, kNoOperation, kJobProgram},
    {203, "$CATCHECK", false, kNoOperation, kJobProgram},
    {12, "SCAN", true, 20, backup_engine::EXE_NAME},
    {-1, "", false, kNoOperation, ""},
};

// A keyword alone does not settle the key: INCLUDE sets 1003 for verb 1, 4001 for verb 2 and 2005
// for verb 3, so a search by keyword has to look at the verb too. The rows of verb 11 have no
// counterpart in verblist. The table's test expects 99 rows before the end marker, so adding or
// removing one means changing that number.
const _CmdTableEntry cmdTable[] = {
    {0, "DIAGNOSTICS", 103, "YES"},
    {0, "PROGRESS", 105, "YES"},
    {0, "OPERATORMODE", 106, "CONSOLE"},
    {0, "LOG", 401, "YES"},
    {0, "DETAIL", 402, "FILES"},
    {0, "FORMAT", 403, ""},
    {0, "ASSIST", 303, "YES"},
    {0, "IGNLABEL", 305, "YES"},
    {0, "LABEL", 306, ""},
    {0, "UNLOAD", 302, "YES"},
    {0, "USEEOD", 304, "YES"},
    {0, "SKIPRSMLABEL", 308, "NO"},
    {0, "ENCPASSWORD", 104, ""},
    {0, "USEPASSWORDFILE", 108, "FALSE"},
    {0, "PARAM", 9500, ""},
    {0, "PRIORITY", 107, "5"},
    {0, "AGENTNAME", 215, ""},
    {0, "LOGANDCONTINUE", 620, "YES"},
    {0, "MAXPATHLEN", 621, ""},
    {0, "SELDUMP", 622, "FALSE"},
    {0, "STOKEN", 800, ""},
    {102, "DIRECTORY", 101, ""},
    {201, "SOURCE", 9201, ""},
    {201, "ATTRIBUTE", 9307, ""},
    {203, "SOURCE", 9301, ""},
    {203, "DUMP", 9302, "YES"},
    {203, "FULL", 9303, "YES"},
    {202, "SOURCE", 9400, ""},
    {1, "ARCH", 1027, "YES"},
    {1, "TYPE", 1002, ""},
    {1, "COMPRESSION", 1005, "STANDARD"},
    {1, "DESTINATION", 1001, ""},
    {1, "DEFERAFTER", 1016, ""},
    {1, "ENCTYPE", 1009, "DES"},
    {1, "ENCPASSWORD", 104, ""},
    {1, "EXCLUDE", 1004, ""},
    {1, "INCLUDE", 1003, ""},
    {1, "CATALOG", 1011, "YES"},
    {1, "RETENTION", 1012, ""},
    {1, "INIT", 301, "YES"},
    {1, "IGNSECURITY", 1007, "YES"},
    {1, "IGNALTDATA", 1006, "YES"},
    {1, "IGNLOCKING", 1008, "YES"},
    {1, "MIGRATE", 1018, "YES"},
    {1, "QUICKSCAN", 1019, "YES"},
    {1, "RETRY", 1021, "YES"},
    {1, "DELAY", 1022, ""},
    {1, "DELTA", 1026, "YES"},
    {1, "IGNNOBACKUP", 1067, "YES"},
    {1, "CMPSTATS", 1074, "YES"},
    {1, "THREADMODEL", 1083, "DEFAULT"},
    {1, "FORCERESEED", 1086, ""},
    {1, "FORCEDELTAREC", 1090, ""},
    {1, "VALIDATEDB", 9304, "YES"},
    {1, "DELTAATTRIBUTE", 9306, "NO"},
    {1, "SVRADDRESS", 10020, ""},
    {1, "SVRACCOUNT", 10060, ""},
    {1, "SVRUSERNAME", 10070, ""},
    {1, "SVRPASSWORD", 10080, ""},
    {1, "INCLPARENTS", 1089, "YES"},
    {1, "LATFIX", 1091, "YES"},
    {2, "INCLUDE", 4001, ""},
    {2, "SOURCE", 4002, ""},
    {2, "EXCLUDE", 4003, ""},
    {8, "START", 5005, ""},
    {8, "END", 5006, ""},
    {8, "REFRESH", 5007, "YES"},
    {8, "LINESPEED", 5001, ""},
    {8, "TOPFILES", 5003, ""},
    {8, "TOPDIRS", 5004, ""},
    {8, "REPORTS", 5010, ""},
    {8, "OUTPUT", 5011, ""},
    {8, "INCLUDE", 5002, ""},
    {10, "OUTPUT", 5500, ""},
    {5, "SOURCE", 9101, ""},
    {5, "SAFESETS", 9102, ""},
    {3, "DESTINATION", 2003, ""},
    {3, "EXCLUDE", 2006, ""},
    {3, "INCLUDE", 2005, ""},
    {3, "OVRWRITE", 2007, "YES"},
    {3, "IGNSECURITY", 2010, "YES"},
    {3, "IGNALTDATA", 2009, "YES"},
    {3, "IGNDATA", 2015, "YES"},
    {3, "OVRLOCKED", 2008, "YES"},
    {3, "CREATESUBDIRS", 2004, "YES"},
    {3, "ORIGDIR", 2002, "YES"},
    {3, "RENAMEOVER", 2048, "INCOMING"},
    {3, "SOURCE", 2001, ""},
    {3, "THREADMODEL", 1084, "DEFAULT"},
    {3, "SVRADDRESS", 10020, ""},
    {3, "SVRACCOUNT", 10060, ""},
    {3, "SVRUSERNAME", 10070, ""},
    {3, "SVRPASSWORD", 10080, ""},
    {3, "INCLPARENTS", 2050, "NO"},
    {3, "RESTORE_CATS", 2052, "NO"},
    {11, "DESTINATION", 6001, ""},
    {11, "EXCLUDE", 6003, ""},
    {11, "INCLUDE", 6002, ""},
    {0, "DISABLE_PRESCAN", 2951, "YES"},
    {-1, "", 0, ""},
};
// clang-format on

namespace {

// The first verb (before the end marker) that satisfies `matches`, or null.
template <class Matches>
const _VerbTableEntry* findVerb(Matches matches) {
    // The end marker is tested before `matches` sees the row, so looking for id -1 or for an empty
    // name finds nothing. Without that marker the loop would run past the array.
    for (const _VerbTableEntry* row = verblist; row->id != -1; ++row)
        if (matches(*row)) return row;
    return nullptr;
}

// Several verbs share kNoOperation, so 255 gives the row of LIST, the first of them, and not null.
// Operations are not verb ids: operation 3 finds SYNCH, whose id is 5.
const _VerbTableEntry* verbOfOperation(unsigned operation) {
    return findVerb([&](const _VerbTableEntry& row) { return row.operation == operation; });
}

}  // namespace

const _VerbTableEntry* verbWithId(int id) {
    return findVerb([&](const _VerbTableEntry& row) { return row.id == id; });
}

const _VerbTableEntry* verbNamed(const char* name) {
    return findVerb([&](const _VerbTableEntry& row) {
        // The null test must stay ahead of the comparison. With a null name no row matches, so
        // callers get null.
        return name != nullptr && kp_stricmp(row.name, name) == 0;
    });
}

std::string prs_operationToVerb(unsigned operation) {
    const _VerbTableEntry* row = verbOfOperation(operation);
    // The fallback has to be "" because a std::string must not be built from a null pointer.
    return row != nullptr ? row->name : "";
}

unsigned prs_verbToOperation(const char* name) {
    const _VerbTableEntry* row = verbNamed(name);
    // 255 has two meanings here: an unknown name, or a known verb such as LIST that runs no
    // operation. A caller who must tell them apart needs verbNamed.
    return row != nullptr ? row->operation : kNoOperation;
}

std::string prs_operationToExe(unsigned operation) {
    const _VerbTableEntry* row = verbOfOperation(operation);
    // The program comes from the first verb with the operation: 20 leads to SCAN and so to
    // backup_engine::EXE_NAME, while 0 leads to BACKUP and kJobProgram.
    return row != nullptr ? row->program : "";
}

std::string getCmdLineNameForToken(int keyId) {
    // The verb column serves only to find the end. Keys such as 104 and 10020 stand in two rows,
    // but with the same keyword in both, so the first hit is enough. A second keyword for an
    // existing key would never be returned if placed lower.
    for (const _CmdTableEntry* row = cmdTable; row->verb != -1; ++row)
        if (row->keyId == keyId) return row->keyword;
    return std::string();
}
