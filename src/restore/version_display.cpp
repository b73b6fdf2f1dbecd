// The version display of a restore.
#include "restore/version_display.h"

#include <cstdio>

#include "diag/message.h"
#include "diag/module_table.h"
#include "records/restore_state.h"
#include "session/connect.h"
#include "records/restore_request.h"
#include "session/session.h"

namespace {

constexpr int kAgentVersionMessage = 4314;
constexpr int kVaultVersionMessage = 4315;
// The agent's version and the time this display was built.
constexpr const char* kAgentVersionText = "6.73.3141 Oct  4 2010 23:01:48";

}  // namespace

bool SessionVaultAccess::hasSession(const rstreq& request) const {
    return request.pss != nullptr;
}

bool SessionVaultAccess::connect(rstreq& request, int tries, int delaySeconds) {
    isotime connected{};
    // The result is stored even when it is null, so after a failed connect hasSession() still says
    // false and a later call tries again.
    request.pss = ss_connect(&request.coninf, &connected, &request.log, request.progress, tries,
                             delaySeconds, nullptr, nullptr);
    return request.pss != nullptr;
}

VaultSessionAccess::Session SessionVaultAccess::session(const rstreq& request) const {
    // The request must hold a session here; logShowVaultVersion() makes sure of it before it calls
    // this.
    const ss& s = *request.pss;
    return {s.type, s.status.value1, static_cast<char>(s.status.flag)};
}

// The default access holds no state, so one static object serves every display and outlives the
// reference kept in m_vault.
DisplayVersion::DisplayVersion(rstreq* request) : m_request(request), m_vault([]() -> VaultSessionAccess& {
    static SessionVaultAccess access;
    return access;
}()) {}

std::string rst_vault_version_text(std::uint32_t version, char letter) {
    const std::uint32_t major = version >> 16;
    char text[64];
    if (major >= 3) {
        // Minor and patch are printed in decimal with nothing between them, so the text is for
        // display and cannot be split back: 0x00071201 (18 and 1) and 0x00070151 (1 and 81) both
        // give "7.181".
        std::snprintf(text, sizeof text, "%lu.%lu%lu", static_cast<unsigned long>(major),
                      static_cast<unsigned long>((version >> 8) & 0xFFu),
                      static_cast<unsigned long>(version & 0xFFu));
    } else {
        // A zero letter ends the string at that point, so it adds nothing to the text.
        std::snprintf(text, sizeof text, "%d.%d%c", static_cast<int>(major),
                      static_cast<int>(version & 0xFFFFu), letter);
    }
    return text;
}

void DisplayVersion::logShowAgentVersion() const {
    I18NMessage::Message::LogMsg(kAgentVersionMessage, msg_mod2str(kRestoreModule),
                                 I18NMessage::SeverityInfo,
                                 I18NMessage::Parameter(kAgentVersionText));
}

void DisplayVersion::logShowVaultVersion() {
    // Connecting comes before the check for the job's first part, so a later part gets its session
    // too, though it logs nothing.
    if (!m_vault.hasSession(*m_request) &&
        !m_vault.connect(*m_request, kConnectTries, kConnectDelaySeconds))
        return;
    const VaultSessionAccess::Session session = m_vault.session(*m_request);
    if (session.type != kSessionVault && session.type != kSessionVaultOneWay) return;
    const std::string text = rst_vault_version_text(session.version, session.letter);
    const std::uint32_t firstPart = kRestoreStateFirstConfiguration | kRestoreStateFirstSelection;
    // Both bits must be set; the first configuration with a later selection is not the first part.
    if ((getRestoreState() & firstPart) == firstPart)
        I18NMessage::Message::LogMsg(kVaultVersionMessage, msg_mod2str(kRestoreModule),
                                     I18NMessage::SeverityInfo, I18NMessage::Parameter(text));
}
