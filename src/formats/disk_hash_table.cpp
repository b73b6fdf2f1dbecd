// The disk hash table of the catalog index passes.
#include "formats/disk_hash_table.h"

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "core/precondition.h"
#include "diag/i18n_error.h"
#include "os/files.h"

namespace {

// 256 well-mixed words (splitmix64 from a fixed seed); the values only need to spread keys
// over the slots of a temporary table.
constexpr std::array<std::uint32_t, 256> make_matrix()
{
    std::array<std::uint32_t, 256> m{};
    std::uint64_t x = 0x243F6A8885A308D3ull;
    // The state x moves on by a fixed step for each word, and only its copy z is mixed, so the
    // sequence does not depend on the mixing. The low 32 bits are kept.
    for (auto& v : m) {
        x += 0x9E3779B97F4A7C15ull;
        std::uint64_t z = x;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        v = static_cast<std::uint32_t>(z);
    }
    return m;
}

constexpr std::array<std::uint32_t, 256> g_HashingBitMatrix = make_matrix();

constexpr long kModule = 30;
constexpr unsigned kFillBlock = 10000;

}  // namespace

// An empty path means Create never named a file, so there is nothing to remove. An error from
// Close is swallowed because it must not leave a destructor, and the file is deleted all the same.
VHashTable::~VHashTable()
{
    if (m_path.empty()) return;
    try {
        Close();
    } catch (VError* e) {
        delete e;
    }
    sys_delete(m_path.c_str());
}

std::uint32_t VHashTable::HashString(const char* text)
{
    std::uint32_t h = 0;
    // The bytes are read as unsigned because they index the 256 words; a signed char above 0x7F
    // would give a negative index.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
        h ^= g_HashingBitMatrix[*p];
        // Rotating after each byte makes the result depend on the order of the characters, not
        // only on which ones occur.
        h = (h << 1) | (h >> 31);
    }
    if (h == 0) return 1;
    if (h == 0xFFFFFFFFu) return 0xFFFFFFFEu;
    return h;
}

void VHashTable::Create(const char* path, unsigned recordSize, unsigned expectedEntries,
                        float loadFactor)
{
    qk::require(loadFactor > 0.0f && loadFactor <= 1.0f, "load factor in (0, 1]");
    qk::require(recordSize >= 8, "slots of at least 8 bytes");
    sys_delete(path);
    m_path = path;
    OpenNewExclusive(path, UpdateMode);
    const std::uint32_t product = recordSize * expectedEntries;
    std::uint32_t tableBytes = static_cast<std::uint32_t>(static_cast<float>(product) / loadFactor);
    // An empty table still has one slot, so the scale below stays in range.
    if (tableBytes < recordSize) tableBytes = recordSize;
    m_tableBytes = tableBytes;
    // The file gets one slot and one byte beyond the nominal table. With 8-byte slots, 4 expected
    // keys and load factor 0.5 the table is 64 bytes and the file 73. Zeros matter here, as a zero
    // hash word marks a free slot.
    std::uint64_t left = std::uint64_t{tableBytes} + 1 + recordSize;
    const std::vector<signed char> zeros(kFillBlock, 0);
    while (left > 0) {
        const unsigned n = left > kFillBlock ? kFillBlock : static_cast<unsigned>(left);
        WriteBytes(zeros.data(), n);
        left -= n;
    }
    Flush();
    m_expectedEntries = expectedEntries;
    m_recordSize = recordSize;
    // Spreads the hash range over the slots in order. For 64 bytes of 8-byte slots the hash is
    // scaled to 0 through 7: 0x80000000 gives 3.5 and starts at slot 3. A table of one slot has
    // scale 0, so every key starts at slot 0.
    m_scale = static_cast<double>(tableBytes - recordSize) / 4294967295.0 / recordSize;
}

// Grows the file when the slot at the current position does not fit, and puts the position back.
// With 8-byte slots, position 24 in a 25-byte file needs 32 bytes, so a byte is written at 32 and
// the size becomes 33.
void VHashTable::ExpandCheck()
{
    long long pos = 0;
    GetCurFilePos(pos);
    const long long ahead = pos + m_recordSize;
    if (ahead > static_cast<long long>(GetStreamSize())) {
        SetCurFilePos(ahead);
        WriteByte(0);
        Flush();
        SetCurFilePos(pos);
    }
}

// Walks from the key's slot until it meets the key or a free slot. A free slot proves the key
// absent, because entries are never removed and each was put in the first free slot of its walk.
bool VHashTable::probe(const char* key, VBinaryStream& data, unsigned keyOffset, unsigned value,
                       unsigned& previous, bool insert, bool replace)
{
    const std::uint32_t h = HashString(key);
    const auto slot = static_cast<std::uint32_t>(h * m_scale);
    long long slotPos = static_cast<long long>(slot) * m_recordSize;
    for (;;) {
        SetCurFilePos(slotPos);
        unsigned word = 0;
        ReadInt32(word, 4);
        if (word == 0) {
            if (insert) {
                SetCurFilePos(slotPos);
                WriteInt32(h, 4);
                WriteInt32(value, 4);
            }
            return false;
        }
        // HashString never returns this value, so a slot holding it was not written by an
        // insertion and the table is taken as damaged.
        if (word == 0xFFFFFFFFu) throw new VI18NError(kModule, 5240);
        if (word == h) {
            unsigned stored = 0;
            ReadInt32(stored, 4);
            // The position of the data stream is saved and restored around the key comparison, so
            // a caller in the middle of writing records can go on where it was.
            long long dataPos = 0;
            data.GetCurFilePos(dataPos);
            std::string text;
            data.SetCurFilePos(static_cast<long long>(stored) + keyOffset);
            data.ReadStringUsingNullTerminator(text);
            data.SetCurFilePos(dataPos);
            if (text == key) {
                previous = stored;
                if (replace) {
                    SetCurFilePos(slotPos + 4);
                    WriteInt32(value, 4);
                }
                return true;
            }
        }
        // ExpandCheck works from the current position, so the seek to the next slot has to come
        // first. A plain look-up can grow the file here too.
        slotPos += m_recordSize;
        SetCurFilePos(slotPos);
        ExpandCheck();
    }
}

// When an insertion finds the key already there, the table and the caller's value both stay as
// they are; only the result tells of it.
bool VHashTable::Hash(const char* key, VBinaryStream& data, unsigned& value, bool insert)
{
    unsigned stored = 0;
    if (probe(key, data, 0, value, stored, insert, false)) {
        if (!insert) value = stored;
        return true;
    }
    return false;
}

bool VHashTableCAT::Update(const char* key, unsigned value, unsigned& previous, VBinaryStream& data)
{
    return probe(key, data, 4, value, previous, true, true);
}
