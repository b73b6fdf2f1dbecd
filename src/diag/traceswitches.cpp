// The trace switches and the tables that name them.
#include "diag/traceswitches.h"

namespace motrace {

// Defines the global on/off switches of tracing and the tables through which text reaches them.
// Code that traces tests a switch directly, while the set-up finds it by name in a table and
// writes through the stored pointer. Category names and line-format names live in separate tables,
// so a name from one is unknown in the other. Everything starts off, and aggregate names stand for
// switch strings of their own.
bool tDIRECTORY = false;
bool tDTA = false;
bool tDPM = false;
bool tENTER = false;
bool tEXCH_DR = false;
bool tEXCH_MAPI = false;
bool tEXCH_VSS = false;
bool tEXIT = false;
// Independent of tFILE: "ALL_FS -FILE" leaves this one on.
bool tFILE_DETAIL = false;
bool tFILE = false;
bool tFUNC_DETAIL = false;
// The one category that the SERVICE aggregate leaves out.
bool tMEMORY_DETAIL = false;
bool tMEMORY = false;
bool tQFS = false;
bool tSHM = false;
bool tSS = false;
bool tSV = false;
bool tTHROW = false;
bool tVSS = false;
bool tNET = false;
bool tNET_DETAIL = false;
bool tRPC = false;
bool tRPC_DETAIL = false;
bool tUTIL = false;
bool tMAIN = false;
bool tBCK = false;
bool tRST = false;
bool tPACKET = false;
bool tLVR = false;
bool tVAULT = false;
bool tCAT = false;
bool tBAMS = false;
bool tAMP = false;
bool tKPCPARSE = false;
bool tPLUGIN = false;
bool tSENDMAIL = false;
bool tVMWARE = false;
bool tSYSERR = false;
bool tMESSAGE = false;
bool tSSCLIENT = false;
bool tSELECTION = false;
bool tQFSDISABLER = false;
bool tSSI = false;
bool tSIDF = false;
bool tSIDF_DETAIL = false;
bool tDSK = false;
bool tSHAREPOINT = false;
bool tPRS = false;
bool tNAM = false;
bool tKPAGENT = false;
bool tENC = false;
bool tBMR = false;
bool tORACLE = false;

// Read by TraceFormatter::LineHead to choose the fields of a line head. The three path switches
// may be on together, but just one of them is printed.
bool tlfBASEPATH = false;
bool tlfDATETIME = false;
bool tlfFILENAME = false;
bool tlfFULLPATH = false;
bool tlfFUNCNAME = false;
bool tlfMODNAME = false;
bool tlfPID = false;
bool tlfTID = false;

}  // namespace motrace

namespace csl {

// The row order is visible outside: switches are read back as text in this order, so "NET DTA"
// returns as "DTA NET", and lookups return the row index. A new category needs a variable above
// and a row here, or it cannot be switched by name. The null row ends the loops over the table and
// must stay last.
const TraceClass TraceClassTable[] = {
    {"DIRECTORY", &motrace::tDIRECTORY},
    {"DTA", &motrace::tDTA},
    {"DPM", &motrace::tDPM},
    {"ENTER", &motrace::tENTER},
    {"EXCH_DR", &motrace::tEXCH_DR},
    {"EXCH_MAPI", &motrace::tEXCH_MAPI},
    {"EXCH_VSS", &motrace::tEXCH_VSS},
    {"EXIT", &motrace::tEXIT},
    {"FILE_DETAIL", &motrace::tFILE_DETAIL},
    {"FILE", &motrace::tFILE},
    {"FUNC_DETAIL", &motrace::tFUNC_DETAIL},
    {"MEMORY_DETAIL", &motrace::tMEMORY_DETAIL},
    {"MEMORY", &motrace::tMEMORY},
    {"QFS", &motrace::tQFS},
    {"SHM", &motrace::tSHM},
    {"SS", &motrace::tSS},
    {"SV", &motrace::tSV},
    {"THROW", &motrace::tTHROW},
    {"VSS", &motrace::tVSS},
    {"NET", &motrace::tNET},
    {"NET_DETAIL", &motrace::tNET_DETAIL},
    {"RPC", &motrace::tRPC},
    {"RPC_DETAIL", &motrace::tRPC_DETAIL},
    {"UTIL", &motrace::tUTIL},
    {"MAIN", &motrace::tMAIN},
    {"BCK", &motrace::tBCK},
    {"RST", &motrace::tRST},
    {"PACKET", &motrace::tPACKET},
    {"LVR", &motrace::tLVR},
    {"VAULT", &motrace::tVAULT},
    {"CAT", &motrace::tCAT},
    {"BAMS", &motrace::tBAMS},
    {"AMP", &motrace::tAMP},
    {"KPCPARSE", &motrace::tKPCPARSE},
    {"PLUGIN", &motrace::tPLUGIN},
    {"SENDMAIL", &motrace::tSENDMAIL},
    {"VMWARE", &motrace::tVMWARE},
    {"SYSERR", &motrace::tSYSERR},
    {"MESSAGE", &motrace::tMESSAGE},
    {"SSCLIENT", &motrace::tSSCLIENT},
    {"SELECTION", &motrace::tSELECTION},
    {"QFSDISABLER", &motrace::tQFSDISABLER},
    {"SSI", &motrace::tSSI},
    {"SIDF", &motrace::tSIDF},
    {"SIDF_DETAIL", &motrace::tSIDF_DETAIL},
    {"DSK", &motrace::tDSK},
    {"SHAREPOINT", &motrace::tSHAREPOINT},
    {"PRS", &motrace::tPRS},
    {"NAM", &motrace::tNAM},
    {"KPAGENT", &motrace::tKPAGENT},
    {"ENC", &motrace::tENC},
    {"BMR", &motrace::tBMR},
    {"ORACLE", &motrace::tORACLE},
    {nullptr, nullptr},
};

// Each text is a switch string in the same grammar, so it may hold "-" and "ALL", which is itself
// no row of either table. In DEBUG the two literals join into one, and the blank after PLUGIN
// keeps it apart from MESSAGE.
const TraceAggregateClass TraceAggregateClassTable[] = {
    {"ALL_FS", "FILE FILE_DETAIL DIRECTORY"},
    {"SERVICE", "ALL -MEMORY_DETAIL"},
    {"DEBUG",
     "ENTER EXIT FILE MEMORY QFS SHM SS SV THROW MAIN BCK RST LVR VAULT BAMS AMP PLUGIN "
     "MESSAGE KPAGENT"},
    {"DEBUG_PLUGIN", "MESSAGE PLUGIN VMWARE THROW"},
    {nullptr, nullptr},
};

// This order shows when switches are turned back into text; the order of the fields in a line head
// is fixed by LineHead.
const TraceClass TraceLogFmtClassTable[] = {
    {"BASEPATH", &motrace::tlfBASEPATH},
    {"DATETIME", &motrace::tlfDATETIME},
    {"FILENAME", &motrace::tlfFILENAME},
    {"FULLPATH", &motrace::tlfFULLPATH},
    {"FUNCNAME", &motrace::tlfFUNCNAME},
    {"MODNAME", &motrace::tlfMODNAME},
    {"PID", &motrace::tlfPID},
    {"TID", &motrace::tlfTID},
    {nullptr, nullptr},
};

const TraceAggregateClass TraceLogFmtAggregateClassTable[] = {
    {"DEFAULT", "DATETIME PID TID MODNAME FILENAME FUNCNAME"},
    {"SIMPLE", "FILENAME FUNCNAME"},
    {nullptr, nullptr},
};

}  // namespace csl
