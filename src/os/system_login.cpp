// The operating-system login check over the password, shadow and group files and crypt.
#include "os/system_login.h"

#include <crypt.h>
#include <grp.h>
#include <pwd.h>
#include <shadow.h>
#include <string.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "core/kp_helpers.h"
#include "diag/message.h"
#include "diag/module_table.h"
#include "os/message_texts.h"
#include "os/util_trace.h"

namespace {

using qk::os::traced_text;
using qk::os::TraceEdge;
using qk::os::util_trace;

constexpr int kLookUpFailed = 8326;
// Shared by an unknown user, an account without a stored hash and a wrong password, so the log
// entry does not tell them apart.
constexpr int kInvalidLogin = 8327;
constexpr int kNotPrivileged = 8328;

constexpr std::size_t kDesHashLength = 13;
constexpr std::size_t kAgedDesHashLength = 18;  // a DES hash, ",", then aging data
constexpr std::size_t kDesPasswordMax = 8;

// For the refusals with two parameters; a failed look-up is logged separately, as it also carries
// the system's error text.
void log_refusal(int messageId, const char* user, const char* host) {
    I18NMessage::Message::LogMsg(messageId, msg_mod2str(kSystemModule), I18NMessage::SeverityError,
                                 user, host);
}

// getpwnam's errno for a name that is simply not there, as the system libraries differ.
bool means_not_found(int error) {
    // 0 means that getpwnam left errno alone, which tells something only if the caller cleared it
    // first.
    return error == 0 || error == ENOENT || error == ESRCH || error == EBADF || error == EPERM;
}

// Both tests are needed: a group's member list need not name the users who have it as their
// primary group.
bool is_privileged(const passwd& entry) {
    if (entry.pw_uid == 0 || entry.pw_gid == 0) return true;
    bool member = false;
    setgrent();
    if (const group* superusers = getgrgid(0)) {
        for (char** name = superusers->gr_mem; name != nullptr && *name != nullptr; ++name) {
            if (std::strcmp(*name, entry.pw_name) == 0) {
                member = true;
                break;
            }
        }
    }
    // The member list belongs to the library's group storage, so the walk ends before the database
    // is closed and only the bool is kept.
    endgrent();
    return member;
}

// The hash of `password` in the form `setting` names; empty when crypt refuses the setting
// (no result, or one of its failure texts, which begin with "*").
std::string hash_of(const char* password, const char* setting) {
    // On the heap because crypt_data is large, and zeroed because crypt_r expects it cleared
    // before its first use.
    auto work = std::make_unique<crypt_data>();
    std::memset(work.get(), 0, sizeof(crypt_data));
    const char* hashed = crypt_r(password, setting, work.get());
    // Copied out before the wipe below, since crypt_r's result may point into the work area.
    std::string result = hashed != nullptr && hashed[0] != '*' ? hashed : "";
    explicit_bzero(work.get(), sizeof(crypt_data));  // holds what the password gave
    return result;
}

// Whether the password matches the stored hash; false with the DES length refusal traced.
bool password_matches(const char* password, const std::string& stored) {
    if (stored.size() == kDesHashLength) {
        // Traditional DES ignores everything after the eighth character: without this test
        // "password1" would match the hash of "password".
        if (std::strlen(password) > kDesPasswordMax) {
            if (motrace::tUTIL) {
                csl::MoTrace trace(1);
                trace.Message(gl_TraceSourceFile, "sys_authorize", __LINE__)
                    << "user/password/host invalid - DES password longer than 8 char";
            }
            return false;
        }
        const std::string hashed = hash_of(password, stored.c_str());
        return !hashed.empty() && hashed == stored;
    }
    // 13 hash characters, the "," at index 13 and 4 characters of aging data make 18. Here a
    // longer password is cut to its first 8 characters, not refused as above.
    if (stored.size() == kAgedDesHashLength && stored[kDesHashLength] == ',') {
        char first8[kDesPasswordMax + 1];
        kp_strcpy(first8, password, sizeof first8);
        const std::string hashed = hash_of(first8, stored.c_str());
        explicit_bzero(first8, sizeof first8);  // part of the password
        if (hashed.empty()) return false;
        // A plain DES result has no aging data, so only indexes 0 to 12 of the stored text are
        // compared; comparing all 18 characters would never match.
        if (hashed.size() == kDesHashLength) return stored.compare(0, kDesHashLength, hashed) == 0;
        return hashed == stored;
    }
    const std::string hashed = hash_of(password, stored.c_str());
    // The empty result of a refused setting has to be ruled out first, as it would equal an empty
    // stored hash.
    return !hashed.empty() && hashed == stored;
}

}  // namespace

bool getEncryptedPassword(passwd* entry, char* hash) {
    // Emptied first, because the return value is read from this byte: it stays '\0' when neither
    // source gives a hash.
    hash[0] = '\0';
    if (entry == nullptr) return false;
    setspent();
    if (const spwd* shadow = getspnam(entry->pw_name);
        shadow != nullptr && shadow->sp_pwdp != nullptr && shadow->sp_pwdp[0] != '\0') {
        kp_strcpy(hash, shadow->sp_pwdp, kEncryptedPasswordSize);
    } else if (entry->pw_passwd != nullptr && std::strlen(entry->pw_passwd) > 2) {
        kp_strcpy(hash, entry->pw_passwd, kEncryptedPasswordSize);
    }
    // Closed only after the copy, as the shadow entry points into the library's storage.
    endspent();
    return hash[0] != '\0';
}

int sys_authorize(const char* /*unused*/, const char* user, const char* password) {
    char host[256] = {};
    if (gethostname(host, sizeof host) != 0) host[0] = '\0';
    // gethostname need not terminate a name it had to cut, so the last byte is set here.
    host[sizeof host - 1] = '\0';
    const char* userName = user != nullptr ? user : "";
    util_trace(TraceEdge::Enter, gl_TraceSourceFile, "sys_authorize", __LINE__,
               [&](std::ostream& out) {
                   out << " l_hostname [" << host << "] l_ttyname [/dev/console] pInputUsername ["
                       << traced_text(user) << "]";
               });
    // Run as a lambda so that each refusal can return early and the exit trace below still records
    // the result once.
    const int result = [&] {
        setpwent();
        // getpwnam may leave errno as it was when the name is unknown, and an old value could then
        // pass for a failed look-up.
        errno = 0;
        passwd* entry = user != nullptr ? getpwnam(user) : nullptr;
        // Saved at once, before endpwent or the logging can change errno.
        const int error = errno;
        if (entry == nullptr) {
            endpwent();
            if (!means_not_found(error)) {
                char text[256];
                sys_getmsg(static_cast<unsigned long>(error), text, sizeof text, nullptr);
                I18NMessage::Message::LogMsg(kLookUpFailed, msg_mod2str(kSystemModule),
                                             I18NMessage::SeverityError, userName, host, text);
            } else {
                log_refusal(kInvalidLogin, userName, host);
            }
            return 0;
        }
        char stored[kEncryptedPasswordSize];
        if (!getEncryptedPassword(entry, stored)) {
            endpwent();
            log_refusal(kInvalidLogin, userName, host);
            return 0;
        }
        // Worked out while the entry is still valid, since endpwent may release its storage, but
        // acted on only after the password check. So 8328 is logged only for a right password; a
        // wrong one gives 8327 whatever the user's privileges.
        const bool privileged = is_privileged(*entry);
        endpwent();
        if (!password_matches(password != nullptr ? password : "", stored)) {
            log_refusal(kInvalidLogin, userName, host);
            return 0;
        }
        if (!privileged) {
            log_refusal(kNotPrivileged, userName, host);
            return 0;
        }
        return 1;
    }();
    util_trace(TraceEdge::Exit, gl_TraceSourceFile, "sys_authorize", __LINE__,
               [&](std::ostream& out) { out << " result [" << result << "]"; });
    return result;
}
