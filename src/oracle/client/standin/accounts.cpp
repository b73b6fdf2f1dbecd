// Account checks of the stand-in.
#include "oracle/client/standin/accounts.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cctype>
#include <optional>
#include <stdexcept>

#include "oracle/client/ora_error.h"
#include "oracle/client/standin/sqlite_handle.h"

namespace qk::oracle_standin {

// Turns user names and passwords into the form standin_accounts stores, and checks or writes
// account rows with them. Both check_logon and set_account send the user through oracle_user_name
// and the password through password_sha256_hex, so changing either conversion leaves the rows
// already stored unmatched. The digest is written high nibble first: byte 0xA7 becomes "a7".
std::string password_sha256_hex(std::string_view password) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(password.data(), password.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 digest failed");
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 0x0f];
    }
    return hex;
}

std::string oracle_user_name(std::string_view user) {
    std::string name;
    // The inner cast keeps toupper defined for bytes above 0x7F, which are negative where char is
    // signed.
    for (char c : user) name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

Logon check_logon(sqlite3* db, std::string_view user, std::string_view password, int session_mode) {
    if (session_mode != 0 && session_mode != 2) throw ora_error(24300, "bad value for mode");
    std::string name = oracle_user_name(user);
    // Stays empty for a missing row and for a NULL hash alike, so both end in the same ORA-01017
    // as a wrong password.
    std::optional<std::string> stored;
    bool sysdba_right = false;
    {
        SqliteStatement account(
            db, "SELECT password_sha256, sysdba FROM standin_accounts WHERE username = ?");
        account.bind(1, name);
        if (account.step()) {
            stored = account.optional_text(0);
            sysdba_right = account.integer(1) != 0;
        }
    }
    std::string given = password_sha256_hex(password);
    // The size test has to come first, since CRYPTO_memcmp reads given.size() bytes from both
    // buffers.
    bool matches = stored && stored->size() == given.size() &&
                   CRYPTO_memcmp(stored->data(), given.data(), given.size()) == 0;
    if (!matches) throw ora_error(1017, "invalid username/password; logon denied");
    // Tested after the password, so a missing right is reported only once the password has
    // matched.
    if (session_mode == 2 && !sysdba_right) throw ora_error(1031, "insufficient privileges");
    return Logon{name, session_mode == 2};
}

// A single upsert creates or updates the row. MAX keeps a right given earlier: stored 1 and
// grant_sysdba false give MAX(1, 0) = 1.
void set_account(sqlite3* db, std::string_view user, std::string_view password, bool grant_sysdba) {
    SqliteStatement(
        db,
        "INSERT INTO standin_accounts (username, password_sha256, sysdba) VALUES (?, ?, ?)"
        " ON CONFLICT (username) DO UPDATE SET"
        " password_sha256 = excluded.password_sha256,"
        " sysdba = MAX(sysdba, excluded.sysdba)")
        .bind(1, oracle_user_name(user))
        .bind(2, password_sha256_hex(password))
        .bind(3, std::int64_t{grant_sysdba ? 1 : 0})
        .run();
}

}  // namespace qk::oracle_standin
