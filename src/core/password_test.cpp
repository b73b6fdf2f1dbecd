// Tests of password scrambling: the record layout (fill, salt, salted key), round trips
// through the hex text for every length and both ciphers in use, and the unsalted formats.
#include "core/password.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/kp_helpers.h"
#include "core/precondition.h"
#include "cipher/algorithm.h"

namespace {

// Checks password scrambling by writing records and reading them back and, where the layout itself
// matters, by running the VCrypt1 cipher directly on their bytes. The decrypt helper returns a
// record's content as a C string, so most checks compare passwords and not the raw fill. A null
// key selects the built-in key. The tests build their own records and share no state that changes.
constexpr char kKey[] = "a caller's own key";

std::string decrypt(const std::vector<signed char>& record, const char* key, int version,
                    int cipherId = 3)
{
    std::vector<char> out(record.size());
    kp_decryptpassword(cipherId, record.data(), key, version,
                       static_cast<unsigned>(record.size()), out.data());
    // The conversion stops at the first NUL, which drops the repeats behind the password. A
    // password of L-1 characters leaves no NUL in the fill, so the last output byte has to be one.
    return out.data();
}

TEST(Password, RecordIsTheSaltedCipherOfTheRepeatedPassword)
{
    std::vector<signed char> record(8);
    kp_encryptpassword("ab", kKey, 8, record.data());
    const auto salt = static_cast<unsigned char>(record[7]);
    // A salt equal to the first key character would turn it into 0 and leave an empty key; equal
    // to the second, it would leave a key of one character.
    EXPECT_NE(salt, static_cast<unsigned char>(kKey[0]));
    EXPECT_NE(salt, static_cast<unsigned char>(kKey[1]));

    // Decipher by hand: the key XOR-ed with the salt, VCrypt1, the first L-1 bytes.
    std::string salted = kKey;
    for (char& c : salted)
        c = static_cast<char>(c ^ salt);
    salted = salted.c_str();  // a character equal to the salt ends the key
    const auto cipher = Encryption::Algorithm::create(Encryption::Algorithm::eVCrypt1);
    cipher->setKey(false, salted.c_str());
    cipher->crypt(record.data(), 7);
    // Two copies of "ab" with its NUL take 6 bytes and the seventh starts a third. The explicit
    // length keeps the embedded NULs in the expected string.
    EXPECT_EQ(std::string(record.begin(), record.begin() + 7), std::string("ab\0ab\0a", 7));
}

TEST(Password, RoundTripsThroughHexForEveryLengthAndBothCiphers)
{
    for (const int cipherId : {3, 5}) {
        for (const unsigned length : {32u, 33u, 51u}) {
            for (const char* key : {static_cast<const char*>(nullptr), kKey}) {
                // n runs from the empty password to L-1 characters, the longest that fits beside
                // the salt.
                for (unsigned n = 0; n < length; ++n) {
                    std::string password;
                    // The characters stay between '!' (33) and 'z' (122), so none is a NUL that
                    // would end the password early; n = 3 and i = 1 give 33 + 10 = 43, a '+'.
                    for (unsigned i = 0; i < n; ++i)
                        password += static_cast<char>('!' + (i * 7 + n) % 90);
                    std::vector<signed char> record(length);
                    kp_encryptpassword(cipherId, password.c_str(), key, length, record.data());

                    std::vector<char> text(2 * length + 1);
                    kp_hexify(record.data(), text.data(), length);
                    ASSERT_EQ(std::strlen(text.data()), 2 * length);
                    std::vector<signed char> back(length);
                    ASSERT_TRUE(kp_dehexify(text.data(), back.data(), length));
                    ASSERT_EQ(decrypt(back, key, -1, cipherId), password)
                        << "cipher " << cipherId << " length " << length << " key "
                        << (key ? "caller's" : "built-in");
                }
            }
        }
    }
}

TEST(Password, LongPasswordsAreCutAndSaltsVary)
{
    const std::string longer(40, 'p');
    std::vector<signed char> record(32);
    kp_encryptpassword(longer.c_str(), nullptr, 32, record.data());
    EXPECT_EQ(decrypt(record, nullptr, -1), std::string(31, 'p'));

    // Password and key stay the same, so a second entry in the set means that a different salt was
    // drawn, and the loop can end.
    std::set<std::vector<signed char>> records;
    for (int i = 0; i < 200 && records.size() < 2; ++i) {
        kp_encryptpassword("same", kKey, 32, record.data());
        records.insert(record);
        // The salt follows the processor time used: let some pass.
        for (const std::clock_t start = std::clock(); std::clock() - start < 50;) {
        }
    }
    EXPECT_GE(records.size(), 2u);
}

TEST(Password, WrongKeyDoesNotRecoverThePassword)
{
    std::vector<signed char> record(32);
    kp_encryptpassword("secret", kKey, 32, record.data());
    EXPECT_NE(decrypt(record, "another key", -1), "secret");
    EXPECT_NE(decrypt(record, nullptr, -1), "secret");
}

TEST(Password, UnsaltedFormatsDecipherAllBytes)
{
    // Versions 0 and 1: the key as it is, all L bytes enciphered, no salt byte.
    std::vector<signed char> record(16);
    // Five copies of "pw" with its NUL make 15 bytes and a "p" the sixteenth; memcpy leaves out
    // the literal's own NUL behind them.
    const char fill[] = "pw\0pw\0pw\0pw\0pw\0p";
    std::memcpy(record.data(), fill, 16);
    const auto cipher = Encryption::Algorithm::create(Encryption::Algorithm::eVCrypt1);
    cipher->setKey(true, kKey);
    cipher->crypt(record.data(), 16);
    EXPECT_EQ(decrypt(record, kKey, 1), "pw");
    EXPECT_EQ(decrypt(record, kKey, 0), "pw");
}

TEST(Password, RefusesOverlongKeysAndUnknownCiphers)
{
    // One more than kp_max_key_length allows; the key of 79 characters further down must still
    // work.
    const std::string key80(80, 'k');
    std::vector<signed char> record(32);
    std::vector<char> out(32);
    EXPECT_THROW(kp_encryptpassword("x", key80.c_str(), 32, record.data()),
                 qk::PreconditionError);
    EXPECT_THROW(kp_decryptpassword(record.data(), key80.c_str(), -1, 32, out.data()),
                 qk::PreconditionError);
    const std::string key79(79, 'k');
    kp_encryptpassword("x", key79.c_str(), 32, record.data());
    EXPECT_EQ(decrypt(record, key79.c_str(), -1), "x");

    for (const int id : {0, 7, 10, -1})
        EXPECT_THROW(kp_encryptpassword(id, "x", kKey, 32, record.data()),
                     std::invalid_argument)
            << id;
}

}  // namespace
