// The record handlers of the volume and file-set headers and trailers: each writes its
// record to the job log; the file-set header also checks the pass key against the key-check
// text the backup stored and sets up the interpreter's cipher for the file set.
#include "restore/volume_records.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "cipher/algorithm.h"
#include "core/crc.h"
#include "crypt/encryption_wrapper.h"
#include "diag/message.h"
#include "diag/module_table.h"
#include "formats/sidf_codec.h"
#include "recordlog/record_log.h"
#include "restore/record_handlers.h"
#include "restore/restore_wide_state.h"
#include "session/safeset_input.h"

namespace {

constexpr int kVolMsgWrongPassKey = 4217;
constexpr int kVolMsgKeyForClearSafeset = 4452;
// The CRC engine of the key check: most significant bit first.
constexpr crc_t kVolKeyCheckCrc = 5;

// 1 when the job-log writer logged the record, else -1.
int vol_logged(int result) { return result < 1 ? -1 : 1; }

void vol_log(int id, I18NMessage::MessageSeverity severity) {
    I18NMessage::Message::LogMsg(id, msg_mod2str(kRestoreModule), severity);
}

// Compares the key check, then gives the interpreter a cipher of the header's kind keyed
// with the pass key to decipher. 1, or -1 (the restore cannot read the file set).
int vol_set_up_cipher(::ssi& in, const fset_hdr& header) {
    const char* key = in.encopt.paskey;
    // The key-check text is compared whole, as text: a stored text in upper case or with
    // leading zeros does not match, as the backup never writes one.
    in.keychk = rst_key_check_text(key);
    if (in.keychk.empty()) return -1;
    if (in.keychk != header.file_enc_key) {
        vol_log(kVolMsgWrongPassKey, I18NMessage::SeverityError);
        return -1;
    }
    std::unique_ptr<Encryption::Algorithm> cipher(
        static_cast<Encryption::Algorithm*>(enc_open(header.file_enc_type, nullptr)));
    if (cipher == nullptr) return -1;
    // An empty pass key is refused here too, even when its key check matched.
    if (cipher->setKey(false, key) < 1) return -1;
    // A later file set of the same cipher keeps the one in place: it holds the same key,
    // and the pipeline's processing stage, which may still be deciphering the blocks of the
    // file set before, holds it by address.
    if (in.enc != nullptr && in.enc->getType() == cipher->getType()) return 1;
    in.enc = std::move(cipher);
    return 1;
}

}  // namespace

std::string rst_key_check_text(const char* passKey) {
    crc* engine = crc_create(kVolKeyCheckCrc);
    if (engine == nullptr) return {};
    const std::size_t length = passKey != nullptr ? std::strlen(passKey) : 0;
    // A 32-bit value, printed as such: "%lx" of a wider, sign-extended word would print
    // more digits than the backup stored.
    const std::uint32_t value =
        crc_calculate(engine, passKey, static_cast<std::uint32_t>(length), 0xFFFFFFFFu);
    crc_destroy(engine);
    char text[16];
    std::snprintf(text, sizeof text, "%lx", static_cast<unsigned long>(value));
    return text;
}

int rst_volhdr(sidf* record, logopt* log) { return vol_logged(log_vol_hdr(record, log)); }

int rst_voltlr(sidf* record, logopt* log) { return vol_logged(log_vol_tlr(record, log)); }

int rst_fsethdr(sidf* record, logopt* log) {
    if (record == nullptr) return -1;
    const fset_hdr& header = record->fsethdr;
    if (header.file_enc_type != 0) {
        if (rst::ssi == nullptr || vol_set_up_cipher(*rst::ssi, header) < 1) return -1;
    } else if (rst::ssi != nullptr && rst::ssi->encopt.paskey[0] != '\0') {
        // The file set is read as stored; the interpreter's cipher of an earlier enciphered
        // file set stays where it is.
        vol_log(kVolMsgKeyForClearSafeset, I18NMessage::SeverityWarning);
    }
    return vol_logged(log_fset_hdr(record, log));
}

int rst_fsettlr(sidf* record, logopt* log) { return vol_logged(log_fset_tlr(record, log)); }
