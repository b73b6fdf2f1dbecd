// The trace switches: one process-wide byte per trace category (motrace::tNET and the
// others) and one per field of the line head (motrace::tlfDATETIME and the others), all
// off at start, and the tables that name them for the switch strings.
//
// A traced place tests its category's switch before it builds a record, so a category
// that is off costs one byte test. The switches are plain bytes: they are set on the
// starting thread before other threads exist and only read afterwards.
#pragma once

namespace motrace {

// Categories, in the order of csl::TraceClassTable.
extern bool tDIRECTORY;
extern bool tDTA;
extern bool tDPM;
extern bool tENTER;
extern bool tEXCH_DR;
extern bool tEXCH_MAPI;
extern bool tEXCH_VSS;
extern bool tEXIT;
extern bool tFILE_DETAIL;
extern bool tFILE;
extern bool tFUNC_DETAIL;
extern bool tMEMORY_DETAIL;
extern bool tMEMORY;
extern bool tQFS;
extern bool tSHM;
extern bool tSS;
extern bool tSV;
extern bool tTHROW;
extern bool tVSS;
extern bool tNET;
extern bool tNET_DETAIL;
extern bool tRPC;
extern bool tRPC_DETAIL;
extern bool tUTIL;
extern bool tMAIN;
extern bool tBCK;
extern bool tRST;
extern bool tPACKET;
extern bool tLVR;
extern bool tVAULT;
extern bool tCAT;
extern bool tBAMS;
extern bool tAMP;
extern bool tKPCPARSE;
extern bool tPLUGIN;
extern bool tSENDMAIL;
extern bool tVMWARE;
extern bool tSYSERR;
extern bool tMESSAGE;
extern bool tSSCLIENT;
extern bool tSELECTION;
extern bool tQFSDISABLER;
extern bool tSSI;
extern bool tSIDF;
extern bool tSIDF_DETAIL;
extern bool tDSK;
extern bool tSHAREPOINT;
extern bool tPRS;
extern bool tNAM;
extern bool tKPAGENT;
extern bool tENC;
extern bool tBMR;
extern bool tORACLE;

// Fields of the line head, in the order of csl::TraceLogFmtClassTable.
extern bool tlfBASEPATH;
extern bool tlfDATETIME;
extern bool tlfFILENAME;
extern bool tlfFULLPATH;
extern bool tlfFUNCNAME;
extern bool tlfMODNAME;
extern bool tlfPID;
extern bool tlfTID;

}  // namespace motrace

namespace csl {

// A row of a switch table: a name and its switch. A table ends with a row of two nulls.
struct TraceClass {
    const char* name;
    bool* flag;
};

// A row of an aggregate table: a name and its members, itself a switch string. A table
// ends with a row of two nulls.
struct TraceAggregateClass {
    const char* name;
    const char* members;
};

// The 53 categories; their order is the order of ReconstructFlagString.
extern const TraceClass TraceClassTable[];
// ALL_FS, SERVICE, DEBUG, DEBUG_PLUGIN.
extern const TraceAggregateClass TraceAggregateClassTable[];
// The 8 line-head fields.
extern const TraceClass TraceLogFmtClassTable[];
// DEFAULT and SIMPLE.
extern const TraceAggregateClass TraceLogFmtAggregateClassTable[];

}  // namespace csl
