// The record handlers of a delta recreation: the safeset's metadata turned into the entries
// and hash records of a new delta file.
#include <cstdlib>
#include <string>
#include <vector>

#include "core/isotime.h"
#include "diag/message_logger.h"
#include "diag/verror.h"
#include "formats/delta_file_stream.h"
#include "formats/delta_processor.h"
#include "formats/header_objects.h"
#include "formats/sidf_codec.h"
#include "names/name_spaces.h"
#include "restore/delta_recreation.h"
#include "restore/entry_attributes.h"
#include "session/safeset_input.h"
#include "session/session.h"

namespace csl {

bool DeltaRecreation::deltaRichAttributeSupported = false;
void* DeltaRecreation::fheader = nullptr;
VError* DeltaRecreation::handlerError = nullptr;

bool isFirstStream = false;
bool isOnFly = false;
VBigInt fileSize;
csl::delta::DeltaRichAttribute rich_attribute;

}  // namespace csl

namespace {

using csl::DeltaRecreation;

constexpr std::uint32_t kFirstRebuildableFormat = 0x51000;
constexpr std::uint32_t kCategoryRichAttributes = 0x2000;
constexpr std::uint32_t kDeltaCompression = 5;
constexpr std::size_t kDigestBytes = 16;

// The delta processor's failures are thrown; the handler reports them and ends the restore.
template <typename Step>
int guarded(Step step) {
    try {
        step();
        return 1;
    } catch (VError* e) {
        DeltaRecreation::handlerFailed(e);
    } catch (VError& e) {
        DeltaRecreation::handlerFailed(e.Clone());
    }
    return -1;
}

// The key-check text of the file-set header as a 32-bit number: base 16, and a value that
// does not fit gives 0xFFFFFFFF.
std::uint32_t key_check_value(const char* text) {
    const unsigned long long value = std::strtoull(text, nullptr, 16);
    return value > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(value);
}

int name_space_entry(::sidf* record, int nameSpace) {
    return DeltaRecreation::dta_entry(record, nameSpace);
}

}  // namespace

namespace csl {

bool DeltaRecreation::loadRestoreProcedures(::ssi* in) {
    const struct {
        int slot;
        ssi_callback handler;
    } table[] = {
        {3, &dta_fsethdr},  {4, &dta_fsettlr},  {11, &dta_strmhdr},  {13, &dta_strmtlr},
        {14, &dta_fullpth}, {7, nullptr},       {8, &dta_sfiltlr},   {1, nullptr},
        {2, nullptr},       {9, nullptr},       {10, nullptr},       {12, nullptr},
        {18, &dta_fwinhdr}, {16, &dta_ffathdr}, {19, &dta_fnwfshdr}, {17, &dta_fhpfhdr},
        {20, &dta_fnfshdr}, {21, &dta_fas400hdr},
    };
    for (const auto& entry : table)
        if (ssi_load(in, entry.slot, entry.handler, 0) < 1) return false;
    // A vault streams the metadata alone; a local save set still holds the data after each
    // stream header, which the interpreter must read past (stored, not expanded).
    if (in->ss == nullptr || ss_isvault(in->ss)) in->nostrmread = 1;
    return true;
}

void DeltaRecreation::handlerFailed(VError* error) {
    if (I18NMessage::Logger::s_loggingEnabled) {
        error->LogShow(nullptr, VString());
        delete error;
    } else if (handlerError == nullptr) {
        // Shown now it would be lost: the first error is the cause the job log needs.
        handlerError = error;
    } else {
        delete error;
    }
}

int DeltaRecreation::dta_fsethdr(::sidf* record, ::logopt*) {
    const fset_hdr& h = record->fsethdr;
    // Safesets older than this format carry no block digests to rebuild from.
    if (h.format_version < kFirstRebuildableFormat) {
        oldsidfversion = true;
        return -1;
    }
    if (deltaProcessorInited) return 1;
    if (deltaProcessor == nullptr) return -1;
    const bool rich = (h.category & kCategoryRichAttributes) != 0;
    dtaopt options;
    options.dta_reserved = 0;
    options.dta_backuptime = h.backuptime;
    options.dta_synchcmp = 0;
    options.dta_synchnum = h.synchnum;
    options.dta_blocksize = 0;
    options.dta_enckeycrc = key_check_value(h.file_enc_key);
    options.dta_enctype = h.file_enc_type;
    options.dta_comptype = kDeltaCompression;
    options.dta_backupoptions = 0;
    options.dta_serialnum = h.serialnum;
    options.dta_prevserialnum = 0;
    options.dta_supportedoptions = rich ? VDeltaFileStream::kRichAttributes : 0;
    if (rich) deltaRichAttributeSupported = true;
    if (guarded([&] { deltaProcessor->Init(options, workdir.c_str(), h.task_name); }) < 1) return -1;
    deltaProcessorInited = true;
    return 1;
}

int DeltaRecreation::dta_fullpth(::sidf*, ::logopt*) {
    isFirstStream = true;
    return 1;
}

int DeltaRecreation::dta_ffathdr(::sidf* record, ::logopt*, unsigned) {
    return name_space_entry(record, HDR_NS_FAT);
}
int DeltaRecreation::dta_fnfshdr(::sidf* record, ::logopt*, unsigned) {
    return name_space_entry(record, HDR_NS_NFS);
}
int DeltaRecreation::dta_fhpfhdr(::sidf* record, ::logopt*, unsigned) {
    return name_space_entry(record, HDR_NS_HPFS);
}
int DeltaRecreation::dta_fnwfshdr(::sidf* record, ::logopt*, unsigned) {
    return name_space_entry(record, HDR_NS_NWFS);
}
int DeltaRecreation::dta_fwinhdr(::sidf* record, ::logopt*, unsigned) {
    return name_space_entry(record, HDR_NS_WIN32);
}
int DeltaRecreation::dta_fas400hdr(::sidf* record, ::logopt*, unsigned) {
    return name_space_entry(record, HDR_NS_AS400);
}

int DeltaRecreation::dta_entry(::sidf* record, int nameSpace) {
    if (!deltaProcessorInited) return 1;
    if (deltaRichAttributeSupported) {
        if (!_dtachar(record, &fheader, nameSpace)) return -1;
        // The package holds Win32 attributes: only a Win32 record has them to give, read
        // from its own header; any other entry gets an empty package of its own.
        rich_attribute = csl::delta::DeltaRichAttribute();
        if (nameSpace == HDR_NS_WIN32) {
            void* own = hdr_create(HDR_NS_WIN32, &record->win32char);
            (void)rich_attribute.Serialize(HDR_NS_WIN32, own);
            hdr_destroy(own);
        }
    }
    const int result = guarded([&] {
        deltaProcessor->BeginEntry(record->flp, VDeltaEntry::kFileEntry, VString(""), VBigInt(0u),
                                   VBigInt(0u), 0, nullptr,
                                   deltaRichAttributeSupported ? &rich_attribute : nullptr);
    });
    if (fheader != nullptr) {
        hdr_destroy(fheader);
        fheader = nullptr;
    }
    return result;
}

int DeltaRecreation::dta_strmhdr(::sidf* record, ::logopt*) {
    if (!deltaProcessorInited) return 1;
    strm_hdr& h = record->smh;
    const bool compressed = h.stream_compression == 1;
    if (h.stream_type_sequence == 1) {
        // A length of all ones: the backup wrote the header before the stream's end was known.
        if (h.stream_length.GetHigh() == 0xFFFFFFFFu && h.stream_length.GetLow() == 0xFFFFFFFFu) {
            isOnFly = true;
            h.stream_length = VBigInt(0xFFFFFFFFu, 0xEFFFFFFFu);
        }
        VBigInt size(0u);
        if (h.stream_type == 0) {
            if (compressed)
                size = h.stream_uncompressed_length;
            else if (!isOnFly)
                size = h.stream_length;
        }
        const int result = guarded([&] {
            // The entry's previous stream ends here: its final length.
            if (isOnFly && !isFirstStream)
                deltaProcessor->ForceToComplete(compressed ? h.stream_uncompressed_length : fileSize);
            deltaProcessor->SetBlockSize(h.block_size);
            deltaProcessor->BeginEntry(record->flp, streamType_Sidf_To_DEV(h.stream_type),
                                       VString(h.stream_name.c_str()), h.stream_length, size,
                                       compressed ? static_cast<int>(kDeltaCompression) : h.stream_compression,
                                       nullptr, nullptr);
        });
        if (result < 1) return result;
        fileSize = VBigInt(0u);
        isFirstStream = false;
    }
    fileSize += VBigInt(h.stream_original_size);
    return 1;
}

int DeltaRecreation::dta_strmtlr(::sidf* record, ::logopt*) {
    if (!deltaProcessorInited) return 1;
    ++totalBlocks;
    strm_tlr& t = record->smt;
    // A digest is 16 bytes; any other length is no digest this block can be rebuilt from.
    if (t.stream_hashes.size() == kDigestBytes) {
        ++blocksRecreated;
        return guarded([&] {
            deltaProcessor->RecreateHashes(reinterpret_cast<const unsigned char*>(t.stream_hashes.data()),
                                           t.stream_crc);
        });
    }
    if (record->smh.stream_original_size != 0) {
        // Its place in the file stays, with a digest no block will match.
        t.stream_crc = 0;
        static const unsigned char zeros[kDigestBytes] = {};
        return guarded([&] { deltaProcessor->RecreateHashes(zeros, 0); });
    }
    // A block that covers no byte of the file has nothing to rebuild.
    ++blocksRecreated;
    return 1;
}

int DeltaRecreation::dta_sfiltlr(::sidf* record, ::logopt*) {
    if (!deltaProcessorInited || !isOnFly) return 1;
    const strm_hdr& h = record->smh;
    return guarded([&] {
        deltaProcessor->ForceToComplete(h.stream_compression == 1 ? h.stream_uncompressed_length : fileSize);
    });
}

int DeltaRecreation::dta_fsettlr(::sidf*, ::logopt*) {
    if (!deltaProcessorInited) return 1;
    return guarded([] {
        deltaProcessor->SetDeltaPercentage(static_cast<std::uint16_t>(recreatedPercentageInt()));
        deltaProcessor->Commit();
    });
}

int DeltaRecreation::streamType_Sidf_To_DEV(std::uint16_t streamType) {
    switch (streamType) {
        case 0: return 20;   // file data
        case 1: return 30;   // resource data
        case 10: return 15;  // extended attribute
        case 11: return 30;  // alternate data
        case 12: return 10;  // security data
        case 14: return 31;  // reparse point
        case 15: return 32;  // property data
        case 16: return 33;  // object id
        case 17: return 34;  // sparse data
        default: return 0;
    }
}

bool _dtachar(::sidf* record, void** header, int nameSpace) {
    const void* source = rst_characteristics_area(record, nameSpace);
    if (source == nullptr) return false;
    void* own = hdr_create(nameSpace, source);
    if (own == nullptr) return false;
    RstEntryAttributes a;
    if (!rst_read_attributes(nameSpace, own, a)) {
        hdr_destroy(own);
        return false;
    }
    if (nameSpace == static_cast<int>(SIDF_LCL_NS)) {
        *header = own;
        return true;
    }
    hdr_destroy(own);
    // The times and size in the local name space; the attribute word does not carry over.
    *header = rst_local_header(a, false);
    return *header != nullptr;
}

}  // namespace csl
