// The challenge exchange, the random challenge and the result check.
#include "session/secure.h"

#include <gtest/gtest.h>

#include <cstring>

#include "diag/i18n_error.h"
#include "session/connect.h"
#include "session/disconnect.h"
#include "session/session_test_support.h"

namespace {

using qk::session::test::SessionTest;
using qk::session::test::SimulatedVault;
using qk::session::test::vault_definition;
using qk::test::vault::SafesetAnswers;

// Tests the exchange from its parts up to the whole. Kp_Rand, checkResult and ss_securefields are
// called directly with chosen input, while the SecureSession tests run ss_secure against a
// simulated vault. That fixture connects a session in SetUp; a test then alters the vault's
// answers or the clock `now`, runs the exchange, and checks the logged messages and the client's
// cipher.
TEST_F(SessionTest, RandomChallengesHoldNineToTwentySevenNonZeroBytes) {
    for (int i = 0; i < 200; ++i) {
        now += 1;  // a new seed each time
        // Larger than the range of 30 and filled with 'x', so a byte written beyond the NUL shows
        // up in the loop below.
        char text[40];
        std::memset(text, 'x', sizeof text);
        Kp_Rand(text, 10, 30);
        const std::size_t n = std::strlen(text);
        EXPECT_GE(n, 9u);
        EXPECT_LE(n, 27u);
        EXPECT_EQ(text[n], '\0');
        for (std::size_t k = n + 1; k < sizeof text; ++k) ASSERT_EQ(text[k], 'x') << "written past the text";
    }
    // Without a range to draw from, the minimum is the length.
    char small[8];
    // Length 6: three pairs fill all six bytes, then the NUL replaces the last, leaving 5.
    Kp_Rand(small, 6, 1);
    EXPECT_EQ(std::strlen(small), 5u);
}

TEST(CheckResult, PassesZeroAndRaisesAMessagePerResult) {
    EXPECT_EQ(checkResult(0), 0);
    // 5 and -1 lie on either side of 1 to 4 and must both fall to 5173.
    const std::pair<int, long> cases[] = {{1, 5169}, {2, 5170}, {3, 5171}, {4, 5172}, {5, 5173}, {-1, 5173}};
    for (const auto& [result, id] : cases) {
        try {
            checkResult(result);
            ADD_FAILURE() << result;
        } catch (VI18NError* error) {
            EXPECT_EQ(error->MessageId(), id) << result;
            delete error;
        }
    }
}

class SecureSession : public SessionTest {
  protected:
    void SetUp() override {
        SessionTest::SetUp();
        cd = vault_definition(vault.port());
        s = ss_connect(&cd, nullptr, nullptr, nullptr, 1, 0, nullptr, nullptr);
        ASSERT_NE(s, nullptr);
        // Drops the messages of the connect, so the counts in the tests cover ss_secure alone.
        messages.texts.clear();
    }
    void TearDown() override {
        _ss_cleanup(s);
        SessionTest::TearDown();
    }

    SimulatedVault vault;
    condef cd;
    ss* s = nullptr;
};

// The vault reads the first message under the shared key and answers under the password;
// the client sends the vault's field back and takes the session key.
TEST_F(SecureSession, SecuresTheSessionWhenTheVaultSaysSo) {
    EXPECT_EQ(ss_secure(s), 1);
    ASSERT_EQ(vault.procedures.secures().size(), 1u);
    const auto seen = vault.procedures.secures()[0];
    ASSERT_EQ(seen.fields.size(), 5u);
    EXPECT_EQ(seen.fields[0], kSecureIdentification);
    EXPECT_EQ(seen.fields[1], kSecureAddressText);
    EXPECT_EQ(seen.fields[2], "ACME");
    EXPECT_EQ(seen.fields[3], "operator");
    EXPECT_GE(seen.fields[4].size(), 9u);
    // The client's window of 10 seconds as "%4x" text.
    EXPECT_EQ(seen.window, "   a");
    // The vault's own first field, deciphered by the client and sent back in the second message.
    EXPECT_EQ(seen.echoed, "VAULT-NONCE-17");
    EXPECT_EQ(messages.count(5186, "SSET", 'I'), 1u);
    ASSERT_NE(s->client->cl_private->cipher, nullptr);
    EXPECT_STREQ(s->client->cl_private->key, "a-session-key-of-the-vault");
}

TEST_F(SecureSession, TheVaultMayLeaveTheSessionPlain) {
    // "0" parses as a number but is not 1, so the exchange succeeds without a cipher.
    vault.answer([](SafesetAnswers& a) { a.secureDecision = "0"; });
    EXPECT_EQ(ss_secure(s), 1);
    EXPECT_EQ(messages.count(5184, "SSET", 'I'), 1u);
    EXPECT_EQ(s->client->cl_private->cipher, nullptr);
}

// Each failure raises its message, then 4495 and 5187, and the client stays plain.
TEST_F(SecureSession, FailuresLeaveTheSessionPlain) {
    struct Case {
        const char* what;
        std::function<void(SafesetAnswers&)> change;
        // Seconds between the last status call and the clock during the exchange.
        int advance;
        int id;
    };
    const Case cases[] = {
        {"refused", [](SafesetAnswers& a) { a.secureResult1 = 2; }, 0, 5170},
        {"second refused", [](SafesetAnswers& a) { a.secureResult2 = 9; }, 0, 5173},
        {"wrong password", [](SafesetAnswers& a) { a.securePassword = "other"; }, 0, 5176},
        {"wrong echo", [](SafesetAnswers& a) { a.secureWrongEcho = true; }, 0, 5180},
        {"bad decision", [](SafesetAnswers& a) { a.secureDecision = "yes"; }, 0, 5181},
        {"late", [](SafesetAnswers&) {}, 11, 5177},
        {"outside the vault's window", [](SafesetAnswers& a) { a.secureWindow = 3; }, 5, 5178},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one vault and one session, so the default answers are restored before
        // each change; otherwise an earlier refusal would carry over.
        vault.procedures.setAnswers(SafesetAnswers{});
        vault.answer(c.change);
        // 11 seconds exceeds the client's limit of 10 and gives 5177; 5 seconds is within it but
        // beyond the vault's window of 3, which gives 5178.
        now = s->cd.statustime + c.advance;
        messages.texts.clear();
        EXPECT_EQ(ss_secure(s), 0);
        EXPECT_EQ(messages.count(c.id, "SSET", 'E'), 1u);
        EXPECT_EQ(messages.count(4495, "SSET", 'E', "ss_secure():"), 1u);
        EXPECT_EQ(messages.count(5187, "SSET", 'I'), 1u);
        EXPECT_EQ(s->client->cl_private->cipher, nullptr);
    }
}

}  // namespace

namespace {

TEST(SecureFields, ReadsCountedFieldsAndTheClosingNumber) {
    std::vector<std::string> fields;
    unsigned number = 0;
    // Length 5 takes "hello", length "   a" takes the ten digits, and "  1e" is the closing number
    // 30. The text after the NUL must be ignored.
    const std::string answer = std::string("   5hello   a") + "0123456789" + "  1e" + '\0' + "junk";
    ASSERT_TRUE(ss_securefields(answer, 2, fields, &number));
    EXPECT_EQ(fields, (std::vector<std::string>{"hello", "0123456789"}));
    EXPECT_EQ(number, 0x1eu);
    // Lengths that run past the text, digits that are no hexadecimal, a missing number.
    EXPECT_FALSE(ss_securefields("   9short", 1, fields, nullptr));
    EXPECT_FALSE(ss_securefields("  xyabc", 1, fields, nullptr));
    // Four blanks are a length without digits.
    EXPECT_FALSE(ss_securefields("    abc", 1, fields, nullptr));
    // The field itself parses; the call fails because nothing is left for the number.
    EXPECT_FALSE(ss_securefields("   3abc", 1, fields, &number));
    // The NUL ends the text even when a length points beyond it.
    EXPECT_FALSE(ss_securefields(std::string("   6abc\0def", 11), 1, fields, nullptr));
    // A length of 0 is valid and yields one empty field.
    EXPECT_TRUE(ss_securefields("   0", 1, fields, nullptr));
    EXPECT_EQ(fields, std::vector<std::string>{""});
}

}  // namespace
