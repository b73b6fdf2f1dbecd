// The challenge exchange that secures a vault session.
#include "session/secure.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "cipher/algorithm.h"
#include "crypt/encryption_wrapper.h"
#include "diag/i18n_error.h"
#include "diag/message.h"
#include "net/rpc_client.h"
#include "jobtable/vprogress.h"
#include "session/session_call.h"
#include "session/session_clock.h"

namespace {


// Runs the two request-and-answer rounds that decide whether a vault session's client gets a
// cipher. ss_secure drives both: length_and builds the counted fields, encipher and call send
// them, decipher works on the answer in place and ss_securefields splits it. encipher, decipher,
// check_time and call report a failure by throwing a VI18NError pointer, which the catch in
// ss_secure logs and deletes before it returns 0. The session key is handed to clnt_secure after
// the second answer has passed its challenge, decision and time checks, so both rounds are over
// before that cipher is set.
constexpr int kMsgInternal = 4495;
constexpr int kMsgResult1 = 5169;
constexpr int kMsgResultOther = 5173;
constexpr int kMsgEncipherKey = 5174;
constexpr int kMsgDecipherKey = 5175;
constexpr int kMsgFirstLength = 5176;
constexpr int kMsgFirstLate = 5177;
constexpr int kMsgFirstOutsideWindow = 5178;
constexpr int kMsgSecondLength = 5179;
constexpr int kMsgWrongChallenge = 5180;
constexpr int kMsgBadDecision = 5181;
constexpr int kMsgSecondLate = 5182;
constexpr int kMsgSecondOutsideWindow = 5183;
constexpr int kMsgLeftPlain = 5184;
constexpr int kMsgNoSessionCipher = 5185;
constexpr int kMsgSecured = 5186;
constexpr int kMsgNotSecured = 5187;
constexpr int kStatusSecuring = 5525;

constexpr int kChallengeMinimum = 10;
constexpr int kChallengeRange = 30;

// The exception is a heap pointer, so the code that catches it must delete it, as ss_secure does.
[[noreturn]] void fail(int id) { throw new VI18NError(kSessionModule, id); }

std::unique_ptr<Encryption::Algorithm> exchange_cipher() {
    return std::unique_ptr<Encryption::Algorithm>(
        static_cast<Encryption::Algorithm*>(enc_open(kSecureCipher, nullptr)));
}

// The text and its terminating NUL, enciphered under `key`.
std::string encipher(const std::string& text, const char* key) {
    auto cipher = exchange_cipher();
    if (cipher == nullptr || cipher->setKey(true, key) < 1) fail(kMsgEncipherKey);
    std::string bytes(text.c_str(), text.size() + 1);
    if (cipher->crypt(reinterpret_cast<signed char*>(bytes.data()), static_cast<unsigned>(bytes.size())) < 1)
        fail(kMsgEncipherKey);
    return bytes;
}

void decipher(std::string& bytes, const char* key) {
    auto cipher = exchange_cipher();
    if (cipher == nullptr || cipher->setKey(false, key) < 1) fail(kMsgDecipherKey);
    // An empty answer skips the cipher and is refused later, when ss_securefields finds no length
    // in it.
    if (!bytes.empty() &&
        cipher->crypt(reinterpret_cast<signed char*>(bytes.data()), static_cast<unsigned>(bytes.size())) < 1)
        fail(kMsgDecipherKey);
}

// Four hexadecimal digits, blanks before them allowed ("%4x").
bool hex4(std::string_view text, std::size_t& at, unsigned& value) {
    if (at + 4 > text.size()) return false;
    std::string_view field = text.substr(at, 4);
    while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
    // Four blanks hold no digit and are refused rather than read as 0.
    if (field.empty()) return false;
    value = 0;
    for (char c : field) {
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0) return false;
        value = value * 16 + static_cast<unsigned>(digit);
    }
    at += 4;
    return true;
}

std::string length_and(const std::string& field) {
    char head[16];
    std::snprintf(head, sizeof head, "%4x", static_cast<unsigned>(field.size()));
    return head + field;
}

void check_time(const ss* s, unsigned window, int late, int outside) {
    const std::int64_t elapsed = ss_time() - s->cd.statustime;
    // The client's own limit is tested first: 11 seconds fails as `late` whatever the window,
    // while 5 seconds with a window of 3 fails as `outside`. An elapsed time equal to a limit
    // still passes.
    if (elapsed > kSecureWindow) fail(late);
    if (elapsed > static_cast<std::int64_t>(window)) fail(outside);
}

rawData call(ss* s, unsigned long proc, rawData& request) {
    rawData reply;
    const clnt_stat status = ss_call(s, proc, xdr_proc<xdr_rawData>, reinterpret_cast<char*>(&request),
                                     xdr_proc<xdr_rawData>, reinterpret_cast<char*>(&reply), kSsShortTimeout);
    if (status != RPC_SUCCESS) throw new VI18NError(kSessionModule, kMsgCallFailed, I18N_clnt_sperrno(status));
    checkResult(reply.result);
    return reply;
}

}  // namespace

bool ss_securefields(std::string_view answer, std::size_t count, std::vector<std::string>& fields,
                     unsigned* number) {
    answer = answer.substr(0, answer.find('\0'));
    fields.clear();
    std::size_t at = 0;
    for (std::size_t i = 0; i < count; ++i) {
        unsigned n = 0;
        // hex4 leaves `at` within the text, so the subtraction cannot wrap, whereas `at + n` might
        // for a huge length. On failure `fields` keeps what was read before the bad one.
        if (!hex4(answer, at, n) || n > answer.size() - at) return false;
        fields.emplace_back(answer.substr(at, n));
        at += n;
    }
    return number == nullptr || hex4(answer, at, *number);
}

int xdr_rawData(xdr* x, rawData* r) {
    if (x->op == XDR_FREE) return 1;
    unsigned n = static_cast<unsigned>(r->data.size());
    if (!xdr_u_int(x, &n)) return 0;
    if (x->op == XDR_ENCODE) {
        if (!x_putbytes(x, r->data.data(), n)) return 0;
    } else {
        // The length comes from the wire here, so it is bounded before any bytes are read for it.
        if (n > RPC_MAX_MESSAGE || !x_getsbytes(x, &r->data, n)) return 0;
    }
    return xdr_int(x, &r->result);
}

void Kp_Rand(char* text, int minimum, int range) {
    std::srand(static_cast<unsigned>(ss_time()));
    // For a range of 30 the draw is 0 to 28; with a minimum of 10 the length, NUL included, is 10
    // to 28.
    const int r = range > 1 ? std::rand() % (range - 1) : 0;
    const int length = r > minimum ? r : minimum;
    if (length < 1) return;
    // A zero byte would end the text early, so it is replaced by 0xDC.
    auto nonzero = [](int v) { return static_cast<char>(v == 0 ? 0xDC : v); };
    for (int pair = 0; pair < length / 2; ++pair) {
        const int v = std::rand();
        text[2 * pair] = nonzero(v & 0xFF);
        text[2 * pair + 1] = nonzero((v >> 8) & 0xFF);
    }
    // For an even length this overwrites the last random byte; for an odd one, say 11, the five
    // pairs fill 0 to 9 and the NUL takes the free place 10.
    text[length - 1] = '\0';
}

int checkResult(int result) {
    if (result == 0) return 0;
    // Relies on 5169 to 5172 being consecutive: result 3 gives 5169 + 3 - 1 = 5171.
    if (result >= 1 && result <= 4) fail(kMsgResult1 + result - 1);
    fail(kMsgResultOther);
}

int ss_secure(ss* s) {
    using I18NMessage::Message;
    qk::session::trace_enter(gl_TraceSourceFile, "ss_secure", __LINE__);
    try {
        if (s->progress != nullptr) s->progress->I18N_SetStatusMsg(kStatusSecuring, false);
        if (!ss_isvault(s)) fail(kMsgNotVault);
        // A cancel returns before the first call is made and logs none of the failure messages.
        if (s->progress != nullptr && s->progress->IsCancelled()) return 0;

        char challenge[kChallengeRange] = {};
        Kp_Rand(challenge, kChallengeMinimum, kChallengeRange);
        const std::string sent = challenge;
        char number[8];
        std::snprintf(number, sizeof number, "%4x", static_cast<unsigned>(kSecureWindow));
        rawData first;
        // Five counted fields, then the window as a bare number: 10 is written "   a". The order
        // is part of the protocol.
        first.data = encipher(length_and(kSecureIdentification) + length_and(kSecureAddressText) +
                                  length_and(s->cd.account) + length_and(s->cd.username) +
                                  length_and(sent) + number,
                              kSecureFirstKey);
        rawData reply = call(s, kSsSecure1Proc, first);
        decipher(reply.data, s->cd.password);
        std::vector<std::string> first_fields;
        unsigned window = 0;
        if (!ss_securefields(reply.data, 2, first_fields, &window)) fail(kMsgFirstLength);
        const std::string sessionKey = first_fields[1];
        // Can run only after the answer is parsed, since `window` comes from it.
        check_time(s, window, kMsgFirstLate, kMsgFirstOutsideWindow);

        rawData second;
        second.data = encipher(length_and(first_fields[0]), s->cd.password);
        reply = call(s, kSsSecure2Proc, second);
        decipher(reply.data, s->cd.password);
        std::vector<std::string> last;
        if (!ss_securefields(reply.data, 2, last, nullptr)) fail(kMsgSecondLength);
        // The vault must return the challenge sent in the first message, which ties this answer to
        // this exchange.
        if (last[0] != sent) fail(kMsgWrongChallenge);
        const std::string& decision = last[1];
        char* end = nullptr;
        const long t = std::strtol(decision.c_str(), &end, 10);
        // For an empty decision strtol stops at the NUL just as it does after a full number, so
        // emptiness needs its own test.
        if (decision.empty() || end == nullptr || *end != '\0') fail(kMsgBadDecision);
        // Measured from the same statustime as the first check, so the second round gets no fresh
        // allowance.
        check_time(s, window, kMsgSecondLate, kMsgSecondOutsideWindow);

        // Any other number, 0 or 7 alike, leaves the session plain and still counts as success.
        if (t == 1) {
            if (clnt_secure(s->client, kSecureCipher, sessionKey) != 1) fail(kMsgNoSessionCipher);
            Message::LogMsg(kMsgSecured, ss_source(), I18NMessage::SeverityInfo);
        } else {
            Message::LogMsg(kMsgLeftPlain, ss_source(), I18NMessage::SeverityInfo);
        }
        return 1;
    } catch (VI18NError* error) {
        error->LogShow();
        delete error;
        Message::LogMsg(kMsgInternal, ss_source(), I18NMessage::SeverityError, "ss_secure(): ");
        Message::LogMsg(kMsgNotSecured, ss_source(), I18NMessage::SeverityInfo);
        if (s->client != nullptr) clnt_secureRemove(s->client);
        return 0;
    }
}
