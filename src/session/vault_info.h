// What a vault can do: its feature list (feature name to value text) as the registration
// client fetches it, and the few questions the alternate-vault and delta-recreation code
// asks of it. Filled on an open vault session, or by a connection of its own to a vault
// named by a server slot. Nothing here reports an error: a vault that cannot be asked leaves
// the list empty, so every question answers false and the file-name length is 1,024.
#pragma once

#include <map>
#include <string>

struct ss;
class RegistrationClientImpl;

namespace csl {

class VaultInfo {
  public:
    VaultInfo() = default;
    VaultInfo(const VaultInfo&) = delete;
    VaultInfo& operator=(const VaultInfo&) = delete;
    ~VaultInfo() = default;

    // Asks the vault of `session` (open, logged in, the caller's) for its features.
    void init(ss* session);
    // Connects to the vault of the server slot `spec` ("server" and the slot digit, as a
    // request names it), asks it and ends the session. Only while no other vault session is
    // open: the process has one packet connection, which that session holds.
    void init(const std::string& spec);
    // Asks through the registration client the caller set, then deletes it.
    void getVaultInfo();

    // True when the vault's value is exactly "1".
    bool isLVRSupported() const;
    bool isDeltaRecreationSupported() const;
    bool isLVRTaskLevelBackupRedirectionSupported() const;
    // "MaxFileNameLength" as a decimal number; 1,024 when the vault names none.
    int getVaultMaxFileNameLength() const;

    const std::map<std::string, std::string>& features() const { return features_; }
    // The registration client getVaultInfo uses (owned from here on).
    void setRegistrationClient(RegistrationClientImpl* client) { client_ = client; }

  private:
    bool isOne(const char* key) const;

    std::map<std::string, std::string> features_;
    RegistrationClientImpl* client_ = nullptr;
};

}  // namespace csl
