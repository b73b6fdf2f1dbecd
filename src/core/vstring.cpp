// VString: the copy-on-write, reference-counted byte string.
#include "core/vstring.h"

#include <atomic>
#include <cctype>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>
#include <type_traits>

#include "core/precondition.h"
#include "diag/i18n_error.h"

// Keeps text behind a header that holds a share count and two lengths, all in one block. Copies
// share a block by raising its count, and changes to the text first obtain a block that no other
// string uses. A positive count is the number of sharers; -1 marks a locked block or the one
// static empty block, which is neither counted, freed nor written. The protected steps differ in
// whether they release the old block, so check that before calling one. Lengths are stored, but
// searches and comparisons rely on the C string functions and stop at the first NUL.
static_assert(std::is_same_v<std::int32_t, int>, "the counts go through the int* counters");

namespace {

// The shared empty buffer: a header {-1, 0, 0} directly followed by a NUL.
struct EmptyBuffer {
    VStringData header;
    char text[4];
};
static_assert(offsetof(EmptyBuffer, text) == sizeof(VStringData));

// constinit has it ready before any dynamic initialisation, so static strings in other files can
// point at it. The count of -1 makes it look locked; code that must tell the two apart compares
// with vDataNil.
constinit EmptyBuffer g_emptyBuffer{{-1, 0, 0}, {0, 0, 0, 0}};
constexpr char kChNil[1] = "";

constexpr long kModuleVString = 75;    // "VSTR"
constexpr int kMsgOutOfMemory = 4109;  // allocation failed; parameter: bytes requested
// A header of 12 bytes plus the terminator: a text of 5 characters takes 18 bytes.
constexpr std::size_t kHeaderAndNul = sizeof(VStringData) + 1;  // the 13 extra bytes

// Several threads may hold copies of one buffer, so every access to a count is atomic.
int refs(const VStringData* data) {
    return std::atomic_ref<int>(const_cast<VStringData*>(data)->nRefs)
        .load(std::memory_order_acquire);
}

void set_refs(VStringData* data, int value) {
    std::atomic_ref<int>(data->nRefs).store(value, std::memory_order_release);
}

// One more sharer of the buffer.
void add_ref(VStringData* data) {
    std::atomic_ref<int>(data->nRefs).fetch_add(1, std::memory_order_acq_rel);
}

// One sharer less; the count that remains.
int drop_ref(VStringData* data) {
    return std::atomic_ref<int>(data->nRefs).fetch_sub(1, std::memory_order_acq_rel) - 1;
}

// Thrown as a VError*: callers catch it with the other VError-based errors.
[[noreturn]] void throw_out_of_memory(std::size_t bytes) {
    // At most INT_MAX - 1 + 13 bytes are ever asked for, so the count fits an unsigned.
    VError* error = new VI18NError(kModuleVString, kMsgOutOfMemory,
                                   I18NMessage::Parameter(static_cast<unsigned>(bytes)));
    throw error;
}

// A C-string length as a VString length.
int text_length(const char* text) {
    std::size_t n = std::strlen(text);
    qk::require(n <= static_cast<std::size_t>(INT_MAX - 1), "length <= INT_MAX - 1");
    return static_cast<int>(n);
}

bool is_trim_space(char ch) {
    // isspace is defined for unsigned char values and EOF only, so a negative char must be
    // converted first. Bytes from 127 up never count as white space, whatever the locale.
    unsigned char c = static_cast<unsigned char>(ch);
    return c >= 1 && c <= 126 && std::isspace(c);
}

}  // namespace

VStringData* const vDataNil = &g_emptyBuffer.header;
char* const vPchNil = g_emptyBuffer.text;
const char* const vChNil = kChNil;

const VString& GetEmptyString() {
    static const VString empty;
    return empty;
}

// ---- protected steps --------------------------------------------------------------------

void VString::AllocBuffer(int nLen) {
    // Overwrites m_pchData without releasing the old block: a caller either released it before or
    // keeps its header to release afterwards. The new block has a count of 1, both lengths at nLen
    // and a NUL at the end; the characters are left for the caller to fill. A failed allocation
    // throws with m_pchData unchanged.
    qk::require(nLen >= 0 && nLen <= INT_MAX - 1, "0 <= nLen <= INT_MAX - 1");
    if (nLen == 0) {
        m_pchData = vPchNil;
        return;
    }
    std::size_t bytes = static_cast<std::size_t>(nLen) + kHeaderAndNul;
    char* block = new (std::nothrow) char[bytes];
    if (block == nullptr) throw_out_of_memory(bytes);
    auto* data = new (block) VStringData{1, nLen, nLen};
    data->data()[nLen] = '\0';
    m_pchData = data->data();
}

void VString::Release(VStringData* data) {
    if (data == vDataNil) return;
    qk::require(refs(data) != 0, "nRefs != 0");
    // A sole owner goes from 1 to 0 and a locked block from -1 to -2; both are freed. A block
    // shared by 3 drops to 2 and stays.
    if (drop_ref(data) <= 0) delete[] reinterpret_cast<char*>(data);
}

void VString::Release() {
    Release(GetData());
    m_pchData = vPchNil;
}

// For changes that start from the present text. A locked block and the empty one have a count of
// -1 and pass through as they are, so callers must not store characters into the empty one.
void VString::CopyBeforeWrite() {
    VStringData* old = GetData();
    if (refs(old) <= 1) return;
    // Other sharers keep the old buffer alive; if the allocation fails this string is
    // left empty.
    Release();
    AllocBuffer(old->nDataLength);
    std::memcpy(m_pchData, old->data(), static_cast<std::size_t>(old->nDataLength) + 1);
}

// For changes that replace the whole text, so the old characters are not carried over. A locked
// block is kept as long as nLen fits its allocated length.
void VString::AllocBeforeWrite(int nLen) {
    VStringData* data = GetData();
    if (refs(data) > 1 || nLen > data->nAllocLength) {
        Release();
        AllocBuffer(nLen);
    }
}

// dest has to be an empty string, since its pointer is replaced without a release. A copy of the
// whole text also gets a block of its own.
void VString::AllocCopy(VString& dest, int nCopyLen, int nCopyIndex, int nExtraLen) const {
    int total = nCopyLen + nExtraLen;
    if (total == 0) {
        dest.m_pchData = vPchNil;
        return;
    }
    dest.AllocBuffer(total);
    std::memcpy(dest.m_pchData, m_pchData + nCopyIndex, static_cast<std::size_t>(nCopyLen));
}

void VString::AssignCopy(int nSrcLen, const char* src) {
    AllocBeforeWrite(nSrcLen);
    VStringData* data = GetData();
    if (data == vDataNil) return;  // nSrcLen is 0: nothing to write
    // The source may lie inside this very buffer.
    std::memmove(m_pchData, src, static_cast<std::size_t>(nSrcLen));
    data->nDataLength = nSrcLen;
    m_pchData[nSrcLen] = '\0';
}

// Leaves the old block to the caller: operator+ starts from an empty string and has none to
// release, ConcatInPlace releases it afterwards. The sum is formed in long long so that two large
// lengths cannot wrap before the limit is checked.
void VString::ConcatCopy(int nSrc1Len, const char* src1, int nSrc2Len, const char* src2) {
    long long total = static_cast<long long>(nSrc1Len) + nSrc2Len;
    if (total <= 0) return;
    qk::require(total <= INT_MAX - 1, "combined length <= INT_MAX - 1");
    // AllocBuffer does not release the old buffer, so src1 may still point into it.
    AllocBuffer(static_cast<int>(total));
    std::memcpy(m_pchData, src1, static_cast<std::size_t>(nSrc1Len));
    std::memcpy(m_pchData + nSrc1Len, src2, static_cast<std::size_t>(nSrc2Len));
}

void VString::ConcatInPlace(int nSrcLen, const char* src) {
    if (nSrcLen == 0) return;
    VStringData* data = GetData();
    // The empty block has an allocated length of 0, so text added to it takes this path and its
    // static bytes stay untouched. Appending "cd" to "ab" with 2 allocated also leads here, as 4 >
    // 2.
    if (refs(data) > 1 ||
        static_cast<long long>(data->nDataLength) + nSrcLen > data->nAllocLength) {
        // A new buffer of exactly the combined length; the old one is released after the
        // copy, because src may point into it.
        ConcatCopy(data->nDataLength, m_pchData, nSrcLen, src);
        Release(data);
        return;
    }
    std::memmove(m_pchData + data->nDataLength, src, static_cast<std::size_t>(nSrcLen));
    data->nDataLength += nSrcLen;
    m_pchData[data->nDataLength] = '\0';
}

// ---- construction and assignment --------------------------------------------------------

VString::VString() : m_pchData(vPchNil) {}

// The pointer starts at the empty block because the assignment in the else branch reads this
// string's header. An empty source also takes that branch, where there is nothing to copy.
VString::VString(const VString& other) : m_pchData(vPchNil) {
    VStringData* data = other.GetData();
    if (refs(data) >= 0) {
        m_pchData = other.m_pchData;
        add_ref(data);
    } else {
        // A locked buffer is never shared: copy its text, up to the first NUL.
        *this = other.m_pchData;
    }
}

// Null is accepted here as an empty text, unlike in operator= and operator+=, which throw on it.
VString::VString(const char* text) : m_pchData(vPchNil) {
    if (text == nullptr || *text == '\0') return;
    int len = text_length(text);
    AllocBuffer(len);
    std::memcpy(m_pchData, text, static_cast<std::size_t>(len));
}

VString::VString(const char* text, int length) : m_pchData(vPchNil) {
    qk::require(length >= 0, "length >= 0");
    if (length == 0) return;
    qk::require(text != nullptr, "text != 0");
    AllocBuffer(length);
    std::memcpy(m_pchData, text, static_cast<std::size_t>(length));
}

VString::VString(char ch, int count) : m_pchData(vPchNil) {
    if (count <= 0) return;
    AllocBuffer(count);
    std::memset(m_pchData, ch, static_cast<std::size_t>(count));
}

VString::VString(const std::string& text) : VString(text.c_str()) {}

VString::~VString() {
    Release(GetData());
}

VString& VString::operator=(const VString& other) {
    // Compares blocks, not objects, so it covers self-assignment and two strings that already
    // share a block.
    if (m_pchData == other.m_pchData) return *this;
    VStringData* own = GetData();
    VStringData* src = other.GetData();
    // A locked destination is written in place when the text fits, which keeps the pointer handed
    // out by LockBuffer valid. A locked source is not shared, because its holder may still write
    // through such a pointer.
    if ((refs(own) < 0 && own != vDataNil) || refs(src) < 0) {
        // Into a locked buffer, or from a locked (or the empty) buffer: copy every byte.
        AssignCopy(src->nDataLength, other.m_pchData);
    } else {
        add_ref(src);
        Release();
        m_pchData = other.m_pchData;
    }
    return *this;
}

VString& VString::operator=(const char* text) {
    qk::require(text != nullptr, "text != 0");
    AssignCopy(text_length(text), text);
    return *this;
}

VString& VString::operator=(char ch) {
    AssignCopy(1, &ch);
    return *this;
}

VString& VString::operator=(const std::string& text) {
    return *this = text.c_str();
}

// ---- concatenation ----------------------------------------------------------------------

VString& VString::operator+=(const char* text) {
    qk::require(text != nullptr, "text != 0");
    ConcatInPlace(text_length(text), text);
    return *this;
}

VString& VString::operator+=(char ch) {
    ConcatInPlace(1, &ch);
    return *this;
}

VString& VString::operator+=(const VString& other) {
    ConcatInPlace(other.GetLength(), other.m_pchData);
    return *this;
}

VString operator+(const VString& a, const VString& b) {
    VString r;
    r.ConcatCopy(a.GetLength(), a.m_pchData, b.GetLength(), b.m_pchData);
    return r;
}

VString operator+(const VString& a, const char* b) {
    qk::require(b != nullptr, "text != 0");
    VString r;
    r.ConcatCopy(a.GetLength(), a.m_pchData, text_length(b), b);
    return r;
}

VString operator+(const char* a, const VString& b) {
    qk::require(a != nullptr, "text != 0");
    VString r;
    r.ConcatCopy(text_length(a), a, b.GetLength(), b.m_pchData);
    return r;
}

VString operator+(const VString& a, char b) {
    VString r;
    r.ConcatCopy(a.GetLength(), a.m_pchData, 1, &b);
    return r;
}

VString operator+(char a, const VString& b) {
    VString r;
    r.ConcatCopy(1, &a, b.GetLength(), b.m_pchData);
    return r;
}

VString operator+(const VString& a, int value) {
    char digits[16];
    int n = std::snprintf(digits, sizeof digits, "%d", value);
    VString r;
    r.ConcatCopy(a.GetLength(), a.m_pchData, n, digits);
    return r;
}

// ---- accessors and buffer access --------------------------------------------------------

char VString::operator[](int index) const {
    qk::require(index >= 0 && index < GetLength(), "0 <= index < GetLength()");
    return m_pchData[index];
}

char* VString::GetBuffer(int nMinBufLength) {
    qk::require(nMinBufLength >= 0, "nMinBufLength >= 0");
    VStringData* old = GetData();
    // Moves to a private block when the text is shared or more room is asked for, without going
    // below the current text: length 5 with a request of 3 still gets 5.
    if (refs(old) > 1 || nMinBufLength > old->nAllocLength) {
        int oldLen = old->nDataLength;
        AllocBuffer(nMinBufLength > oldLen ? nMinBufLength : oldLen);
        if (GetData() != vDataNil) {
            std::memcpy(m_pchData, old->data(), static_cast<std::size_t>(oldLen) + 1);
            // AllocBuffer set this to the allocated length; the text itself is still oldLen long.
            GetData()->nDataLength = oldLen;
        }
        Release(old);
    }
    qk::require(refs(GetData()) <= 1, "nRefs <= 1");
    return m_pchData;
}

void VString::ReleaseBuffer(int nNewLength) {
    CopyBeforeWrite();
    VStringData* data = GetData();
    // -1 asks for the length to be measured, which takes the text up to its first NUL.
    if (nNewLength == -1) nNewLength = text_length(m_pchData);
    qk::require(nNewLength >= 0 && nNewLength <= data->nAllocLength,
                "0 <= nNewLength <= nAllocLength");
    if (data != vDataNil) {
        data->nDataLength = nNewLength;
        m_pchData[nNewLength] = '\0';
    }
    FreeExtra();
}

char* VString::GetBufferSetLength(int nNewLength) {
    qk::require(nNewLength >= 0, "nNewLength >= 0");
    GetBuffer(nNewLength);
    VStringData* data = GetData();
    if (data != vDataNil) {
        data->nDataLength = nNewLength;
        m_pchData[nNewLength] = '\0';
    }
    return m_pchData;
}

void VString::FreeExtra() {
    VStringData* old = GetData();
    if (old->nDataLength != old->nAllocLength) {
        int len = old->nDataLength;
        AllocBuffer(len);
        std::memcpy(m_pchData, old->data(), static_cast<std::size_t>(len));
        Release(old);
    }
    qk::require(m_pchData[GetLength()] == '\0', "m_pchData[nDataLength] == 0");
}

char* VString::LockBuffer() {
    // A request for 0 still unshares the text, so the count set to -1 belongs to this string
    // alone.
    char* chars = GetBuffer(0);
    if (GetData() != vDataNil) set_refs(GetData(), -1);
    return chars;
}

void VString::UnlockBuffer() {
    qk::require(refs(GetData()) == -1, "nRefs == -1");
    if (GetData() != vDataNil) set_refs(GetData(), 1);
}

void VString::Empty() {
    if (refs(GetData()) >= 0) {
        Release();
    } else {
        *this = vChNil;  // a locked buffer stays, with length 0
    }
}

// ---- search ------------------------------------------------------------------------------

int VString::Find(char ch) const {
    return Find(ch, 0);
}

int VString::Find(char ch, int nStart) const {
    qk::require(nStart >= 0, "nStart >= 0");
    // A start beyond the end is a plain miss here, while the substring search throws on it.
    // Starting at the end is allowed, and since strchr also matches the terminator, searching for
    // NUL finds it there.
    if (nStart > GetLength()) return -1;
    const char* hit = std::strchr(m_pchData + nStart, ch);
    return hit == nullptr ? -1 : static_cast<int>(hit - m_pchData);
}

int VString::ReverseFind(char ch) const {
    const char* hit = std::strrchr(m_pchData, ch);
    return hit == nullptr ? -1 : static_cast<int>(hit - m_pchData);
}

int VString::FindOneOf(const char* charSet) const {
    return FindOneOf(charSet, 0);
}

int VString::FindOneOf(const char* charSet, int nStart) const {
    qk::require(charSet != nullptr, "charSet != 0");
    qk::require(nStart >= 0, "nStart >= 0");
    if (nStart > GetLength()) return -1;
    const char* from = m_pchData + nStart;
    // strcspn counts the characters ahead of the first match: "key=val" with the set "=:" gives 3.
    // Ending on the NUL means that no character matched.
    std::size_t run = std::strcspn(from, charSet);
    return from[run] == '\0' ? -1 : nStart + static_cast<int>(run);
}

int VString::Find(const char* sub) const {
    return Find(sub, 0);
}

int VString::Find(const char* sub, int nStart) const {
    qk::require(sub != nullptr, "sub != 0");
    // The end of the text itself is allowed as a start, so that searching an empty string
    // from 0 is not an error; only an empty substring is found there.
    qk::require(nStart >= 0 && nStart <= GetLength(), "0 <= nStart <= GetLength()");
    const char* hit = std::strstr(m_pchData + nStart, sub);
    return hit == nullptr ? -1 : static_cast<int>(hit - m_pchData);
}

// ---- substrings --------------------------------------------------------------------------

VString VString::Mid(int nFirst) const {
    return Mid(nFirst, GetLength() - nFirst);
}

VString VString::Mid(int nFirst, int nCount) const {
    int len = GetLength();
    if (nFirst < 0) nFirst = 0;
    if (nCount < 0) nCount = 0;
    // The sum is widened so that a huge count cannot overflow. On a text of 5, Mid(3, 10) has 13 >
    // 5 and takes 2; Mid(7, 1) gets -2 here, which the next line turns into 0.
    if (static_cast<long long>(nFirst) + nCount > len) nCount = len - nFirst;
    if (nFirst > len) nCount = 0;
    VString dest;
    AllocCopy(dest, nCount, nFirst, 0);
    return dest;
}

VString VString::Left(int nCount) const {
    return Mid(0, nCount);
}

VString VString::Right(int nCount) const {
    int len = GetLength();
    if (nCount < 0) nCount = 0;
    if (nCount > len) nCount = len;
    return Mid(len - nCount, nCount);
}

VString VString::SpanIncluding(const char* charSet) const {
    qk::require(charSet != nullptr, "charSet != 0");
    return Left(static_cast<int>(std::strspn(m_pchData, charSet)));
}

VString VString::SpanExcluding(const char* charSet) const {
    qk::require(charSet != nullptr, "charSet != 0");
    return Left(static_cast<int>(std::strcspn(m_pchData, charSet)));
}

// ---- in-place changes --------------------------------------------------------------------

void VString::MakeUpper() {
    CopyBeforeWrite();
    // toupper is given unsigned char values, as other negative values than EOF are undefined for
    // it. The empty block holds a NUL first, so the loop does not write to it.
    for (char* p = m_pchData; *p != '\0'; ++p) {
        *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    }
}

void VString::MakeLower() {
    CopyBeforeWrite();
    for (char* p = m_pchData; *p != '\0'; ++p) {
        *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    }
}

void VString::MakeReverse() {
    CopyBeforeWrite();
    std::size_t len = std::strlen(m_pchData);
    for (std::size_t i = 0; i < len / 2; ++i) {
        char t = m_pchData[i];
        m_pchData[i] = m_pchData[len - 1 - i];
        m_pchData[len - 1 - i] = t;
    }
}

void VString::SetAt(int index, char ch) {
    qk::require(index >= 0 && index < GetLength(), "0 <= index < GetLength()");
    CopyBeforeWrite();
    m_pchData[index] = ch;
}

void VString::TrimRight() {
    CopyBeforeWrite();
    // A character that is not white space clears the mark, so only the last run is cut: for "a b
    // " the mark ends at index 3 and the length becomes 3.
    char* runStart = nullptr;  // start of the current run of white space
    for (char* p = m_pchData; *p != '\0'; ++p) {
        if (is_trim_space(*p)) {
            if (runStart == nullptr) runStart = p;
        } else {
            runStart = nullptr;
        }
    }
    if (runStart != nullptr) {
        *runStart = '\0';
        GetData()->nDataLength = static_cast<int>(runStart - m_pchData);
    }
}

void VString::TrimLeft() {
    CopyBeforeWrite();
    const char* p = m_pchData;
    while (is_trim_space(*p)) ++p;
    // The NUL is not white space, so the scan stops at the end of an all-blank text, leaving 0
    // characters remaining.
    int skipped = static_cast<int>(p - m_pchData);
    if (skipped == 0) return;
    int remaining = GetData()->nDataLength - skipped;
    std::memmove(m_pchData, p, static_cast<std::size_t>(remaining) + 1);
    GetData()->nDataLength = remaining;
}

int VString::Delete(int nIndex, int nCount) {
    int len = GetLength();
    if (nIndex < 0) nIndex = 0;
    if (nCount <= 0 || nIndex >= len) return len;
    if (nCount > len - nIndex) nCount = len - nIndex;  // callers must not ask past the end
    CopyBeforeWrite();
    // On "abcde", Delete(1, 2) moves 3 bytes, "de" and the NUL, from index 3 to 1, giving "ade".
    // The value returned is the length before the removal, 5.
    std::memmove(m_pchData + nIndex, m_pchData + nIndex + nCount,
                 static_cast<std::size_t>(len - nIndex - nCount) + 1);
    GetData()->nDataLength = len - nCount;
    return len;
}

// ---- comparison --------------------------------------------------------------------------

bool operator==(const VString& a, const VString& b) {
    // strcmp stops at the first NUL, so texts that differ only behind an embedded one compare
    // equal.
    return std::strcmp(static_cast<const char*>(a), static_cast<const char*>(b)) == 0;
}
bool operator==(const VString& a, const char* b) {
    qk::require(b != nullptr, "text != 0");
    return std::strcmp(static_cast<const char*>(a), b) == 0;
}
bool operator==(const char* a, const VString& b) {
    return b == a;
}
bool operator!=(const VString& a, const VString& b) {
    return !(a == b);
}
bool operator!=(const VString& a, const char* b) {
    return !(a == b);
}
bool operator!=(const char* a, const VString& b) {
    return !(b == a);
}
bool operator<(const VString& a, const VString& b) {
    // Orders by unsigned byte values, without regard to the locale; the other three orderings are
    // derived from this one and so stay consistent with it.
    return std::strcmp(static_cast<const char*>(a), static_cast<const char*>(b)) < 0;
}
bool operator>(const VString& a, const VString& b) {
    return b < a;
}
bool operator<=(const VString& a, const VString& b) {
    return !(b < a);
}
bool operator>=(const VString& a, const VString& b) {
    return !(a < b);
}
