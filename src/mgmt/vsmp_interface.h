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
    kVsmpRegisterProcess = 14,
    kVsmpStopProcess = 15,
    kVsmpGetProcInfo = 16,
    kVsmpSetOperRequest = 17,
    kVsmpGetOperRequest = 18,
    kVsmpSetOperResult = 19,
    kVsmpGetOperResult = 20,
    kVsmpGetProgress = 32,
    kVsmpGetPrinterList = 36,
    kVsmpGetPrinterInfo = 37,
    kVsmpPrintRequest = 38,
    kVsmpGetLastError = 73,
    kVsmpAddProcessError = 74,
    kVsmpGetProcessErrorList = 75,
    kVsmpGetTempSessionKey = 76,
    kVsmpSetEncryptionPassword = 77,
    kVsmpSetNetworkState = 81,
    kVsmpGetMissFailJobs = 82,
    kVsmpDoMissFailJobs = 83,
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
    // Call with the record filters named, giving the reply's result, or -1.
    template <auto ArgumentFilter, auto ResultFilter, class Argument, class Result>
    int CallForResult(unsigned long procedure, Argument& argument, Result& result,
                      bool generational = false) {
        return Call(procedure, xdr_proc<ArgumentFilter>, &argument, xdr_proc<ResultFilter>, &result,
                    generational)
                   ? result.result
                   : -1;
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
