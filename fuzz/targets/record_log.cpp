// Record log lines: a safeset stream's SIDF records, read from any bytes, each handed to the
// logger of its record kind at the format the input picks, as the restore does while it
// reads a stream. A logger answers 0 or 1, and every line it writes is one message 4097 of
// "LIST" whose text reads back as a message: no record's bytes break out of the message.
//
// Input: a format byte (Brief 1, Full 2, Dump 3 by its value modulo 3, plus 1), then the
// stream.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "diag/message.h"
#include "diag/message_parser.h"
#include "formats/sidf_codec.h"
#include "fuzz/fuzz_support.h"
#include "job/job_log.h"
#include "recordlog/record_log.h"
#include "tests/support/captured_messages.h"

using qk::fuzz::check;

namespace {

struct CodecDeleter {
    void operator()(sidf* s) const { sidf_destroy(s); }
};

int log_record(unsigned id, sidf* s, logopt* options) {
    switch (id) {
        case SIDF_VOLUME_HEADER: return log_vol_hdr(s, options);
        case SIDF_VOLUME_TRAILER: return log_vol_tlr(s, options);
        case SIDF_FILE_SET_HEADER:
        case SIDF_FILE_SET_HEADER_NEXT: return log_fset_hdr(s, options);
        case SIDF_FILE_SET_TRAILER: return log_fset_tlr(s, options);
        case SIDF_SOURCE_DIRECTORY_HEADER:
            return log_sdir_hdr(s, options) + log_source_file_directory_header(s, options, true) - 1;
        case SIDF_SOURCE_DIRECTORY_TRAILER: return log_sdir_tlr(s, options);
        case SIDF_SOURCE_FILE_HEADER:
            return log_sfil_hdr(s, options) + log_source_file_directory_header(s, options, false) - 1;
        case SIDF_SOURCE_FILE_TRAILER: return log_sfil_tlr(s, options);
        case SIDF_FULL_PATHS: return log_full_pth(s, options);
        case SIDF_CHARACTERISTICS: return log_nfs_char(s, options) + log_as400_char(s, options) - 1;
        case SIDF_STREAM_HEADER: return log_strm_hdr(s, options);
        case SIDF_STREAM_TRAILER: return log_strm_tlr(s, options);
        case SIDF_NWFS_CHAR: return log_nwfs_char(s, options);
        case SIDF_FAT_CHAR: return log_fat_char(s, options);
        case SIDF_HPFS_CHAR: return log_hpfs_char(s, options);
        case SIDF_WIN32_CHAR: return log_win32_char(s, options);
        default: return 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qk::fuzz::Input in(data, size);
    logopt options;
    options.format = 1 + in.byte() % 3;
    const std::string_view rest = in.rest();
    // Exactly the stream's size, so a read past its end is caught; writable, since the reader
    // rewrites an immediate size byte in place.
    std::vector<char> stream(rest.begin(), rest.end());

    std::unique_ptr<sidf, CodecDeleter> codec(sidf_create(false));
    if (!codec) return 0;
    qk::test::CapturedMessages messages;
    sidf_set_buffer(codec.get(), stream.data(), static_cast<unsigned>(stream.size()));
    for (int tables = 0; tables < 1000; ++tables) {
        unsigned id = 0;
        unsigned consumed = 0;
        if (sidf_get_fldtbl(codec.get(), &id, &consumed) != 1 || id == SIDF_END_MARK) break;
        messages.texts.clear();  // the reader's own complaints are not lines
        const int rc = log_record(id, codec.get(), &options);
        check(rc == 0 || rc == 1, "a logger answered neither 0 nor 1");
        static I18NMessage::MessageParser* parser = new I18NMessage::MessageParser;
        for (const std::string& text : messages.texts) {
            std::unique_ptr<I18NMessage::Message> m(parser->FromString(text));
            check(m->m_id == 4097 && m->m_component == "LIST",
                  "a record line is not one LIST 4097 message", text);
        }
    }
    return 0;
}
