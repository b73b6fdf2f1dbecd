// FileHdrChecksum: computing, storing, reading, matching and printing a file's header CRCs.
#include "formats/file_hdr_checksum.h"

#include "core/binary_stream.h"
#include "core/crc.h"
#include "core/moccl/value_text.h"
#include "diag/i18n_error.h"

namespace {

// A CRC engine that cannot be made: the size of the engine's table and header is the
// message's parameter (a fixed figure, whatever this machine's record size is).
constexpr long kCrcModule = 15;
constexpr int kCrcEngineMsg = 4431;
constexpr unsigned kCrcEngineBytes = 1032;

// The two engines one computation needs, released on every way out.
class Engines {
  public:
    // Both creations are tried before either is tested. A throwing constructor never runs its own
    // destructor, so release() has to be called by hand to free the engine that did succeed.
    Engines() : reflected_(crc_create(3)), msbFirst_(crc_create(5)) {
        if (reflected_ == nullptr || msbFirst_ == nullptr) {
            release();
            // Thrown as a pointer, so a handler must catch VI18NError*; one that catches by
            // reference will not see it.
            throw new VI18NError(kCrcModule, kCrcEngineMsg, I18NMessage::Parameter(kCrcEngineBytes));
        }
    }
    ~Engines() { release(); }
    // The object owns both engines, and a copy would destroy them a second time.
    Engines(const Engines&) = delete;
    Engines& operator=(const Engines&) = delete;

    std::uint32_t kind3(const void* data, unsigned length) const {
        return calculate(reflected_, data, length);
    }
    std::uint32_t kind5(const void* data, unsigned length) const {
        return calculate(msbFirst_, data, length);
    }

  private:
    static std::uint32_t calculate(const crc* engine, const void* data, unsigned length) {
        // Empty input gives 0 without using an engine. Since the CRC starts at 0 and is not
        // inverted, a header of all zero bytes also gives 0, so a zero CRC alone does not prove
        // that a header was absent.
        if (data == nullptr || length == 0) return 0;
        return crc_calculate(engine, static_cast<const char*>(data), length, 0);
    }
    void release() {
        reflected_ = crc_destroy(reflected_);
        msbFirst_ = crc_destroy(msbFirst_);
    }

    crc* reflected_;
    crc* msbFirst_;
};

// The fields of each layout in file order; the control byte is not among them.
struct Layout {
    // How many entries of order are in use. The entries after them are null member pointers and
    // must not be followed, so loops stop at words.
    int words;
    std::uint32_t FileHdrChecksum::* order[6];
};

// Constructor, Read and Write all take their field order from here. doubleCheck comes last in each
// layout, so its index moves: 3 below version 7, 4 in version 7, 5 from 8 on. The control byte is
// left to the callers.
Layout layout_of(int version) {
    using F = FileHdrChecksum;
    if (version < 7) return {4, {&F::secHdrCRC, &F::dataHdrCRC, &F::eadataHdrCRC, &F::doubleCheck}};
    if (version == 7)
        return {5, {&F::secHdrCRC, &F::dataHdrCRC, &F::eadataHdrCRC, &F::altdataHdrCRC,
                    &F::doubleCheck}};
    return {6, {&F::secHdrCRC, &F::dataHdrCRC, &F::eadataHdrCRC, &F::altdataHdrCRC,
                &F::otherStreamsHdrCRC, &F::doubleCheck}};
}

// The CRC fields must be filled before the call. doubleCheck sets no bit: sec 7, data 0, eadata 0
// and doubleCheck 9 give 0x02.
std::uint8_t derived_control(const FileHdrChecksum& c) {
    std::uint8_t b = 0;
    if (c.secHdrCRC != 0) b |= FileHdrChecksum::kSecurityHeader;
    if (c.dataHdrCRC != 0) b |= FileHdrChecksum::kDataHeader;
    if (c.eadataHdrCRC != 0) b |= FileHdrChecksum::kEaDataHeader;
    if (c.altdataHdrCRC != 0) b |= FileHdrChecksum::kAltDataHeader;
    if (c.otherStreamsHdrCRC != 0) b |= FileHdrChecksum::kOtherStreams;
    return b;
}

// Two clear bits count as equal. For bit 0x02, 0x1F and 0x1D differ, while 0x1D and 0x01 agree.
bool same_bit(std::uint8_t a, std::uint8_t b, std::uint8_t bit) { return (a & bit) == (b & bit); }

}  // namespace

FileHdrChecksum::FileHdrChecksum(const void* sec, unsigned secLen, const void* data,
                                 unsigned dataLen)
    : FileHdrChecksum(sec, secLen, data, dataLen, nullptr, 0, nullptr, 0, nullptr, 0, false) {}

FileHdrChecksum::FileHdrChecksum(const void* sec, unsigned secLen, const void* data,
                                 unsigned dataLen, const void* eadata, unsigned eadataLen)
    : FileHdrChecksum(sec, secLen, data, dataLen, eadata, eadataLen, nullptr, 0, nullptr, 0,
                      false) {}

FileHdrChecksum::FileHdrChecksum(const void* sec, unsigned secLen, const void* data,
                                 unsigned dataLen, const void* eadata, unsigned eadataLen,
                                 const void* altdata, unsigned altdataLen, const void* other,
                                 unsigned otherLen, bool dataUncounted) {
    // Lives to the end of the constructor body, which then destroys the engines. If it throws, no
    // checksum object comes into being.
    const Engines crcs;
    secHdrCRC = crcs.kind3(sec, secLen);
    dataHdrCRC = crcs.kind3(data, dataLen);
    eadataHdrCRC = crcs.kind3(eadata, eadataLen);
    altdataHdrCRC = crcs.kind3(altdata, altdataLen);
    otherStreamsHdrCRC = crcs.kind3(other, otherLen);
    // Covers the same bytes as dataHdrCRC with the other engine, so a changed data header goes
    // unnoticed only if both CRCs stay the same.
    doubleCheck = crcs.kind5(data, dataLen);
    // The bits come from the lengths, not from the CRCs, and are added to the 0 the member starts
    // with. Security, data and extended-attribute headers together give 0x02 | 0x01 | 0x08 = 0x0B.
    if (secLen != 0) controlByte |= kSecurityHeader;
    if (dataLen != 0 && !dataUncounted) controlByte |= kDataHeader;
    if (eadataLen != 0) controlByte |= kEaDataHeader;
    if (altdataLen != 0) controlByte |= kAltDataHeader;
    if (otherLen != 0) controlByte |= kOtherStreams;
}

// The first six parameters share one type, so swapped arguments compile without complaint. Nothing
// is checked or derived here, not even the control byte.
FileHdrChecksum::FileHdrChecksum(std::uint32_t sec, std::uint32_t data, std::uint32_t dbl,
                                 std::uint32_t eadata, std::uint32_t altdata,
                                 std::uint32_t otherStreams, std::uint8_t control)
    : secHdrCRC(sec), dataHdrCRC(data), eadataHdrCRC(eadata), altdataHdrCRC(altdata),
      otherStreamsHdrCRC(otherStreams), doubleCheck(dbl), controlByte(control) {}

// The array must hold as many words as the layout has, and seven from version 10 on. Fields the
// layout lacks keep their initial 0.
FileHdrChecksum::FileHdrChecksum(const std::uint32_t* words, const void*, int version) {
    const Layout l = layout_of(version);
    for (int i = 0; i < l.words; ++i) this->*l.order[i] = words[i];
    // Has to follow the loop, because derived_control looks at the fields just filled. A seventh
    // word of 0x105 yields control byte 0x05.
    controlByte = version >= 10 ? static_cast<std::uint8_t>(words[6] & 0xFF)
                                : derived_control(*this);
}

// Four bytes for each word of layout_of, plus one for the control byte from version 10 on: 6 * 4 +
// 1 = 25. A change to a layout must be made in both places.
unsigned FileHdrChecksum::GetSize(int version) {
    if (version < 7) return 16;
    if (version == 7) return 20;
    if (version < 10) return 24;
    return 25;
}

// The object is reset first, so fields missing from an older layout become 0 instead of keeping
// values from an earlier use.
void FileHdrChecksum::Read(VBinaryStream& stream, int version) {
    *this = FileHdrChecksum();
    const Layout l = layout_of(version);
    for (int i = 0; i < l.words; ++i) {
        unsigned w = 0;
        stream.ReadInt32(w, 4);
        this->*l.order[i] = w;
    }
    if (version >= 10) {
        // ReadByte fills a signed char; the cast keeps the bit pattern, so -1 becomes 0xFF.
        signed char b = 0;
        stream.ReadByte(b);
        controlByte = static_cast<std::uint8_t>(b);
    } else {
        controlByte = derived_control(*this);
    }
}

unsigned FileHdrChecksum::Write(VBinaryStream& stream) const {
    // Fixed at 10, so what is written here must be read back with a version of 10 or more, or the
    // control byte stays unread in the stream.
    const Layout l = layout_of(10);
    for (int i = 0; i < l.words; ++i) stream.WriteInt32(this->*l.order[i], 4);
    stream.WriteByte(static_cast<signed char>(controlByte));
    return GetSize(10);
}

bool FileHdrChecksum::SecurityMatch(const FileHdrChecksum& o) const {
    return secHdrCRC == o.secHdrCRC && same_bit(controlByte, o.controlByte, kSecurityHeader);
}

// The only match that compares two CRCs. Equal CRCs still fail when just one side was built with
// dataUncounted.
bool FileHdrChecksum::DataHeaderMatch(const FileHdrChecksum& o) const {
    return dataHdrCRC == o.dataHdrCRC && doubleCheck == o.doubleCheck &&
           same_bit(controlByte, o.controlByte, kDataHeader);
}

bool FileHdrChecksum::EaDataHeaderMatch(const FileHdrChecksum& o) const {
    return eadataHdrCRC == o.eadataHdrCRC && same_bit(controlByte, o.controlByte, kEaDataHeader);
}

bool FileHdrChecksum::AltDataHeaderMatch(const FileHdrChecksum& o) const {
    return altdataHdrCRC == o.altdataHdrCRC &&
           same_bit(controlByte, o.controlByte, kAltDataHeader);
}

bool FileHdrChecksum::OtherStreamsMatch(const FileHdrChecksum& o) const {
    return otherStreamsHdrCRC == o.otherStreamsHdrCRC &&
           same_bit(controlByte, o.controlByte, kOtherStreams);
}

// The defaulted comparison covers the control byte and doubleCheck too, so a single presence bit
// is enough to make the value non-null.
bool FileHdrChecksum::IsNullHdrChecksum() const { return *this == FileHdrChecksum(); }

bool FileHdrChecksum::Dump(std::string& text) const {
    // The unsigned parameter widens the control byte to a number, so 0x1F prints as 1f and not as
    // a character.
    auto hex = [](unsigned v) { return moccl::to_str(v, std::hex); };
    text = "secHdrCRC=0x" + hex(secHdrCRC) + " dataHdrCRC=0x" + hex(dataHdrCRC) +
           " eadataHdrCRC=0x" + hex(eadataHdrCRC) + " altdataHdrCRC=0x" + hex(altdataHdrCRC) +
           " otherStreamsHdrCRC=0x" + hex(otherStreamsHdrCRC) + " doubleCheck=0x" +
           hex(doubleCheck) + " controlByte=0x" + hex(controlByte);
    return true;
}

std::array<unsigned char, 16> hdr_checksum_data_header(std::uint32_t modifyTime,
                                                       std::uint32_t word15,
                                                       std::uint32_t sizeLow,
                                                       std::uint32_t sizeHigh) {
    std::array<unsigned char, 16> out{};
    const std::uint32_t words[4] = {modifyTime, word15, sizeLow, sizeHigh};
    // Shifting by 24, 16, 8 and 0 takes the bytes from the top down whatever the host's byte
    // order: 0x65432100 becomes 65 43 21 00.
    for (int w = 0; w < 4; ++w)
        for (int b = 0; b < 4; ++b)
            out[static_cast<std::size_t>(4 * w + b)] =
                static_cast<unsigned char>(words[w] >> (24 - 8 * b));
    return out;
}
