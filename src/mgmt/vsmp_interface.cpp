// The management-protocol client: connection, calling convention, session key and
// password, and the system procedures. The process, operator-request, progress and
// printer calls are in vsmp_process_calls.cpp.
#include "mgmt/vsmp_interface.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "core/random_generator.h"
#include "core/text_helpers.h"
#include "cipher/algorithm.h"
#include "crypt/encryption_wrapper.h"
#include "diag/i18n_error.h"
#include "diag/message.h"
#include "diag/module_table.h"
#include "diag/motrace.h"
#include "mgmt/vsmp_raw_data.h"
#include "mgmt/vsmp_xdr.h"
#include "net/rpc_client.h"
#include "net/rpc_packet_call.h"
#include "os/host_settings.h"

using qk::mgmt::rawData;
using qk::mgmt::vsmp_trace_enter;

namespace {

// The first four ids go out under kVsmpModule, and kCallFailedMessage also under kVsmpKeyModule
// when a key or password call fails. The ids from kFieldLengthMessage on are used with
// kVsmpKeyModule alone.
constexpr int kStartupFailedMessage = 4198;
constexpr int kCallFailedMessage = 4104;
constexpr int kAgentUnreachableMessage = 4995;
constexpr int kDisconnectRefusedMessage = 4213;
constexpr int kFieldLengthMessage = 5241;
constexpr int kKeyEncipherMessage = 5242;
constexpr int kRequestEncipherMessage = 5243;
constexpr int kKeyDecipherMessage = 5245;
constexpr int kReplyDecipherMessage = 5246;
constexpr int kChallengeMessage = 5247;
constexpr int kFieldsMessage = 5248;
constexpr int kSessionKeyFailedMessage = 5250;
constexpr int kDefaultPasswordMessage = 5253;
constexpr int kPasswordRefusedMessage = 5254;
constexpr int kPasswordCipherMessage = 4495;
constexpr int kPasswordFailedMessage = 5255;

// Cipher 4 of the encryption ids: Blowfish 128.
constexpr int kSessionCipher = 4;
// Serves both as the size of the address buffer in Connect and as the length announced to the RPC
// library, so the two cannot drift apart.
constexpr unsigned kAddressRoom = 128;
// The bounds handed to randomInt for the challenge length. The maximum also sizes the challenge
// buffer, which adds one byte for the terminator.
constexpr int kChallengeMin = 10;
constexpr int kChallengeMax = 30;
// Must equal the width of the "%4x" that write_field prints, because parseAgentMessage steps over
// the same number of characters.
constexpr std::size_t kFieldHeader = 4;

const char* const kSessionKeyMethod = "getTempSessionKey(): ";
const char* const kPasswordMethod = "setEncryptionPassword(): ";

// LogMsg takes the module as its text code, while VI18NError takes the module number, so both
// forms are in use here.
std::string vsmp_code() { return msg_mod2str(kVsmpModule); }
std::string clnt_code() { return msg_mod2str(kVsmpKeyModule); }

// Overwrites memory that held a key, a password or their enciphered forms.

[[noreturn]] void key_step_failed(int messageId, const char* method) {
    // The error is thrown as a heap pointer, so a handler must catch VI18NError* and own it. In
    // the key and password methods, report_key_failure deletes it.
    throw new VI18NError(kVsmpKeyModule, messageId, I18NMessage::Parameter(method));
}

[[noreturn]] void key_call_failed(clnt_stat status) {
    throw new VI18NError(kVsmpKeyModule, kCallFailedMessage, I18N_clnt_sperrno(status));
}

// Logs a caught error of the key steps as the error it is, then the step's closing report.
void report_key_failure(VI18NError* error, int closingMessage, const char* method) {
    // The error is null when the step was refused before anything was thrown, as for a password
    // that is too long. Only the closing message is logged then.
    if (error != nullptr) {
        error->LogShow(nullptr, VString(""));
        delete error;
    }
    I18NMessage::Message::LogMsg(closingMessage, clnt_code(), I18NMessage::SeverityError,
                                 I18NMessage::Parameter(method));
}

// A Blowfish 128 cipher keyed with the agent key text in one direction.
std::unique_ptr<Encryption::Algorithm> agent_key_cipher(bool encipher, const char* method) {
    // enc_open hands back an untyped pointer. The unique_ptr owns the cipher from here on, so it
    // is released when the keying below fails and throws.
    std::unique_ptr<Encryption::Algorithm> cipher(
        static_cast<Encryption::Algorithm*>(enc_open(kSessionCipher, nullptr)));
    std::string key = vsmp_agent_key();
    // A cipher that could not be opened counts as keyed 0, so both failures take the same path.
    const int keyed = cipher != nullptr ? cipher->setKey(encipher, key.c_str()) : 0;
    // The key text is wiped before the result is tested, because key_step_failed throws and a
    // later wipe would be skipped.
    explicit_bzero(key.data(), key.size());
    if (keyed <= 0) key_step_failed(encipher ? kKeyEncipherMessage : kKeyDecipherMessage, method);
    return cipher;
}

// One agent-message field: "%4x" of the length, then the text, into a zeroed buffer of
// kVsmpMessageBuffer bytes. The text always fits (callers bound it).
void write_field(char (&buffer)[kVsmpMessageBuffer], const char* text, std::size_t length) {
    std::memset(buffer, 0, sizeof buffer);
    // The length is padded with spaces to four hex digits: 20 gives "  14" and 29 gives "  1d".
    // The terminator snprintf writes at offset 4 is then overwritten by the text, and the zeroed
    // buffer ends the field for callers that use strlen.
    std::snprintf(buffer, sizeof buffer, "%4x", static_cast<unsigned>(length));
    std::memcpy(buffer + kFieldHeader, text, length);
}

}  // namespace

// The setting is read anew on each call and not cached, so one key exchange reads it twice, once
// for each direction. The caller gets its own copy and is the one to wipe it.
std::string vsmp_agent_key() {
    VString key;
    sys_getregstr(kAgentSecretKeySetting, key, kAgentSecretKeyDefault);
    return std::string(static_cast<const char*>(key));
}

VSMPInterface::VSMPInterface(const VSMPConnectInfo* info, const logopt* opt) {
    vsmp_trace_enter(gl_TraceSourceFile, "VSMPInterface::VSMPInterface", __LINE__);
    if (info != nullptr) m_connectInfo = *info;
    if (opt != nullptr) m_logopt = *opt;
    // A failed start is only logged. The object is still built, and the caller learns of trouble
    // from the result of Connect.
    if (clnt_startup(m_scratch, sizeof m_scratch) != 1)
        I18NMessage::Message::LogMsg(kStartupFailedMessage, vsmp_code(), I18NMessage::SeverityError);
}

VSMPInterface::~VSMPInterface() {
    vsmp_trace_enter(gl_TraceSourceFile, "VSMPInterface::~VSMPInterface", __LINE__);
    // The handle must go before clnt_cleanup, since both the disconnect call and clnt_destroy need
    // the RPC library running.
    Drop();
    clnt_cleanup();
}

void VSMPInterface::Drop() {
    // A connection the agent would not close (its disconnect failed or was refused) is
    // closed on this side all the same, so a failed Connect leaves nothing behind.
    if (Disconnect(nullptr) == 1) return;
    clnt_destroy(m_client);
    m_client = nullptr;
}

bool VSMPInterface::Call(unsigned long procedure, xdrproc_t argFilter, void* argument,
                         xdrproc_t resultFilter, void* result, bool generational) {
    // The status outlives the call: Disconnect reads it to decide whether the agent is still
    // contacted, and CallThenCopy reads it to decide whether outputs are filled. A direct
    // clnt_call must store it in m_status too, as the key and password methods do.
    m_status = generational
                   ? clnt_call(m_client, procedure, argFilter, static_cast<char*>(argument),
                               resultFilter, static_cast<char*>(result), kVsmpReplyWait, 1)
                   : clnt_call(m_client, procedure, argFilter, static_cast<char*>(argument),
                               resultFilter, static_cast<char*>(result), kVsmpReplyWait);
    if (m_status == RPC_SUCCESS) return true;
    ShowRPCError(m_status, nullptr);
    return false;
}

void VSMPInterface::ShowRPCError(clnt_stat stat, void (*show)(std::string)) {
    if (show == nullptr) {
        I18NMessage::Message::LogMsg(kCallFailedMessage, vsmp_code(), I18NMessage::SeverityError,
                                     I18N_clnt_sperrno(stat));
        return;
    }
    const VI18NError error(kVsmpModule, kCallFailedMessage, I18NMessage::Parameter(clnt_sperrno(stat)));
    show("VSMP error: " + error.what());
}

int VSMPInterface::Connect(isotime*) {
    vsmp_trace_enter(gl_TraceSourceFile, "VSMPInterface::Connect", __LINE__);
    // A second Connect is refused before any state changes, so the open handle is neither leaked
    // nor replaced.
    if (m_client != nullptr) return -1;

    // Keeps the protocol text alive in a local, because the description below holds only a pointer
    // into it.
    const std::string transport(static_cast<const char*>(m_connectInfo.protocol));
    netconfig description;
    description.transport = transport.c_str();
    description.kind = NC_TPI_COTS;
    char room[kAddressRoom] = {};
    netbuf address;
    address.nb_max = kAddressRoom;
    address.nb_len = kAddressRoom;
    address.nb_buf = room;
    // The handle is created only when the address lookup succeeds. Otherwise m_client stays null,
    // and both failures end in the one report below.
    if (clnt_svcaddr(&address, m_connectInfo.host, m_connectInfo.service, m_connectInfo.port) > 0)
        m_client = clnt_tli_create(-1, &description, &address, kVsmpProgram, kVsmpVersion, 0, 0);
    if (m_client == nullptr) {
        I18NMessage::Message::LogMsg(kAgentUnreachableMessage, vsmp_code(), I18NMessage::SeverityError,
                                     I18NMessage::Parameter(static_cast<const char*>(m_connectInfo.host)),
                                     I18NMessage::Parameter(static_cast<int>(m_connectInfo.port)));
        Drop();
        return -1;
    }

    std::int32_t sendSize = 0;
    std::int32_t recvSize = 0;
    // Passes in the log options, then reads the send and receive sizes. If one of the three
    // requests fails, the later ones are skipped and the connection is given up.
    if (!clnt_control(m_client, 0, reinterpret_cast<char*>(&m_logopt)) ||
        !clnt_control(m_client, 4, reinterpret_cast<char*>(&sendSize)) ||
        !clnt_control(m_client, 3, reinterpret_cast<char*>(&recvSize))) {
        Drop();
        return -1;
    }
    m_sendSize = static_cast<std::uint32_t>(sendSize);
    m_recvSize = static_cast<std::uint32_t>(recvSize);
    // Leaves headroom below the send size for what travels around the data: 512 bytes from 4096
    // up, 128 bytes under that. A send size of 8192 gives 7680, 4096 gives 3584 and 2048 gives
    // 1920.
    m_maxPayload = static_cast<std::int32_t>(m_sendSize >= 4096 ? m_sendSize - 512 : m_sendSize - 128);

    VSMPRPCInfo info;
    // This has to be the first procedure called, since its reply supplies the version that the
    // encoding of later records and the choice of cipher depend on. A result below 1 counts as
    // failure even when the call itself went through.
    if (GetRPCVersion(info) < 1) {
        Drop();
        return -1;
    }
    clnt_setxdrversion(m_client, info.agentVersion);
    m_agentVersion = info.agentVersion;
    // Older agents have no session key step, so the connection is complete here and stays
    // unenciphered.
    if (m_agentVersion < kVsmpCipherVersion) return 1;
    if (getTempSessionKey() == 1) return 1;
    // If the key step failed on the content of the reply, m_status is still RPC_SUCCESS and Drop
    // sends the agent a disconnect. If the call itself failed, the handle is destroyed without
    // one.
    Drop();
    return -1;
}

int VSMPInterface::Disconnect(isotime* t) {
    vsmp_trace_enter(gl_TraceSourceFile, "VSMPInterface::Disconnect", __LINE__);
    if (m_status != RPC_SUCCESS) {
        // The last call failed: the agent may not be listening any more.
        clnt_destroy(m_client);
        m_client = nullptr;
        return 1;
    }
    // Having no connection counts as closed, so repeated calls succeed. As after a failed call,
    // `*t` is left as it was.
    if (m_client == nullptr) return 1;
    VSMPDisconnectReply reply;
    if (!Call(kVsmpDisconnect, nullptr, nullptr, xdr_proc<xdr_VSMPDisconnectReply>, &reply)) return -1;
    // A refusal leaves m_client set, so the caller can go on using the connection or try again.
    // Drop is what forces the handle closed.
    if (reply.result < 1) {
        I18NMessage::Message::LogMsg(kDisconnectRefusedMessage, vsmp_code(), I18NMessage::SeverityError);
        return -1;
    }
    if (t != nullptr) *t = reply.time;
    clnt_destroy(m_client);
    m_client = nullptr;
    return 1;
}

int VSMPInterface::NullOperation() {
    vsmp_trace_enter(gl_TraceSourceFile, "VSMPInterface::NullOperation", __LINE__);
    VSMPNullOpReply reply;
    if (!Call(kVsmpNullOperation, nullptr, nullptr, xdr_proc<xdr_VSMPNullOpReply>, &reply)) return -1;
    return reply.result;
}

int VSMPInterface::GetRPCVersion(VSMPRPCInfo& info) {
    vsmp_trace_enter(gl_TraceSourceFile, "VSMPInterface::GetRPCVersion", __LINE__);
    VSMPGetVerReply reply;
    if (!Call(kVsmpGetRPCVersion, nullptr, nullptr, xdr_proc<xdr_VSMPGetVerReply>, &reply)) return -1;
    // Both versions are copied whatever the reply's result is, so a caller has to check the return
    // value before using them, as Connect does.
    info.version = reply.version;
    info.agentVersion = reply.agentVersion;
    return reply.result;
}

int VSMPInterface::GetSystemInfo(VSMPSystemInfo& info) {
    vsmp_trace_enter(gl_TraceSourceFile, "VSMPInterface::GetSystemInfo", __LINE__);
    VSMPSysInfoReply reply;
    reply.field13 = 0;  // stays 0 from an agent below 4201
    if (!Call(kVsmpGetSystemInfo, nullptr, nullptr, xdr_proc<xdr_VSMPSysInfoReply>, &reply)) return -1;
    vsmp_system_info_from(reply, info);
    return reply.result;
}

int VSMPInterface::GetLastError(std::string& text, unsigned& number) {
    vsmp_trace_enter(gl_TraceSourceFile, "VSMPInterface::GetLastError", __LINE__);
    VSMPGetLastErrorReply reply;
    if (!Call(kVsmpGetLastError, nullptr, nullptr, xdr_proc<xdr_VSMPGetLastErrorReply>, &reply)) return -1;
    // Copies the text out of the reply record, which is gone once the method returns.
    text = static_cast<const char*>(reply.errorText);
    number = reply.errorNumber;
    return 1;
}

int VSMPInterface::Authorize(const VString first, const VString second, const VString password) {
    vsmp_trace_enter(gl_TraceSourceFile, "VSMPInterface::Authorize", __LINE__);
    // A fresh record per call: encoding leaves the password in it scrambled.
    VSMPSysAuthParam param;
    param.user = first;
    param.key = second;
    param.password = password;
    param.host = m_connectInfo.host;
    // The cipher is switched before the authorization is sent, so the record travels under the
    // caller's password. When the switch fails, the authorization is not sent at all.
    if (m_agentVersion >= kVsmpCipherVersion &&
        setEncryptionPassword(std::string(static_cast<const char*>(password))) < 1)
        return -2;
    VSMPSysAuthReply reply;
    const bool called = Call(kVsmpAuthorize, xdr_proc<xdr_VSMPSysAuthParam>, &param,
                             xdr_proc<xdr_VSMPSysAuthReply>, &reply);
    // Emptied whether or not the call succeeded, so the record does not keep the password,
    // scrambled or not, past this point.
    param.password.Empty();
    return called ? reply.result : -1;
}

int VSMPInterface::AuthorizeWithToken(const std::vector<char>&, const std::vector<char>&, const VString) {
    vsmp_trace_enter(gl_TraceSourceFile, "VSMPInterface::AuthorizeWithToken", __LINE__);
    return -2;
}

int VSMPInterface::parseAgentMessage(std::string message, std::string& first, std::string& second,
                                     std::string& third) {
    // Three length-prefixed fields are read in turn: "   3abc   2xy   1z" gives "abc", "xy" and
    // "z". Characters after the third field are ignored, and when the message ends early the
    // fields already read keep their new values.
    std::string* fields[] = {&first, &second, &third};
    std::size_t p = 0;
    for (std::string* field : fields) {
        // The subtraction cannot wrap, because p moves only after a check that enough characters
        // remain and so never passes the end.
        if (message.size() - p < kFieldHeader) return 0;
        bool valid = true;
        const VString header(message.substr(p, kFieldHeader));
        const auto length = static_cast<unsigned>(Kp_atoi(header, 16, &valid));
        // Zero alone is a legal length for an empty field. It is an error only when the conversion
        // also reports that the header was not a number.
        if (length == 0 && !valid)
            throw new VI18NError(kVsmpKeyModule, kFieldLengthMessage);
        p += kFieldHeader;
        // Compared with the characters left, not added to p, so a huge length cannot overflow. A
        // negative number turned unsigned fails here as well.
        if (length > message.size() - p) return 0;
        field->assign(message, p, length);
        p += length;
    }
    return 2;
}

// Proves that both sides hold the agent key and takes over the session key. A random challenge
// goes out enciphered under the agent key, and the reply, deciphered with the same key, must bring
// it back in its second field. The third field then becomes the key of the connection's cipher.
// Each failure is thrown, so the handler is the one place that logs it and removes the cipher.
int VSMPInterface::getTempSessionKey() {
    char challenge[kChallengeMax + 1] = {};
    char request[kVsmpMessageBuffer] = {};
    char reply[kVsmpMessageBuffer] = {};
    std::string first, second, third;
    int done = 0;
    try {
        RandomGenerator random;
        const int n = random.randomInt(kChallengeMin, kChallengeMax);
        random.randomString(challenge, n);
        write_field(request, challenge, static_cast<std::size_t>(n));
        // Measured before enciphering, since the enciphered bytes may contain zeros and strlen
        // would stop short. A challenge of 20 characters gives 4 + 20 + 1 = 25 bytes, terminator
        // included.
        const auto length = static_cast<std::uint32_t>(std::strlen(request) + 1);

        std::unique_ptr<Encryption::Algorithm> cipher = agent_key_cipher(true, kSessionKeyMethod);
        if (cipher->crypt(reinterpret_cast<signed char*>(request), length) <= 0)
            key_step_failed(kRequestEncipherMessage, kSessionKeyMethod);

        rawData argument{0, request, length, 0};
        // The limit is one less than the buffer, so the last byte stays zero and the reply can be
        // read as a text even at full length.
        rawData result{0, reply, 0, kVsmpMessageBuffer - 1};
        m_status = clnt_call(m_client, kVsmpGetTempSessionKey, xdr_proc<qk::mgmt::xdr_rawData>,
                             reinterpret_cast<char*>(&argument), xdr_proc<qk::mgmt::xdr_rawData>,
                             reinterpret_cast<char*>(&result), kVsmpReplyWait);
        if (m_status != RPC_SUCCESS) key_call_failed(m_status);

        // A cipher is keyed for one direction, so deciphering needs a new one. The assignment
        // releases the enciphering one.
        cipher = agent_key_cipher(false, kSessionKeyMethod);
        // Uses the length received, not strlen, because the enciphered reply may contain zero
        // bytes.
        if (cipher->crypt(reinterpret_cast<signed char*>(reply), result.length) <= 0)
            key_step_failed(kReplyDecipherMessage, kSessionKeyMethod);
        if (parseAgentMessage(reply, first, second, third) != 2)
            key_step_failed(kFieldsMessage, kSessionKeyMethod);
        // The whole challenge has to match. A reply made with another key, or one repeated from an
        // earlier exchange, does not carry this call's random text.
        if (second != challenge) key_step_failed(kChallengeMessage, kSessionKeyMethod);
        if (clnt_secure(m_client, kSessionCipher, third) != 1)
            key_step_failed(kSessionKeyFailedMessage, kSessionKeyMethod);
        // Set only after the last step, so an exception at an earlier point leaves the result at
        // 0.
        done = 1;
    } catch (VI18NError* error) {
        report_key_failure(error, kSessionKeyFailedMessage, kSessionKeyMethod);
        if (m_client != nullptr) clnt_secureRemove(m_client);
    }
    // Stands after the handler so that it runs on success and on failure alike: the reply and the
    // third field hold the session key in the clear.
    explicit_bzero(reply, sizeof reply);
    explicit_bzero(third.data(), third.size());
    return done;
}

int VSMPInterface::setEncryptionPassword(std::string password) {
    char text[kVsmpPasswordBuffer] = {};
    char request[kVsmpMessageBuffer] = {};
    char reply[kVsmpMessageBuffer] = {};
    if (password.size() >= kVsmpPasswordBuffer) {
        // The buffer holds at most 29 characters and the terminator: a longer password is
        // refused rather than cut, before anything is sent, so the session cipher stays.
        explicit_bzero(password.data(), password.size());
        report_key_failure(nullptr, kPasswordFailedMessage, kPasswordMethod);
        return 0;
    }
    int done = 0;
    try {
        // No terminator is written: the buffer is zeroed and the text has at most 29 of its 30
        // characters.
        password.copy(text, password.size());
        std::size_t length = password.size();
        if (length == 0) {
            // The default password: the zero block enciphered under the agent key, up to
            // its first zero byte. It is made afresh every time and never kept.
            std::unique_ptr<Encryption::Algorithm> cipher = agent_key_cipher(true, kPasswordMethod);
            if (cipher->crypt(reinterpret_cast<signed char*>(text), kVsmpPasswordBuffer) <= 0)
                key_step_failed(kDefaultPasswordMessage, kPasswordMethod);
            // The search is bounded because the enciphered block may hold no zero byte. The length
            // is then the full 30, which is why the text is passed on with its length and not as a
            // terminated string.
            length = strnlen(text, kVsmpPasswordBuffer);
        }
        write_field(request, text, length);

        // This method does not encipher the request itself, so strlen is exact here: a password of
        // 6 characters gives 4 + 6 + 1 = 11 bytes.
        rawData argument{0, request, static_cast<std::uint32_t>(std::strlen(request) + 1), 0};
        rawData result{0, reply, 0, kVsmpMessageBuffer - 1};
        m_status = clnt_call(m_client, kVsmpSetEncryptionPassword, xdr_proc<qk::mgmt::xdr_rawData>,
                             reinterpret_cast<char*>(&argument), xdr_proc<qk::mgmt::xdr_rawData>,
                             reinterpret_cast<char*>(&result), kVsmpReplyWait);
        if (m_status != RPC_SUCCESS) key_call_failed(m_status);
        // The call can succeed while the agent turns the password down, so the result is checked
        // apart from the status.
        if (result.result != 1) key_step_failed(kPasswordRefusedMessage, kPasswordMethod);
        // This side switches only after the agent has accepted, because the reply to the request
        // above still has to be read under the cipher then in place.
        if (clnt_secure(m_client, kSessionCipher, std::string(text, length)) != 1)
            throw new VI18NError(kVsmpKeyModule, kPasswordCipherMessage,
                                 I18NMessage::Parameter(std::string(kPasswordMethod) + "clnt_secure()"));
        done = 1;
    } catch (VI18NError* error) {
        report_key_failure(error, kPasswordFailedMessage, kPasswordMethod);
        // Once the request has been sent, the two sides may no longer agree on a cipher, so it is
        // taken off the connection instead of falling back to the session key. Authorize then
        // returns -2.
        if (m_client != nullptr) clnt_secureRemove(m_client);
    }
    explicit_bzero(text, sizeof text);
    explicit_bzero(request, sizeof request);
    explicit_bzero(password.data(), password.size());
    return done;
}
