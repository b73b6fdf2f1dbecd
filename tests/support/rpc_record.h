// The RPC record codec of the test peers (the vault simulator's dispatcher and the agent
// simulator), written from the record layout and not from the client's code:
//   call:  size, xid, 0, 2, program, version, procedure, credentials, verifier, arguments
//   reply: size, xid, 1, 0 (accepted), verifier, state, then the results (state 0) or the
//          two words low, high (states 1 to 5)
// The size word counts itself. Words are big-endian; credentials and verifier are a flavour
// word and counted bytes; counted bytes and texts are a length word and exactly those bytes
// (no padding). A peer that enciphers its records does so after the size word, so the codec
// reads and writes the rest (the body) and the size word apart.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qk::test::rpc {

inline std::string be32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

inline std::uint32_t get_be32(const std::string& bytes, std::size_t at) {
    return (std::uint32_t{static_cast<unsigned char>(bytes[at])} << 24) |
           (std::uint32_t{static_cast<unsigned char>(bytes[at + 1])} << 16) |
           (std::uint32_t{static_cast<unsigned char>(bytes[at + 2])} << 8) |
           std::uint32_t{static_cast<unsigned char>(bytes[at + 3])};
}

// Reads XDR values; a read past the end sets failed() and gives 0 or empty values.
class XdrIn {
  public:
    explicit XdrIn(std::string bytes) : bytes_(std::move(bytes)) {}
    std::uint32_t u32() {
        if (failed_ || remaining() < 4) {
            failed_ = true;
            return 0;
        }
        const std::uint32_t v = get_be32(bytes_, at_);
        at_ += 4;
        return v;
    }
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
    // One byte (xdr_char).
    std::uint8_t u8() {
        if (failed_ || remaining() < 1) {
            failed_ = true;
            return 0;
        }
        return static_cast<std::uint8_t>(bytes_[at_++]);
    }
    // Counted bytes.
    std::string text() {
        const std::uint32_t n = u32();
        return failed_ ? std::string() : raw(n);
    }
    // `n` bytes, no count.
    std::string raw(std::size_t n) {
        if (failed_ || remaining() < n) {
            failed_ = true;
            return {};
        }
        std::string s = bytes_.substr(at_, n);
        at_ += n;
        return s;
    }
    std::size_t remaining() const { return bytes_.size() - at_; }
    // What has not been read yet.
    std::string rest() const { return bytes_.substr(at_); }
    bool failed() const { return failed_; }
    const std::string& bytes() const { return bytes_; }

  private:
    std::string bytes_;
    std::size_t at_ = 0;
    bool failed_ = false;
};

// Writes XDR values.
class XdrOut {
  public:
    XdrOut& u32(std::uint32_t v) {
        bytes_ += be32(v);
        return *this;
    }
    XdrOut& i32(std::int32_t v) { return u32(static_cast<std::uint32_t>(v)); }
    XdrOut& u8(std::uint8_t v) {
        bytes_ += static_cast<char>(v);
        return *this;
    }
    // Counted bytes.
    XdrOut& text(const std::string& s) {
        u32(static_cast<std::uint32_t>(s.size()));
        bytes_ += s;
        return *this;
    }
    // No count.
    XdrOut& raw(const std::string& s) {
        bytes_ += s;
        return *this;
    }
    const std::string& bytes() const { return bytes_; }

  private:
    std::string bytes_;
};

// Reply states of an accepted call.
enum class AcceptState : std::uint32_t {
    Success = 0,
    ProgUnavail = 1,
    ProgMismatch = 2,
    ProcUnavail = 3,
    GarbageArgs = 4,
    SystemError = 5,
};

inline constexpr std::uint32_t kCallDirection = 0;
inline constexpr std::uint32_t kReplyDirection = 1;
inline constexpr std::uint32_t kRpcVersion = 2;

// The header of a call record, as it stands after the size word.
struct CallHeader {
    std::uint32_t xid = 0;
    std::uint32_t direction = 0;
    std::uint32_t rpcVersion = 0;
    std::uint32_t prog = 0;
    std::uint32_t vers = 0;
    std::uint32_t proc = 0;
    std::int32_t credFlavour = 0;
    std::string credentials;
    std::uint32_t verifierFlavour = 0;
    std::string verifier;
};

// Reads a call header from `in`, which then stands at the arguments; `in.failed()` tells a
// record too short for its header. The direction and RPC version are left to the caller.
inline CallHeader read_call_header(XdrIn& in) {
    CallHeader h;
    h.xid = in.u32();
    h.direction = in.u32();
    h.rpcVersion = in.u32();
    h.prog = in.u32();
    h.vers = in.u32();
    h.proc = in.u32();
    h.credFlavour = in.i32();
    h.credentials = in.text();
    h.verifierFlavour = in.u32();
    h.verifier = in.text();
    return h;
}

// The body of an accepted reply (no size word): the results for state 0, else the words
// low and high. The verifier is of flavour 0 without body, or of flavour 1 with this body.
inline std::string reply_body(std::uint32_t xid, AcceptState state, const std::string& results,
                              std::uint32_t low = 0, std::uint32_t high = 0,
                              const std::optional<std::string>& verifierBody = std::nullopt) {
    XdrOut body;
    body.u32(xid).u32(kReplyDirection).u32(0);
    if (verifierBody)
        body.u32(1).text(*verifierBody);
    else
        body.u32(0).u32(0);
    body.u32(static_cast<std::uint32_t>(state));
    if (state == AcceptState::Success)
        body.raw(results);
    else
        body.u32(low).u32(high);
    return body.bytes();
}

// A record's body preceded by its size word.
inline std::string sized(const std::string& body) { return be32(static_cast<std::uint32_t>(body.size() + 4)) + body; }

}  // namespace qk::test::rpc
