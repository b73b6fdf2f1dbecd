// Records of the management protocol for browsing what the local agent service sees (file
// and path lists, also in a chosen character encoding, server files, catalogs, system-state
// and backup objects, plug-in objects, the mail-server lists, the cipher list), for loading
// and saving a file through the agent, for creating, deleting and launching tasks, and for a
// task's synch list.
//
// Conventions as in mgmt/vsmp_records.h: one filter per record, fields in wire order, "from
// N" fields only at stream version N or more, lists held inside their record with at most
// their capacity; a list reply holds the caller's list and decodes it in place. The unnamed
// numbers and texts carry the calling method's arguments in their order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/big_int.h"
#include "core/isotime.h"
#include "core/moccl/encoding.h"
#include "core/vstring.h"
#include "formats/synch_stream.h"
#include "mgmt/vsmp_raw_data.h"
#include "mgmt/vsmp_records.h"
#include "names/vfilename.h"
#include "net/xdr.h"

// ---- lists ----------------------------------------------------------------------------------

// One file: from 3300 `number2` travels after `number1` (unchanged when absent).
inline constexpr std::uint32_t kFileEntryNumber2Version = 3300;
struct _VSMPFileEntry {
    VFileName name;
    std::uint32_t number1 = 0;
    VBigInt size;
    isotime time1;
    isotime time2;
    std::uint32_t number2 = 0;
};
int xdr_VSMPFileEntry(xdr* x, _VSMPFileEntry* e);

struct _VSMPFileList {
    std::uint32_t count = 0;
    _VSMPFileEntry entries[kVsmpListCapacity];
};
int xdr_VSMPFileList(xdr* x, _VSMPFileList* l);

inline constexpr std::uint32_t kVsmpShortListCapacity = 5;
inline constexpr std::uint32_t kVsmpLongListCapacity = 20;

struct _VSMPFLMEntry {
    VString text1;
    VString text2;
    VString text3;
    std::uint32_t number = 0;
};
struct _VSMPFLMList {
    std::uint32_t count = 0;
    _VSMPFLMEntry entries[kVsmpShortListCapacity];
};
int xdr_VSMPFLMList(xdr* x, _VSMPFLMList* l);

struct _VSMPCatalogEntry {
    VFileName name;
    std::uint8_t flag = 0;
    isotime time;
    VBigInt count1;
    VBigInt count2;
    VBigInt count3;
    std::uint32_t number = 0;
};
struct _VSMPCatalogList {
    std::uint32_t count = 0;
    _VSMPCatalogEntry entries[kVsmpShortListCapacity];
};
int xdr_VSMPCatalogList(xdr* x, _VSMPCatalogList* l);

// One system-state object: from 4201 its number follows (unchanged when absent).
inline constexpr std::uint32_t kSystemStateNumberVersion = 4201;
struct _VSMPSystemStateEntry {
    VString name;
    std::uint32_t number = 0;
};
struct _VSMPSystemStateList {
    std::uint32_t count = 0;
    _VSMPSystemStateEntry entries[kVsmpLongListCapacity];
};
int xdr_VSMPSystemStateList(xdr* x, _VSMPSystemStateList* l);

struct _VSMPObjectEntry {
    VString name;
    std::uint32_t number = 0;
};
struct _VSMPObjectList {
    std::uint32_t count = 0;
    _VSMPObjectEntry entries[kVsmpLongListCapacity];
};
int xdr_VSMPObjectList(xdr* x, _VSMPObjectList* l);

// The mail-server browse lists (Microsoft Exchange servers and their mail stores).
struct _VSMPExchEntry {
    VString name;
    std::uint32_t number1 = 0;
    std::uint32_t number2 = 0;
};
struct _VSMPExchList {
    std::uint32_t count = 0;
    _VSMPExchEntry entries[kVsmpListCapacity];
};
int xdr_VSMPExchangeList(xdr* x, _VSMPExchList* l);

struct _VSMPExchServer {
    std::uint32_t count = 0;
    VString servers[kVsmpListCapacity];
};
int xdr_VSMPExchangeServer(xdr* x, _VSMPExchServer* l);

struct _VSMPExchMapiServer {
    std::uint32_t count = 0;
    VString servers[kVsmpListCapacity];
};
int xdr_VSMPExchangeMapiServer(xdr* x, _VSMPExchMapiServer* l);

struct _VSMPExchMapiEntry {
    VString name;
    std::uint32_t number1 = 0;
    VBigInt size;
    std::uint32_t number2 = 0;
};
// The mail stores; filtered inside VSMPExchangeMapiListReply.
struct _VSMPExchMapiList {
    std::uint32_t count = 0;
    _VSMPExchMapiEntry entries[kVsmpListCapacity];
};

struct _VSMPExchInfo {
    VString version;
};
int xdr_VSMPExchangeVersion(xdr* x, _VSMPExchInfo* i);

struct _VSMPExchFullInfo {
    VString text1;
    VString text2;
};
int xdr_VSMPExchangeFullVersion(xdr* x, _VSMPExchFullInfo* i);

// The ciphers the agent offers; filtered inside VSMPEncryptListReply.
struct _VSMPEncryptEntry {
    VString text1;
    VString text2;
    std::uint32_t number1 = 0;
    std::uint32_t number2 = 0;
    std::uint32_t number3 = 0;
    std::uint32_t number4 = 0;
};
struct _VSMPEncryptList {
    std::uint32_t count = 0;
    _VSMPEncryptEntry entries[kVsmpShortListCapacity];
};

struct _VSMPSynchList {
    std::uint32_t count = 0;
    VSynchEntry entries[kVsmpShortListCapacity];
};
int xdr_VSMPSynchList(xdr* x, _VSMPSynchList* l);

// A plug-in's information as the caller receives it.
struct _VSMPPluginInfo {
    VString text1;
    VString text2;
    std::uint32_t number1 = 0;
    std::uint32_t number2 = 0;
};

// ---- file and path lists --------------------------------------------------------------------

struct VSMPFileListParam {
    std::uint32_t first = 0;
    VString second;
    VString third;
};
int xdr_VSMPFileListParam(xdr* x, VSMPFileListParam* p);

// The reply of every file-list procedure: the caller's list in place, then the result.
struct VSMPFileListReply {
    _VSMPFileList* list = nullptr;
    std::int32_t result = 0;
};
int xdr_VSMPFileListReply(xdr* x, VSMPFileListReply* r);

struct VSMPServerFileListParam {
    std::uint32_t first = 0;
    VString second;
    VString third;
    VString fourth;
    VString fifth;
};
int xdr_VSMPServerFileListParam(xdr* x, VSMPServerFileListParam* p);

struct VSMPServerFileListReply : VSMPFileListReply {};
int xdr_VSMPServerFileListReply(xdr* x, VSMPServerFileListReply* r);

struct VSMPPathListParam {
    std::uint32_t first = 0;
    VFileName path;
};
int xdr_VSMPPathListParam(xdr* x, VSMPPathListParam* p);

struct VSMPPathListReply : VSMPFileListReply {};
int xdr_VSMPPathListReply(xdr* x, VSMPPathListReply* r);

// A code page as one 32-bit word of its own numbering: the default page 0, ANSI 1, UTF-8 2.
// Any other page is sent as 0 (the default); a received number outside the three leaves the
// field unchanged.
bool xdr_moccl_encoding_codepage(xdr* x, moccl::Encoding::CodePages_e* codePage);

// From 4202 six more texts follow (unchanged when absent).
inline constexpr std::uint32_t kPathListEncodedTextsVersion = 4202;
inline constexpr int kPathListEncodedTexts = 6;
struct VSMPPathListEncodedParam {
    std::uint32_t first = 0;
    std::string path;
    moccl::Encoding::CodePages_e codePage = moccl::Encoding::CodePageDefault;
    std::string texts[kPathListEncodedTexts];
};
int xdr_VSMPPathListEncodedParam(xdr* x, VSMPPathListEncodedParam* p);

struct VSMPPathListEncodedReply : VSMPFileListReply {};
int xdr_VSMPPathListEncodedReply(xdr* x, VSMPPathListEncodedReply* r);

// ---- catalogs, objects, plug-ins ------------------------------------------------------------

struct VSMPFLMListParam {
    std::uint32_t first = 0;
};
int xdr_VSMPFLMListParam(xdr* x, VSMPFLMListParam* p);

struct VSMPFLMListReply {
    _VSMPFLMList* list = nullptr;
    std::int32_t result = 0;
};
int xdr_VSMPFLMListReply(xdr* x, VSMPFLMListReply* r);

// Wire order: first, second (from 9, else set to 1), path, then from 4201 `extra` and from
// 4203 `part5` and `part4` (each unchanged when absent).
inline constexpr std::uint32_t kCatalogListSecondVersion = 9;
inline constexpr std::uint32_t kCatalogListExtraVersion = 4201;
inline constexpr std::uint32_t kCatalogListPartsVersion = 4203;
struct VSMPCatalogListParam {
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    VFileName path;
    std::string part5;
    std::string part4;
    std::string extra;
};
int xdr_VSMPCatalogListParam(xdr* x, VSMPCatalogListParam* p);

struct VSMPCatalogListReply {
    _VSMPCatalogList* list = nullptr;
    std::int32_t result = 0;
};
int xdr_VSMPCatalogListReply(xdr* x, VSMPCatalogListReply* r);

struct VSMPSystemStateListParam {
    std::uint32_t first = 0;
};
int xdr_VSMPSystemStateListParam(xdr* x, VSMPSystemStateListParam* p);

struct VSMPSystemStateListReply {
    _VSMPSystemStateList* list = nullptr;
    std::int32_t result = 0;
};
int xdr_VSMPSystemStateListReply(xdr* x, VSMPSystemStateListReply* r);

struct VSMPObjectListParam {
    std::uint32_t first = 0;
};
int xdr_VSMPObjectListParam(xdr* x, VSMPObjectListParam* p);

struct VSMPObjectListReply {
    _VSMPObjectList* list = nullptr;
    std::int32_t result = 0;
};
int xdr_VSMPObjectListReply(xdr* x, VSMPObjectListReply* r);

// From 4201 a text follows the two VStrings (unchanged when absent).
inline constexpr std::uint32_t kPluginInfoTextVersion = 4201;
struct VSMPPluginInfoParam {
    VString first;
    VString second;
    std::string third;
};
int xdr_VSMPPluginInfoParam(xdr* x, VSMPPluginInfoParam* p);

// The plug-in information held inside the reply, then the result.
struct VSMPPluginInfoReply {
    _VSMPPluginInfo info;
    std::int32_t result = 0;
};
int xdr_VSMPPluginInfoReply(xdr* x, VSMPPluginInfoReply* r);

// ---- mail servers and ciphers ---------------------------------------------------------------

inline constexpr int kMapiProfileTexts = 5;
struct VSMPExchMapiVerifyProfileParam {
    VString texts[kMapiProfileTexts];
};
int xdr_VSMPExchMapiVerifyProfileParam(xdr* x, VSMPExchMapiVerifyProfileParam* p);

struct VSMPExchMapiVerifyProfileReply {
    std::uint32_t verified = 0;  // the call's boolean answer
    std::int32_t result = 0;
};
int xdr_VSMPExchMapiVerifyProfileReply(xdr* x, VSMPExchMapiVerifyProfileReply* r);

struct VSMPExchangeListParam {
    std::uint32_t first = 0;
    VString second;
    VString third;
};
int xdr_VSMPExchangeListParam(xdr* x, VSMPExchangeListParam* p);

struct VSMPExchangeListReply {
    _VSMPExchList* list = nullptr;
    std::int32_t result = 0;
};
int xdr_VSMPExchangeListReply(xdr* x, VSMPExchangeListReply* r);

// From 4201 a text follows the number (unchanged when absent).
inline constexpr std::uint32_t kExchangeServerTextVersion = 4201;
struct VSMPExchangeServerParam {
    std::uint32_t first = 0;
    std::string second;
};
int xdr_VSMPExchangeServerParam(xdr* x, VSMPExchangeServerParam* p);

struct VSMPExchangeServerReply {
    _VSMPExchServer* list = nullptr;
    std::int32_t result = 0;
};
int xdr_VSMPExchangeServerReply(xdr* x, VSMPExchangeServerReply* r);

// Also the argument of the full-version request.
struct VSMPExchangeVersionParam {
    std::uint32_t first = 0;
    VString second;
};
int xdr_VSMPExchangeVersionParam(xdr* x, VSMPExchangeVersionParam* p);

struct VSMPExchangeVersionReply {
    _VSMPExchInfo* info = nullptr;
    std::int32_t result = 0;
};
int xdr_VSMPExchangeVersionReply(xdr* x, VSMPExchangeVersionReply* r);

struct VSMPExchangeFullVersionReply {
    _VSMPExchFullInfo* info = nullptr;
    std::int32_t result = 0;
};
int xdr_VSMPExchangeFullVersionReply(xdr* x, VSMPExchangeFullVersionReply* r);

struct VSMPExchangeMapiServerParam {
    std::uint32_t first = 0;
};
int xdr_VSMPExchangeMapiServerParam(xdr* x, VSMPExchangeMapiServerParam* p);

struct VSMPExchangeMapiServerReply {
    _VSMPExchMapiServer* list = nullptr;
    std::int32_t result = 0;
};
int xdr_VSMPExchangeMapiServerReply(xdr* x, VSMPExchangeMapiServerReply* r);

struct VSMPExchangeMapiListParam {
    std::uint32_t first = 0;
    VString second;
    VString third;
};
int xdr_VSMPExchangeMapiListParam(xdr* x, VSMPExchangeMapiListParam* p);

struct VSMPExchangeMapiListReply {
    _VSMPExchMapiList* list = nullptr;
    std::int32_t result = 0;
};
int xdr_VSMPExchangeMapiListReply(xdr* x, VSMPExchangeMapiListReply* r);

struct VSMPEncryptListParam {
    std::uint32_t first = 0;
};
int xdr_VSMPEncryptListParam(xdr* x, VSMPEncryptListParam* p);

struct VSMPEncryptListReply {
    _VSMPEncryptList* list = nullptr;
    std::int32_t result = 0;
};
int xdr_VSMPEncryptListReply(xdr* x, VSMPEncryptListReply* r);

// ---- files through the agent ----------------------------------------------------------------

struct VSMPFileLoadParam {
    VString first;
    VString second;
    std::uint32_t third = 0;
    std::int32_t fourth = 0;
    std::uint32_t size = 0;  // the most bytes the caller takes
};
int xdr_VSMPFileLoadParam(xdr* x, VSMPFileLoadParam* p);

// The file's bytes (count and bytes), then the result: the counted byte record, decoded
// into the caller's buffer and refused when longer than its room.
struct VSMPFileLoadReply : qk::mgmt::rawData {};
int xdr_VSMPFileLoadReply(xdr* x, VSMPFileLoadReply* r);

struct VSMPFileSaveParam {
    VString first;
    VString second;
    VBigInt size;
    isotime time;
    char* data = nullptr;  // the caller's bytes
    std::uint32_t length = 0;
    std::uint32_t capacity = 0;  // in memory only: the room of `data` for a decode
};
int xdr_VSMPFileSaveParam(xdr* x, VSMPFileSaveParam* p);

struct VSMPFileSaveReply {
    std::int32_t result = 0;
};
int xdr_VSMPFileSaveReply(xdr* x, VSMPFileSaveReply* r);

// ---- tasks and synch lists ------------------------------------------------------------------

struct VSMPCreateTaskParam {
    VString taskName;
};
int xdr_VSMPCreateTaskParam(xdr* x, VSMPCreateTaskParam* p);

struct VSMPCreateTaskReply {
    std::int32_t result = 0;
};
int xdr_VSMPCreateTaskReply(xdr* x, VSMPCreateTaskReply* r);

struct VSMPDeleteTaskParam {
    VString taskName;
};
int xdr_VSMPDeleteTaskParam(xdr* x, VSMPDeleteTaskParam* p);

struct VSMPDeleteTaskReply {
    std::int32_t result = 0;
};
int xdr_VSMPDeleteTaskReply(xdr* x, VSMPDeleteTaskReply* r);

// The arguments travel from 4202 as a text list; below, as one VString: the first argument,
// or the empty text without arguments. Decoding that older form keeps nothing of it.
inline constexpr std::uint32_t kLaunchArgumentsVersion = 4202;
struct VSMPLaunchTaskParam {
    std::uint32_t first = 0;
    VString taskName;
    std::vector<std::string> arguments;
};
int xdr_VSMPLaunchTaskParam(xdr* x, VSMPLaunchTaskParam* p);

// From 3 the number of the launched job precedes the result (else it becomes 0).
inline constexpr std::uint32_t kLaunchNumberVersion = 3;
struct VSMPLaunchTaskReply {
    std::uint32_t launched = 0;
    std::int32_t result = 0;
};
int xdr_VSMPLaunchTaskReply(xdr* x, VSMPLaunchTaskReply* r);

struct VSMPSynchListParam {
    std::uint32_t first = 0;
    VString name;
};
int xdr_VSMPSynchListParam(xdr* x, VSMPSynchListParam* p);

struct VSMPSynchListReply {
    _VSMPSynchList* list = nullptr;
    std::int32_t result = 0;
};
int xdr_VSMPSynchListReply(xdr* x, VSMPSynchListReply* r);

// ---- plug-in browsing -----------------------------------------------------------------------

// The task the plug-ins are to browse for, serialised; from 4204 its job-file name travels
// first.
inline constexpr std::uint32_t kPluginBrowseFileNameVersion = 4204;
struct VSMPPluginBrowseInitParam {
    char* data = nullptr;  // the serialised task
    std::uint32_t length = 0;
    std::string taskFileName;
    std::uint32_t capacity = 0;  // in memory only: the room of `data` for a decode
    static int xdr_VSMPPluginBrowseInitParam(xdr* x, VSMPPluginBrowseInitParam* p);
};

struct VSMPPluginBrowseInitReply {
    std::int32_t result = 0;
    static int xdr_VSMPPluginBrowseInitReply(xdr* x, VSMPPluginBrowseInitReply* r);
};

struct VSMPPluginBrowseListParam {
    std::uint32_t first = 0;
    VFileName path;
    static int xdr_VSMPPluginBrowseListParam(xdr* x, VSMPPluginBrowseListParam* p);
};

// One browse entry: its name, and from 6001 its second name (untouched when absent).
inline constexpr std::uint32_t kBrowseSecondNameVersion = 6001;
struct _VSMPBrowseEntry {
    VFileName name;
    VFileName secondName;
};
struct _VSMPBrowseList {
    std::uint32_t count = 0;
    _VSMPBrowseEntry entries[kVsmpLongListCapacity];
    static int xdr_VSMPBrowseList(xdr* x, _VSMPBrowseList* l);
};

struct VSMPPluginBrowseListReply {
    _VSMPBrowseList* list = nullptr;
    std::int32_t result = 0;
    static int xdr_VSMPPluginBrowseListReply(xdr* x, VSMPPluginBrowseListReply* r);
};
