// LVRVault: one vault of the alternate-vault step (the preferred vault or one of its
// alternates) with what the step learns about it; AlternateVaultInfo: one alternate in the
// cache file of a vault's alternate list.
//
// The cache file (<work folder>/<vault id>.ALT) holds one line "address,port" per alternate,
// in address and then port order; reading stops at the first empty line. It is written
// whole under a temporary name, owner access only, and renamed over the old one, and read
// without following a symbolic link.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/isotime.h"

struct req;

// Kinds of run the alternate-vault step serves.
inline constexpr int kLvrBackup = 1;
inline constexpr int kLvrRestore = 2;
inline constexpr int SYNCHCMD = 3;
inline constexpr int kLvrTargetSearch = 4;

// The port a vault is reached on when none is known.
inline constexpr int kLvrDefaultPort = 2546;

enum LvrTaskStatusResult { kLvrTaskStatusResultSuccess = 0, kLvrTaskStatusResultFailure = 1 };

using AltVaultSet = std::set<std::pair<std::string, std::uint16_t>>;

class AlternateVaultInfo {
  public:
    // The longest line form, without its newline.
    static constexpr std::size_t kMaxLine = 127;

    AlternateVaultInfo() = default;
    AlternateVaultInfo(std::string addr, int p) : address(std::move(addr)), port(p) {}

    // "address,port".
    std::string serialize() const;
    // Parses one line: the address before the first comma, the port after it read as atoi
    // reads (no digits: 0); a port outside 1 to 65535 becomes 2546. False (unchanged) for a
    // line without a comma.
    bool deserialize(const std::string& entry);

    std::string address;
    int port = 0;
};

// The cache file's text for a set, one line per element in the set's order. An element
// whose line would be longer than AlternateVaultInfo::kMaxLine, or whose address holds a
// line end, is left out: a cut address would name another host.
std::string lvr_format_alt_lines(const AltVaultSet& vaults);
// Adds the lines of a cache file's text to the set, up to the first empty line or the end.
// Lines without a comma and over-long lines are passed over.
void lvr_parse_alt_lines(std::string_view text, AltVaultSet& vaults);

// The synch number of the safeset a restore request reads (its input name's
// fifth node element, read as atoi reads it); 0 for another request or a name without one.
int lvr_restore_synch_number(req* request);

class LVRVault {
  public:
    LVRVault() = default;
    // The vault at `address`, working through `request` (not owned): its id is the
    // connection definition's registration vault id, its port the definition's first port
    // when valid, and the definition's password is kept to be put back after a connection.
    LVRVault(const std::string& address, req* request, bool preferred);
    LVRVault(const LVRVault& other) = default;
    LVRVault& operator=(const LVRVault& other);

    void setRequest(req* request);

    // Writes the cache file of this vault's alternates from altVaults; a vault id that
    // cannot name a file, or a file that cannot be written, writes nothing.
    void saveAltVaults();
    // Adds the cache file's alternates to altVaults (it is not cleared) and logs 7728;
    // false, with nothing logged, when there is no cache file or it cannot be read.
    bool loadAltVaults();
    // The alternates' handles: copies of this handle, one per alternate, built once (from
    // the cache file when altVaults is empty) and then served from altVaultList.
    void getAltVaultList(std::vector<LVRVault>& out);

    // Questions asked of the vault over the request's open session, once connected.
    //
    // The alternate-vault capability (logged 7721 or 7722, except on a restore's later
    // parts); marks this connection as checked.
    bool isLVRSupported();
    // The delta-recreation capability, also copied into the request's capability field
    // (never into its delta-recreation flag, which names what the run itself does).
    bool isDeltaRecreationSupported();
    bool getIsLVRTaskLevelBackupRedirectionSupported();
    // The vault-level status: the current status text is sent and replaced by the vault's.
    // Throws the registration client's integer when the call fails or is refused.
    bool getLVRStatusFromVault(std::string& text);
    // The task-level status (success at once when the vault has none), after asking the
    // vault to bypass its satellite when bypassSatellite is set (a refusal is a failure).
    // Throws as getLVRStatusFromVault.
    LvrTaskStatusResult getLVRTaskStatusFromVault(std::string& text);
    // The task-level answer where the vault gives one, else the vault-level one.
    bool isTaskAllowed() const;
    // Whether the task may use this vault: a preferred vault without the capability may.
    bool getLVRStatus(std::string& text);
    // The questions after a connection: capabilities each time, the status and (for the
    // preferred vault) its alternates once per connection, with their cache file written or
    // deleted. False only when the task-level status fails.
    bool do_LVRConnect();

    // Opens, or reuses, the request's session for this vault: the connection definition is
    // pointed at vaultAddress and the id the login records becomes vaultID. A vault that
    // rejected a connection, or refused the task, is not tried again. The first call makes
    // one try with the definition's reconnection settings switched off, later ones up to
    // ten tries 30 seconds apart. For a vault session the capability and status questions,
    // the computer and task validation and the work folder's assignment follow. A session
    // open for another address is ended first (only one vault is connected at a time per
    // request). An address that does not fit the connection definition is refused, never
    // cut: a cut address names another host. False on any failure; only the exceptions of
    // the status questions pass through.
    bool connect();
    // Ends the request's session (releasing the work folder first unless skipDeassign) and
    // puts the kept password and the TCP transport back into the connection definition.
    // False only when the vault refused the release; the session then stays open.
    bool disconnect(bool skipDeassign);

    // The per-vault step of the alternate-vault processor: connects, brings this vault's
    // synch file for the task up to date where the kind of run needs it, and stays connected
    // only for a backup that will use the session. True when the vault took part, or when
    // the preferred vault cannot be reached but its cache file names alternates. The status
    // questions' exceptions pass through.
    bool process();
    // Brings this vault's synch file for the task in line with the vault over the request's
    // session; sets synchSucceeded.
    void synchWithServer();
    // Restore only: whether this vault's synch file holds an active entry for the safeset
    // being restored. Nothing is opened for other kinds or after a failed connection.
    bool isSynEntryContained();

    int type = 0;
    std::string vaultID;
    int sessionType = 1;
    std::string vaultAddress;
    int port = kLvrDefaultPort;
    std::string savedPassword;
    req* request = nullptr;
    bool preferred = false;
    bool synchSucceeded = true;
    isotime connectTime = NULL_ISOTIME;
    std::string lvrStatusText;
    bool lvrStatus = false;
    bool lvrSupported = true;
    bool deltaRecreationSupported = false;
    bool lvrChecked = false;
    bool connectionStatus = true;
    int connectState = 0;  // 0 none, 1 connected, 2 failed, 3 rejected
    int conCount = 0;
    AltVaultSet altVaults;
    std::vector<LVRVault> altVaultList;
    bool taskLvrStatus = false;
    bool bypassSatellite = false;
    bool isLVRTaskLevelBackupRedirectionSupported = false;
    bool bypassSatelliteSet = false;

  private:
    void copyFrom(const LVRVault& other);
    void deleteAltCache();
};
