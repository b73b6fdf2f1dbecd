// The vault's capabilities.
#include "session/vault_info.h"

#include <memory>
#include <utility>
#include <ostream>

#include "core/text_helpers.h"
#include "core/vstring.h"
#include "diag/motrace.h"
#include "diag/traceswitches.h"
#include "diag/verror.h"
#include "net/clnt_conn_mgr.h"
#include "records/connection_definition.h"
#include "requests/connection_info.h"
#include "session/assign.h"
#include "session/connect.h"
#include "session/disconnect.h"
#include "session/registration_client.h"
#include "session/session.h"
#include "session/session_clock.h"

namespace csl {

namespace {


constexpr int kDefaultMaxFileNameLength = 1024;
constexpr int kConnectAttempts = 1;
constexpr int kConnectDelay = 30;

void note(const char* func, const char* text) {
    csl::TraceCategoryRecord(motrace::tVAULT, csl::TraceRecordKind::Detail, gl_TraceSourceFile, func, __LINE__,
                             [&](std::ostream& out) { out << text; });
}

}  // namespace

// The new client is parked in client_ only until getVaultInfo takes it over and deletes it. The
// session stays the caller's: nothing here finishes or disconnects it.
void VaultInfo::init(ss* session) {
    client_ = new RegistrationClientImpl(session);
    getVaultInfo();
}

void VaultInfo::init(const std::string& spec) {
    // This is tested before the slot is even parsed. Like every early return below, it leaves
    // features_ as it was, since only getVaultInfo changes the list.
    if (ClntConnMgr::Instance()->transport() != nullptr) {
        note(__func__, "another vault session is open: not connecting");
        return;
    }
    condef cd;
    try {
        // VError is thrown as a pointer, so the handler has to delete it.
        prs_conninfo(&cd, spec.c_str(), true);
    } catch (VError* error) {
        // Asked for what a vault can do, a slot that names none answers "nothing".
        delete error;
        note(__func__, "no connection definition");
        return;
    }
    isotime start{};
    ss_lcltime(&start);
    ss* session = ss_connect(&cd, &start, nullptr, nullptr, kConnectAttempts, kConnectDelay, nullptr, nullptr);
    if (session == nullptr) return;
    // A session of another type is neither asked nor finished, but it still has to be disconnected
    // below.
    if (session->type == kSessionVault) {
        client_ = new RegistrationClientImpl(session);
        getVaultInfo();
        // The features are fetched first, while the session is still open; finish, deassign and
        // disconnect then follow in that order.
        ss_finish(session);
        ss_dassgn(session);
    }
    ss_disconnect(session, nullptr, nullptr, nullptr);
}

void VaultInfo::getVaultInfo() {
    // Ownership moves to the local pointer and client_ is cleared, so the client is deleted on
    // every way out. A second call without a new client returns at once and keeps the list.
    std::unique_ptr<RegistrationClientImpl> client(client_);
    client_ = nullptr;
    if (client == nullptr) return;
    // A refused or broken reply may have decoded part of a list: none of it is kept.
    std::map<std::string, std::string> features;
    // Only a positive result replaces the list; zero or a negative one also drops what an earlier
    // call had fetched.
    if (client->getSupportedFeatures(0, features) > 0) features_ = std::move(features);
    else features_.clear();
}

bool VaultInfo::isOne(const char* key) const {
    const auto it = features_.find(key);
    // The text is compared, not a number: "1 " and "01" are both false, as is a missing key.
    return it != features_.end() && it->second == "1";
}

bool VaultInfo::isLVRSupported() const { return isOne("AlternateVaultList"); }

bool VaultInfo::isDeltaRecreationSupported() const { return isOne("DeltaRecreationCapability"); }

bool VaultInfo::isLVRTaskLevelBackupRedirectionSupported() const {
    return isOne("LVRTaskLevelBackupRedirection");
}

int VaultInfo::getVaultMaxFileNameLength() const {
    const auto it = features_.find("MaxFileNameLength");
    if (it == features_.end()) return kDefaultMaxFileNameLength;
    // The default stands in only for a missing key; a value that is present is converted in base
    // 10, so "255" gives 255.
    return Kp_atoi(VString(it->second.c_str()), 10, nullptr);
}

}  // namespace csl
