// Free helpers of the Oracle connector around the Oracle client and the host: the Oracle home
// of an instance from the oratab file, the client's character set, the names of the local
// host, and two file-system tests.
#pragma once

#include <string>
#include <vector>

namespace OraclePlugin {

// The oratab file read by oracleHomeBySID.
inline constexpr const char* kDefaultOratabPath = "/var/opt/oracle/oratab";

// The path oracleHomeBySID reads; kDefaultOratabPath until setOratabPath changes it.
const std::string& oratabPath();
// Points oracleHomeBySID at another file (a test's fixture, a host that keeps it elsewhere);
// an empty path restores the default.
void setOratabPath(const std::string& path);

// The Oracle home recorded for the instance `sid` in the oratab file: the second field of the
// first line (comments cut at "#") that contains `sid`, else of the last "*:" line before
// that; empty when neither exists or the file cannot be read.
std::string oracleHomeBySID(const std::string& sid);

// Sets NLS_LANG in the environment: ".AL32UTF8" for true, empty for false. Must run before the
// Oracle client is initialised.
void nls_utf8(bool on);

// "localhost", then the host name (left out when it cannot be read).
std::vector<std::string> host_addresses();

// An entry of that name exists (a dangling symbolic link counts).
bool doesFileExist(const std::string& path);

// Reads the symbolic link `path` (at most 2047 bytes of it) into `target`; false, `target`
// unchanged, when it is not a readable link.
bool resolveLink(std::string& path, std::string& target);

// The local host's addresses; finds none.
class IPHelper {
  public:
    IPHelper() = default;
    ~IPHelper() = default;
    void find_addresses(std::vector<std::string>& addresses) { (void)addresses; }
};

}  // namespace OraclePlugin
