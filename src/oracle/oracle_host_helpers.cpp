// Host helpers of the Oracle connector.
#include "oracle/oracle_host_helpers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace OraclePlugin {

namespace {

std::string& configuredOratab() {
    static std::string path = kDefaultOratabPath;
    return path;
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// The text between the first and the second ":" of an oratab line; to the end of the line
// when there is no second ":", empty when there is no ":".
std::string homeField(const std::string& line) {
    std::size_t first = line.find(':');
    if (first == std::string::npos) return {};
    std::size_t second = line.find(':', first + 1);
    return line.substr(first + 1,
                       second == std::string::npos ? std::string::npos : second - first - 1);
}

}  // namespace

const std::string& oratabPath() {
    return configuredOratab();
}

void setOratabPath(const std::string& path) {
    configuredOratab() = path.empty() ? std::string(kDefaultOratabPath) : path;
}

std::string oracleHomeBySID(const std::string& sid) {
    std::string result;
    std::string wildcardHome;
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(oratabPath().c_str(), "rb"));
    if (!file) return result;

    char piece[2048];
    std::string line;
    bool more = true;
    while (more) {
        // A whole line, however long; the last one may lack its line end.
        line.clear();
        bool ended = false;
        while (!ended) {
            if (std::fgets(piece, sizeof piece, file.get()) == nullptr) {
                more = false;
                break;
            }
            line += piece;
            ended = !line.empty() && line.back() == '\n';
        }
        if (line.empty()) continue;

        line.resize(line.find_first_of("\r\n") == std::string::npos ? line.size()
                                                                    : line.find_first_of("\r\n"));
        if (std::size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
        if (line.find_first_not_of(" \t") == std::string::npos) continue;

        if (line.find("*:") != std::string::npos) {
            wildcardHome = homeField(line);
            continue;
        }
        if (line.find(sid) != std::string::npos) {
            result = homeField(line);
            break;
        }
    }
    if (result.empty() && !wildcardHome.empty()) result = wildcardHome;
    return result;
}

void nls_utf8(bool on) {
    // putenv keeps the pointer: the texts must outlive the process's use of the environment.
    static char utf8[] = "NLS_LANG=.AL32UTF8";
    static char none[] = "NLS_LANG=";
    ::putenv(on ? utf8 : none);
}

std::vector<std::string> host_addresses() {
    std::vector<std::string> addresses{"localhost"};
    char name[128] = {};
    if (::gethostname(name, sizeof name - 1) == 0) addresses.emplace_back(name);
    return addresses;
}

bool doesFileExist(const std::string& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

bool resolveLink(std::string& path, std::string& target) {
    char buffer[2048] = {};
    ssize_t length = ::readlink(path.c_str(), buffer, sizeof buffer - 1);
    if (length < 0) return false;
    target.assign(buffer, static_cast<std::size_t>(length));
    return true;
}

}  // namespace OraclePlugin
