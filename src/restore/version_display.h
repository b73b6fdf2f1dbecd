// DisplayVersion: connects the restore's vault session when the request has none and logs
// the vault's version (once per job), and the agent's version for a caller that wants it.
#pragma once

#include <cstdint>
#include <string>

struct rstreq;

// How the version display reaches the restore's vault session. The session client's
// connect stands behind it in a program; tests play the vault with a fake.
class VaultSessionAccess {
  public:
    struct Session {
        std::int32_t type = 0;       // session type; 4 and 16 are vault sessions
        std::uint32_t version = 0;   // the vault's version: major << 16 | minor << 8 | patch
        char letter = 0;             // the vault's version letter
    };

    virtual ~VaultSessionAccess() = default;
    // Whether the request holds a session.
    virtual bool hasSession(const rstreq& request) const = 0;
    // Connects a session on the request's connection definition, log options and progress
    // object with up to `tries` attempts `delaySeconds` apart, and stores it as the request's
    // session; false when no session could be made (the connect logs why).
    virtual bool connect(rstreq& request, int tries, int delaySeconds) = 0;
    // The request's session.
    virtual Session session(const rstreq& request) const = 0;
};

// The session client's connect behind the display: the request's session is `pss`, made
// with `ss_connect` on the request's connection definition, log options and progress object;
// the vault's version word and letter are the first two fields of its status reply.
class SessionVaultAccess : public VaultSessionAccess {
  public:
    bool hasSession(const rstreq& request) const override;
    bool connect(rstreq& request, int tries, int delaySeconds) override;
    Session session(const rstreq& request) const override;
};

// The vault's version as shown: from major version 3 on "major.minor patch" run together
// (6.73 for major 6, minor 7, patch 3), below it the major version, the lower 16 bits and the
// version letter (2.5a).
std::string rst_vault_version_text(std::uint32_t version, char letter);

class DisplayVersion {
  public:
    // Connect attempts and the seconds between them when the request has no session.
    static constexpr int kConnectTries = 10;
    static constexpr int kConnectDelaySeconds = 30;

    DisplayVersion(rstreq* request, VaultSessionAccess& vault)
        : m_request(request), m_vault(vault) {}
    // Through the session client (SessionVaultAccess).
    explicit DisplayVersion(rstreq* request);

    // Logs message 4314 with the agent's version and build time.
    void logShowAgentVersion() const;
    // Connects the request's session when it has none (nothing more when that fails); for a
    // vault session, logs message 4315 with the vault's version on the first part of a job.
    void logShowVaultVersion();

  private:
    rstreq* m_request;
    VaultSessionAccess& m_vault;
};
