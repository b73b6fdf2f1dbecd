// qoltik-standin-db: builds the database file of a stand-in Oracle service from the schema
// and SQL scripts, and sets account passwords.
//
//   qoltik-standin-db [--account USER=PASSWORD]... [--sysdba USER=PASSWORD]...
//                     <listener-folder> <service> <script>...
//
// writes <listener-folder>/<service>.sqlite, and says on standard error when it replaced a
// database that was there. --account sets the account's password (creating the account when
// the scripts did not); --sysdba also grants it the SYSDBA right.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "oracle/client/standin/database_builder.h"

namespace {

using qk::oracle_standin::AccountSetting;

int usage(const char* program) {
    std::fprintf(stderr,
                 "usage: %s [--account USER=PASSWORD]... [--sysdba USER=PASSWORD]...\n"
                 "          <listener-folder> <service> <script>...\n"
                 "Builds <listener-folder>/<service>.sqlite from the stand-in schema and the\n"
                 "scripts, replacing a database that is there. --account sets an account's\n"
                 "password; --sysdba also grants it the SYSDBA right.\n",
                 program);
    return 2;
}

bool parse_account(std::string_view text, bool sysdba, std::vector<AccountSetting>& accounts) {
    std::size_t equals = text.find('=');
    if (equals == 0 || equals == std::string_view::npos) return false;
    accounts.push_back(AccountSetting{std::string(text.substr(0, equals)),
                                      std::string(text.substr(equals + 1)), sysdba});
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<AccountSetting> accounts;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        if (argument == "--account" || argument == "--sysdba") {
            if (i + 1 == argc || !parse_account(argv[i + 1], argument == "--sysdba", accounts)) {
                return usage(argv[0]);
            }
            ++i;
        } else if (argument.starts_with("--")) {
            return usage(argv[0]);
        } else {
            positional.emplace_back(argument);
        }
    }
    if (positional.size() < 2) return usage(argv[0]);

    std::vector<std::filesystem::path> scripts(positional.begin() + 2, positional.end());
    try {
        qk::oracle_standin::BuildResult result = qk::oracle_standin::build_standin_database(
            positional[0], positional[1], scripts, accounts);
        for (const std::string& account : result.accounts_without_password) {
            std::fprintf(stderr, "warning: account %s has no password; nobody can log on as it\n",
                         account.c_str());
        }
        if (result.replaced) {
            std::fprintf(stderr, "replaced the existing database %s\n", result.database.c_str());
        }
        std::printf("%s\n", result.database.c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.what());
        return 1;
    }
    return 0;
}
