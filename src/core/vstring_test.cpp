// Tests of VString: buffer sharing, locking, exact sizing, search and substring rules.
#include "core/vstring.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/precondition.h"

namespace {

// The header in front of a string's characters.
const VStringData& dataOf(const VString& s) {
    // Steps back one 12-byte header from the characters, the same arithmetic as the protected
    // GetData(). The reference points at the live header, so it must be read again after a call
    // that may replace the buffer.
    return *(reinterpret_cast<const VStringData*>(static_cast<const char*>(s)) - 1);
}

// Compares addresses, not lengths: a private buffer of length 0 is empty too but fails this check.
bool uses_empty_buffer(const VString& s) {
    return static_cast<const char*>(s) == vPchNil;
}

// A stray write to the static buffer would show in every empty string, so both the header and the
// NUL are checked.
void expect_empty_buffer_intact() {
    EXPECT_EQ(vDataNil->nRefs, -1);
    EXPECT_EQ(vDataNil->nDataLength, 0);
    EXPECT_EQ(vDataNil->nAllocLength, 0);
    EXPECT_EQ(vPchNil[0], '\0');
}

// Takes the length from the header, so embedded NULs take part in the comparison; EXPECT_STREQ
// would stop at the first one.
std::string bytes(const VString& s) {
    return std::string(static_cast<const char*>(s), static_cast<std::size_t>(s.GetLength()));
}

TEST(VStringEmpty, EveryEmptyValueSharesTheStaticBufferAndLeavesItUnchanged) {
    const char* null = nullptr;
    VString fromDefault;
    VString fromNull(null);
    VString fromEmptyText("");
    VString fromZeroLength("abc", 0);
    VString fromZeroCount('x', 0);
    VString fromNegativeCount('x', -3);
    // The braces matter: with std::string() this line would declare a function instead of an
    // object.
    VString fromStdString(std::string{});
    VString abc("abc");
    // Three ways to an empty result from "abc": a zero count, a negative count clamped to 0, and a
    // start beyond the 3 characters.
    VString mid = abc.Mid(1, 0);
    VString left = abc.Left(-5);
    VString beyond = abc.Mid(10);
    for (const VString* s : std::initializer_list<const VString*>{
             &fromDefault, &fromNull, &fromEmptyText, &fromZeroLength, &fromZeroCount,
             &fromNegativeCount, &fromStdString, &mid, &left, &beyond, &GetEmptyString()}) {
        EXPECT_TRUE(uses_empty_buffer(*s));
        EXPECT_TRUE(s->IsEmpty());
    }

    // Operations on an empty string must never write the shared buffer.
    VString e;
    e.Empty();
    e.TrimLeft();
    e.TrimRight();
    e.MakeUpper();
    e.MakeLower();
    e.MakeReverse();
    e += "";
    e = "";
    e = VString();
    e.FreeExtra();
    e.ReleaseBuffer();
    e.GetBufferSetLength(0);
    // The static header already holds -1, the lock mark. Unlocking must leave it at -1 rather than
    // set it to 1 as for a private buffer; the copy below and the final header check depend on
    // that.
    e.LockBuffer();
    e.UnlockBuffer();
    VString copy(e);
    EXPECT_EQ(e.Delete(0, 1), 0);
    EXPECT_TRUE(uses_empty_buffer(e));
    EXPECT_TRUE(uses_empty_buffer(copy));
    expect_empty_buffer_intact();
}

TEST(VStringSharing, CopiesShareUntilTheFirstWrite) {
    VString a("hello");
    VString b;
    // Assigning to an existing string runs operator=, while c below covers the copy constructor;
    // both must add one sharer.
    b = a;
    EXPECT_EQ(static_cast<const char*>(a), static_cast<const char*>(b));
    EXPECT_EQ(dataOf(a).nRefs, 2);
    {
        VString c(a);
        EXPECT_EQ(dataOf(a).nRefs, 3);
    }
    EXPECT_EQ(dataOf(a).nRefs, 2);

    // The write moves b to its own buffer and takes one sharer off the old one, so the count of 2
    // becomes 1 on each side.
    b.SetAt(0, 'j');
    EXPECT_STREQ(a, "hello");
    EXPECT_STREQ(b, "jello");
    EXPECT_NE(static_cast<const char*>(a), static_cast<const char*>(b));
    EXPECT_EQ(dataOf(a).nRefs, 1);
    EXPECT_EQ(dataOf(b).nRefs, 1);
}

TEST(VStringSharing, EveryWriterUnsharesFirst) {
    using Write = void (*)(VString&);
    // Lambdas without captures convert to plain function pointers, so one table can hold them all.
    // GetBuffer(0)[0] may be written here only because the text is not empty; for an empty string
    // it would be the static buffer.
    const Write writers[] = {
        [](VString& s) { s.MakeUpper(); },      [](VString& s) { s.MakeLower(); },
        [](VString& s) { s.MakeReverse(); },    [](VString& s) { s.TrimRight(); },
        [](VString& s) { s.TrimLeft(); },       [](VString& s) { s.Delete(0, 1); },
        [](VString& s) { s += "x"; },           [](VString& s) { s.GetBuffer(0)[0] = 'Z'; },
        [](VString& s) { s.ReleaseBuffer(1); }, [](VString& s) { s = 'q'; },
    };
    for (Write write : writers) {
        // Blanks at both ends and mixed case make each writer in the table really change the text,
        // so a missing private copy would show up in the original.
        VString original(" Ab c ");
        VString sharer(original);
        write(sharer);
        EXPECT_STREQ(original, " Ab c ");
        // The sharer is still alive here, so a count of 1 proves that it left the buffer rather
        // than that it was destroyed.
        EXPECT_EQ(dataOf(original).nRefs, 1);
    }
}

TEST(VStringSharing, AssignmentThatFitsReusesTheBufferAndNeverShrinksIt) {
    VString s("hello");
    const char* before = s;
    s = "hi";
    EXPECT_EQ(static_cast<const char*>(s), before);
    EXPECT_EQ(s.GetLength(), 2);
    // The capacity stays at the 5 characters of "hello" although only 2 are in use.
    EXPECT_EQ(dataOf(s).nAllocLength, 5);

    // Assigning an empty VString keeps the private buffer with length 0; Empty() frees it.
    s = VString();
    // The empty source has nRefs -1 like a locked buffer, so it is not shared: its zero characters
    // are copied into the buffer s already owns.
    EXPECT_EQ(static_cast<const char*>(s), before);
    EXPECT_EQ(s.GetLength(), 0);
    EXPECT_EQ(dataOf(s).nAllocLength, 5);
    s.Empty();
    EXPECT_TRUE(uses_empty_buffer(s));
}

TEST(VStringSharing, ReferenceCountsStayExactAcrossThreads) {
    const VString shared("shared by many threads");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Each pass adds two sharers, by construction and by assignment, and drops both at the end
        // of the body. The threads never write the text, so only the atomic count is under test; a
        // lost update would leave it different from 1.
        threads.emplace_back([&shared] {
            for (int i = 0; i < 20000; ++i) {
                VString copy(shared);
                VString other;
                other = copy;
            }
        });
    }
    // The count is read with a plain load, so all threads must have finished first.
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(dataOf(shared).nRefs, 1);
}

TEST(VStringSizing, GetBufferAndReleaseBufferEndWithAnExactBuffer) {
    VString s;
    char* p = s.GetBuffer(100);
    EXPECT_EQ(dataOf(s).nAllocLength, 100);
    EXPECT_EQ(s.GetLength(), 0);
    // Writes 5 characters and the NUL. The header still says length 0 until ReleaseBuffer looks
    // for that NUL.
    std::strcpy(p, "hello");
    s.ReleaseBuffer();
    EXPECT_STREQ(s, "hello");
    EXPECT_EQ(s.GetLength(), 5);
    // Trimming from 100 to 5 replaces the buffer, so p must not be used from here on.
    EXPECT_EQ(dataOf(s).nAllocLength, 5);

    // An explicit length may keep embedded NULs; 0 gives the empty buffer back.
    std::memcpy(s.GetBuffer(4), "a\0bc", 4);
    // The explicit 4 is needed: with the default -1 the length would end at the embedded NUL,
    // giving 1.
    s.ReleaseBuffer(4);
    EXPECT_EQ(bytes(s), std::string("a\0bc", 4));
    s.GetBuffer(10);
    s.ReleaseBuffer(0);
    EXPECT_TRUE(uses_empty_buffer(s));
}

TEST(VStringSizing, GetBufferKeepsTheTextAndGetBufferSetLengthSetsTheLength) {
    VString s("abc");
    VString sharer(s);
    char* p = s.GetBuffer(2);  // smaller than the text: the text is kept whole
    EXPECT_STREQ(p, "abc");
    EXPECT_EQ(dataOf(s).nRefs, 1);
    // The capacity is the larger of the request and the text length, here 3 rather than 2.
    EXPECT_EQ(dataOf(s).nAllocLength, 3);
    EXPECT_EQ(dataOf(sharer).nRefs, 1);

    // Growing from 3 to 6 moves the text, so p is stale and only q may be written. The memcpy adds
    // no NUL; the comparison below relies on the call having put one at index 6.
    char* q = s.GetBufferSetLength(6);
    std::memcpy(q + 3, "def", 3);
    EXPECT_EQ(s.GetLength(), 6);
    EXPECT_STREQ(s, "abcdef");
    EXPECT_STREQ(sharer, "abc");
}

TEST(VStringSizing, AppendingReallocatesEveryTimeUnlessRoomWasMade) {
    VString s;
    for (char ch : std::string("abcd")) {
        const char* before = s;
        s += ch;
        // The old text has to stay alive while it is copied into the new buffer, so the two
        // addresses must differ. The capacity goes 1, 2, 3, 4 with no reserve.
        EXPECT_NE(static_cast<const char*>(s), before);
        EXPECT_EQ(dataOf(s).nAllocLength, s.GetLength());
    }
    // ReleaseBuffer is left out on purpose, as it would trim the room away. The text grows from 4
    // to 4 + 1 + 2 + 1 = 8 characters, which fits in 10.
    s.GetBuffer(10);
    const char* roomy = s;
    s += 'e';
    s += "fg";
    s += VString("h");
    EXPECT_EQ(static_cast<const char*>(s), roomy);
    EXPECT_STREQ(s, "abcdefgh");
    EXPECT_EQ(dataOf(s).nAllocLength, 10);

    // Appending a string to itself reads the old text while writing the new.
    VString twice("xyz");
    // The result needs 6 characters and the buffer holds 3, so a new one is made; the old one is
    // also the source and may be released only after both copies.
    twice += twice;
    EXPECT_STREQ(twice, "xyzxyz");
}

TEST(VStringSizing, FreeExtraTrimsToTheText) {
    VString s("abcdef");
    s = "ab";
    EXPECT_EQ(dataOf(s).nAllocLength, 6);
    s.FreeExtra();
    EXPECT_EQ(dataOf(s).nAllocLength, 2);
    EXPECT_STREQ(s, "ab");
}

TEST(VStringLocking, CopyConstructionTakesTheCTextButAssignmentTakesEveryByte) {
    VString locked("ab\0c", 4);
    locked.LockBuffer();
    EXPECT_EQ(dataOf(locked).nRefs, -1);

    VString copied(locked);
    // Copy construction from a locked buffer measures up to the first NUL and takes 2 bytes,
    // whereas the assignment below uses the stored length and takes all 4.
    EXPECT_EQ(bytes(copied), "ab");
    EXPECT_EQ(dataOf(copied).nRefs, 1);

    VString assigned;
    assigned = locked;
    EXPECT_EQ(bytes(assigned), std::string("ab\0c", 4));
    EXPECT_NE(static_cast<const char*>(assigned), static_cast<const char*>(locked));
    EXPECT_EQ(dataOf(assigned).nRefs, 1);
    EXPECT_EQ(dataOf(locked).nRefs, -1);

    locked.UnlockBuffer();
    // Unlocking turns -1 into 1, a single owner, after which the buffer can be shared again.
    EXPECT_EQ(dataOf(locked).nRefs, 1);
}

TEST(VStringLocking, ALockedBufferTakesCopiesThatFitAndIsReplacedByLongerOnes) {
    VString source("abc");
    VString locked("12345");
    char* buffer = locked.LockBuffer();

    locked = source;  // fits: copied in, still locked, source not shared
    EXPECT_EQ(static_cast<const char*>(locked), buffer);
    EXPECT_STREQ(locked, "abc");
    EXPECT_EQ(dataOf(locked).nRefs, -1);
    EXPECT_EQ(dataOf(source).nRefs, 1);

    locked.Empty();  // keeps the locked buffer, length 0
    EXPECT_EQ(static_cast<const char*>(locked), buffer);
    EXPECT_EQ(locked.GetLength(), 0);
    EXPECT_EQ(dataOf(locked).nRefs, -1);

    locked = "a longer text";  // does not fit: a new, unlocked buffer (the old is freed)
    EXPECT_NE(static_cast<const char*>(locked), buffer);
    EXPECT_STREQ(locked, "a longer text");
    // The 13 characters exceed the capacity of 5. The lock does not carry over to the new buffer,
    // and the pointer from LockBuffer is now dangling.
    EXPECT_EQ(dataOf(locked).nRefs, 1);
}

TEST(VStringLocking, UnlockingAnUnlockedBufferIsAProgrammingError) {
    VString s("abc");
    EXPECT_THROW(s.UnlockBuffer(), qk::PreconditionError);
}

TEST(VStringConcatenation, EveryOperandFormJoinsInOrder) {
    VString ab("ab");
    EXPECT_STREQ(ab + VString("cd"), "abcd");
    EXPECT_STREQ(ab + "cd", "abcd");
    EXPECT_STREQ("xy" + ab, "xyab");
    EXPECT_STREQ(ab + 'c', "abc");
    EXPECT_STREQ('z' + ab, "zab");
    // The int overload formats the number, so -12 adds three characters. The literal 0 below could
    // also be a null pointer, but the exact match with int wins.
    EXPECT_STREQ(ab + -12, "ab-12");
    EXPECT_STREQ(ab + 0, "ab0");
    // Joining goes by stored lengths, 3 + 1 = 4 bytes, so the embedded NUL survives.
    EXPECT_EQ(bytes(VString("a\0b", 3) + VString("c")), std::string("a\0bc", 4));
    EXPECT_TRUE(uses_empty_buffer(VString() + ""));
    EXPECT_STREQ(ab, "ab");
}

TEST(VStringConstruction, LengthsAndTextsAreTakenAsGiven) {
    EXPECT_EQ(bytes(VString("a\0b", 3)), std::string("a\0b", 3));
    // The std::string constructor stops at the first NUL, unlike the pointer and length form
    // above.
    EXPECT_EQ(bytes(VString(std::string("a\0b", 3))), "a");
    EXPECT_STREQ(VString('x', 3), "xxx");
    VString nul;
    nul = '\0';
    // Assigning a NUL character stores one byte, so the string is not empty even though it reads
    // as "" in C.
    EXPECT_EQ(nul.GetLength(), 1);
    VString s;
    s = std::string("text");
    EXPECT_STREQ(s, "text");
    const char* null = nullptr;
    // Null is accepted only without a length; with one, it breaks the precondition.
    EXPECT_THROW(VString(null, 2), qk::PreconditionError);
    EXPECT_THROW(VString("abc", -1), qk::PreconditionError);
}

TEST(VStringSearch, FindsFromTheStartAndStopsAtTheFirstNul) {
    const VString abcabc("abcabc");
    struct Case {
        int got;
        int expected;
    };
    // Searching for NUL finds the terminator, so "abc" gives 3. An empty substring matches at 0. A
    // start of 7 in a text of 6 gives -1 for a character, but the substring form throws, as
    // checked after the loop; an empty string searched from 0 gives -1.
    const Case cases[] = {
        {abcabc.Find('c'), 2},
        {abcabc.Find('c', 3), 5},
        {abcabc.Find('x'), -1},
        {VString("abc").Find('\0'), 3},
        {abcabc.Find('a', 7), -1},
        {abcabc.ReverseFind('a'), 3},
        {abcabc.ReverseFind('x'), -1},
        {abcabc.FindOneOf("cb"), 1},
        {abcabc.FindOneOf("xyz"), -1},
        {abcabc.FindOneOf("c", 3), 5},
        {abcabc.Find("ca"), 2},
        {abcabc.Find("c", 3), 5},
        {abcabc.Find("zz"), -1},
        {abcabc.Find(""), 0},
        {VString().Find("a", 0), -1},
        {VString("ab\0c", 4).Find('c'), -1},
        {VString("ab\0c", 4).Find("c"), -1},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(cases[i].got, cases[i].expected) << "case " << i;
    }
    EXPECT_THROW(abcabc.Find("a", 7), qk::PreconditionError);
}

TEST(VStringSubstrings, OutOfRangeArgumentsAreClamped) {
    const VString abc("abc");
    struct Case {
        VString got;
        const char* expected;
    };
    // A negative first becomes 0 without shortening the count, so Mid(-1, 2) gives "ab" and not
    // "a". Counts beyond the end are cut to what is left, and negative counts give the empty
    // string.
    const Case cases[] = {
        {abc.Mid(10), ""},
        {abc.Mid(-1, 2), "ab"},
        {abc.Mid(1), "bc"},
        {abc.Mid(1, 1), "b"},
        {abc.Mid(2, 10), "c"},
        {abc.Mid(1, -1), ""},
        {abc.Left(-5), ""},
        {abc.Left(2), "ab"},
        {abc.Left(9), "abc"},
        {abc.Right(10), "abc"},
        {abc.Right(2), "bc"},
        {abc.Right(-1), ""},
        {VString("abcab").SpanIncluding("ab"), "ab"},
        {abc.SpanIncluding("x"), ""},
        {VString("abcab").SpanExcluding("c"), "ab"},
        {abc.SpanExcluding("x"), "abc"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_STREQ(cases[i].got, cases[i].expected) << "case " << i;
        // The text comparison stops at the first NUL, so the stored length is checked separately.
        EXPECT_EQ(cases[i].got.GetLength(), static_cast<int>(std::strlen(cases[i].expected)));
    }
    // A substring is a new buffer, even when it is the whole text.
    VString whole = abc.Mid(0);
    EXPECT_NE(static_cast<const char*>(whole), static_cast<const char*>(abc));
    EXPECT_EQ(dataOf(abc).nRefs, 1);
}

TEST(VStringInPlace, TrimAndCaseAndReverse) {
    struct Case {
        const char* input;
        void (*change)(VString&);
        const char* expected;
    };
    // The byte 0xA0 does not count as white space and must survive both trims. Its literal is
    // split before "ab" because a hex escape takes in every hex digit that follows, and a and b
    // are hex digits.
    const Case cases[] = {
        {"ab \t\n", [](VString& s) { s.TrimRight(); }, "ab"},
        {"a b ", [](VString& s) { s.TrimRight(); }, "a b"},
        {"   ", [](VString& s) { s.TrimRight(); }, ""},
        {"ab\xA0", [](VString& s) { s.TrimRight(); }, "ab\xA0"},
        {"  ab", [](VString& s) { s.TrimLeft(); }, "ab"},
        {"\t\r\nab ", [](VString& s) { s.TrimLeft(); }, "ab "},
        {"\xA0"
         "ab",
         [](VString& s) { s.TrimLeft(); },
         "\xA0"
         "ab"},
        {"abc", [](VString& s) { s.MakeReverse(); }, "cba"},
        {"abcd", [](VString& s) { s.MakeReverse(); }, "dcba"},
        {"aBc1", [](VString& s) { s.MakeUpper(); }, "ABC1"},
        {"AbC1", [](VString& s) { s.MakeLower(); }, "abc1"},
    };
    for (const Case& c : cases) {
        VString s(c.input);
        c.change(s);
        EXPECT_STREQ(s, c.expected) << "input \"" << c.input << "\"";
        EXPECT_EQ(s.GetLength(), static_cast<int>(std::strlen(c.expected)));
    }
}

TEST(VStringInPlace, DeleteReturnsTheOldLengthAndClampsToTheText) {
    struct Case {
        int index;
        int count;
        const char* expected;
    };
    // A negative index counts as 0, so {-1, 1} removes the 'a'. An index at or past the end, or a
    // count of 0 or less, removes nothing, and {2, 10} is cut to the 2 characters left.
    const Case cases[] = {
        {1, 2, "ad"},    {5, 1, "abcd"}, {4, 1, "abcd"}, {1, 0, "abcd"},
        {1, -2, "abcd"}, {-1, 1, "bcd"}, {2, 10, "ab"},
    };
    for (const Case& c : cases) {
        VString s("abcd");
        EXPECT_EQ(s.Delete(c.index, c.count), 4);
        EXPECT_STREQ(s, c.expected) << c.index << "," << c.count;
        EXPECT_EQ(s.GetLength(), static_cast<int>(std::strlen(c.expected)));
    }
}

TEST(VStringInPlace, IndexesOutsideTheTextAreProgrammingErrors) {
    VString s("abc");
    EXPECT_EQ(s[2], 'c');
    // Index 3 is where the terminating NUL lies; it is outside the valid range although the byte
    // exists.
    EXPECT_THROW(s[3], qk::PreconditionError);
    EXPECT_THROW(s[-1], qk::PreconditionError);
    EXPECT_THROW(s.SetAt(3, 'x'), qk::PreconditionError);
    // The buffer holds 3 characters, so a length of 4 is refused. The last check shows that the
    // refused calls left the text alone.
    EXPECT_THROW(s.ReleaseBuffer(4), qk::PreconditionError);
    EXPECT_STREQ(s, "abc");
}

TEST(VStringComparison, ComparesTextsNotPointers) {
    VString a("abc");
    // Built separately from the same literal, so a and b have different buffers and a comparison
    // of pointers would call them unequal.
    VString b("abc");
    VString c("abd");
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a != b);
    EXPECT_TRUE(a == "abc");
    EXPECT_TRUE("abc" == a);
    EXPECT_TRUE(a != "ab");
    EXPECT_TRUE(a < c);
    EXPECT_TRUE(c > a);
    EXPECT_TRUE(a <= b);
    EXPECT_TRUE(a >= b);
    // As unsigned bytes 0xA0 is 160 and 'a' is 97; as a signed char the first would be -96 and the
    // order would flip.
    EXPECT_TRUE(VString("\xA0") > VString("a"));  // bytes compare unsigned
}

}  // namespace
