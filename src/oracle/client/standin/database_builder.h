// Builds a stand-in database file: the schema, then the caller's SQL scripts, then the
// accounts given as settings. The file appears complete or not at all: it is built under a
// temporary name beside its place and renamed over an older file only at the end.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qk::oracle_standin {

// An account whose password (and possibly SYSDBA right) the build sets.
struct AccountSetting {
    std::string user;
    std::string password;
    bool sysdba = false;  // grant the SYSDBA right
};

struct BuildResult {
    std::filesystem::path database;                      // LISTENER/SERVICE.sqlite
    std::vector<std::string> accounts_without_password;  // nobody can log on as these
    bool replaced = false;                               // an older file was there
};

// Builds `listener_folder`/`service`.sqlite, creating the folder when needed, and replacing
// the file that was there (the result says so). `service` must be a plain file name. Scripts are trusted SQL run as they are, in order; they must not
// hold transaction statements. Throws std::runtime_error naming the script or the account
// that failed; the old file, if any, is then left as it was, and the folders the build made
// are removed again.
BuildResult build_standin_database(const std::filesystem::path& listener_folder,
                                   std::string_view service,
                                   std::span<const std::filesystem::path> scripts,
                                   std::span<const AccountSetting> accounts);

}  // namespace qk::oracle_standin
