// The catalog entry and the coding of the entry head shared by the binary catalog versions.
#include "formats/catalog_entry.h"


#include "core/binary_stream.h"
#include "diag/i18n_error.h"

VI18NError* cat_damage(const std::string& what)
{
    return new VI18NError(kCatalogModule, 4352, I18NMessage::Parameter(what));
}

namespace {

// The byte count must fit a three-bit field of the flags word, hence the limit of 7. A larger
// count would spill into the neighbouring field and make the reader split the head wrongly.
unsigned size_width(const VBigInt& v)
{
    const int n = v.BytesUsed();
    if (n > 7) throw cat_damage("VCatalogEntry size");
    return static_cast<unsigned>(n);
}

}  // namespace

VCatalogEntry::~VCatalogEntry() = default;

// Matters for an entry that is reused: cat_read_entry_head sets neither the name nor the type, and
// may leave the time's flag as it was, so those values would survive from the entry before.
void VCatalogEntry::Clear()
{
    m_name.Empty();
    m_fileType = 0;
    m_modified = NULL_ISOTIME;
    m_originalSize = VBigInt();
    m_compressedSize = VBigInt();
    m_deltaSize = VBigInt();
    m_streamSize = VBigInt();
    m_attributes = 0;
}

std::uint16_t cat_zone_word(const isotime& t)
{
    // The mask keeps the bias as a 12-bit two's complement number. A bias of -60 becomes 0xFC4,
    // and with flag 1 the word is 0x1FC4.
    return static_cast<std::uint16_t>(((t.flags & 0xFu) << 12) |
                                      (static_cast<unsigned>(t.tzbias) & 0xFFFu));
}

void cat_write_entry_head(VBinaryStream& s, const VCatalogEntry& e, unsigned kindBits, bool force,
                          CatRunningWords& running)
{
    // All four widths are taken before the first write, so a size that is refused leaves both the
    // stream and the running words untouched.
    const unsigned w0 = size_width(e.m_originalSize);
    const unsigned w1 = size_width(e.m_compressedSize);
    const unsigned w2 = size_width(e.m_deltaSize);
    const unsigned w3 = size_width(e.m_streamSize);
    // Widths 2, 1, 0 and 2 give 2 + 8 + 0 + 1024 = 0x40A; kind bits 3 add 0x3000, which makes
    // 0x340A.
    unsigned flags = w0 | (w1 << 3) | (w2 << 6) | (w3 << 9) | ((kindBits & 7u) << kCatKindShift);
    // Writer and reader must start with the same running words and pass through the entries in the
    // same order, since an omitted word means "as in the entry before".
    const bool withAttributes = force || e.m_attributes != running.attributes;
    if (withAttributes) flags |= kCatFlagAttributes;
    s.WriteInt16(flags);
    s.WriteInt64(e.m_originalSize, static_cast<int>(w0));
    s.WriteInt64(e.m_compressedSize, static_cast<int>(w1));
    s.WriteInt64(e.m_deltaSize, static_cast<int>(w2));
    s.WriteInt64(e.m_streamSize, static_cast<int>(w3));
    if (withAttributes) {
        running.attributes = e.m_attributes;
        s.WriteInt32(e.m_attributes, 4);
    }
    const isotime& t = e.m_modified;
    // For 2024-03-15 10:30 the word is 0x7E837A9E. Eleven bits hold years up to 2047, and the
    // minute is the finest unit kept.
    std::uint32_t time = ((static_cast<std::uint32_t>(t.year) & 0x7FFu) << 20) |
                         ((t.month & 0xFu) << 16) | ((t.day & 0x1Fu) << 11) |
                         ((t.hour & 0x1Fu) << 6) | (t.minute & 0x3Fu);
    const std::uint16_t zone = cat_zone_word(t);
    const bool withZone = force || zone != running.zone;
    // The bit has to be set before the time word goes out, because it is what tells the reader
    // that two more bytes follow.
    if (withZone) time |= kCatTimeZoneFollows;
    s.WriteInt32(time, 4);
    if (withZone) {
        running.zone = zone;
        s.WriteInt16(zone);
    }
}

unsigned cat_read_entry_head(VBinaryStream& s, VCatalogEntry& e, CatRunningWords& running,
                             unsigned* length)
{
    unsigned short flags = 0;
    s.ReadInt16(flags);
    s.ReadInt64(e.m_originalSize, flags & 7);
    s.ReadInt64(e.m_compressedSize, (flags >> 3) & 7);
    s.ReadInt64(e.m_deltaSize, (flags >> 6) & 7);
    s.ReadInt64(e.m_streamSize, (flags >> 9) & 7);
    // Flags, sizes and time word are counted here; the optional words are added where they are
    // read. Widths 2, 1, 0 and 2 give 2 + 5 + 4 = 11 bytes, or 17 with attributes and zone.
    unsigned taken = 2 + (flags & 7) + ((flags >> 3) & 7) + ((flags >> 6) & 7) + ((flags >> 9) & 7) + 4;
    if ((flags & kCatFlagAttributes) != 0) {
        s.ReadInt32(running.attributes, 4);
        taken += 4;
    }
    e.m_attributes = running.attributes;

    unsigned time = 0;
    s.ReadInt32(time, 4);
    isotime& t = e.m_modified;
    t.year = static_cast<std::int16_t>((time >> 20) & 0x7FF);
    t.month = static_cast<std::uint8_t>((time >> 16) & 0xF);
    t.day = static_cast<std::uint8_t>((time >> 11) & 0x1F);
    t.hour = static_cast<std::uint8_t>((time >> 6) & 0x1F);
    t.minute = static_cast<std::uint8_t>(time & 0x3F);
    if ((time & kCatTimeZoneFollows) != 0) {
        unsigned short zone = 0;
        s.ReadInt16(zone);
        taken += 2;
        // The bias comes from the word; its flag nibble is not trusted: a recorded bias
        // marks the time as zoned.
        int bias = zone & 0xFFF;
        // Restores the sign from bit 11: 0xFC4 is 4036, and 4036 - 4096 = -60.
        if ((bias & 0x800) != 0) bias -= 0x1000;
        t.tzbias = static_cast<std::int16_t>(bias);
        if (t.tzbias != 0) t.flags = 1;
        // The running word is rebuilt from the decoded time, not taken from the file. A stored
        // 0x0FC4 is carried on as 0x1FC4, so later entries without a zone word get the same flag
        // as this one.
        running.zone = cat_zone_word(t);
    } else {
        int bias = running.zone & 0xFFF;
        if ((bias & 0x800) != 0) bias -= 0x1000;
        t.tzbias = static_cast<std::int16_t>(bias);
        // Here the flag is overwritten as well as the bias, so nothing of the time previously held
        // in `e` shows through.
        t.flags = static_cast<std::uint16_t>(running.zone >> 12);
    }
    if (length != nullptr) *length = taken;
    return flags;
}
