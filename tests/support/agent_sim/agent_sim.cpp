// The simulated agent service: RPC records through the test peers' record codec, Blowfish
// through OpenSSL.
#include "tests/support/agent_sim/agent_sim.h"

#include <openssl/rand.h>

#include <cstdio>
#include <cstring>

#include "tests/support/blowfish128.h"
#include "tests/support/rpc_record.h"

namespace qk::test::agent {

using rpc::be32;
using rpc::get_be32;

namespace {

// First word of the answer to procedure 1, ahead of the agent version given to the constructor.
constexpr std::uint32_t kProgramVersion = 6002;

// No padding follows the bytes, and empty text still takes four bytes, its zero length.
std::string counted(const std::string& bytes) { return be32(static_cast<std::uint32_t>(bytes.size())) + bytes; }

std::string byte(unsigned char b) { return std::string(1, static_cast<char>(b)); }

// "%4x": the length right-aligned in four characters, lower-case digits.
std::string hex4(std::size_t n) {
    // The width in "%4x" is a minimum, so a 32-bit length can need up to eight digits and the
    // terminator; only lengths up to 65535 keep the field at the four characters first_field
    // reads.
    char text[16];
    // 16 gives "  10" and 0 gives "   0".
    std::snprintf(text, sizeof text, "%4x", static_cast<unsigned>(n));
    return text;
}

// The first agent-message field of a text: four characters of hexadecimal length (blanks
// allowed), then the content.
std::string first_field(const std::string& text) {
    if (text.size() < 4) return {};
    // strtoul skips the leading blanks and stops at the first character that is no hexadecimal
    // digit, so four blanks count as length 0.
    const unsigned long n = std::strtoul(text.substr(0, 4).c_str(), nullptr, 16);
    // A length beyond the text is cut to what is there: "  10abc" claims 16 characters and yields
    // "abc".
    return text.substr(4, std::min<std::size_t>(n, text.size() - 4));
}

// Sixteen letters and digits, so the key holds no null byte and can travel inside text that is cut
// at its first null.
std::string random_key() {
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[16];
    RAND_bytes(bytes, sizeof bytes);
    std::string key;
    // sizeof counts the literal's terminator; taking one off leaves the 62 usable characters and
    // keeps a null out of the key.
    for (unsigned char b : bytes) key += letters[b % (sizeof letters - 1)];
    return key;
}

// The agent's time, 20 bytes: zone word (flags above the bias), year, eight bytes, a word.
std::string agent_time() {
    return be32((1u << 12) | 60u) + be32(2026) + byte(12) + byte(14) + byte(9) + byte(30) + byte(0) +
           byte(0) + byte(0) + byte(0) + be32(0);
}

// The record grows with the agent version, and a later field goes in at its place, not at the end:
// version 4 gets the groups for 2 and 4 and none of the later ones. The last word is the result
// and comes after every optional field.
std::string system_info(std::uint32_t v) {
    std::string out = counted("AGENTHOST") + be32(1) + counted("Linux");
    if (v >= 2) out += be32(0x00050006);
    if (v >= 4) out += counted("field5") + counted("field6");
    out += be32((3u << 16) | 0x0102u) + byte(8) + be32(9);
    if (v >= 5) out += be32(10);
    if (v >= 6) out += byte(11);
    if (v >= 4201) out += counted("field12") + be32(13);
    return out + be32(1);
}

// Carries no result word; the caller appends it.
std::string empty_request(std::uint32_t v) {
    std::string out = be32(0) + be32(0) + counted("") + counted("") + be32(0);
    if (v >= 7) out += be32(0);
    return out;
}

}  // namespace

// Lives in one serve call and is touched by that worker alone, so it needs no lock.
struct AgentSim::Connection {
    int number = 0;
    std::string key;      // empty while the connection is plain
    std::string nextKey;  // the key after the reply being written
};

// The thread starts in the body, when every member it uses has been constructed.
AgentSim::AgentSim(std::uint32_t agentVersion, std::string keyText)
    : version_(agentVersion), keyText_(std::move(keyText)) {
    acceptor_ = std::thread([this] { acceptLoop(); });
}

// The acceptor is joined first because it alone adds to workers_; after that the list can be
// walked without a lock.
AgentSim::~AgentSim() {
    stop_ = true;
    if (acceptor_.joinable()) acceptor_.join();
    for (std::thread& worker : workers_)
        if (worker.joinable()) worker.join();
}

// serve and answer each copy the faults once per call, so set them before the client makes the
// call they are meant for.
void AgentSim::setFaults(Faults faults) {
    std::lock_guard<std::mutex> guard(lock_);
    faults_ = std::move(faults);
}

// Replaces an earlier hook for the procedure. A hook that returns nothing leaves the call to the
// built-in answer.
void AgentSim::setHook(std::uint32_t procedure, Hook hook) {
    std::lock_guard<std::mutex> guard(lock_);
    hooks_[procedure] = std::move(hook);
}

std::vector<ReceivedCall> AgentSim::calls() const {
    std::lock_guard<std::mutex> guard(lock_);
    return calls_;
}

std::vector<std::uint32_t> AgentSim::procedures() const {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<std::uint32_t> out;
    for (const ReceivedCall& call : calls_) out.push_back(call.procedure);
    return out;
}

std::string AgentSim::lastPassword() const {
    std::lock_guard<std::mutex> guard(lock_);
    return lastPassword_;
}

// The condition is tested before any waiting, so a call recorded earlier counts too. False means
// the limit passed without one.
bool AgentSim::waitForCall(std::uint32_t procedure, std::chrono::milliseconds limit) const {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, limit, [&] {
        for (const ReceivedCall& call : calls_)
            if (call.procedure == procedure) return true;
        return false;
    });
}

// The bytes as procedure 17 stored them, without the process id; nothing once procedure 19 has
// answered the request.
std::optional<std::string> AgentSim::pendingRequest(std::uint32_t processId) const {
    std::lock_guard<std::mutex> guard(lock_);
    const auto it = requests_.find(processId);
    if (it == requests_.end()) return std::nullopt;
    return it->second;
}

void AgentSim::blowfish(std::string& bytes, const std::string& keyText, bool encipher) {
    blowfish128(bytes, keyText, encipher);
}

// Thirty zero bytes enciphered, then cut at the first null as C text would be; without a null the
// whole block stays.
std::string AgentSim::defaultPassword(const std::string& keyText) {
    std::string block(30, '\0');
    blowfish(block, keyText, true);
    return block.substr(0, block.find('\0'));
}

void AgentSim::acceptLoop() {
    while (!stop_) {
        // The short limit lets the loop look at stop_ again, so the destructor does not hang on a
        // quiet listener.
        const int fd = listener_.accept(std::chrono::milliseconds(100), stop_);
        if (fd < 0) continue;
        const int number = ++connections_;
        workers_.emplace_back([this, fd, number] { serve(fd, number); });
    }
}

void AgentSim::serve(int fd, int number) {
    Connection c;
    c.number = number;
    vault::SimConnection connection(fd, [](const char*, std::size_t) {}, &stop_);
    for (;;) {
        const std::optional<std::string> record = connection.readMessage(std::chrono::seconds(30));
        if (!record) return;
        // The four-byte record mark is never enciphered: deciphering starts after it, and
        // rpc::sized puts a new one before the finished reply.
        std::string body = record->substr(4);
        // Settled before the call is answered, since the reply must use the key the client held
        // when it sent the call.
        const bool enciphered = !c.key.empty();
        if (enciphered) blowfish(body, c.key, false);
        rpc::XdrIn in(body);
        const rpc::CallHeader header = rpc::read_call_header(in);
        if (in.failed()) return;
        const std::uint32_t procedure = header.proc;
        const std::string arguments = in.rest();

        Faults faults;
        {
            std::lock_guard<std::mutex> guard(lock_);
            faults = faults_;
        }
        // Leaves before the call is recorded, so neither calls() nor waitForCall sees it.
        if (faults.closeOn == procedure) return;
        // Procedures that change no key carry the present one forward.
        c.nextKey = c.key;
        const std::optional<std::string> result = answer(c, procedure, arguments);
        std::string reply = rpc::reply_body(header.xid, result ? rpc::AcceptState::Success : rpc::AcceptState::ProcUnavail,
                                            result.value_or(std::string()));
        if (enciphered) blowfish(reply, c.key, true);
        std::string out = rpc::sized(reply);
        // Cut after the mark was written, so the mark still announces the full length.
        if (faults.shortReplyTo == procedure) out.resize(out.size() / 2);
        // Recorded before the reply goes out, so a client that has its reply finds its call.
        {
            std::lock_guard<std::mutex> guard(lock_);
            calls_.push_back({number, procedure, arguments, *record, enciphered, body});
        }
        changed_.notify_all();
        const bool written = connection.write(out);
        // Only now does the new key apply; switching earlier would encipher the reply with a key
        // the client has yet to learn from it.
        c.key = c.nextKey;
        if (!written) return;
    }
}

std::optional<std::string> AgentSim::answer(Connection& c, std::uint32_t procedure, const std::string& args) {
    const std::uint32_t v = version_;
    Faults faults;
    Hook hook;
    {
        // The hook is copied and run outside the lock, so it may itself call the methods that take
        // lock_.
        std::lock_guard<std::mutex> guard(lock_);
        faults = faults_;
        const auto it = hooks_.find(procedure);
        if (it != hooks_.end()) hook = it->second;
    }
    if (hook) {
        if (std::optional<std::string> scripted = hook(args)) return scripted;
    }
    const std::string ok = be32(1);
    switch (procedure) {
    case 0:
    case 4:
    case 14:
    case 15:
    case 74:
    case 81:
    case 83:
        return ok;
    case 1:
        return be32(kProgramVersion) + be32(v) + ok;
    case 2:
        return agent_time() + be32(faults.refuseDisconnect ? 0 : 1);
    case 3:
        return system_info(v);
    case 73:
        return counted("no error") + be32(0);
    // Key exchange: the first field of the deciphered request is echoed with a fresh session key,
    // all under keyText_. The session key takes over from the next call.
    case 76: {
        std::string request = rpc::XdrIn(args).text();
        blowfish(request, keyText_, false);
        request.resize(std::strlen(request.c_str()));
        std::string challenge = first_field(request);
        // The replacement always differs from the original: 'A' becomes 'B', anything else 'A'.
        if (faults.wrongEcho && !challenge.empty()) challenge[0] = challenge[0] == 'A' ? 'B' : 'A';
        const std::string sessionKey = random_key();
        std::string text;
        if (faults.nonHexLength)
            text = "  g1x";
        else if (faults.emptyFirstField)
            text = "    ";
        else if (faults.oversizedKeyReply)
            text = hex4(300) + std::string(300, 'x');
        else
            text = hex4(0);
        // With an eight-character challenge the normal text is "   0", "   8", the challenge, "
        // 10" and the sixteen-character key.
        text += hex4(challenge.size()) + challenge + hex4(sessionKey.size()) + sessionKey;
        text += '\0';
        blowfish(text, keyText_, true);
        c.nextKey = sessionKey;
        return counted(text) + ok;
    }
    case 77: {
        std::string text = rpc::XdrIn(args).text();
        text.resize(std::strlen(text.c_str()));
        const std::string password = first_field(text);
        {
            std::lock_guard<std::mutex> guard(lock_);
            lastPassword_ = password;
        }
        // Returns before nextKey is set, so a refused client goes on under its present key, though
        // lastPassword_ already holds what it sent.
        if (faults.refusePassword) return counted("") + be32(0);
        c.nextKey = password;
        return counted("") + ok;
    }
    case 16:
    case 36:
    case 75:
        return be32(0) + ok;
    case 17: {
        if (args.size() < 4) return be32(0);
        std::lock_guard<std::mutex> guard(lock_);
        requests_[get_be32(args, 0)] = args.substr(4);
        return ok;
    }
    // Reading leaves the request in place; procedure 19 removes it.
    case 18: {
        if (args.size() < 4) return empty_request(v) + be32(0);
        std::lock_guard<std::mutex> guard(lock_);
        const auto it = requests_.find(get_be32(args, 0));
        if (it == requests_.end()) return empty_request(v) + be32(0);
        return it->second + ok;
    }
    case 19: {
        if (args.size() < 8) return be32(0);
        // Skips two words, the process id and one that is not used here, to reach the answer's
        // text.
        rpc::XdrIn in(args.substr(8));
        const std::string text = in.text();
        std::lock_guard<std::mutex> guard(lock_);
        answers_[get_be32(args, 0)] = text;
        requests_.erase(get_be32(args, 0));
        return ok;
    }
    case 20: {
        if (args.size() < 4) return counted("") + be32(0);
        std::lock_guard<std::mutex> guard(lock_);
        const auto it = answers_.find(get_be32(args, 0));
        if (it == answers_.end()) return counted("") + be32(0);
        return counted(it->second) + ok;
    }
    case 32:
        return counted("") + be32(0) + be32(0) + be32(0) + be32(0) + be32(0) + counted("") + be32(0) +
               be32(0) + be32(0) + be32(0) + be32(0) + ok;
    case 37:
        return counted("") + counted("") + counted("") + counted("") + counted("") + counted("") + be32(0) + ok;
    case 38:
        return be32(0) + be32(0) + ok;
    case 82:
        return be32(2) + be32(3) + ok;
    // No result makes serve reply that the procedure is unavailable; the call is still recorded.
    default:
        return std::nullopt;
    }
}

}  // namespace qk::test::agent

