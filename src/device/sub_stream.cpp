// Stream codes, their trace names and the descriptor of a restored stream header.
#include "device/sub_stream.h"

#include "diag/message.h"
#include "diag/module_table.h"
#include "formats/sidf_records.h"

namespace {

// Turns a stream header from a backup into the descriptor a restore opens, and gives the device
// stream codes their trace names and log messages. The header's SIDF type is first mapped to a
// device code; a type without one ends the fill before any field is written. The two numberings
// differ, so the descriptor carries both: the device code in seq and the SIDF type in type.
constexpr int kMsgDataStream = 4941;
constexpr int kMsgOtherStream = 4942;

}  // namespace

const char* streamDevToStr(int code)
{
    switch (code) {
    case kStreamSecurity: return "security";
    case kStreamEa: return "ea";
    case kStreamData: return "data";
    case kStreamAltData: return "alt data";
    case kStreamReparse: return "reparse";
    case kStreamProperty: return "prop";
    case kStreamObjectId: return "obj id";
    case kStreamSparse: return "sparse";
    default: return "unknown";
    }
}

void LogStreamInfo(short seq)
{
    if (seq == kStreamData)
        I18NMessage::Message::LogMsg(kMsgDataStream, msg_mod2str(kDiskModule),
                                     I18NMessage::SeverityInfo);
    else
        I18NMessage::Message::LogMsg(kMsgOtherStream, msg_mod2str(kDiskModule),
                                     I18NMessage::SeverityInfo,
                                     I18NMessage::Parameter(static_cast<int>(seq)));
}

int subStreamCodeForSidfType(int sidfType)
{
    switch (sidfType) {
    case 0: return kStreamData;
    case 10: return kStreamEa;
    // Types 1 and 11 share one device code, so after the mapping only the descriptor's type field
    // still tells them apart.
    case 1:
    case 11: return kStreamAltData;
    case 12: return kStreamSecurity;
    case 14: return kStreamReparse;
    case 15: return kStreamProperty;
    case 16: return kStreamObjectId;
    case 17: return kStreamSparse;
    default: return -1;
    }
}

bool subStreamInfoFromHeader(const strm_hdr& header, subStreamInfo& info)
{
    const int code = subStreamCodeForSidfType(header.stream_type);
    if (code < 0)
        return false;
    info.seq = static_cast<std::int16_t>(code);
    info.spare1 = 0;
    info.type = static_cast<std::int16_t>(header.stream_type);
    info.attributes = header.stream_attributes;
    info.name = header.stream_name;
    info.compressed = header.stream_compression;
    info.origLen = header.stream_uncompressed_length;
    info.spare2 = 0;
    info.len = header.stream_length;
    // The range test relies on codes 31 to 34 staying consecutive. A security header with length
    // 0, original size 0 and expanded size 512 gets len 512, while a data stream of length 0 keeps
    // 0.
    const bool lengthReplaced = code == kStreamSecurity || (code >= kStreamReparse && code <= kStreamSparse);
    if (lengthReplaced && header.stream_length == VBigInt())
        info.len = VBigInt(static_cast<unsigned>(header.stream_original_size != 0
                                                     ? header.stream_original_size
                                                     : header.stream_expanded_size));
    return true;
}
