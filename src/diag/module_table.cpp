// The message module table and the conversions between module numbers and codes.
#include "diag/module_table.h"

#include "core/internal_error.h"
#include "core/moccl/string_utils.h"
#include "core/precondition.h"
#include "diag/plugin_module_codes.h"

// Converts between message module numbers and four-character codes. A number below 200 is looked
// up in the array, where the row position is the module number; higher numbers, and codes that no
// row matches, are passed to a plug-in code provider held in one process-wide pointer. That
// pointer starts out null, so it has to be set before such a question is asked, or the call ends
// in the seam error.
const char modtxt[kModuleCount][12] = {
    "NONE", "AGNT", "OPSY", "AGNT", "DAEM", "MIGR", "UPDT", "SSIN", "SSOT", "GENC",  //   0
    "COPY", "BKUP", "REST", "MERG", "LIST", "DEVC", "BFFR", "SIDF", "DELT", "NDIR",  //  10
    "NCFG", "CLNT", "SRVC", "CXXX", "SXXX", "RPCE", "CMPR", "CRCK", "DATE", "HEDR",  //  20
    "CTLG", "VIMA", "DISK", "TAPE", "SOCK", "ACCT", "SYNC", "ENCR", "BILL", "LOGS",  //  30
    "FNAM", "VACS", "SSET", "SYST", "LIBR", "PARS", "VRFY", "PURG", "COMP", "RSYN",  //  40
    "RGST", "NDSV", "BIND", "QMGR", "POOL", "BSTR", "PMGR", "PIDX", "PFLL", "ALYZ",  //  50
    "UTIL", "PROG", "SMGR", "ROBL", "DBUT", "PIPE", "PMGR", "ROBA", "SCSI", "ROBT",  //  60
    "ACNT", "ACSM", "SCRB", "LIBN", "SERG", "VSTR", "JMGR", "CONV", "FLM ", "BRTP",  //  70
    "HTML", "INDX", "SS  ", "SCAN", "VSMP", "RENM", "PLGN", "EXDB", "EXMA", "    ",  //  80
    "GCFG", "MGMT", "RSM ", "EVTL", "TS  ", "VSS ", "FLT ", "CLUS", "PWHD", "SQL ",  //  90
    "SOAP", "CAT ", "SMS ", "VM30", "SPP ", "BMR ", "QFS ", "ENVC",                  // 100
};

namespace diag {
namespace {
PluginModuleCodes* g_pluginCodes = nullptr;
}  // namespace

// Replaces whatever was set before, and null takes the provider away. The pointer is not owned, so
// the object must outlive every conversion that may reach it.
void set_plugin_module_codes(PluginModuleCodes* codes) { g_pluginCodes = codes; }

PluginModuleCodes* plugin_module_codes() { return g_pluginCodes; }

}  // namespace diag

const char* msg_mod2str(int module) {
    if (module < kFirstPluginModule) {
        // The table ends well before the plug-in range starts: 150 is below 200 but has no row,
        // and indexing with it would read past the array.
        qk::require(module >= 0 && module < kModuleCount, "module < 108");
        return modtxt[module];
    }
    diag::PluginModuleCodes* plugins = diag::plugin_module_codes();
    if (plugins == nullptr) throw_seam_not_registered(diag::kPluginModuleCodesSeam);
    return plugins->mod2str(module);
}

int msg_str2mod(const char* code) {
    qk::require(code != nullptr, "code != 0");
    // The ascending scan settles duplicates: "PMGR" stands in rows 56 and 66, and the answer is
    // 56.
    for (int module = 0; module < kModuleCount; ++module) {
        if (moccl::string::icompare(code, modtxt[module]) == 0) return module;
    }
    diag::PluginModuleCodes* plugins = diag::plugin_module_codes();
    if (plugins == nullptr) throw_seam_not_registered(diag::kPluginModuleCodesSeam);
    return plugins->str2mod(code);
}
