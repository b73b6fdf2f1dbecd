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

bool is_plain_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

std::optional<EasyConnect> parse_easy_connect(std::string_view alias) {
    if (!alias.starts_with("//")) return std::nullopt;
    alias.remove_prefix(2);
    std::size_t slash = alias.find('/');
    std::string_view listener = alias.substr(0, slash);
    std::string_view service =
        slash == std::string_view::npos ? std::string_view() : alias.substr(slash + 1);
    std::size_t colon = listener.find(':');
    std::string_view host = listener.substr(0, colon);
    if (host.empty() || !is_plain_name(host)) return std::nullopt;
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

// Whether `path` is usable as a folder (or a regular file). Nothing is noted for an entry
// that does not exist unless `missing_is_fault`: a missing listener or service is what the
// Oracle error says.
bool usable(const std::filesystem::path& path, bool want_folder, bool missing_is_fault,
            const std::string& what) {
    std::error_code error;
    std::filesystem::file_status status = std::filesystem::status(path, error);
    std::string reason;
    if (error && error != std::errc::no_such_file_or_directory) {
        reason = error.message();
    } else if (!std::filesystem::exists(status)) {
        if (!missing_is_fault) return false;
        reason = std::generic_category().message(ENOENT);
    } else if (want_folder ? std::filesystem::is_directory(status)
                           : std::filesystem::is_regular_file(status)) {
        return true;
    } else {
        reason = wrong_kind(status.type(), want_folder);
    }
    note_logon_problem(what + " " + path.string() + " cannot be used: " + reason);
    return false;
}

}  // namespace

std::filesystem::path locate_service(std::string_view alias, const char* root) {
    std::optional<EasyConnect> parts = parse_easy_connect(alias);
    if (!parts) throw ora_error(12154, "TNS:could not resolve the connect identifier specified");
    const otl_exception no_listener = ora_error(12541, "TNS:no listener");
    if (root == nullptr || *root == '\0') {
        note_logon_problem(std::string(kStandinRootVariable) +
                           " is not set: it names the folder of the databases the Oracle client "
                           "reaches (<host>[:port]/<SERVICE>.sqlite).");
        throw no_listener;
    }
    if (!usable(root, true, true,
                std::string("The stand-in folder (") + kStandinRootVariable + ")")) {
        throw no_listener;
    }
    std::filesystem::path listener = std::filesystem::path(root) / parts->listener;
    if (!usable(listener, true, false, "The stand-in listener folder")) throw no_listener;
    std::filesystem::path database = listener / (parts->service + ".sqlite");
    if (parts->service.empty() || !usable(database, false, false, "The stand-in database")) {
        throw ora_error(12514,
                        "TNS:listener does not currently know of service requested in connect "
                        "descriptor");
    }
    return database;
}

}  // namespace qk::oracle_standin
