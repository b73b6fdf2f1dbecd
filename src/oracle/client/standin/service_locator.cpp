// Easy Connect aliases mapped to stand-in database files.
#include "oracle/client/standin/service_locator.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <string>
#include <system_error>

#include "oracle/client/ora_error.h"
#include "oracle/client/standin/logon_problem.h"

namespace qk::oracle_standin {

// Turns a connect alias into the path of a SQLite file below a root folder. locate_service drives
// it: parse_easy_connect splits the alias, then the root, the listener folder and the database
// file are examined in that order, and the first one that is not usable ends the search with an
// Oracle error. Alias text becomes path components, so parsing puts host and service through
// is_plain_name before a path is built. Problems with the folders or the file are noted before the
// throw, because the Oracle errors do not name the path.
bool is_plain_name(std::string_view name) {
    // The length 2 keeps the zero in the set of refused characters; built from the bare literal,
    // the view would end before it.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

std::optional<EasyConnect> parse_easy_connect(std::string_view alias) {
    if (!alias.starts_with("//")) return std::nullopt;
    alias.remove_prefix(2);
    std::size_t slash = alias.find('/');
    // Without a slash, npos makes substr take the whole rest. "//db1:1521/ORCL" gives listener
    // "db1:1521" and service "ORCL"; "//db1" and "//db1/" both give an empty service, which still
    // parses and is turned down later by locate_service.
    std::string_view listener = alias.substr(0, slash);
    std::string_view service =
        slash == std::string_view::npos ? std::string_view() : alias.substr(slash + 1);
    std::size_t colon = listener.find(':');
    std::string_view host = listener.substr(0, colon);
    if (host.empty() || !is_plain_name(host)) return std::nullopt;
    // A colon demands a port: "db1:" is refused, and so is "db1:15:21", whose port text is
    // "15:21".
    if (colon != std::string_view::npos) {
        std::string_view port = listener.substr(colon + 1);
        bool digits = !port.empty() && std::all_of(port.begin(), port.end(), [](char c) {
            return std::isdigit(static_cast<unsigned char>(c)) != 0;
        });
        if (!digits) return std::nullopt;
    }
    if (!service.empty() && !is_plain_name(service)) return std::nullopt;
    return EasyConnect{std::string(listener), std::string(service)};
}

namespace {

// The system's reason why `path`, which exists, is not the kind of entry it should be.
std::string wrong_kind(std::filesystem::file_type type, bool want_folder) {
    if (want_folder) return std::generic_category().message(ENOTDIR);
    if (type == std::filesystem::file_type::directory) {
        return std::generic_category().message(EISDIR);
    }
    return "not a regular file";
}

enum class Entry { kUsable, kMissing, kFaulty };

// Whether `path` is usable as a folder (or a regular file), missing, or at fault: a fault is
// noted for the user, with `what` naming the entry. An entry that cannot even be looked at
// is its folder's fault, since that folder was looked at and found usable just before:
// `folder_what` names the folder then (empty: no folder of the stand-in's is above it).
Entry examine(const std::filesystem::path& path, bool want_folder, const std::string& what,
              const std::string& folder_what) {
    std::error_code error;
    std::filesystem::file_status status = std::filesystem::status(path, error);
    std::string reason;
    if (error == std::errc::permission_denied && !folder_what.empty()) {
        note_logon_problem(folder_what + " " + path.parent_path().string() +
                           " cannot be used: " + error.message());
        return Entry::kFaulty;
    }
    // A missing entry can set the error too, so that one code passes on to the exists test and
    // ends as kMissing. Nothing is noted for it here; the caller words that case.
    if (error && error != std::errc::no_such_file_or_directory) {
        reason = error.message();
    } else if (!std::filesystem::exists(status)) {
        return Entry::kMissing;
    } else if (want_folder ? std::filesystem::is_directory(status)
                           : std::filesystem::is_regular_file(status)) {
        return Entry::kUsable;
    } else {
        reason = wrong_kind(status.type(), want_folder);
    }
    note_logon_problem(what + " " + path.string() + " cannot be used: " + reason);
    return Entry::kFaulty;
}

}  // namespace

std::filesystem::path locate_service(std::string_view alias, const char* root) {
    std::optional<EasyConnect> parts = parse_easy_connect(alias);
    if (!parts) throw ora_error(12154, "TNS:could not resolve the connect identifier specified");
    const otl_exception no_listener = ora_error(12541, "TNS:no listener");
    const otl_exception no_service = ora_error(
        12514, "TNS:listener does not currently know of service requested in connect descriptor");
    if (root == nullptr || *root == '\0') {
        note_logon_problem(std::string(kStandinRootVariable) +
                           " is not set: it names the folder of the databases the Oracle client "
                           "reaches (<host>[:port]/<SERVICE>.sqlite).");
        throw no_listener;
    }
    const std::string root_what = std::string("The stand-in folder (") + kStandinRootVariable + ")";
    const std::string listener_what = "The stand-in listener folder";
    Entry found = examine(root, true, root_what, std::string());
    if (found == Entry::kMissing) {
        note_logon_problem(root_what + " " + root +
                           " cannot be used: " + std::generic_category().message(ENOENT));
    }
    if (found != Entry::kUsable) throw no_listener;

    // The parsed listener holds no slash, so the path operator appends it instead of replacing
    // root, as it would with an absolute path. Root "/data" and "//db1:1521/ORCL" lead to
    // "/data/db1:1521/ORCL.sqlite".
    std::filesystem::path listener = std::filesystem::path(root) / parts->listener;
    std::filesystem::path database;
    if (!parts->service.empty()) database = listener / (parts->service + ".sqlite");
    found = examine(listener, true, listener_what, root_what);
    if (found == Entry::kMissing) note_no_database(alias, parts->service, database);
    if (found != Entry::kUsable) throw no_listener;

    // Without a service there is no file to examine, and the path is still empty. Counting that as
    // missing gives ORA-12514 rather than ORA-12541, since the listener folder was found.
    found = parts->service.empty() ? Entry::kMissing
                                   : examine(database, false, "The stand-in database",
                                             listener_what);
    if (found == Entry::kMissing) note_no_database(alias, parts->service, database);
    if (found != Entry::kUsable) throw no_service;
    return database;
}

}  // namespace qk::oracle_standin
