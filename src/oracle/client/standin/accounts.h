// The accounts of a stand-in database (table standin_accounts): who may log on, with which
// password, and who may open SYSDBA sessions. Passwords are kept only as their SHA-256.
#pragma once

#include <sqlite3.h>

#include <string>
#include <string_view>

namespace qk::oracle_standin {

// SHA-256 of the password as 64 lower-case hex digits.
std::string password_sha256_hex(std::string_view password);

// The account name Oracle uses for a user name given without quotes: upper case.
std::string oracle_user_name(std::string_view user);

struct Logon {
    std::string username;  // the account that logged on
    bool sysdba = false;   // the session is a SYSDBA session
};

// Checks a logon in session mode 0 (default) or 2 (SYSDBA). Raises otl_exception ORA-24300
// for another mode, ORA-01017 for an unknown user, a wrong password or an account without
// password, ORA-01031 for SYSDBA without the right.
Logon check_logon(sqlite3* db, std::string_view user, std::string_view password, int session_mode);

// Creates the account or sets its password; `grant_sysdba` also gives it the SYSDBA right (a
// right it has already is kept either way).
void set_account(sqlite3* db, std::string_view user, std::string_view password, bool grant_sysdba);

}  // namespace qk::oracle_standin
