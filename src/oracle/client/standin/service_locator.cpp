// Easy Connect aliases mapped to stand-in database files.
#include "oracle/client/standin/service_locator.h"

#include <algorithm>
#include <cctype>
#include <system_error>

#include "oracle/client/ora_error.h"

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

std::filesystem::path locate_service(std::string_view alias, const char* root) {
    std::optional<EasyConnect> parts = parse_easy_connect(alias);
    if (!parts) throw ora_error(12154, "TNS:could not resolve the connect identifier specified");
    if (root == nullptr || *root == '\0') throw ora_error(12541, "TNS:no listener");

    std::error_code ignored;
    std::filesystem::path listener = std::filesystem::path(root) / parts->listener;
    if (!std::filesystem::is_directory(listener, ignored)) {
        throw ora_error(12541, "TNS:no listener");
    }
    std::filesystem::path database = listener / (parts->service + ".sqlite");
    if (parts->service.empty() || !std::filesystem::is_regular_file(database, ignored)) {
        throw ora_error(12514,
                        "TNS:listener does not currently know of service requested in connect "
                        "descriptor");
    }
    return database;
}

}  // namespace qk::oracle_standin
