// The simulator's status, login, disconnect and extended status procedures.
#include "tests/support/vault_sim/safeset_procedures.h"

#include <cstring>

#include <cstdio>

#include "core/kp_helpers.h"
#include "core/password.h"
#include "session/secure.h"
#include "tests/support/blowfish128.h"

namespace qk::test::vault {

namespace {

// Plays the vault's side of the session procedures with scripted answers and records what the
// client sent. The constructor registers one handler per procedure; each takes lock_, counts or
// records the call, and builds its reply from answers_, which setAnswers can replace between
// calls. The securing exchange spans two calls: 32 stores the client's fields in secures_, and 33
// completes that last entry and returns its challenge, so 32 has to come first. The accessors
// return copies under the same lock.
constexpr unsigned kLoginRecordBytes = 51;

// The scrambler's cipher id by the stream version: 3 (VCrypt1) before 3100, 5 after.
int password_cipher(std::uint32_t version) { return version < 3100 ? 3 : 5; }

// Undoes the password scrambling with the user name as key text. The field must be 102 hex digits,
// two for each of the 51 record bytes; another length or a failed conversion gives an empty
// password, not a refused login.
std::string descramble(const std::string& hex, const std::string& user, std::uint32_t version) {
    if (hex.size() != 2 * kLoginRecordBytes) return {};
    signed char record[kLoginRecordBytes] = {};
    if (!kp_dehexify(hex.c_str(), record, sizeof record)) return {};
    // The extra zeroed byte keeps the text terminated even when the plain password fills all 51
    // bytes.
    char plain[kLoginRecordBytes + 1] = {};
    kp_decryptpassword(password_cipher(version), record, user.c_str(), -1, kLoginRecordBytes, plain);
    return plain;
}

// The exchange's cipher (Blowfish 128) over a text and its NUL, written on OpenSSL so that
// the client's cipher is checked, not shared.
std::string crypt(std::string bytes, const std::string& key, bool encipher) {
    qk::test::blowfish128(bytes, key, encipher);
    return bytes;
}

// Pads with spaces to four characters, so 14 becomes three spaces and an e. A value above 0xFFFF
// would need a fifth character and shift everything that fields_of cuts after it.
std::string hex4(std::size_t n) {
    char text[8];
    std::snprintf(text, sizeof text, "%4x", static_cast<unsigned>(n));
    return text;
}

// Counted fields ("%4x" and the characters) of a deciphered text, as many as there are.
std::vector<std::string> fields_of(const std::string& text, std::string* rest) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at + 4 <= text.size()) {
        // std::stoul skips the leading spaces that the padded count may have.
        const std::size_t n = std::stoul(text.substr(at, 4), nullptr, 16);
        // A count that runs past the text ends the loop before at moves, so rest then begins at
        // that count.
        if (at + 4 + n > text.size()) break;
        out.push_back(text.substr(at + 4, n));
        at += 4 + n;
        // Stops after the fifth field because the four characters that follow are the client's
        // window, which must reach rest and not be taken for another count.
        if (out.size() == 5) break;
    }
    if (rest != nullptr) *rest = text.substr(at);
    return out;
}

// The rawData record: counted bytes, then the result.
std::string read_raw(XdrIn& args) {
    std::string data = args.text();
    // The result word is read only to consume the record; its value is dropped.
    args.i32();
    return data;
}

void write_raw(RpcReply& reply, const std::string& data, std::int32_t result) {
    reply.results.text(data).i32(result);
}

// Cuts at the first NUL, dropping whatever the deciphered block holds after the text; without a
// NUL the whole string is kept.
std::string c_text(const std::string& bytes) { return bytes.substr(0, bytes.find('\0')); }

}  // namespace

void write_time(XdrOut& out, const WireTime& t) {
    // Masking keeps a negative bias in 12-bit two's complement: flags 1 and bias -60 give 0x1FC4.
    out.u32((static_cast<std::uint32_t>(t.flags & 0xF) << 12) | (static_cast<std::uint32_t>(t.bias) & 0xFFF));
    out.i32(t.year);
    for (int v : {t.month, t.day, t.hour, t.minute, t.second, t.hundredths, t.tenthousandths, t.millionths})
        out.u8(static_cast<std::uint8_t>(v));
    out.u32(t.last);
}

// The handlers capture this, so the object must stay alive for as long as the dispatcher can call
// them.
SafesetProcedures::SafesetProcedures(RpcDispatcher& dispatcher, std::uint32_t version) {
    dispatcher.add(kSafesetProgram, version, 0, [this](const RpcCall&, XdrIn&, RpcResponse& response) {
        std::lock_guard guard(lock_);
        ++statusCalls_;
        RpcReply& reply = response.reply();
        // The count is raised before this test, so a value of 2 answers the first call normally
        // and fails the second and later ones.
        if (answers_.failStatusFrom && statusCalls_ >= *answers_.failStatusFrom) {
            reply.state = AcceptState::SystemError;
            return;
        }
        reply.results.u32(answers_.value1).u8(answers_.flag).u32(answers_.connid).u32(answers_.value2)
            .u32(answers_.xdrversion);
    });
    dispatcher.add(kSafesetProgram, version, 28, [this](const RpcCall&, XdrIn&, RpcResponse& response) {
        std::lock_guard guard(lock_);
        ++statusExCalls_;
        RpcReply& reply = response.reply();
        if (!answers_.statusex) {
            reply.state = AcceptState::ProcUnavail;
            return;
        }
        reply.results.u8(*answers_.statusex);
    });
    dispatcher.add(kSafesetProgram, version, 1, [this](const RpcCall&, XdrIn& args, RpcResponse& response) {
        std::lock_guard guard(lock_);
        // The number of texts follows the version set in the answers, not anything in the request:
        // three below 22, four at 22, five from 23 and six from 3000.
        const std::uint32_t v = answers_.xdrversion;
        LoginSeen seen;
        seen.account = args.text();
        seen.username = args.text();
        seen.passwordField = args.text();
        seen.fields = 3;
        if (v >= 22) seen.nodename = args.text(), ++seen.fields;
        if (v >= 23) seen.ifaddr = args.text(), ++seen.fields;
        if (v >= 3000) seen.clientversion = args.text(), ++seen.fields;
        // One check covers all the reads above; a request with too few texts is refused and leaves
        // no entry in logins_.
        if (args.failed()) {
            response.reply().state = AcceptState::GarbageArgs;
            return;
        }
        seen.password = v >= 3 ? descramble(seen.passwordField, seen.username, v) : seen.passwordField;
        logins_.push_back(seen);
        RpcReply& reply = response.reply();
        reply.results.i32(answers_.loginResult).u32(answers_.loginValue);
        write_time(reply.results, answers_.loginTime);
        reply.results.text(answers_.vaultid);
    });
    dispatcher.add(kSafesetProgram, version, 32, [this](const RpcCall&, XdrIn& args, RpcResponse& response) {
        std::lock_guard guard(lock_);
        const std::string clear = c_text(crypt(read_raw(args), kSecureFirstKey, false));
        SecureSeen seen;
        seen.fields = fields_of(clear, &seen.window);
        secures_.push_back(seen);
        // Two counted fields, then the window as a bare four-character number without a count: 30
        // travels as two spaces and 1e.
        const std::string answer = hex4(answers_.secureField.size()) + answers_.secureField +
                                   hex4(answers_.secureSessionKey.size()) + answers_.secureSessionKey +
                                   hex4(static_cast<std::size_t>(answers_.secureWindow));
        // The extra byte takes in the terminating NUL, which is enciphered with the text.
        std::string bytes(answer.c_str(), answer.size() + 1);
        write_raw(response.reply(), crypt(bytes, answers_.securePassword, true), answers_.secureResult1);
    });
    dispatcher.add(kSafesetProgram, version, 33, [this](const RpcCall&, XdrIn& args, RpcResponse& response) {
        std::lock_guard guard(lock_);
        const std::string clear = c_text(crypt(read_raw(args), answers_.securePassword, false));
        const std::vector<std::string> fields = fields_of(clear, nullptr);
        if (!secures_.empty() && !fields.empty()) secures_.back().echoed = fields[0];
        // Without a first message of exactly five fields the challenge is empty, and the reply
        // carries a zero count in its place.
        std::string challenge =
            !secures_.empty() && secures_.back().fields.size() == 5 ? secures_.back().fields[4] : "";
        // Flipping the lowest bit alters the content but keeps the length, so the reply still
        // parses and only the comparison of the challenge can fail.
        if (answers_.secureWrongEcho && !challenge.empty()) challenge[0] = static_cast<char>(challenge[0] ^ 1);
        const std::string answer = hex4(challenge.size()) + challenge + hex4(answers_.secureDecision.size()) +
                                   answers_.secureDecision;
        std::string bytes(answer.c_str(), answer.size() + 1);
        write_raw(response.reply(), crypt(bytes, answers_.securePassword, true), answers_.secureResult2);
    });
    dispatcher.add(kSafesetProgram, version, 24, [this](const RpcCall&, XdrIn&, RpcResponse& response) {
        std::lock_guard guard(lock_);
        ++disconnectCalls_;
        RpcReply& reply = response.reply();
        reply.results.i32(answers_.disconnectResult);
        write_time(reply.results, answers_.disconnectTime);
    });
}

// Replaces the whole set at once; the counters and recorded calls are kept.
void SafesetProcedures::setAnswers(SafesetAnswers answers) {
    std::lock_guard guard(lock_);
    answers_ = std::move(answers);
}

SafesetAnswers SafesetProcedures::answers() const {
    std::lock_guard guard(lock_);
    return answers_;
}

int SafesetProcedures::statusCalls() const {
    std::lock_guard guard(lock_);
    return statusCalls_;
}

int SafesetProcedures::statusExCalls() const {
    std::lock_guard guard(lock_);
    return statusExCalls_;
}

int SafesetProcedures::disconnectCalls() const {
    std::lock_guard guard(lock_);
    return disconnectCalls_;
}

std::vector<SecureSeen> SafesetProcedures::secures() const {
    std::lock_guard guard(lock_);
    return secures_;
}

std::vector<LoginSeen> SafesetProcedures::logins() const {
    std::lock_guard guard(lock_);
    return logins_;
}

}  // namespace qk::test::vault
