// VString: the copy-on-write, reference-counted byte string of the class layer and the
// procedural modules.
//
// A value is one pointer (m_pchData) to its characters. In the same allocation, just in
// front of the characters, lies a VStringData header of three 32-bit counts:
//
//   nRefs         sharers of the buffer; -1 marks a locked buffer (and the empty buffer)
//   nDataLength   characters in use; the byte at this index is always NUL
//   nAllocLength  characters the buffer can hold, the terminating NUL not counted
//
// One buffer is one array allocation of nAllocLength + 13 bytes. All empty strings share
// one static buffer whose header is {-1, 0, 0}; it is never written and never freed.
// Buffers are sized exactly: there is no growth reserve, and ReleaseBuffer trims.
//
// Copying shares the buffer; the first write to a shared buffer makes a private copy.
// A locked buffer (LockBuffer) is never shared: copying from it copies the characters.
// Sharers of one buffer must be used by one thread at a time (the count itself is
// changed atomically, but the copy-on-write test is not).
//
// Running out of memory throws a heap-allocated VI18NError as a VError* (module 75 "VSTR",
// message 4109, the byte count asked for as an unsigned parameter); the catcher owns it.
// Violated preconditions throw qk::PreconditionError.
#pragma once

#include <cstdint>
#include <cstddef>
#include <string>
#include <string_view>

// Header in front of a VString's characters.
struct VStringData {
    std::int32_t nRefs;         // sharers; -1 = locked (or the shared empty buffer)
    std::int32_t nDataLength;   // characters in use
    std::int32_t nAllocLength;  // capacity without the terminating NUL

    char* data() { return reinterpret_cast<char*>(this + 1); }
};
static_assert(sizeof(VStringData) == 12, "the header is three 32-bit counts");

// The shared empty buffer: its header, its characters, and a separate empty C string.
extern VStringData* const vDataNil;
extern char* const vPchNil;
extern const char* const vChNil;

class VString {
  public:
    VString();
    VString(const VString& other);
    VString(const char* text);              // null or "" gives the empty string
    VString(const char* text, int length);  // exactly `length` bytes, NULs included
    VString(char ch, int count);            // count <= 0 gives the empty string
    VString(const std::string& text);       // the text up to its first NUL
    ~VString();

    VString& operator=(const VString& other);
    VString& operator=(const char* text);  // text must not be null
    VString& operator=(char ch);           // a one-character text, also for NUL
    VString& operator=(const std::string& text);

    VString& operator+=(const char* text);
    VString& operator+=(char ch);
    VString& operator+=(const VString& other);

    friend VString operator+(const VString& a, const VString& b);
    friend VString operator+(const VString& a, const char* b);
    friend VString operator+(const char* a, const VString& b);
    friend VString operator+(const VString& a, char b);
    friend VString operator+(char a, const VString& b);
    friend VString operator+(const VString& a, int value);  // value written with "%d"

    int GetLength() const { return GetData()->nDataLength; }
    bool IsEmpty() const { return GetData()->nDataLength == 0; }
    char operator[](int index) const;  // 0 <= index < GetLength()
    operator const char*() const { return m_pchData; }

    // Buffer access. GetBuffer unshares the value and returns room for at least
    // nMinBufLength characters; ReleaseBuffer sets the length (-1: up to the first NUL) and
    // trims the buffer to it. GetBuffer(0) on an empty string returns the shared empty
    // buffer, which must not be written.
    char* GetBuffer(int nMinBufLength);
    void ReleaseBuffer(int nNewLength = -1);
    char* GetBufferSetLength(int nNewLength);
    void FreeExtra();
    char* LockBuffer();
    void UnlockBuffer();
    void Empty();  // a locked string keeps its (locked) buffer with length 0

    // Search: index from the first character, or -1; every search stops at the first NUL.
    int Find(char ch) const;
    int Find(char ch, int nStart) const;
    int ReverseFind(char ch) const;
    int FindOneOf(const char* charSet) const;
    int FindOneOf(const char* charSet, int nStart) const;
    int Find(const char* sub) const;
    int Find(const char* sub, int nStart) const;  // nStart < GetLength()

    // Substrings; out-of-range first and count values are clamped.
    VString Mid(int nFirst) const;
    VString Mid(int nFirst, int nCount) const;
    VString Left(int nCount) const;
    VString Right(int nCount) const;
    VString SpanIncluding(const char* charSet) const;
    VString SpanExcluding(const char* charSet) const;

    // In-place changes; each makes a shared buffer private first.
    void MakeUpper();
    void MakeLower();
    void MakeReverse();
    void SetAt(int index, char ch);  // 0 <= index < GetLength()
    void TrimRight();
    void TrimLeft();
    // Removes nCount characters at nIndex (clamped to the end of the text); returns the
    // length before the call.
    int Delete(int nIndex, int nCount);

  protected:
    VStringData* GetData() const { return reinterpret_cast<VStringData*>(m_pchData) - 1; }

    void AllocBuffer(int nLen);
    void Release();
    static void Release(VStringData* data);
    void CopyBeforeWrite();
    void AllocBeforeWrite(int nLen);
    void AllocCopy(VString& dest, int nCopyLen, int nCopyIndex, int nExtraLen) const;
    void AssignCopy(int nSrcLen, const char* src);
    void ConcatCopy(int nSrc1Len, const char* src1, int nSrc2Len, const char* src2);
    void ConcatInPlace(int nSrcLen, const char* src);

    char* m_pchData;  // never null
};

// The static empty string.
const VString& GetEmptyString();

// Every byte of a VString, NULs included (std::string's own conversion stops at the first
// NUL).
inline std::string_view ToStringView(const VString& text) {
    return {static_cast<const char*>(text), static_cast<std::size_t>(text.GetLength())};
}
inline std::string ToStdString(const VString& text) { return std::string(ToStringView(text)); }

// Comparisons of the texts up to their first NUL, byte by byte as unsigned characters (the
// C library's strcmp). Without them two VStrings would compare as pointers.
bool operator==(const VString& a, const VString& b);
bool operator==(const VString& a, const char* b);
bool operator==(const char* a, const VString& b);
bool operator!=(const VString& a, const VString& b);
bool operator!=(const VString& a, const char* b);
bool operator!=(const char* a, const VString& b);
bool operator<(const VString& a, const VString& b);
bool operator>(const VString& a, const VString& b);
bool operator<=(const VString& a, const VString& b);
bool operator>=(const VString& a, const VString& b);
