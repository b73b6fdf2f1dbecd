// Tests of the encryption wrapper: the external ids, the list walk, the enc_ functions on
// real ciphers, and the trace records they write.
#include "crypt/encryption_wrapper.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "diag/traceformatter.h"
#include "tests/support/trace_fixture.h"

namespace {

using Encryption::Algorithm;

// The cast from void* must name Algorithm, because enc_open releases a bare cipher and not a
// VEncrypt. An id without a cipher gives an empty pointer.
std::unique_ptr<Algorithm> open_cipher(int id) {
    return std::unique_ptr<Algorithm>(static_cast<Algorithm*>(enc_open(id, "unused key")));
}

TEST(EncOpen, MapsExternalIdsToTypes) {
    // The index is the external id and the value the type's number, with -1 for the ids 0 and 7
    // that name no cipher. Because 7 is skipped, id 8 maps to type 6.
    const int expected_type[] = {-1, 0, 1, 2, 3, 4, 5, -1, 6, 7};
    for (int id = 0; id <= 9; ++id) {
        auto cipher = open_cipher(id);
        if (expected_type[id] < 0) {
            EXPECT_EQ(cipher, nullptr) << id;
        } else {
            ASSERT_NE(cipher, nullptr) << id;
            EXPECT_EQ(cipher->getType(), expected_type[id]) << id;
        }
    }
    // Values just outside the range and far beyond it match no entry of the id table, so enc_open
    // answers null.
    for (int id : {-1, 10, 255, 1 << 20}) EXPECT_EQ(open_cipher(id), nullptr) << id;
    EXPECT_EQ(open_cipher(8)->getName(), "AES");
    EXPECT_EQ(open_cipher(3)->getName(), "VCrypt1");
}

TEST(EncOpen, TheCipherIsKeyedByTheCallerNotByTheKeyArgument) {
    auto cipher = open_cipher(4);
    std::vector<signed char> data(10, 1);
    EXPECT_EQ(cipher->crypt(data.data(), 10), 0);  // not keyed yet
    ASSERT_EQ(cipher->setKey(true, "session key"), 1);
    EXPECT_EQ(cipher->crypt(data.data(), 10), 1);
}

// The order comes from the std::set of types, which sorts them in ascending order. Id 7 is absent
// from the result because no type carries it.
TEST(VEncryptList, WalksTheEightTypesInOrderOnce) {
    VEncryptList list;
    VEncrypt target;
    std::vector<int> ids;
    std::vector<std::string> names;
    while (list.GetNextEncrypt(target)) {
        ids.push_back(target.GetId());
        names.push_back(target.GetName());
    }
    EXPECT_EQ(ids, (std::vector<int>{1, 2, 3, 4, 5, 6, 8, 9}));
    EXPECT_EQ(names, (std::vector<std::string>{"DES", "Qwik", "VCrypt1", "Blowfish128", "TRIPLEDES",
                                               "Blowfish56", "AES", "AES256"}));
    // The cursor already stands at the end, so a further call answers false again and leaves the
    // target alone.
    EXPECT_FALSE(list.GetNextEncrypt(target));
    // The target keeps the last cipher it was given.
    EXPECT_EQ(target.GetId(), 9);
}

TEST(VEncrypt, EmptyHolderHasNoIdOrName) {
    VEncrypt empty;
    EXPECT_EQ(empty.GetId(), 0);
    EXPECT_EQ(empty.GetName(), "");
}

// A heap VEncrypt holding the cipher of the given external id, as the enc_ functions take.
void* handle_for(int id) {
    // enc_open would not serve here: the enc_ functions cast their handle to VEncrypt*, so the
    // cipher must sit in a holder. If no id matches, the unique_ptr frees the holder and the
    // result is null.
    auto ve = std::make_unique<VEncrypt>();
    VEncryptList list;
    // Each step replaces the cipher from the step before, so the holder leaves with just the
    // matching one.
    while (list.GetNextEncrypt(*ve))
        if (ve->GetId() == id) return ve.release();
    return nullptr;
}

TEST(EncFunctions, SetKeyEncryptDecryptClose) {
    for (int id : {1, 2, 3, 4, 5, 6, 8, 9}) {
        // Two holders are needed because the last key fixes a holder's direction: one enciphers
        // and the other deciphers.
        void* enc = handle_for(id);
        void* dec = handle_for(id);
        ASSERT_NE(enc, nullptr);
        // enc_setkey answers 0 for these three calls without reaching SetKey, so the holder is
        // still unkeyed for the refusal checked below.
        EXPECT_EQ(enc_setkey(enc, "", 1), 0);
        EXPECT_EQ(enc_setkey(enc, nullptr, 1), 0);
        EXPECT_EQ(enc_setkey(nullptr, "key", 1), 0);

        char text[] = "a message of thirty-seven characters!";
        const std::string plain = text;
        // The length is 37, which leaves out the terminator and is no multiple of 8 or 16, so the
        // round trip also covers a length that does not fill whole blocks.
        const unsigned n = static_cast<unsigned>(plain.size());
        // Unkeyed: refused, untouched.
        EXPECT_EQ(enc_encrypt(enc, text, n), 0);
        EXPECT_EQ(plain, text);

        ASSERT_EQ(enc_setkey(enc, "wrapper key", 1), 1);
        ASSERT_EQ(enc_setkey(dec, "wrapper key", 0), 1);
        EXPECT_EQ(enc_encrypt(enc, text, n), 1);
        // The length is given explicitly because enciphered text may contain zero bytes, at which
        // a C string would end.
        EXPECT_NE(plain, std::string(text, n));
        // enc_decrypt runs in the direction of the key's mode as well.
        EXPECT_EQ(enc_decrypt(dec, text, n), 1);
        EXPECT_EQ(plain, std::string(text, n));

        // Any mode other than 1 deciphers.
        ASSERT_EQ(enc_setkey(enc, "wrapper key", 1), 1);
        ASSERT_EQ(enc_setkey(dec, "wrapper key", 2), 1);
        // The two calls have their names crossed: enc_decrypt enciphers because enc was keyed with
        // mode 1, and enc_encrypt deciphers because dec was keyed with mode 2. The plain text
        // returns only if the mode alone decides.
        enc_decrypt(enc, text, n);
        enc_encrypt(dec, text, n);
        EXPECT_EQ(plain, std::string(text, n));

        EXPECT_EQ(enc_close(enc), 0);
        EXPECT_EQ(enc_close(dec), 0);
    }
    EXPECT_EQ(enc_close(nullptr), 0);
}

TEST(EncFunctionsDeathTest, BrokenCallerContractsStopTheProgram) {
    // In this style the child process runs the test binary again from its start instead of
    // continuing from a bare fork, which matters when other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    char buffer[4] = {};
    EXPECT_DEATH(enc_encrypt(nullptr, buffer, 4), "ve != NULL");
    EXPECT_DEATH(enc_decrypt(nullptr, buffer, 4), "ve != NULL");
    VEncrypt empty;
    // The expected text is a regular expression, so the parentheses are escaped to match
    // literally.
    EXPECT_DEATH(empty.SetKey("key", 1), "m_pAlgorithm.get\\(\\) != NULL");
    EXPECT_DEATH(empty.Crypt(buffer, 4), "m_pAlgorithm.get\\(\\) != NULL");
}

// Trace records with a line head of the function name alone, so each record reads
// "<function> <text>".
class EncTrace : public qk::test::RecordingTraceTest {
  protected:
    EncTrace() : RecordingTraceTest("FUNCNAME") {}
    // The records so far, each as "<function> <text>" without the line number and line feed.
    std::vector<std::string> records() const {
        std::vector<std::string> out;
        // The loop variable is a copy, so trimming leaves the recorder's own lines whole for the
        // search for the key.
        for (std::string line : recorder_.records) {
            const auto open = line.find('(');
            const auto close = line.find(") ");
            // For "GetId(12) ENTER" open is 5 and close is 8, so four characters go and "GetId
            // ENTER" remains. The order check keeps the unsigned length from wrapping around.
            if (open != std::string::npos && close != std::string::npos && open < close)
                line.erase(open, close + 1 - open);
            if (!line.empty() && line.back() == '\n') line.pop_back();
            out.push_back(line);
        }
        return out;
    }
    void clear() { recorder_.records.clear(); }
};

TEST_F(EncTrace, EveryFunctionWritesEntryAndExitWithItsResultsButNeverTheKey) {
    motrace::tENC = true;
    // The key has 12 characters, the number expected in the SetKey entry record, and contains the
    // word searched for at the end.
    const char key[] = "a secret key";
    // The text has 15 characters, so the length 16 passed below takes in its terminator as well.
    char text[] = "sixteen bytes!!";
    {
        // The list lives in an inner scope so that its destructor's records are written before the
        // comparison.
        VEncryptList list;
        auto holder = std::make_unique<VEncrypt>();
        ASSERT_TRUE(list.GetNextEncrypt(*holder));
        EXPECT_EQ(holder->GetId(), 1);
        EXPECT_EQ(enc_setkey(holder.get(), key, 1), 1);
        EXPECT_EQ(enc_setkey(holder.get(), "", 1), 0);
        EXPECT_EQ(enc_encrypt(holder.get(), text, 16), 1);
        EXPECT_EQ(enc_decrypt(holder.get(), text, 16), 1);
        // release() hands the holder to enc_close, which deletes it; keeping it in the unique_ptr
        // would delete it twice.
        EXPECT_EQ(enc_close(holder.release()), 0);
    }
    // Inner calls nest between the records of the outer function. The second enc_setkey has no
    // SetKey pair because the empty key stops it first.
    EXPECT_EQ(records(), (std::vector<std::string>{
                             "VEncryptList ENTER",
                             "VEncryptList EXIT",
                             "GetNextEncrypt ENTER",
                             "GetNextEncrypt EXIT true [1]",
                             "GetId ENTER",
                             "GetId EXIT retval [1]",
                             "enc_setkey ENTER",
                             "SetKey ENTER keylength [12] mode [1]",
                             "SetKey EXIT retval [1]",
                             "enc_setkey EXIT retval [1]",
                             "enc_setkey ENTER",
                             "enc_setkey EXIT retval [0]",
                             "enc_encrypt ENTER",
                             "Crypt ENTER",
                             "Crypt EXIT retval [1]",
                             "enc_encrypt EXIT retval [1]",
                             "enc_decrypt ENTER",
                             "Crypt ENTER",
                             "Crypt EXIT retval [1]",
                             "enc_decrypt EXIT retval [1]",
                             "enc_close ENTER",
                             "~VEncrypt ENTER",
                             "~VEncrypt EXIT",
                             "enc_close EXIT",
                             "~VEncryptList ENTER",
                             "~VEncryptList EXIT",
                         }));
    // The search runs over the untrimmed lines, so a key in the part that records() cuts away
    // would be found too.
    for (const std::string& line : recorder_.records)
        EXPECT_EQ(line.find("secret"), std::string::npos) << line;
}

TEST_F(EncTrace, TheWalksEndAndOpenAndUnkeyedHoldersAreTraced) {
    motrace::tENC = true;
    VEncryptList list;
    VEncrypt target;
    while (list.GetNextEncrypt(target)) {
    }
    EXPECT_EQ(records().back(), "GetNextEncrypt EXIT false [0]");

    clear();
    // The returned cipher is deleted at once, and no ~VEncrypt record appears because it was not
    // in a holder. Id 7 yields null but writes the same pair of records.
    open_cipher(8);
    open_cipher(7);
    // This holder outlives the comparison below, so its destructor's records are not in the
    // expected list.
    VEncrypt empty;
    EXPECT_EQ(empty.GetId(), 0);
    EXPECT_EQ(records(),
              (std::vector<std::string>{"enc_open ENTER", "enc_open EXIT", "enc_open ENTER",
                                        "enc_open EXIT", "GetId ENTER", "GetId EXIT retval [0]"}));
}

// Without the encryption switch, the entry switch selects the entry records and the exit
// switch the exit records; with all three off nothing is written.
TEST_F(EncTrace, EntryAndExitSwitchesSelectTheirRecords) {
    void* holder = handle_for(1);
    ASSERT_NE(holder, nullptr);
    // Clearing first limits each result to the records of one enc_setkey call under the switches
    // of that moment.
    const auto run = [&] {
        clear();
        enc_setkey(holder, "key", 0);
        return records();
    };
    EXPECT_TRUE(run().empty());
    motrace::tENTER = true;
    EXPECT_EQ(run(), (std::vector<std::string>{"enc_setkey ENTER",
                                               "SetKey ENTER keylength [3] mode [0]"}));
    // The entry switch goes off before the exit switch comes on, so the next run shows exit
    // records alone, the inner function's first.
    motrace::tENTER = false;
    motrace::tEXIT = true;
    EXPECT_EQ(run(),
              (std::vector<std::string>{"SetKey EXIT retval [1]", "enc_setkey EXIT retval [1]"}));
    motrace::tEXIT = false;
    enc_close(holder);
}

}  // namespace
