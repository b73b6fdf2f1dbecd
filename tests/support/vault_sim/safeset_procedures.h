// The vault simulator's safeset service, procedure by procedure, on the RPC dispatcher:
// status (0), login (1), disconnect (24) and the extended status (28). Records are read
// and written from their wire layouts (big-endian words, one-byte chars, counted texts
// without padding, the 20-byte date-time), not with the client's filters. What the vault
// answers is the test's to set; what the client sent is kept for the test to check.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/vault_sim/rpc_dispatcher.h"

namespace qk::test::vault {

inline constexpr std::uint32_t kSafesetProgram = 600000001;
inline constexpr std::uint32_t kSafesetVersion = 6000;

// A date-time as it travels: bias in minutes (the low 12 bits of the zone word), flags (its
// high 4 bits), then the fields.
struct WireTime {
    int bias = 0;
    int flags = 0;
    int year = 2026, month = 12, day = 14, hour = 8, minute = 30, second = 15;
    int hundredths = 0, tenthousandths = 0, millionths = 0;
    std::uint32_t last = 0;
};
void write_time(XdrOut& out, const WireTime& t);

// One login request as the vault read it.
struct LoginSeen {
    int fields = 0;  // texts received (3 to 6)
    std::string account, username;
    std::string passwordField;  // as it travelled
    std::string password;       // descrambled (from version 3), or the field itself
    std::string nodename, ifaddr, clientversion;
};

struct SafesetAnswers {
    // The status reply.
    std::uint32_t value1 = 0x060A00;
    std::uint8_t flag = 0;
    std::uint32_t connid = 0x5157;
    std::uint32_t value2 = 0;
    std::uint32_t xdrversion = 3100;
    // The extended status byte; none: procedure 28 is not served.
    std::optional<std::uint8_t> statusex = 0;
    // The login reply.
    std::int32_t loginResult = 1;
    std::uint32_t loginValue = 0;
    WireTime loginTime;
    std::string vaultid = "VLT-0001";
    // The disconnect reply.
    std::int32_t disconnectResult = 0;
    WireTime disconnectTime;
    // Status calls from this count on (1-based) are answered with a system error.
    std::optional<int> failStatusFrom;
    // The securing exchange (procedures 32 and 33): the vault answers under this password.
    std::string securePassword = "secret";
    std::int32_t secureResult1 = 0;
    std::int32_t secureResult2 = 0;
    std::string secureField = "VAULT-NONCE-17";
    std::string secureSessionKey = "a-session-key-of-the-vault";
    int secureWindow = 30;
    std::string secureDecision = "1";
    bool secureWrongEcho = false;  // send the challenge back with its first byte changed
};

// The securing exchange as the vault read it: the fields of the first message (deciphered
// under the shared key text) and the field the client sent back.
struct SecureSeen {
    std::vector<std::string> fields;  // identification, address, account, user, challenge
    std::string window;               // the client's four-character window
    std::string echoed;               // the second message's field
};

class SafesetProcedures {
  public:
    // Registers the procedures on `dispatcher` (which must outlive this object's use).
    explicit SafesetProcedures(RpcDispatcher& dispatcher, std::uint32_t version = kSafesetVersion);

    void setAnswers(SafesetAnswers answers);
    SafesetAnswers answers() const;

    int statusCalls() const;
    int statusExCalls() const;
    int disconnectCalls() const;
    std::vector<LoginSeen> logins() const;
    std::vector<SecureSeen> secures() const;

  private:
    mutable std::mutex lock_;
    SafesetAnswers answers_;
    int statusCalls_ = 0;
    int statusExCalls_ = 0;
    int disconnectCalls_ = 0;
    std::vector<LoginSeen> logins_;
    std::vector<SecureSeen> secures_;
};

}  // namespace qk::test::vault
