// The attribute-word tests and texts of the name spaces.
#include "formats/name_space_attributes.h"

#include <cstddef>

namespace {

// Interprets attribute words without keeping any state. Two layouts are told apart by name-space
// number: flag words, where single bits are tested, and POSIX-style modes, where the file type is
// a number held in the top four of 16 bits. Letter texts come from per-name-space tables walked by
// one shared template.
constexpr unsigned kDirectoryAttribute = 0x10;
// The type must be masked out and compared whole. Mode 0x41ED gives 0x4000, a directory, while
// 0x6000 also contains bit 0x4000 but is another type.
constexpr unsigned kFileTypeMask = 0xF000;
constexpr unsigned kDirectoryType = 0x4000;

}  // namespace

bool hdr_isdir(int ns, unsigned attributes) {
    switch (ns) {
        case 0:  // DOS
        case 4:  // HPFS
        case 7:  // NetWare
        case 8:  // WIN32
            return (attributes & kDirectoryAttribute) != 0;
        case 2:  // POSIX
        case 9:  // AS/400
            return (attributes & kFileTypeMask) == kDirectoryType;
        default:
            return false;
    }
}

bool hdr_nobackup(int ns, unsigned attributes) { return ns == 8 && (attributes & 0x100) != 0; }

namespace {

struct AttributeLetter {
    unsigned long bit;
    const char* letters;
};

constexpr AttributeLetter kDosLetters[] = {{0x01, "r"}, {0x02, "h"}, {0x04, "s"}, {0x20, "a"}};
constexpr AttributeLetter kWin32Letters[] = {{0x01, "r"}, {0x02, "h"},  {0x04, "s"},
                                             {0x20, "a"}, {0x100, "t"}, {0x800, "c"}};
constexpr AttributeLetter kNetWareLetters[] = {
    {0x01, "Ro"},  {0x02, "H"},    {0x04, "Sy"},   {0x08, "X"},   {0x20, "A"},
    {0x80, "S"},   {0x100, "T"},   {0x400, "RA"},  {0x800, "WA"}, {0x1000, "P"},
    {0x2000, "RI"}, {0x4000, "DI"}, {0x8000, "CI"},
};

// Table order fixes the order of the letters, and bits without an entry are skipped. With no bit
// matched the result is an empty string. The caller provides the room: all thirteen NetWare
// entries take 20 characters and the NUL.
template <std::size_t N>
void append_letters(char* text, unsigned long attributes, const AttributeLetter (&table)[N]) {
    for (const AttributeLetter& a : table) {
        if ((attributes & a.bit) == 0) continue;
        for (const char* p = a.letters; *p != '\0'; ++p) *text++ = *p;
    }
    *text = '\0';
}

}  // namespace

int hdr_atr2asc(char* text, unsigned long attributes, int ns) {
    switch (ns) {
        case 0:
        case 4:
            append_letters(text, attributes, kDosLetters);
            return 1;
        case 8:
            append_letters(text, attributes, kWin32Letters);
            return 1;
        case 7:
            append_letters(text, attributes, kNetWareLetters);
            return 1;
        case 2:
        case 9:
            return 1;
        default:
            return 0;
    }
}
