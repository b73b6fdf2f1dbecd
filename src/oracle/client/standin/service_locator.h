// Where the stand-in finds the database of an Easy Connect alias. The folder named by the
// environment variable QOLTIK_ORACLE_STANDIN holds one folder per listener, named "host" or
// "host:port" exactly as the alias writes them, and in it one database file per service,
// "SERVICE.sqlite". Names taken from the alias may only name entries directly inside those
// folders.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qk::oracle_standin {

inline constexpr const char* kStandinRootVariable = "QOLTIK_ORACLE_STANDIN";

// The parts of "//host[:port][/service]".
struct EasyConnect {
    std::string listener;  // "host" or "host:port", as written
    std::string service;   // empty when the alias names none
};

// Parses an alias; nothing when it is not an Easy Connect string the stand-in can serve
// (no leading "//", an empty host, a port that is not all digits, or a host or service that
// is not a plain folder or file name).
std::optional<EasyConnect> parse_easy_connect(std::string_view alias);

// A name usable as one entry of a folder: not empty, not "." or "..", no "/" and no zero.
bool is_plain_name(std::string_view name);

// The database file of the service that `alias` names, under the folder `root` (the value of
// QOLTIK_ORACLE_STANDIN, null or empty when unset). Raises otl_exception ORA-12154 for an
// alias it cannot parse, ORA-12541 when root or the listener folder is missing, ORA-12514
// when the listener has no such service. A fault of the folder or the file (unset,
// unreadable, of the wrong kind) is noted for the user first, and so is a listener folder or
// database file that does not exist (logon_problem.h).
std::filesystem::path locate_service(std::string_view alias, const char* root);

}  // namespace qk::oracle_standin
