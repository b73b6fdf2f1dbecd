/*
 * Keeps a vault's alternates as a sorted set of address and port pairs, stores the set as text in
 * a cache file and turns it into vault handles. Saving formats the set, writes a temporary file
 * and renames it into place; loading reads the file whole and merges its lines into the set.
 * getAltVaultList loads only when the set is empty, then builds the handles from it. Both file
 * operations need the request and a usable vault id set beforehand.
 */
#include "resync/alternate_vault.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "diag/traceswitches.h"
#include "job/job_trace.h"
#include "records/request.h"
#include "resync/resync_module.h"
#include "resync/vault_files.h"
#include "session/session.h"

namespace {

// The wide parameter lets a value be checked before it is narrowed: 65537 is refused here, where
// 16 bits would wrap it to 1.
bool valid_port(long long port) { return port >= 1 && port <= 65535; }

// A write may take only part of the bytes, so the loop resumes after those already written. A
// result of 0 counts as failure, which keeps the loop from spinning.
bool write_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The whole file, opened without following a symbolic link; false when it cannot be read.
bool read_no_follow(const std::string& path, std::string& out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    // Tests the open descriptor, not the path, so the file checked is the file read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        // Bytes read before a failure stay in the output, so a caller may use it only after true.
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

}  // namespace

// ---- AlternateVaultInfo ------------------------------------------------------------------

std::string AlternateVaultInfo::serialize() const {
    return address + "," + std::to_string(port);
}

bool AlternateVaultInfo::deserialize(const std::string& entry) {
    const std::size_t comma = entry.find(',');
    if (comma == std::string::npos) return false;
    address = entry.substr(0, comma);
    // For "a,b,80" the text after the first comma is "b,80", which reads as 0 and so gives 2546.
    const int value = resync::atoi_text(std::string_view(entry).substr(comma + 1));
    port = valid_port(value) ? value : kLvrDefaultPort;
    return true;
}

std::string lvr_format_alt_lines(const AltVaultSet& vaults) {
    std::string text;
    for (const auto& [address, port] : vaults) {
        const std::string line = AlternateVaultInfo(address, port).serialize();
        // A five-digit port and the comma leave 121 characters for the address: 121 + 1 + 5 = 127.
        // The parser applies the same limit.
        if (line.size() > AlternateVaultInfo::kMaxLine ||
            address.find('\n') != std::string::npos)
            continue;
        text += line;
        text += '\n';
    }
    return text;
}

void lvr_parse_alt_lines(std::string_view text, AltVaultSet& vaults) {
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        const std::string_view line =
            text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        if (line.empty()) return;
        at = end == std::string_view::npos ? text.size() : end + 1;
        if (line.size() > AlternateVaultInfo::kMaxLine) continue;  // never one of ours
        AlternateVaultInfo info;
        // The cast loses nothing, as deserialize leaves a port of 1 to 65535; a pair already in
        // the set is not added twice.
        if (info.deserialize(std::string(line)))
            vaults.emplace(info.address, static_cast<std::uint16_t>(info.port));
    }
}

// ---- LVRVault ----------------------------------------------------------------------------

LVRVault::LVRVault(const std::string& address, req* r, bool isPreferred)
    : vaultAddress(address), request(r), preferred(isPreferred) {
    if (r == nullptr) return;
    vaultID = r->coninf.taskvaultid;
    savedPassword = r->coninf.password;
    port = valid_port(r->coninf.ports[0]) ? r->coninf.ports[0] : kLvrDefaultPort;
}

LVRVault& LVRVault::operator=(const LVRVault& other) {
    if (this != &other) copyFrom(other);
    return *this;
}

// The copy constructor is defaulted but assignment uses this list, so a new field must be added
// here too. Both handles then share one request.
void LVRVault::copyFrom(const LVRVault& other) {
    type = other.type;
    vaultID = other.vaultID;
    sessionType = other.sessionType;
    vaultAddress = other.vaultAddress;
    port = other.port;
    savedPassword = other.savedPassword;
    request = other.request;
    preferred = other.preferred;
    synchSucceeded = other.synchSucceeded;
    connectTime = other.connectTime;
    lvrStatusText = other.lvrStatusText;
    lvrStatus = other.lvrStatus;
    lvrSupported = other.lvrSupported;
    deltaRecreationSupported = other.deltaRecreationSupported;
    lvrChecked = other.lvrChecked;
    connectionStatus = other.connectionStatus;
    connectState = other.connectState;
    conCount = other.conCount;
    altVaults = other.altVaults;
    altVaultList = other.altVaultList;
    taskLvrStatus = other.taskLvrStatus;
    bypassSatellite = other.bypassSatellite;
    isLVRTaskLevelBackupRedirectionSupported = other.isLVRTaskLevelBackupRedirectionSupported;
    bypassSatelliteSet = other.bypassSatelliteSet;
}

// With a null request or no pss, sessionType keeps its earlier value.
void LVRVault::setRequest(req* r) {
    request = r;
    if (r != nullptr && r->pss != nullptr) sessionType = r->pss->type;
}

void LVRVault::saveAltVaults() {
    job::TraceScope scope(motrace::tLVR, "LVRVault::saveAltVaults");
    if (request == nullptr || !resync::vault_id_names_a_file(vaultID)) return;
    const std::string path = LVRHelper::getAltFileName(request->datadir, vaultID);
    // Staying in the same folder lets the rename replace the old file in one step. mkostemp fills
    // in the X's in this string, which then names the file to rename or unlink.
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // owner access only, never an old file
    if (fd < 0) return;
    // Flushed before the rename, so the final name is not given to contents still unwritten.
    const bool written = write_all(fd, lvr_format_alt_lines(altVaults)) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(temp.c_str(), path.c_str()) != 0) ::unlink(temp.c_str());
}

bool LVRVault::loadAltVaults() {
    job::TraceScope scope(motrace::tLVR, "LVRVault::loadAltVaults");
    if (request == nullptr || !resync::vault_id_names_a_file(vaultID)) return false;
    std::string text;
    if (!read_no_follow(LVRHelper::getAltFileName(request->datadir, vaultID), text)) return false;
    lvr_parse_alt_lines(text, altVaults);
    resync::log_info(resync::kMsgAltCacheRead, {});
    return true;
}

void LVRVault::getAltVaultList(std::vector<LVRVault>& out) {
    job::TraceScope scope(motrace::tLVR, "LVRVault::getAltVaultList");
    out.clear();
    if (altVaults.empty()) (void)loadAltVaults();
    if (!altVaultList.empty()) {
        out = altVaultList;
        return;
    }
    for (const auto& [address, altPort] : altVaults) {
        LVRVault alternate(*this);
        alternate.vaultAddress = address;
        alternate.port = altPort;
        alternate.preferred = false;
        // The copy keeps the id, password and request, but this vault's checks and connection
        // state say nothing about the alternate, so they start afresh.
        alternate.lvrChecked = false;
        alternate.connectState = 0;
        alternate.conCount = 0;
        out.push_back(alternate);
        altVaultList.push_back(alternate);
    }
}
