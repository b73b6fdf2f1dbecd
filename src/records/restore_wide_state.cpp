// The restore-wide state and its initial values at process start.
#include "records/restore_wide_state.h"

void* RstGbl::chan = nullptr;
void* RstGbl::strm = nullptr;
crc* RstGbl::strmcrc = nullptr;
std::uint32_t RstGbl::strmval[kRstStreamTypes] = {};
rstreq* RstGbl::pRestoreInfo = nullptr;

std::string outFileName;
std::string mrgFileName;
std::string tmpFileName;
std::string repFileName;
std::string oldFileName;
std::vector<std::string> CatVecFileName;
VString g_sCurrentFileName;
std::string gTopObj;
char curDeviceName[kRstDeviceNameSize] = {};

bool fileOverRide = false;
bool g_bSkipFile = false;
std::vector<std::string> lostNames;
bool gSkipExistFile = false;
bool overwriteAllFiles = false;
bool neverOverwriteFiles = false;
bool firstFileOrDir = true;
std::uint16_t exclusion_option = 0;
bool needreboot = false;
std::int16_t substrm = 0;
void* context = nullptr;

Totals* totptr = nullptr;
VBigInt dataStreamOrigSize;
VBigInt dataStreamCompSize;
VBigInt totStreamOrigSize;
VBigInt totStreamDeltaSize;
VBigInt totStreamCompSize;

void* strmbuf = nullptr;
RstGbl* glRst = nullptr;
Totals totals;
condef gConnectionConfig;
VTotals rstTotals;
char logFileName[kRstLogFileNameSize] = {};
char* pLogFileName = nullptr;

namespace rst {
// Never destroyed: a logopt's destructor asks the message system's logger, which may already
// be gone when the process exits.
::logopt& logopt = *new ::logopt;
}  // namespace rst
