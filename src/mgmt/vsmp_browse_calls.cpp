// The management-protocol client's browsing calls (devices, paths, files,
// catalogs, system-state and backup objects, mail servers and stores, ciphers,
// plug-in objects), loading and saving a file through the agent, creating,
// deleting and launching tasks, and a task's synch list. One procedure each by
// the calling convention (VSMPInterface::Call).
#include "core/buffer.h"
#include "core/precondition.h"
#include "mgmt/vsmp_interface.h"
#include "mgmt/vsmp_xdr.h"
#include "names/name_spaces.h"

using qk::mgmt::vsmp_trace_enter;

namespace {

// The first agent versions that take the whole task name, and the catalog
// list's name parts.
constexpr std::uint32_t kLaunchWholeNameVersion = 4201;
// Compared with >=, so an agent at 4203 gets the name parts as separate texts, while one at 4202
// still gets prefix and name joined into one path.
constexpr std::uint32_t kCatalogNamePartsVersion = 4203;
// What PathListEncoded answers when the agent does not offer the procedure.
constexpr int kProcedureMissing = -999;
// The room a task is serialised into for the plug-in browse.
constexpr std::uint32_t kBrowseTaskRoom = 4096;

// The name's parts the catalog list sends: node elements 4 and 3.
constexpr int kPartCatalogFirst = NAM_CODE_NODE_ELEMENT + 4;
// The order matters: CatalogList puts the first part in part5 and this one in part4. For a prefix
// node written as HOST"u p c d" they are d and c.
constexpr int kPartCatalogSecond = NAM_CODE_NODE_ELEMENT + 3;

// Parses the text as a file name and returns a single part of it. LaunchTask asks for
// NAM_CODE_FILE_NAME, which turns /opt/tasks/DAILY into DAILY.
VString local_part(const VString& name, int part) {
    VFileName file(name, -1, false);
    return file.GetPart(part);
}

// Makes a std::string copy, so that + joins texts and the result no longer depends on the VString,
// which is often a temporary returned by GetPart or GetName.
std::string text_of(const VString& s) { return static_cast<const char*>(s); }

}  // namespace

// The reply record carries the caller's list pointer, so decoding fills that list in place and
// nothing is copied afterwards. As with the other calls here, the return value is the agent's own
// result, or -1 when the call fails.
int VSMPInterface::FileList(unsigned first, const VString second, const VString third, _VSMPFileList* list) {
    VSMPFileListParam param;
    param.first = first;
    param.second = second;
    param.third = third;
    VSMPFileListReply reply{list, 0};
    return CallForResult<xdr_VSMPFileListParam, xdr_VSMPFileListReply>(kVsmpFileList, param, reply);
}

// Loads at most size bytes into the caller's buffer. The same size is sent to the agent and also
// bounds the decoding, so an agent that answers with more makes the call fail with -1 and *loaded
// is 0.
int VSMPInterface::FileLoad(const VString first, const VString second, const unsigned third, unsigned fourth,
                            signed char* buffer, unsigned size, unsigned* loaded) {
    VSMPFileLoadParam param;
    param.first = first;
    param.second = second;
    param.third = third;
    // The record holds this value as a signed 32-bit number, hence the explicit conversion from
    // unsigned.
    param.fourth = static_cast<std::int32_t>(fourth);
    param.size = size;
    VSMPFileLoadReply reply;
    // The reply decodes straight into the caller's memory, so buffer must have room for size bytes
    // and stay valid until the call returns.
    reply.data = reinterpret_cast<char*>(buffer);
    // This limit keeps an overlong reply from running past the buffer: with a size of 5, a
    // six-byte reply is refused.
    reply.capacity = size;
    // The call has to come before *loaded is set, because m_status tells whether reply.length was
    // really received. The caller thus reads 0 after a failed call, not a stale count.
    const int result = CallForResult<xdr_VSMPFileLoadParam, xdr_VSMPFileLoadReply>(kVsmpFileLoad, param, reply);
    *loaded = m_status == RPC_SUCCESS ? reply.length : 0;
    return result;
}

// The data is sent from the caller's memory through a pointer, with length giving the bytes in
// this call. The separate size and time go ahead of the data as their own fields, and size is not
// checked against length here.
int VSMPInterface::FileSave(const VString first, const VString second, VBigInt size, isotime time, signed char* data,
                            unsigned length) {
    VSMPFileSaveParam param;
    param.first = first;
    param.second = second;
    param.size = size;
    param.time = time;
    param.data = reinterpret_cast<char*>(data);
    param.length = length;
    VSMPFileSaveReply reply;
    return CallForResult<xdr_VSMPFileSaveParam, xdr_VSMPFileSaveReply>(kVsmpFileSave, param, reply);
}

// The name goes to the agent whole, whatever its version, unlike in LaunchTask.
int VSMPInterface::CreateTask(const VString taskName) {
    VSMPCreateTaskParam param;
    param.taskName = taskName;
    VSMPCreateTaskReply reply;
    return CallForResult<xdr_VSMPCreateTaskParam, xdr_VSMPCreateTaskReply>(kVsmpCreateTask, param, reply);
}

// The agent's result is passed through unchanged, so values other than 1 can come back: an answer
// of 2 is returned as 2.
int VSMPInterface::DeleteTask(const VString taskName) {
    VSMPDeleteTaskParam param;
    param.taskName = taskName;
    VSMPDeleteTaskReply reply;
    return CallForResult<xdr_VSMPDeleteTaskParam, xdr_VSMPDeleteTaskReply>(kVsmpDeleteTask, param, reply);
}

// Sends the task name in the form the agent's version can use, then copies the launched number out
// only if the call succeeded. After a failure *launched keeps the value it had before.
int VSMPInterface::LaunchTask(unsigned first, const VString taskName, const std::vector<std::string>& arguments,
                              unsigned* launched) {
    VSMPLaunchTaskParam param;
    param.first = first;
    // Older agents look the task up by its file name alone.
    param.taskName = m_agentVersion >= kLaunchWholeNameVersion ? taskName : local_part(taskName, NAM_CODE_FILE_NAME);
    // The whole vector is handed over for every version. How many of the texts reach the wire is
    // settled when the record is encoded: an agent at 4200 gets only the first.
    param.arguments = arguments;
    VSMPLaunchTaskReply reply;
    return CallThenCopy<xdr_VSMPLaunchTaskParam, xdr_VSMPLaunchTaskReply>(kVsmpLaunchTask, param, reply,
                                                                          [&] { *launched = reply.launched; });
}

int VSMPInterface::GetDevices(unsigned first, unsigned second, unsigned third, _VSMPGetDevices* devices) {
    vsmp_trace_enter(gl_TraceSourceFile, "VSMPInterface::GetDevices", __LINE__);
    // Aggregate initialisation, so the three numbers travel in the order of the record's members.
    VSMPGetDevicesParam param{first, second, third};
    VSMPGetDevicesReply reply{devices, 0};
    return CallForResult<xdr_VSMPGetDevicesParam, xdr_VSMPGetDevicesReply>(kVsmpGetDevices, param, reply);
}

int VSMPInterface::PathList(unsigned first, const VFileName path, _VSMPFileList* list) {
    VSMPPathListParam param;
    param.first = first;
    // The path goes as a file name, which means its name space number is sent after the text,
    // unlike the plain texts of FileList.
    param.path = path;
    VSMPPathListReply reply;
    reply.list = list;
    return CallForResult<xdr_VSMPPathListParam, xdr_VSMPPathListReply>(kVsmpPathList, param, reply);
}

// Chooses between two wire forms by the agent's version. From 4203 the name is sent alone with two
// node parts beside it; below that a prefix is put in front of the name. The extra text is sent in
// both forms.
int VSMPInterface::CatalogList(unsigned first, unsigned second, VFileName name, VFileName prefix,
                               _VSMPCatalogList* list, const std::string& extra) {
    VSMPCatalogListParam param;
    param.first = first;
    param.second = second;
    param.extra = extra;
    // An empty prefix means that there is none. The test is made once because both version
    // branches depend on it.
    const bool hasPrefix = !prefix.GetName().IsEmpty();
    if (m_agentVersion >= kCatalogNamePartsVersion) {
        param.path = name;
        // The parts come from the prefix when there is one, otherwise from the name itself; a
        // local name such as /cat/N gives two empty texts. The path sent is the name alone in both
        // cases.
        VFileName& source = hasPrefix ? prefix : name;
        param.part5 = text_of(source.GetPart(kPartCatalogFirst));
        param.part4 = text_of(source.GetPart(kPartCatalogSecond));
    } else if (hasPrefix) {
        // Older agents take the prefix and the name as one path.
        param.path = VFileName(text_of(prefix.GetName()) + text_of(name.GetName()), -1, false);
    } else {
        // With no prefix the older form needs no joining, and the name keeps its own name space
        // instead of being parsed again from text.
        param.path = name;
    }
    VSMPCatalogListReply reply{list, 0};
    return CallForResult<xdr_VSMPCatalogListParam, xdr_VSMPCatalogListReply>(kVsmpCatalogList, param, reply);
}

// Rebuilds the task's path from its parsed parts before sending it, so a bare name and a full path
// take different routes.
int VSMPInterface::SynchList(unsigned first, const VString name, _VSMPSynchList* list) {
    VSMPSynchListParam param;
    param.first = first;
    VFileName file(name, -1, false);
    const VString drive = file.GetDrivePath();
    if (drive.IsEmpty()) {
        // With no drive path there is no directory to put in front, so DAILY is sent as DAILY.
        param.name = file.GetPart(NAM_CODE_FILE_NAME);
    } else {
        // The terminating zero makes the single character usable as a C string in the
        // concatenation below. The separator is taken from the parsed name, so it suits that
        // name's own name space.
        const char separator[2] = {file.GetPathSeparator(), '\0'};
        // The separator is added between path and file name only. For /work/tasks/DAILY the pieces
        // join to the same text again.
        param.name = text_of(drive) + text_of(file.GetPart(NAM_CODE_PATH)) + separator +
                     text_of(file.GetPart(NAM_CODE_FILE_NAME));
    }
    VSMPSynchListReply reply{list, 0};
    return CallForResult<xdr_VSMPSynchListParam, xdr_VSMPSynchListReply>(kVsmpSynchList, param, reply);
}

int VSMPInterface::ServerFileList(unsigned first, const VString second, const VString third, const VString fourth,
                                  const VString fifth, _VSMPFileList* list) {
    VSMPServerFileListParam param;
    param.first = first;
    param.second = second;
    param.third = third;
    param.fourth = fourth;
    param.fifth = fifth;
    VSMPServerFileListReply reply;
    // The list is attached by member because the reply is default-constructed first; decoding then
    // fills the caller's list as in FileList.
    reply.list = list;
    return CallForResult<xdr_VSMPServerFileListParam, xdr_VSMPServerFileListReply>(kVsmpServerFileList, param, reply);
}

int VSMPInterface::EncryptList(unsigned first, _VSMPEncryptList* list) {
    VSMPEncryptListParam param{first};
    VSMPEncryptListReply reply{list, 0};
    return CallForResult<xdr_VSMPEncryptListParam, xdr_VSMPEncryptListReply>(kVsmpEncryptList, param, reply);
}

int VSMPInterface::FLMList(unsigned first, _VSMPFLMList* list) {
    VSMPFLMListParam param{first};
    VSMPFLMListReply reply{list, 0};
    return CallForResult<xdr_VSMPFLMListParam, xdr_VSMPFLMListReply>(kVsmpFLMList, param, reply);
}

int VSMPInterface::SystemStateList(_VSMPSystemStateList* list) {
    // There is no caller argument to pass on, but the procedure still takes one number, which is
    // sent as 0.
    VSMPSystemStateListParam param{0};
    VSMPSystemStateListReply reply{list, 0};
    return CallForResult<xdr_VSMPSystemStateListParam, xdr_VSMPSystemStateListReply>(kVsmpSystemStateList, param,
                                                                                     reply);
}

int VSMPInterface::ExchangeList(unsigned first, const VString second, const VString third, _VSMPExchList* list) {
    VSMPExchangeListParam param;
    param.first = first;
    param.second = second;
    param.third = third;
    VSMPExchangeListReply reply{list, 0};
    return CallForResult<xdr_VSMPExchangeListParam, xdr_VSMPExchangeListReply>(kVsmpExchangeList, param, reply);
}

int VSMPInterface::ExchangeVersion(unsigned first, const VString second, _VSMPExchInfo* info) {
    VSMPExchangeVersionParam param;
    param.first = first;
    param.second = second;
    VSMPExchangeVersionReply reply{info, 0};
    return CallForResult<xdr_VSMPExchangeVersionParam, xdr_VSMPExchangeVersionReply>(kVsmpExchangeVersion, param,
                                                                                     reply);
}

// The parameters are declared in a different order from the wire: the list sits between the two
// inputs, yet first and second are sent one after the other.
int VSMPInterface::ExchangeServer(unsigned first, _VSMPExchServer* list, const std::string& second) {
    VSMPExchangeServerParam param;
    param.first = first;
    param.second = second;
    VSMPExchangeServerReply reply{list, 0};
    return CallForResult<xdr_VSMPExchangeServerParam, xdr_VSMPExchangeServerReply>(kVsmpExchangeServer, param, reply);
}

int VSMPInterface::ExchangeMapiServer(unsigned first, _VSMPExchMapiServer* list) {
    VSMPExchangeMapiServerParam param{first};
    VSMPExchangeMapiServerReply reply{list, 0};
    return CallForResult<xdr_VSMPExchangeMapiServerParam, xdr_VSMPExchangeMapiServerReply>(kVsmpExchangeMapiServer,
                                                                                           param, reply);
}

// The two texts change places on the wire. Calling it with "second" and "third" sends "third"
// before "second", so swapping the assignments below would change what the agent receives.
int VSMPInterface::ExchangeMapiList(unsigned first, const VString& second, const VString& third,
                                    _VSMPExchMapiList* list) {
    VSMPExchangeMapiListParam param;
    param.first = first;
    param.second = third;
    param.third = second;
    VSMPExchangeMapiListReply reply{list, 0};
    return CallForResult<xdr_VSMPExchangeMapiListParam, xdr_VSMPExchangeMapiListReply>(kVsmpExchangeMapiList, param,
                                                                                       reply);
}

// The reply is decoded into a local record and copied to info only after success, so a failed call
// leaves the caller's earlier contents as they were.
int VSMPInterface::PluginInfo(const VString first, const VString second, _VSMPPluginInfo& info, const VString& third) {
    VSMPPluginInfoParam param;
    param.first = first;
    param.second = second;
    param.third = text_of(third);
    VSMPPluginInfoReply reply;
    return CallThenCopy<xdr_VSMPPluginInfoParam, xdr_VSMPPluginInfoReply>(kVsmpPluginInfo, param, reply,
                                                                          [&] { info = reply.info; });
}

// Serialises the task into a temporary buffer and sends the bytes with the task's file name. Every
// path out after the buffer is created must release it. A local failure returns -1 without
// contacting the agent.
int VSMPInterface::InitPluginBrowse(VTaskData& task) {
    auto* buffer = static_cast<buf_rec*>(buf_create(nullptr, kBrowseTaskRoom));
    if (buffer == nullptr) return -1;
    // A return of 0 means the task could not be saved, for instance because it needs more than the
    // 4096 bytes of room.
    if (task.SaveToBuffer(buffer) == 0) {
        buf_remove(buffer);
        return -1;
    }
    VSMPPluginBrowseInitParam param;
    // With nothing in the buffer a null pointer goes with a zero length, so no byte is read from
    // it.
    param.data = buffer->length >= 1 ? buffer->data : nullptr;
    param.length = buffer->length;
    // Always filled in; whether it is sent is decided by version during encoding. An agent at 4204
    // receives it, one at 4203 gets the serialised task alone.
    param.taskFileName = task.GetFileName();
    VSMPPluginBrowseInitReply reply;
    const int result =
        CallForResult<VSMPPluginBrowseInitParam::xdr_VSMPPluginBrowseInitParam,
                      VSMPPluginBrowseInitReply::xdr_VSMPPluginBrowseInitReply>(kVsmpInitPluginBrowse, param, reply);
    // Only now can the buffer go, since param.data points into it while the call encodes its
    // arguments.
    buf_remove(buffer);
    return result;
}

int VSMPInterface::GetPluginBrowseList(unsigned first, const VFileName& path, _VSMPBrowseList* list) {
    // A null list throws here, before anything is sent, because the reply would otherwise be
    // decoded through that pointer.
    qk::require(list != nullptr, "objListPtr != 0");
    VSMPPluginBrowseListParam param;
    param.first = first;
    param.path = path;
    VSMPPluginBrowseListReply reply{list, 0};
    return CallForResult<VSMPPluginBrowseListParam::xdr_VSMPPluginBrowseListParam,
                         VSMPPluginBrowseListReply::xdr_VSMPPluginBrowseListReply>(kVsmpGetPluginBrowseList, param,
                                                                                   reply);
}

int VSMPInterface::exchMapiVerifyProfile(const char* first, const char* second, const char* third, const char* fourth,
                                         const char* fifth, bool& verified) {
    VSMPExchMapiVerifyProfileParam param;
    // Puts the texts in wire order, with the fifth argument moved up to second place: one, five,
    // two, three, four.
    const char* const order[kMapiProfileTexts] = {first, fifth, second, third, fourth};
    // A null pointer is sent as an empty text, so callers may leave arguments out and the record
    // still carries its full number of texts.
    for (int i = 0; i < kMapiProfileTexts; ++i) param.texts[i] = order[i] != nullptr ? order[i] : "";
    VSMPExchMapiVerifyProfileReply reply;
    // Through the generational call; generation 1 hands it to the direct call.
    return CallThenCopy<xdr_VSMPExchMapiVerifyProfileParam, xdr_VSMPExchMapiVerifyProfileReply>(
        kVsmpExchMapiVerifyProfile, param, reply, [&] { verified = reply.verified != 0; }, true);
}

int VSMPInterface::ExchangeFullVersion(VString name, _VSMPExchFullInfo* info) {
    // Reuses the argument record of ExchangeVersion, with the number fixed at 0; only the
    // procedure and the reply type differ.
    VSMPExchangeVersionParam param;
    param.first = 0;
    param.second = name;
    VSMPExchangeFullVersionReply reply{info, 0};
    return CallForResult<xdr_VSMPExchangeVersionParam, xdr_VSMPExchangeFullVersionReply>(kVsmpExchangeFullVersion,
                                                                                         param, reply);
}

int VSMPInterface::ObjectList(_VSMPObjectList* list) {
    VSMPObjectListParam param{0};
    VSMPObjectListReply reply{list, 0};
    return CallForResult<xdr_VSMPObjectListParam, xdr_VSMPObjectListReply>(kVsmpObjectList, param, reply);
}

// Tells an agent that lacks the procedure apart from other failures, so a caller can choose
// another call. The first case answers -999, the rest -1.
int VSMPInterface::PathListEncoded(unsigned first, const std::string& path, moccl::Encoding::CodePages_e codePage,
                                   _VSMPFileList* list, std::string second, std::string third, std::string fourth,
                                   std::string fifth, std::string sixth, std::string seventh) {
    VSMPPathListEncodedParam param;
    param.first = first;
    param.path = path;
    param.codePage = codePage;
    // The parameters are taken by value, so these copies belong to this function and can be moved
    // into the record. The order of the pointers is the order on the wire.
    std::string* const texts[kPathListEncodedTexts] = {&second, &third, &fourth, &fifth, &sixth, &seventh};
    for (int i = 0; i < kPathListEncodedTexts; ++i) param.texts[i] = std::move(*texts[i]);
    VSMPPathListEncodedReply reply;
    reply.list = list;
    const int result =
        CallForResult<xdr_VSMPPathListEncodedParam, xdr_VSMPPathListEncodedReply>(kVsmpPathListEncoded, param, reply);
    // m_status holds the outcome of the call just made, so it has to be read before another call
    // on this object changes it.
    if (m_status == RPC_PROCUNAVAIL) return kProcedureMissing;
    return result;
}
