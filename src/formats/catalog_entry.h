// VCatalogEntry, one object of a catalog (name, kind, time, four sizes, attributes), and the
// coding of an entry's head that the binary catalog versions share: the flags word with the
// byte counts of the four sizes, the sizes, the attribute word, the time word and the zone
// word, each of the last three written only when it differs from the previous entry's.
//
// Entry head, in this order:
//   flags      2  bits 0-2, 3-5, 6-8, 9-11: byte counts of the original, compressed, delta
//                 and stream sizes; bits 12-14: the kind (its coding is the version's);
//                 bit 15: an attribute word follows
//   sizes      0-7 each, most significant byte first
//   attributes 4  when bit 15
//   time       4  bits 20-30 year, 16-19 month, 11-15 day, 6-10 hour, 0-5 minute; bit 31: a
//                 zone word follows
//   zone       2  when bit 31: flag nibble in bits 12-15, 12-bit zone bias in bits 0-11
#pragma once

#include <cstdint>
#include <string>

#include "core/big_int.h"
#include "core/isotime.h"
#include "core/vobject.h"
#include "core/vstring.h"
#include "names/vfilename.h"

class VBinaryStream;
class VI18NError;

// Messages of the catalog files: module 30 ("CTLG").
inline constexpr long kCatalogModule = 30;

// A damaged or impossible structure of a catalog (4352), `what` naming it; the caller throws
// it or makes it the child of the error it throws.
VI18NError* cat_damage(const std::string& what);

// A VString's bytes (NULs included) as a std::string.
inline std::string cat_text(const VString& s) { return ToStdString(s); }

class VCatalogEntry : public VObject {
public:
    enum FileType : std::uint8_t { Device = 1, Tree = 2, File = 3, Directory = 4 };

    VCatalogEntry() { Clear(); }
    ~VCatalogEntry() override;

    // Empty name, type 0, null time, sizes and attributes 0.
    void Clear();

    VFileName m_name;
    std::uint8_t m_fileType = 0;
    isotime m_modified{};
    VBigInt m_originalSize;
    VBigInt m_compressedSize;
    VBigInt m_deltaSize;
    VBigInt m_streamSize;
    std::uint32_t m_attributes = 0;
};

// The attribute and zone words of the previous entry, carried from entry to entry.
struct CatRunningWords {
    std::uint32_t attributes = 0;
    std::uint16_t zone = 0;
};

inline constexpr unsigned kCatFlagAttributes = 0x8000;
inline constexpr unsigned kCatKindShift = 12;
inline constexpr std::uint32_t kCatTimeZoneFollows = 0x80000000u;

// The zone word of a time: flag nibble << 12 | 12-bit bias.
std::uint16_t cat_zone_word(const isotime& t);

// Writes an entry's head; `kindBits` go into bits 12-14 of the flags. With `force` the
// attribute and zone words are written whatever the running words hold. A size of 2^56 or
// more has no room in the format and is refused (a VI18NError*, module 30, 4352).
void cat_write_entry_head(VBinaryStream& s, const VCatalogEntry& e, unsigned kindBits, bool force,
                          CatRunningWords& running);

// Reads an entry's head into the sizes, attributes and time of `e`; returns the flags word.
// The stored flag nibble of a zone word is not kept: a time read with a zone word has flag 1
// when its bias is not 0, else the flag it had.
// `length`, when given, receives the number of bytes the head took.
unsigned cat_read_entry_head(VBinaryStream& s, VCatalogEntry& e, CatRunningWords& running,
                             unsigned* length = nullptr);
