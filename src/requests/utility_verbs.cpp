// The utility verbs ENCPASSWORD, $DTACHECK, $SYNCHECK and $CATCHECK.
#include "requests/utility_verbs.h"

#include <string>

#include "core/kp_helpers.h"
#include "core/password.h"
#include "diag/message.h"
#include "diag/module_table.h"
#include "formats/catalog_stream.h"
#include "formats/delta_dump.h"
#include "formats/synch_set.h"
#include "job/parameter_store.h"
#include "requests/request_common.h"
#include "jobtable/vprogress.h"
#include "requests/request_numbers.h"

namespace {

constexpr int kDtaCheckFilename = 9201;
constexpr int kSynCheckFilename = 9400;
constexpr int kCatCheckFilename = 9301;
constexpr int kCatCheckDump = 9302;
constexpr int kCatCheckFull = 9303;
// From here on the numbers are message ids; those above are parameter keys.
constexpr int kOutputMessage = 4096;
constexpr int kEncPasswordHeading = 4728;

constexpr unsigned kScrambledLength = 32;
constexpr std::size_t kPasswordLength = 255;

void log_info(int id, const std::string* parameter) {
    I18NMessage::Message m(id, msg_mod2str(0), I18NMessage::SeverityInfo);
    if (parameter != nullptr) m.AddParameter(*parameter);
    I18NMessage::Message::LogMsg(m);
}

}  // namespace

void prs_encpassword() {
    // A missing key raises here, ahead of the first log_info, which is why nothing is logged then.
    const std::string text = job::required_password(kEncPassword).substr(0, kPasswordLength);
    signed char scrambled[kScrambledLength] = {};
    kp_encryptpassword(text.c_str(), nullptr, kScrambledLength, scrambled);
    // Two digits a byte and a terminator make 65 characters, all zero at first so that the text
    // ends even if only the 64 digits are written.
    char hex[2 * kScrambledLength + 1] = {};
    kp_hexify(scrambled, hex, kScrambledLength);
    const std::string output = std::string("    ") + hex;
    log_info(kOutputMessage, nullptr);
    log_info(kEncPasswordHeading, nullptr);
    log_info(kOutputMessage, &output);
}

void prs_dtacheck(VProgress* progress) {
    const std::string fileName = job::required_text(kDtaCheckFilename);
    const int member = job::enum_member(kLogFormat);
    // Any negative member falls back to 0, the Brief level.
    const int format = member < 0 ? 0 : member;
    DeltaDumpCancelled cancelled;
    // With a null progress the function stays empty. The lambda keeps the bare pointer, so the
    // object must outlive the dta_dump call.
    if (progress != nullptr) cancelled = [progress] { return progress->IsCancelled(); };
    dta_dump(fileName, format, cancelled);
}

void prs_syncheck() {
    // A missing name raises here, so the dump is not reached.
    const std::string fileName = job::required_text(kSynCheckFilename);
    syn_dump(fileName.c_str());
}

void prs_catcheck() {
    const std::string fileName = job::required_text(kCatCheckFilename);
    // Tested first, so with both switches true the dump is printed and CATCheck.Full is not read.
    if (prs_getboolean(kCatCheckDump, false, nullptr)) {
        cat_dump(fileName.c_str(), false);
        return;
    }
    cat_list(fileName.c_str(), prs_getboolean(kCatCheckFull, false, nullptr));
}
