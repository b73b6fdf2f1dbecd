// VSMPInterface: the client of the local agent service's management protocol (RPC program
// 600000002, version 6002, over TCP; port 808 by default). One object holds one direct RPC
// connection: a caller builds it from the connection settings, calls Connect, makes its
// calls (one procedure each, a reply wait of 120 seconds) and calls Disconnect.
//
// Connect learns the agent's version, which becomes the version word of every record from
// then on. From agent version 4200 the connection is enciphered (Blowfish 128): Connect
// agrees a session key with the agent under the agent key text (the host setting
// "AgentSecretKey"), and Authorize switches the cipher to the caller's password. The agent
// key is shared by every agent and client, so the cipher keeps out casual readers, not an
// attacker who knows the protocol: the connection is meant for the loopback interface.
//
// Every procedure method returns the agent's result code, or -1 when the call failed; a
// failed call logs message 4104 of module "VSMP" with the call's status text. The outputs
// of a method are filled only after a successful call ("in place" lists excepted: they
// hold whatever the failed decoding wrote).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/isotime.h"
#include "core/vstring.h"
#include "job/job_log.h"
#include "job/vtaskdata.h"
#include "mgmt/vsmp_admin_records.h"
#include "mgmt/vsmp_agent_registration_records.h"
#include "mgmt/vsmp_browse_records.h"
#include "mgmt/vsmp_process_records.h"
#include "mgmt/vsmp_records.h"
#include "net/clnt_stat.h"
#include "net/xdr.h"

struct client;

// The management protocol's program, version and reply wait.
inline constexpr unsigned long kVsmpProgram = 600000002;
inline constexpr unsigned long kVsmpVersion = 6002;
inline constexpr int kVsmpReplyWait = 120;
// Module of the client's messages ("VSMP") and of the session-key steps ("CLNT").
inline constexpr long kVsmpModule = 84;
inline constexpr long kVsmpKeyModule = 21;
// The first agent version that enciphers the connection.
inline constexpr std::uint32_t kVsmpCipherVersion = 4200;
// The first agent version that takes registration records with identifiers as texts.
inline constexpr std::uint32_t kVsmpRegistrationTextVersion = 3341;

// The host setting that holds the agent key text, and its default: the text every agent
// and client share unless both are set otherwise.
inline constexpr const char* kAgentSecretKeySetting = "AgentSecretKey";
inline constexpr const char* kAgentSecretKeyDefault = "kelvop-agent-channel";
// The agent key text in use.
std::string vsmp_agent_key();

// Procedure numbers of the calls this client makes.
enum VsmpProcedure : unsigned long {
    kVsmpNullOperation = 0,
    kVsmpGetRPCVersion = 1,
    kVsmpDisconnect = 2,
    kVsmpGetSystemInfo = 3,
    kVsmpAuthorize = 4,
    kVsmpFileList = 5,
    kVsmpFileLoad = 6,
    kVsmpFileSave = 7,
    kVsmpCreateTask = 8,
    kVsmpDeleteTask = 9,
    kVsmpLaunchTask = 10,
    kVsmpGetDevices = 11,
    kVsmpPathList = 12,
    kVsmpCatalogList = 13,
    kVsmpRegisterProcess = 14,
    kVsmpStopProcess = 15,
    kVsmpGetProcInfo = 16,
    kVsmpSetOperRequest = 17,
    kVsmpGetOperRequest = 18,
    kVsmpSetOperResult = 19,
    kVsmpGetOperResult = 20,
    kVsmpSynchList = 21,
    kVsmpAccountList = 22,
    kVsmpUserList = 23,
    kVsmpUserModify = 24,
    kVsmpAcctModify = 25,
    kVsmpGetServerConfig = 26,
    kVsmpSetServerConfig = 27,
    kVsmpGetServerQueues = 28,
    kVsmpGetServerQueueEntries = 29,
    kVsmpServerFileList = 30,
    kVsmpSubmitCommand = 31,
    kVsmpGetProgress = 32,
    kVsmpCreateQueue = 33,
    kVsmpServerTest = 34,
    kVsmpEncryptList = 35,
    kVsmpGetPrinterList = 36,
    kVsmpGetPrinterInfo = 37,
    kVsmpPrintRequest = 38,
    kVsmpFLMList = 39,
    kVsmpRemoveCommand = 41,
    kVsmpMoveCommand = 42,
    kVsmpQueryPort = 43,
    kVsmpSystemStateList = 44,
    kVsmpExchangeList = 45,
    kVsmpExchangeVersion = 46,
    kVsmpExchangeServer = 47,
    kVsmpExchangeMapiServer = 48,
    kVsmpExchangeMapiList = 49,
    kVsmpCompName = 51,
    kVsmpPluginInfo = 52,
    // Registration through the agent, old form (agents up to version 3340).
    kVsmpRegisterComputerOld = 53,
    kVsmpReRegisterComputerOld = 54,
    kVsmpRegisterTaskOld = 55,
    kVsmpUpdateTaskOld = 56,
    kVsmpGetComputerListOld = 58,
    kVsmpGetTaskListOld = 59,
    kVsmpGetTaskFilesOld = 60,
    kVsmpGetCatalogFileOld = 61,
    kVsmpInitPluginBrowse = 62,
    kVsmpGetPluginBrowseList = 63,
    // Registration through the agent, new form.
    kVsmpRegisterComputer = 64,
    kVsmpReRegisterComputer = 65,
    kVsmpRegisterTask = 66,
    kVsmpUpdateTask = 67,
    kVsmpGetComputerList = 68,
    kVsmpGetTaskList = 69,
    kVsmpGetTaskFiles = 70,
    kVsmpGetCatalogFile = 71,
    kVsmpExchMapiVerifyProfile = 72,
    kVsmpGetLastError = 73,
    kVsmpAddProcessError = 74,
    kVsmpGetProcessErrorList = 75,
    kVsmpGetTempSessionKey = 76,
    kVsmpSetEncryptionPassword = 77,
    kVsmpRegisterComputerAlias = 78,
    kVsmpExchangeFullVersion = 79,
    kVsmpObjectList = 80,
    kVsmpSetNetworkState = 81,
    kVsmpGetMissFailJobs = 82,
    kVsmpDoMissFailJobs = 83,
    kVsmpUpdatePasswordFile = 84,
    kVsmpPathListEncoded = 85,
    kVsmpGetVaultSupportedFeatures = 88,
};

// The session-key reply and the password are decoded into buffers of these sizes (the
// terminator included); anything longer is refused.
inline constexpr unsigned kVsmpMessageBuffer = 257;
inline constexpr unsigned kVsmpPasswordBuffer = 30;

class VSMPInterface {
  public:
    // Keeps a copy of the settings and of the log options (all zero when none are given)
    // and starts the RPC library (message 4198 when it does not start).
    VSMPInterface(const VSMPConnectInfo* info, const logopt* opt);
    // Disconnect(null) (the handle is dropped even when the agent refuses), then the RPC
    // library's clean-up.
    ~VSMPInterface();
    VSMPInterface(const VSMPInterface&) = delete;
    VSMPInterface& operator=(const VSMPInterface&) = delete;

    // Opens the connection: 1 connected, -1 failed (already connected: -1, nothing changes).
    // The time argument is not used.
    int Connect(isotime* t = nullptr);
    // Closes the connection: 1, or -1 when the agent's disconnect call failed or refused (the
    // connection then stays). After a failed call nothing is sent and the handle is dropped.
    // On success `*t` (when given) receives the agent's time.
    int Disconnect(isotime* t = nullptr);

    int NullOperation();
    int GetRPCVersion(VSMPRPCInfo& info);
    int GetSystemInfo(VSMPSystemInfo& info);
    // The agent's last error text and number; 1 after a successful call (its reply carries
    // no result), -1 when the call failed.
    int GetLastError(std::string& text, unsigned& number);
    // -2 when the session password could not be set (agents from 4200).
    int Authorize(const VString first, const VString second, const VString password);
    // Not offered: sends nothing and returns -2.
    int AuthorizeWithToken(const std::vector<char>& token, const std::vector<char>& signature,
                           const VString text);

    // ---- processes, operator requests, progress, printing ----
    int RegisterProcess(const _VSMPProcessInfo* process);
    int StopProcess(unsigned processId, bool stop);
    // The caller's list is untouched when the call fails; otherwise its count and all 10
    // entries are replaced by the reply's.
    int GetProcInfo(unsigned first, unsigned second, _VSMPProcessList* list);
    int SetOperRequest(unsigned processId, const _VSMPOperRequest* request);
    int GetOperRequest(unsigned processId, _VSMPOperRequest* request);
    int SetOperResult(unsigned processId, unsigned second, const VString answer);
    // The operator's answer; `answer` is unchanged when the call fails.
    int GetOperResult(unsigned processId, VString& answer);
    int GetProgress(unsigned processId, VSMPProgressInfo* progress);
    int GetPrinterList(unsigned first, _VSMPPrinterList* list);
    int GetPrinterInfo(const VString printerName, _VSMPPrinterInfo2* printer);
    int PrintRequest(_VSMPPrintRequest* request);
    int AddProcessError(unsigned processId, const _VSMPProcessError* error);
    int GetProcessErrorList(unsigned first, unsigned second, _VSMPProcessErrorList* list);
    int SetNetworkState(unsigned state);
    int GetMissFailJobs(unsigned& missedJobs, unsigned& failedJobs);
    int DoMissFailJobs(unsigned first, unsigned second);

    // ---- queues, commands, accounts, users and configuration ----
    // "In place": the reply is decoded straight into the caller's record, which a failed call
    // may leave partly written. The other outputs change only after a successful call.
    int AccountList(unsigned first, _VSMPAccountList* list);
    int UserList(unsigned first, VString second, _VSMPUserList* list);
    int UserModify(VString name, VVacsUser user, unsigned third);
    int AcctModify(VVacsAcnt account, unsigned second);
    // The caller's record is the reply: its result is returned.
    int GetServerConfig(unsigned first, VSMPGetServerConfigReply* config);
    int SetServerConfig(VSMPSetServerConfigParam* config);
    int GetServerQueues(unsigned first, VString& queues);
    int GetServerQueueEntries(unsigned first, VString queueName, _VSMPQueueEntryList* list);
    int SubmitCommand(unsigned first, const VString second, const VString third);
    int CreateQueue(const VString queueName);
    // The vault's status in place (the extended status from agent version 29, else its byte
    // cleared); 1 after a successful call, whose reply carries no result.
    int ServerTest(_VSMPServerInfo& server, statusdef* status, statusdefex* statusEx);
    int RemoveCommand(VString first, VString second, unsigned third);
    int MoveCommand(VString first, VString second, unsigned third, unsigned fourth);
    int QueryPort(unsigned port);
    int CompName(VString& computerName);
    // The three texts travel in the order of the arguments.
    int UpdatePasswordFile(const std::string& first, const std::string& second, const std::string& third);

    // ---- browsing, files, tasks and plug-ins ----
    int FileList(unsigned first, const VString second, const VString third, _VSMPFileList* list);
    // Loads at most `size` bytes into `buffer`; `loaded` receives the count (0 when the
    // call failed). A reply longer than `size` fails the call.
    int FileLoad(const VString first, const VString second, const unsigned third, unsigned fourth,
                 signed char* buffer, unsigned size, unsigned* loaded);
    int FileSave(const VString first, const VString second, VBigInt size, isotime time, signed char* data,
                 unsigned length);
    int CreateTask(const VString taskName);
    int DeleteTask(const VString taskName);
    // Agents below 4201 get only the file-name part of the task name. `launched` receives
    // the reply's number after a successful call.
    int LaunchTask(unsigned first, const VString taskName, const std::vector<std::string>& arguments,
                   unsigned* launched);
    int GetDevices(unsigned first, unsigned second, unsigned third, _VSMPGetDevices* devices);
    int PathList(unsigned first, const VFileName path, _VSMPFileList* list);
    // From 4203 the agent gets `name` with parts 5 and 4 of `prefix` (or of `name` when the
    // prefix is empty); below, one path: the prefix's text followed by the name's.
    int CatalogList(unsigned first, unsigned second, VFileName name, VFileName prefix, _VSMPCatalogList* list,
                    const std::string& extra);
    int SynchList(unsigned first, const VString name, _VSMPSynchList* list);
    int ServerFileList(unsigned first, const VString second, const VString third, const VString fourth,
                       const VString fifth, _VSMPFileList* list);
    int EncryptList(unsigned first, _VSMPEncryptList* list);
    int FLMList(unsigned first, _VSMPFLMList* list);
    int SystemStateList(_VSMPSystemStateList* list);
    int ExchangeList(unsigned first, const VString second, const VString third, _VSMPExchList* list);
    int ExchangeVersion(unsigned first, const VString second, _VSMPExchInfo* info);
    int ExchangeServer(unsigned first, _VSMPExchServer* list, const std::string& second);
    int ExchangeMapiServer(unsigned first, _VSMPExchMapiServer* list);
    // The agent receives `third` before `second`.
    int ExchangeMapiList(unsigned first, const VString& second, const VString& third, _VSMPExchMapiList* list);
    int PluginInfo(const VString first, const VString second, _VSMPPluginInfo& info, const VString& third);
    // Sends the serialised task (from 4204 after its job-file name); -1 without a call when
    // the task cannot be serialised.
    int InitPluginBrowse(VTaskData& task);
    int GetPluginBrowseList(unsigned first, const VFileName& path, _VSMPBrowseList* list);
    // The agent receives the texts in the order first, fifth, second, third, fourth;
    // `verified` is set after a successful call.
    int exchMapiVerifyProfile(const char* first, const char* second, const char* third, const char* fourth,
                              const char* fifth, bool& verified);
    int ExchangeFullVersion(VString name, _VSMPExchFullInfo* info);
    int ObjectList(_VSMPObjectList* list);
    // -999 when the agent does not offer the procedure (the caller can fall back to
    // PathList); the six further texts go to agents from 4202.
    int PathListEncoded(unsigned first, const std::string& path, moccl::Encoding::CodePages_e codePage,
                        _VSMPFileList* list, std::string second, std::string third, std::string fourth,
                        std::string fifth, std::string sixth, std::string seventh);

    // ---- registration through the agent ----
    // Each method but the alias registration and the feature query sends the old form
    // (numeric identifiers) to agents up to version 3340 and the new form from 3341, and
    // gives the caller texts either way: a number received becomes its "%d" text, a text
    // sent as a number is read as atoi reads it (0 when it does not start with digits).
    // The agent's result, or -1 when the call failed; the caller's outputs change only
    // after a successful call.
    long RegisterComputer(const _VSMPVaultConnectionInfo& conn, std::string& first, std::string& second);
    long RegisterComputerAlias(const _VSMPVaultConnectionInfo& conn, const std::string& alias, std::string& first,
                               std::string& second);
    // The new form sends the name part of the task name; `task.taskIdString` receives the id.
    long RegisterTask(const _VSMPVaultConnectionInfo& conn, _VSMPTaskData& task);
    long ReRegisterComputer(const _VSMPVaultConnectionInfo& conn, const VSMPComputerData& computer,
                            std::string& id, const std::string& extra);
    long UpdateTask(const _VSMPVaultConnectionInfo& conn, const _VSMPTaskData& oldTask,
                    const _VSMPTaskData& newTask);
    long GetTaskList(const _VSMPVaultConnectionInfo& conn, const std::string& first, const std::string& second,
                     unsigned number, _VSMPTaskList& tasks);
    long GetComputerList(const _VSMPVaultConnectionInfo& conn, unsigned number, _VSMPComputerList& computers);
    long GetTaskFiles(const _VSMPVaultConnectionInfo& conn, const _VSMPTaskData& task, unsigned number,
                      const std::string& first, const std::string& second, const std::string& third);
    long GetCatalogFile(const std::string& first, unsigned number, const std::string& second,
                        const std::string& third);
    // Sets the default features first; agents up to 3340 are not asked (10 is returned).
    long GetVaultSupportedFeatures(const _VSMPVaultConnectionInfo& conn, _VSMPVaultFeatures& features);

    // Reports a failed call: logs message 4104 ("VSMP") with the status text, or, with
    // `show`, hands it "VSMP error: " and the error's text instead.
    void ShowRPCError(clnt_stat stat, void (*show)(std::string));

    // The session cipher of agents from 4200: 1 when in place, 0 when not (logged).
    int getTempSessionKey();
    // Switches the connection's cipher to the password (the default password when empty):
    // 1 when the agent accepted it, 0 when not (logged).
    int setEncryptionPassword(std::string password);
    // Reads three agent-message fields (a length as four "%4x" characters, then that many
    // characters): 2 when all three were read, 0 when the message ends before them; throws
    // VI18NError* (module 21, message 5241) for a length that is not a number.
    static int parseAgentMessage(std::string message, std::string& first, std::string& second,
                                 std::string& third);

    // State for callers and tests.
    bool IsConnected() const { return m_client != nullptr; }
    clnt_stat GetStatus() const { return m_status; }
    std::uint32_t GetAgentVersion() const { return m_agentVersion; }
    std::int32_t GetMaxPayload() const { return m_maxPayload; }

  private:
    // Disconnect(null), destroying the handle also when the agent's disconnect fails.
    void Drop();
    // One procedure by the calling convention: stores the status and reports a failure
    // (message 4104). True when the call succeeded. `generational` makes the call through
    // the packet layer's call with generation 1, which hands it to the same direct call.
    bool Call(unsigned long procedure, xdrproc_t argFilter, void* argument, xdrproc_t resultFilter,
              void* result, bool generational = false);
    // True when the registration records go in the new form: identifiers as texts.
    bool RegistrationTextForm() const;
    // Call with the record filters named, giving the reply's result, or -1.
    template <auto ArgumentFilter, auto ResultFilter, class Argument, class Result>
    int CallForResult(unsigned long procedure, Argument& argument, Result& result,
                      bool generational = false) {
        return Call(procedure, xdr_proc<ArgumentFilter>, &argument, xdr_proc<ResultFilter>, &result,
                    generational)
                   ? result.result
                   : -1;
    }
    // CallForResult that hands the caller its outputs (`copyOut`) only after a successful call.
    template <auto ArgumentFilter, auto ResultFilter, class Argument, class Result, class CopyOut>
    int CallThenCopy(unsigned long procedure, Argument& argument, Result& result, CopyOut&& copyOut,
                     bool generational = false) {
        const int answer = CallForResult<ArgumentFilter, ResultFilter>(procedure, argument, result, generational);
        if (m_status == RPC_SUCCESS) copyOut();
        return answer;
    }

    clnt_stat m_status = RPC_SUCCESS;
    client* m_client = nullptr;
    std::uint32_t m_sendSize = 0;
    std::uint32_t m_recvSize = 0;
    std::int32_t m_maxPayload = 0;
    std::uint32_t m_agentVersion = 0;
    logopt m_logopt{};
    VSMPConnectInfo m_connectInfo;
    char m_scratch[32] = {};
};
