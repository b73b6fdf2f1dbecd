// subStreamInfo: one sub-stream of a file as it travels between the device layer and its
// callers (security data, file data, one stream per extended attribute), the device stream
// codes, and the mapping from a SIDF stream header to the descriptor the restore opens.
#pragma once

#include <cstdint>
#include <string>

#include "core/big_int.h"

struct strm_hdr;

// Device stream codes (subStreamInfo::seq); they also order the sub-streams of a file.
inline constexpr short kStreamSecurity = 10;
inline constexpr short kStreamEa = 15;
inline constexpr short kStreamData = 20;
inline constexpr short kStreamAltData = 30;
inline constexpr short kStreamReparse = 31;
inline constexpr short kStreamProperty = 32;
inline constexpr short kStreamObjectId = 33;
inline constexpr short kStreamSparse = 34;
inline constexpr short kStreamNone = 99;  // none open, or none left
inline constexpr short kStreamNext = -1;  // a backup asks the channel for the next one

// The record crosses the plug-in interface in this field order and these widths.
struct subStreamInfo {
    std::int16_t seq = 0;
    std::uint32_t spare1 = 0;
    std::int16_t type = 0;  // SIDF stream type
    std::uint32_t attributes = 0;
    VBigInt len;
    std::string name;  // the attribute name of an attribute stream, else empty
    std::uint8_t compressed = 0;
    VBigInt origLen;
    std::uint32_t spare2 = 0;
};

// The trace name of a stream code: "security", "ea", "data", ... "unknown".
const char* streamDevToStr(int code);

// Logs which kind of sub-stream a failure concerns: 4941 for the data stream, 4942 with the
// code for any other.
void LogStreamInfo(short seq);

// The device stream code a SIDF stream type opens on restore; -1 when the type opens none.
int subStreamCodeForSidfType(int sidfType);

// Fills `info` from a stream header as the restore opens it: the code by stream type, the
// header's attributes, name, compression byte and length before compression, the entire
// stream length (for the security stream and codes 31 to 34 a length of 0 replaced by the
// pre-delta size, else the expanded size). False, `info` untouched, for a type without code.
bool subStreamInfoFromHeader(const strm_hdr& header, subStreamInfo& info);
