// FileHdrChecksum: the CRCs of one file's header streams (security, data, extended-attribute
// data, alternate data, other streams) with a second CRC of the data header and a control
// byte telling which headers were present. Stored in every file entry of a delta signature
// file and compared part by part on the next backup.
//
// CRCs: the five header CRCs are kind 3 (reflected), `doubleCheck` is kind 5 (most
// significant bit first), both with start value 0 and no final inversion.
//
// Stored layout by the format version of the file that holds it (words low byte first):
//   2 to 6     16 bytes  sec, data, eadata, doubleCheck
//   7          20 bytes  sec, data, eadata, altdata, doubleCheck
//   8, 9       24 bytes  sec, data, eadata, altdata, otherStreams, doubleCheck
//   10 and on  25 bytes  sec, data, eadata, altdata, otherStreams, doubleCheck, controlByte
// Below version 10 the control byte is derived from the words that are not 0.
#pragma once

#include <array>
#include <cstdint>
#include <string>

class VBinaryStream;

class FileHdrChecksum {
  public:
    // Control byte bits.
    static constexpr std::uint8_t kDataHeader = 0x01;
    static constexpr std::uint8_t kSecurityHeader = 0x02;
    static constexpr std::uint8_t kAltDataHeader = 0x04;
    static constexpr std::uint8_t kEaDataHeader = 0x08;
    static constexpr std::uint8_t kOtherStreams = 0x10;

    // The null checksum.
    FileHdrChecksum() = default;
    // From the security and data headers.
    FileHdrChecksum(const void* sec, unsigned secLen, const void* data, unsigned dataLen);
    // From the security, data and extended-attribute data headers.
    FileHdrChecksum(const void* sec, unsigned secLen, const void* data, unsigned dataLen,
                    const void* eadata, unsigned eadataLen);
    // From all five headers; `dataUncounted` leaves the data header's presence bit clear.
    FileHdrChecksum(const void* sec, unsigned secLen, const void* data, unsigned dataLen,
                    const void* eadata, unsigned eadataLen, const void* altdata,
                    unsigned altdataLen, const void* other, unsigned otherLen,
                    bool dataUncounted);
    // Stored as given (note the order: doubleCheck third).
    FileHdrChecksum(std::uint32_t sec, std::uint32_t data, std::uint32_t doubleCheck,
                    std::uint32_t eadata, std::uint32_t altdata, std::uint32_t otherStreams,
                    std::uint8_t controlByte);
    // From the words of a stored value in the file order of `version` (host values, not
    // raw file bytes); from version 10 the seventh word's low byte is the control byte.
    // `unused` is not read.
    FileHdrChecksum(const std::uint32_t* words, const void* unused, int version);

    // Bytes the value occupies in a file of that version: 16, 20, 24 or 25.
    static unsigned GetSize(int version);
    // Reads the layout of `version`; a value half read keeps the fields read so far.
    void Read(VBinaryStream& stream, int version);
    // Writes the 25-byte layout whatever the file's version; 25.
    unsigned Write(VBinaryStream& stream) const;

    bool SecurityMatch(const FileHdrChecksum& other) const;
    bool DataHeaderMatch(const FileHdrChecksum& other) const;
    bool EaDataHeaderMatch(const FileHdrChecksum& other) const;
    bool AltDataHeaderMatch(const FileHdrChecksum& other) const;
    bool OtherStreamsMatch(const FileHdrChecksum& other) const;
    bool IsNullHdrChecksum() const;
    // One line "secHdrCRC=0x... controlByte=0x..." (lower-case hex, no padding); true.
    bool Dump(std::string& text) const;

    bool operator==(const FileHdrChecksum&) const = default;

    std::uint32_t secHdrCRC = 0;
    std::uint32_t dataHdrCRC = 0;
    std::uint32_t eadataHdrCRC = 0;
    std::uint32_t altdataHdrCRC = 0;
    std::uint32_t otherStreamsHdrCRC = 0;
    std::uint32_t doubleCheck = 0;
    std::uint8_t controlByte = 0;
};

// The 16 data-header bytes of a file that feed its checksum: the modification time, the
// header's word 15, the size's low and high words, each most significant byte first, so that
// a checksum stored on any machine equals the one the original big-endian machines stored.
std::array<unsigned char, 16> hdr_checksum_data_header(std::uint32_t modifyTime,
                                                       std::uint32_t word15,
                                                       std::uint32_t sizeLow,
                                                       std::uint32_t sizeHigh);
