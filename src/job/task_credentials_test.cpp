// Tests of task document credentials: scrambled passwords, blanking credentials, the secured
// items and their report, and that no trace record shows a password or its record.
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "diag/diag_test_support.h"
#include "diag/message_parser.h"
#include "tests/support/trace_fixture.h"
#include "diag/traceformatter.h"
#include "job/vtaskdata.h"

namespace {

// Reads the stored text without deciphering it. An absent entry gives "(missing)" while a blanked
// one gives "", so a check against "" also proves that the entry is still in the document.
std::string value(const VTaskData& doc, int id) {
    std::string text;
    return doc.GetRaw(id, &text) == 1 ? text : "(missing)";
}

// Accepts exactly 64 hex digits with no lower-case letter. The cast keeps a negative char away
// from isxdigit, where it would be undefined; islower is reached only once the character is known
// to be a hex digit.
bool isRecordText(const std::string& text) {
    if (text.size() != 64) return false;
    for (char c : text)
        if (std::isxdigit(static_cast<unsigned char>(c)) == 0 || std::islower(c) != 0)
            return false;
    return true;
}

TEST(TaskPasswords, AStoredPasswordIsAFreshRecordEachTime) {
    VTaskData doc(std::string("job"), false);
    std::set<std::string> records;
    for (int i = 0; i < 8; ++i) {
        ASSERT_EQ(doc.SetPassword(104, "Tr0ub4dor&3", true), 1);
        const std::string stored = value(doc, 104);
        EXPECT_TRUE(isRecordText(stored)) << stored;
        EXPECT_EQ(stored.find("Tr0ub4dor"), std::string::npos);
        // The set drops duplicates, so its size at the end is the number of distinct records among
        // the eight stores.
        records.insert(stored);
        std::string password;
        EXPECT_EQ(doc.GetPassword(104, &password), 1);
        EXPECT_EQ(password, "Tr0ub4dor&3");
    }
    // One salt byte tells the records apart; eight stores all alike would mean no salt.
    EXPECT_GT(records.size(), 1u);
}

TEST(TaskPasswords, PasswordsUpTo31CharactersFitTheRecord) {
    struct Case {
        std::string password;
        int stored;
    };
    // The limit is 31 because the salt takes the last of the 32 record bytes. The lengths 0 and 31
    // test both ends of what fits, 32 the first that does not. A refused password must leave the
    // entry as it was, hence "before" is expected back for 32 and 40.
    for (const Case& c : {Case{"", 1}, Case{"x", 1}, Case{std::string(31, 'p'), 1},
                          Case{std::string(32, 'p'), 0}, Case{std::string(40, 'p'), 0}}) {
        VTaskData doc(std::string("job"), false);
        ASSERT_EQ(doc.SetPassword(3502, "before", true), 1);
        EXPECT_EQ(doc.SetPassword(3502, c.password, true), c.stored) << c.password.size();
        std::string password;
        EXPECT_EQ(doc.GetPassword(3502, &password), 1);
        EXPECT_EQ(password, c.stored ? c.password : "before") << c.password.size();
    }
    VTaskData doc(std::string("job"), false);
    EXPECT_EQ(doc.SetPassword(10080, VString("vault pw"), true), 1);
    // With replace false an existing value wins: the call returns 0, and the read below must still
    // give "vault pw".
    EXPECT_EQ(doc.SetPassword(10080, "other", false), 0);
    VString password;
    EXPECT_EQ(doc.GetPassword(10080, &password), 1);
    EXPECT_STREQ(password, "vault pw");
    EXPECT_EQ(doc.SetPassword(1000, "x", true), 0);  // a section holds no value
    // GetPassword returns at once when GetRaw finds nothing, so the caller's old text has to be
    // cleared by GetRaw itself. The stale start value makes a leftover visible.
    std::string missing = "stale";
    EXPECT_EQ(doc.GetPassword(104, &missing), 0);
    EXPECT_EQ(missing, "");
}

TEST(TaskPasswords, ATextThatIsNoRecordIsReturnedAsItIs) {
    VTaskData doc(std::string("job"), false);
    // The texts of 10 and 63 characters fail the length check. The 64 Z's have the length of a
    // record but are no hex digits, so they fail at the conversion to bytes. In each case the
    // result is still 1, with the text unchanged.
    for (const std::string& stored : {std::string("plain10chr"), std::string(64, 'Z'),
                                      std::string(63, 'A')}) {
        ASSERT_EQ(doc.SetRaw(104, stored, true), 1);
        std::string password;
        EXPECT_EQ(doc.GetPassword(104, &password), 1);
        EXPECT_EQ(password, stored);
    }
}

TEST(TaskPasswords, AScrambledPasswordSurvivesAFile) {
    qk::test::TempDir dir;
    VTaskData doc(dir.file("JOB.kpc"), false);
    ASSERT_EQ(doc.SetPassword(10222, "dial-up secret", true), 1);  // Server2.DialUp.Password
    ASSERT_GT(doc.SaveToFile(""), 0);
    const std::string text = qk::test::TempDir::read(dir.file("JOB.kpc"));
    // Two sections deep the key line is 79 characters long: its last digit goes on.
    const std::string record = value(doc, 10222);
    // Four blanks of indent and "Password = " take 15 characters, which leaves 78 - 15 = 63 digits
    // for the first line. The 64th follows the opening quote of the next line.
    EXPECT_NE(text.find("    Password = " + record.substr(0, 63) + "\"-\r\n\"" + record.substr(63) +
                        "\r\n"),
              std::string::npos);
    // A second document makes sure the password comes from the file, with the two pieces joined
    // again before the record is deciphered.
    VTaskData back(dir.file("JOB.kpc"), false);
    ASSERT_EQ(back.LoadFile("", false), 1);
    std::string password;
    EXPECT_EQ(back.GetPassword(10222, &password), 1);
    EXPECT_EQ(password, "dial-up secret");
}

// A document with one credential of each kind.
void fillCredentials(VTaskData& doc) {
    // A failed ASSERT here ends only this helper, not the test that called it. The order of these
    // calls matters too: the tests below expect the secured items in the order they were stored.
    ASSERT_EQ(doc.SetPassword(104, "enc", true), 1);    // Enc_Password, 0x1FFFF
    ASSERT_EQ(doc.SetPassword(3502, "runas", true), 1);  // RunAs.Password, 0x1FFFF
    ASSERT_EQ(doc.SetString(3501, "admin", true), 1);    // RunAs.Username, 0x1FFFF
    ASSERT_EQ(doc.SetPassword(502, "nds", true), 1);     // NDS.Password, 0x3FFFF
    ASSERT_EQ(doc.SetPassword(10080, "vault", true), 1);  // Server%.Password, mask 0x1
    ASSERT_EQ(doc.SetPassword(10222, "dial", true), 1);   // Server2.DialUp.Password
    ASSERT_EQ(doc.SetString(101, "/data", true), 1);
}

TEST(TaskCredentials, SecureBlanksCredentialsAndTheEncryptionPasswordOnlyWhenEnciphering) {
    struct Case {
        const char* encType;  // null: no Backup.Enc_Type
        bool encPasswordBlanked;
    };
    // The cipher name is compared without regard to case, so "None" and "NONE" both count as no
    // enciphering, as does a missing key. Only the AES case may lose the encryption password.
    for (const Case& c : {Case{nullptr, false}, Case{"None", false}, Case{"NONE", false},
                          Case{"AES", true}}) {
        VTaskData doc(std::string("/jobs/NIGHTLY.kpc"), false);
        fillCredentials(doc);
        if (c.encType != nullptr) {
            ASSERT_EQ(doc.SetString(1009, c.encType, true), 1);
        }
        EXPECT_FALSE(doc.IsSecure());
        doc.Secure();
        EXPECT_EQ(value(doc, 104).empty(), c.encPasswordBlanked) << (c.encType ? c.encType : "-");
        EXPECT_EQ(value(doc, 3502), "");
        EXPECT_EQ(value(doc, 3501), "");
        EXPECT_EQ(value(doc, 502), "");
        EXPECT_EQ(value(doc, 10222), "");
        EXPECT_EQ(value(doc, 10080).size(), 64u);  // not a credential row
        EXPECT_EQ(value(doc, 101), "/data");
        EXPECT_TRUE(doc.IsSecure());

        std::vector<std::string> names;
        for (const SecuredItem& item : doc.GetSecuredItems())
            names.push_back(std::to_string(item.m_keyId) + " " + item.m_keyName + " / " +
                            item.m_displayName);
        // The items come in the order of the document's entries, not sorted by key: 3502 was
        // stored before 3501 and is therefore listed first.
        std::vector<std::string> expected;
        if (c.encPasswordBlanked) expected.push_back("104 Enc_Password / Encryption Password");
        expected.push_back("3502 RunAs.Password / Run As Password");
        expected.push_back("3501 RunAs.Username / Run As Username");
        expected.push_back("10222 Server2.DialUp.Password / Dial-up Password");
        EXPECT_EQ(names, expected);  // NDS.Password (0x3FFFF) is blanked but not reported
    }
}

TEST(TaskCredentials, DumpSecuredItemsLogsTheItemsAsWarnings) {
    qk::test::RecordedLogging logging;
    VTaskData doc(std::string("/jobs/NIGHTLY.kpc"), false);
    fillCredentials(doc);
    // Without secured items the report stops before its head message, so not even 4784 may be
    // logged.
    doc.DumpSecuredItems(nullptr);
    EXPECT_TRUE(logging.services.logged.empty());  // nothing secured yet

    doc.Secure();
    doc.DumpSecuredItems(nullptr);
    I18NMessage::MessageParser parser;
    std::vector<std::string> lines;
    for (const auto& entry : logging.services.logged) {
        std::unique_ptr<I18NMessage::Message> m(parser.FromString(entry.text));
        EXPECT_EQ(m->m_component, "PARS");
        EXPECT_EQ(m->m_severity, I18NMessage::SeverityWarning);
        std::string line = std::to_string(m->m_id);
        for (const auto& p : m->m_parameters) line += " [" + p.m_value + "]";
        lines.push_back(line);
    }
    // One head message with the task name taken from the path, one 4785 for each item with its key
    // name and display name, then the tail. Key 104 is absent because no Backup.Enc_Type was set,
    // so its password was kept.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "4784 [NIGHTLY]",
                         "4785 [RunAs.Password] [Run As Password]",
                         "4785 [RunAs.Username] [Run As Username]",
                         "4785 [Server2.DialUp.Password] [Dial-up Password]",
                         "4786",
                     }));
}

TEST(TaskCredentials, ASecuredDocumentWritesTheBlankedValuesEmpty) {
    VTaskData doc(std::string("job"), false);
    fillCredentials(doc);
    doc.Secure();
    std::string text;
    ASSERT_GT(doc.Serialize(text), 0);
    EXPECT_NE(text.find("RunAs {\r\n  Password = \r\n  Username = \r\n}\r\n"), std::string::npos);
    VTaskData back(std::string("back"), false);
    ASSERT_TRUE(back.Deserialize(text, false));
    // The secured state survives the text form: the empty values read back are reported again. The
    // three are 3502, 3501 and 10222; 104 kept its value, and 502 is blanked but not reported.
    EXPECT_EQ(back.GetSecuredItems().size(), 3u);
}

class TaskDocumentTrace : public qk::test::RecordingTraceTest {
protected:
    TaskDocumentTrace() : RecordingTraceTest(nullptr) {}
    void SetUp() override {
        RecordingTraceTest::SetUp();
        // Switches on the trace that the test searches; with it off, the search for secrets would
        // have nothing to look through.
        motrace::tKPCPARSE = true;
    }
};

TEST_F(TaskDocumentTrace, NoRecordShowsAPasswordOrItsRecord) {
    VTaskData doc(dir_.file("JOB.kpc"), false);
    ASSERT_EQ(doc.SetPassword(10222, "hunter2", true), 1);   // cut over two lines when written
    ASSERT_EQ(doc.SetPassword(104, "correcthorse", true), 1);
    ASSERT_EQ(doc.SetPassword(10222 + 1, "x", true), 1);
    const std::string deep = value(doc, 10222);
    const std::string top = value(doc, 104);
    // This text has 33 characters, two more than fit, so it takes the refusal path. That path
    // writes a trace record of its own, which may name the key and the limit but not the password.
    ASSERT_EQ(doc.SetPassword(10080, "toolong-toolong-toolong-toolong-x", true), 0);
    ASSERT_GT(doc.SaveToFile(""), 0);
    VTaskData back(dir_.file("JOB.kpc"), false);
    ASSERT_EQ(back.LoadFile("", false), 1);
    std::string password;
    ASSERT_EQ(back.GetPassword(10222, &password), 1);

    const std::string& trace = recorder_.text();
    // These two checks guard against an empty pass: records were written, and a password line was
    // among them with its value masked.
    EXPECT_NE(trace.find("ENTER"), std::string::npos);
    EXPECT_NE(trace.find("Password = ****"), std::string::npos);
    // Records are searched by their first and last 16 digits, since a whole one may not stand in
    // one piece: the deep record is cut after 63 digits when written. Its last 16 digits would
    // therefore show up only in a joined line.
    for (const std::string& secret :
         {std::string("hunter2"), std::string("correcthorse"), std::string("toolong"),
          deep.substr(0, 16), deep.substr(48), top.substr(0, 16), top.substr(48)})
        EXPECT_EQ(trace.find(secret), std::string::npos) << secret;
}

}  // namespace
