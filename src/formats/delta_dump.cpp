// The printed form of a delta signature file.
#include "formats/delta_dump.h"

#include <cstdio>

#include "core/isotime.h"
#include "diag/i18n_error.h"
#include "formats/delta_file_stream.h"
#include "names/name_spaces.h"
#include "names/vfilename.h"

namespace {

// Prints a delta signature file as text on standard output. dta_dump opens the stream, prints the
// header and then reads entry after entry: a file entry starts a new DumpedFile, and the stream
// entries after it add to its line, details and checksum. A file's text is held back until the
// next file entry or the end of the file, because its combined checksum is known only after its
// last stream. Errors are shown as messages and become the result -1.
std::string text_of(const VString& s) {
    return std::string(s, static_cast<std::size_t>(s.GetLength()));
}

std::string rendered(const VFileName& name) {
    VFileName copy(name);
    VString text = copy.Format(SIDF_LCL_NS, 0, true);
    text.TrimLeft();
    text.TrimRight();
    return text_of(text);
}

// Known labels are three characters wide, hence the blank in " ea". Other types print their number
// padded to two places: 5 gives "s 5" and 40 gives "s40".
std::string stream_label(int type) {
    switch (type) {
        case 10: return "sec";
        case 15: return " ea";
        case 20: return "dat";
        case 30: return "alt";
        case 31: return "rep";
        case 32: return "prp";
        case 33: return "obj";
        case 34: return "sps";
        default: {
            char label[16];
            std::snprintf(label, sizeof label, "s%2d", type);
            return label;
        }
    }
}

std::string hex8(std::uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", v);
    return text;
}

// An error of one stretch of the dump: shown under the stretch's message with the path,
// the caught error as its child.
int report(int msgId, const std::string& path, VError* caught) {
    VI18NError shown(DTA_MODULE, msgId, I18NMessage::Parameter(path));
    shown.SetChildError(caught);
    shown.LogShow(nullptr, VString());
    return -1;
}

// The text of one file while its streams are still being read; checksum is the XOR of its streams'
// checksums.
struct DumpedFile {
    std::string line;
    std::string details;
    std::string blocks;
    std::uint32_t checksum = 0;
    // False until the first file entry, so that nothing is printed for a dump without files.
    bool pending = false;

    void print(int level) {
        std::printf("%s FileCRC=0x%x\n", line.c_str(), checksum);
        if (level >= 1) std::printf("%s", details.c_str());
        if (level >= 2) {
            std::printf("%s", blocks.c_str());
            // Emptied here because dump_file_entry resets the other fields but not this one;
            // without it the next file would repeat these blocks.
            blocks.clear();
        }
    }
};

void dump_file_entry(VDeltaFileStream& s, int level, DumpedFile& file) {
    const VDeltaEntry& e = s.m_currentEntry;
    if (file.pending) file.print(level);
    file.pending = true;
    // The line shows the first name alone; the details list them all.
    file.line = e.m_sourceFileNames.empty() ? std::string() : rendered(e.m_sourceFileNames.front());
    file.details.clear();
    file.checksum = 0;
    if (level < 1) return;
    for (const VFileName& n : e.m_sourceFileNames)
        file.details += "   NS=" + std::to_string(n.GetNameSpace()) + " Name=" + rendered(n) + "\n";
    std::string text;
    e.m_fileHdrChecksum.Dump(text);
    file.details += "   FileHdrChecksum: " + text + "\n";
    if (s.m_supportedoptions & VDeltaFileStream::kRichAttributes) {
        std::string rich;
        csl::delta::DeltaRichAttribute copy(e.m_richAttribute);
        copy.Dump(rich);
        file.details += "   Rich Attribute : " + rich + "\n";
    }
    file.details += std::string("   Deferred       : ") + (e.m_bDeferred ? "1" : "0") + "\n";
    file.details += "   FileId         : " + std::to_string(e.m_fileId) + "\n";
    file.details += "   m_ulBackupSeqNo: " + std::to_string(e.m_ulBackupSeqNo) + "\n";
}

void dump_stream_entry(VDeltaFileStream& s, int level, DumpedFile& file) {
    const VDeltaEntry& e = s.m_currentEntry;
    const std::string label = stream_label(e.m_streamType);
    file.line += " " + label;
    if (e.m_streamName.GetLength() != 0) file.line += "(" + text_of(e.m_streamName) + ")";
    if (level >= 1) file.line += "(comp=" + std::to_string(e.m_compressionType) + ")";
    char length[32];
    // Padded to two places, so 0 prints as "= 0" and 40000 as "=40000".
    std::snprintf(length, sizeof length, "=%2llu",
                  static_cast<unsigned long long>(big_value(e.m_streamLength)));
    file.line += length;
    if (level >= 2) file.blocks += "   Stream " + label + " blocks:\n";
    const unsigned record = s.HasHashRecords() ? VDeltaFileStream::kHashRecord : VDeltaFileStream::kCrcRecord;
    // The word shown is the last of its record: after the 16-byte digest, or the third of three
    // words.
    const unsigned at = s.HasHashRecords() ? 16 : 8;
    std::uint32_t checksum = 0;
    unsigned char bytes[VDeltaFileStream::kHashRecord];
    // The records are read even at level 0: the checksum needs them, and ReadEntry refuses to go
    // on while signature bytes are left.
    for (unsigned number = 1; s.SignatureBytesLeft() != 0; ++number) {
        // A count that is not a whole number of records ends in the internal error.
        s.ReadSignatureBytes(bytes, record);
        const std::uint32_t word = dta_get_signature_word(bytes + at);
        // Words 0x200 and 0x201 combine to 0x00000001; a stream without records keeps 0.
        checksum ^= word;
        if (level >= 2) {
            char line[48];
            std::snprintf(line, sizeof line, "    %5u: 0x%s\n", number, hex8(word).c_str());
            file.blocks += line;
        }
    }
    file.line += " CRC=0x" + hex8(checksum);
    file.checksum ^= checksum;
}

}  // namespace

int dta_dump(const std::string& path, int format, const DeltaDumpCancelled& cancelled) {
    const int level = format < 0 ? 0 : format > 2 ? 1 : format;
    VDeltaFileStream s;
    try {
        s.Open(path, VBinaryStream::ReadMode);
    } catch (VError* e) {
        return report(DTA_MSG_DUMP_OPEN, path, e);
    }
    DumpedFile file;
    try {
        std::printf("Dump of delta file: %s\n", path.c_str());
        std::printf("\nHeader\n\n");
        std::printf("Version            : %u\n", s.m_fileversion);
        std::printf("Serial#            : %u\n", s.m_serialnumber);
        std::printf("Synch Cmp          : %u\n", s.m_synchcmp);
        std::printf("Synch Num          : %u\n", s.m_synchnum);
        char when[DAT_ASC_SIZE] = {};
        dat_iso2asc(when, &s.m_backuptime, true);
        std::printf("Backup Time        : %s\n", when);
        std::printf("Delta Block Size   : %u\n", s.m_blocksize);
        std::printf("Supported options  : %u\n", s.m_supportedoptions);
        std::printf("\n\nFile Info\n");
        unsigned long entries = 0;
        for (;;) {
            // Asked before the read, so the first question comes with 99 entries read. A cancelled
            // dump leaves out the file still being collected.
            if (cancelled && ++entries % 100 == 0 && cancelled()) {
                s.Close();
                return 0;
            }
            if (!s.ReadEntry()) break;
            if (s.m_currentEntry.m_streamType == VDeltaEntry::kFileEntry)
                dump_file_entry(s, level, file);
            else
                dump_stream_entry(s, level, file);
        }
        // No further file entry comes to push out the last file.
        if (file.pending) file.print(level);
        std::printf("\n[End of File]\n");
    } catch (VError* e) {
        try {
            // A failure to close is dropped here, so that the read error is the one shown.
            s.Close();
        } catch (VError* closing) {
            delete closing;
        }
        return report(DTA_MSG_DUMP_READ, path, e);
    }
    // Closing has its own message; by now the whole text is printed, yet a failure still gives -1.
    try {
        s.Close();
    } catch (VError* e) {
        return report(DTA_MSG_DUMP_CLOSE, path, e);
    }
    return 1;
}
