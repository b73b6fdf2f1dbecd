// Tests of writing task documents: the exact bytes of a written file, section layout and
// continued lines, reading written files back, the signature, values that would not read
// back, data buffers, and how a saved file replaces the old one.
#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/buffer.h"
#include "core/moccl/signature.h"
#include "job/vtaskdata.h"
#include "tests/support/temp_dir.h"

namespace {

using qk::test::TempDir;

// The value is 100 characters long, so its key line cannot fit into one physical line. It holds no
// quote followed by a hyphen itself, so the only such mark in the expected bytes is the one the
// cut adds.
constexpr char kPreviousCommand[] =
    "/opt/scripts/prepare_backup.sh --stop-services --flush-caches --mode=full "
    "--log=/var/tmp/prepare.log";

// The example job: comment, a long command line, keys in and out of sections, and slot 0
// of an indexed section.
void fillExample(VTaskData& doc) {
    // The ASSERT macros leave the enclosing function with a plain return, so this helper has to be
    // void. A failure here ends the filling but not the calling test, which goes on with an
    // incomplete document.
    ASSERT_EQ(doc.SetComment("// Example job"), 1);
    ASSERT_EQ(doc.SetString(213, "Nightly job", true), 1);      // Description
    // SetEnum takes a member's number while the file holds its text: 1 is written as Incremental
    // here, and 3 as Summary for Log.Detail below.
    ASSERT_EQ(doc.SetEnum(1002, 1, true), 1);                   // Backup.Type
    ASSERT_EQ(doc.SetString(1070, kPreviousCommand, true), 1);  // Backup.Previous_Command
    ASSERT_EQ(doc.SetEnum(402, 3, true), 1);                    // Log.Detail
    // The last digit of these ids is the slot: 10010 is the name of Server0, and 10011 would be
    // that of Server1.
    ASSERT_EQ(doc.SetString(10010, "vault1", true), 1);         // Server0.Name
    ASSERT_EQ(doc.SetString(10030, "TCP", true), 1);            // Server0.Transport
}

// The header keys come first, each followed by an empty line. The entries then follow by name, not
// by id or order of setting: Previous_Command (1070) stands before Type (1002), although Type was
// set first. The long line is cut after 78 characters, which are 21 of indent, key and equals sign
// plus 57 of the value. The cut adds a quote and a hyphen, and the next physical line opens with a
// quote and carries the remaining 43 characters without indent.
const char kExampleBytes[] =
    "// Example job\r\n"
    "BuildVersion = 6.73.3141\r\n"
    "\r\n"
    "KpCVersion = 672\r\n"
    "\r\n"
    "Type = 1\r\n"
    "\r\n"
    "Backup {\r\n"
    "  Previous_Command = /opt/scripts/prepare_backup.sh --stop-services --flush-ca\"-\r\n"
    "\"ches --mode=full --log=/var/tmp/prepare.log\r\n"
    "  Type = Incremental\r\n"
    "}\r\n"
    "Description = Nightly job\r\n"
    "\r\n"
    "Log {\r\n"
    "  Detail = Summary\r\n"
    "}\r\n"
    "Server0 {\r\n"
    "  Name = vault1\r\n"
    "  Transport = TCP\r\n"
    "}\r\n"
    "\r\n";

// Returns the 20 raw digest bytes, not hex text. A digest may contain zero bytes, so the string is
// built with an explicit length.
std::string sha1(const std::string& bytes) {
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    return std::string(reinterpret_cast<char*>(digest), sizeof digest);
}

// Reads an entry as text through GetRaw. The marker for a missing entry keeps it apart from one
// that is present with an empty value, which a bare empty string could not do.
std::string writtenValue(const VTaskData& doc, int id) {
    std::string text;
    return doc.GetRaw(id, &text) == 1 ? text : "(missing)";
}

TEST(TaskFileWriter, TheExampleJobIsWrittenByteForByte) {
    TempDir dir;
    const std::string path = dir.file("EXAMPLE.kpc");
    VTaskData doc(path, false);
    fillExample(doc);
    const std::string expected = kExampleBytes;
    // An empty name saves to the path the document was constructed with. The result is the number
    // of bytes written, so it can be compared with the length of the text.
    ASSERT_EQ(doc.SaveToFile(""), static_cast<int>(expected.size()));
    const std::string written = TempDir::read(path);
    EXPECT_EQ(written, expected);

    std::string text;
    // Serialize has to produce the same bytes and the same count as the file, so the two ways out
    // of a document cannot drift apart.
    EXPECT_EQ(doc.Serialize(text), static_cast<int>(expected.size()));
    EXPECT_EQ(text, expected);

    // The signature is the SHA-1 digest of those bytes.
    unsigned char* signature = doc.binary_signature();
    // The caller owns the returned bytes and hands them back through free_binary below. The
    // assertion stops the test before a null pointer would be read.
    ASSERT_NE(signature, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(signature), 20), sha1(expected));
    moccl::Signature::free_binary(signature);

    // A second document reads the file, so the checks below see what was stored on disk and not
    // what is still held by the first one.
    VTaskData back(path, false);
    ASSERT_EQ(back.LoadFile("", false), 1);
    EXPECT_EQ(back.GetVersion(), 672);
    EXPECT_EQ(back.GetType(), 1);
    // The two pieces of the cut line must join to the original 100 characters, with the joint
    // marks and the line break gone.
    EXPECT_EQ(writtenValue(back, 1070), kPreviousCommand);
    EXPECT_EQ(writtenValue(back, 1002), "Incremental");
    EXPECT_EQ(writtenValue(back, 213), "Nightly job");
    EXPECT_EQ(writtenValue(back, 402), "Summary");
    EXPECT_EQ(writtenValue(back, 10010), "vault1");
    EXPECT_EQ(writtenValue(back, 10030), "TCP");
    EXPECT_EQ(writtenValue(back, 11), "(missing)");  // header keys are no entries
    EXPECT_EQ(writtenValue(back, 13), "(missing)");

    // The comment reads as comments; written again, the file is the same but for it.
    std::string again;
    // Reading drops the comment, so this text starts at BuildVersion; putting the comment line
    // back in front must give the first file again.
    back.Serialize(again);
    EXPECT_EQ("// Example job\r\n" + again, expected);
}

// The entries are set out of order on purpose: the output must still gather both Server1 keys into
// one section ahead of Server2. Each level indents by two spaces. DialUp closes while Server1 is
// still open and is followed by an empty line, whereas Server1 closes directly before Server2
// opens.
TEST(TaskFileWriter, SectionsCloseWithTheirIndentAndAnEmptyLineWhileOthersStayOpen) {
    VTaskData doc(std::string("job"), false);
    ASSERT_EQ(doc.SetString(10211, "user", true), 1);    // Server1.DialUp.Username
    ASSERT_EQ(doc.SetString(10012, "vault2", true), 1);  // Server2.Name
    ASSERT_EQ(doc.SetString(10011, "vault1", true), 1);  // Server1.Name
    std::string text;
    doc.Serialize(text);
    // Cuts off the header, which other tests check. If the section were missing, find would return
    // npos and substr would throw, which also fails the test.
    const std::string body = text.substr(text.find("Server1 {"));
    EXPECT_EQ(body,
              "Server1 {\r\n"
              "  DialUp {\r\n"
              "    Username = user\r\n"
              "  }\r\n"
              "\r\n"
              "  Name = vault1\r\n"
              "}\r\n"
              "Server2 {\r\n"
              "  Name = vault2\r\n"
              "}\r\n"
              "\r\n");

    VTaskData back(std::string("back"), false);
    // The nested names must be rebuilt from the open sections: Username inside DialUp inside
    // Server1 has to come back as id 10211.
    ASSERT_TRUE(back.Deserialize(text, false));
    EXPECT_EQ(writtenValue(back, 10211), "user");
    EXPECT_EQ(writtenValue(back, 10011), "vault1");
    EXPECT_EQ(writtenValue(back, 10012), "vault2");
}

// The limit of 78 counts the characters of the key line itself, not the marks added at a cut. With
// 65 value characters the line has 79: the first piece is 78 plus the two closing marks, 80, and
// the second is an opening quote plus 1, 2. With 143 the middle piece carries marks at both ends,
// 1 + 78 + 2 = 81.
TEST(TaskFileWriter, KeyLinesAreCutAfter78Characters) {
    struct Case {
        std::size_t valueLength;  // "Description = " is 14 characters
        const char* layout;       // the key line's physical lines, by length
    };
    // The lengths sit on both sides of each limit: 64 just fits one line, 65 needs a second, 142
    // just fills two and 143 needs a third. Length 0 leaves the bare key with its equals sign and
    // trailing space.
    for (const Case& c : {Case{64, "78"}, Case{65, "80 2"}, Case{64 + 78, "80 79"},
                          Case{64 + 79, "80 81 2"}, Case{0, "14"}}) {
        std::string written;
        // The running alphabet makes a character lost, doubled or swapped at a joint show up when
        // the value is read back.
        for (std::size_t i = 0; i < c.valueLength; ++i) written += static_cast<char>('a' + i % 26);
        VTaskData doc(std::string("job"), false);
        ASSERT_EQ(doc.SetString(213, written, true), 1);
        std::string text;
        doc.Serialize(text);
        const auto start = text.find("Description =");
        // An empty line follows the key, so the first double line end marks the end of its last
        // physical line.
        const auto end = text.find("\r\n\r\n", start);
        std::string layout;
        // Walks the physical lines and notes their lengths without the line ends. The last one is
        // found exactly at the end position, and stepping over its two bytes then moves past it
        // and ends the loop.
        for (std::size_t at = start; at < end;) {
            const auto next = text.find("\r\n", at);
            if (!layout.empty()) layout += ' ';
            layout += std::to_string(next - at);
            at = next + 2;
        }
        EXPECT_EQ(layout, c.layout) << c.valueLength;
        VTaskData back(std::string("back"), false);
        ASSERT_TRUE(back.Deserialize(text, false));
        EXPECT_EQ(writtenValue(back, 213), written) << c.valueLength;
    }
}

// Version and build version come from the text, not from the defaults of a new document. The
// header is still written in its fixed order, with BuildVersion first although it was read second,
// and the Type line appears although the text has none.
TEST(TaskFileWriter, ADocumentKeepsTheVersionItWasReadWith) {
    std::string text = "KpCVersion = 105\r\nBuildVersion = 5.1\r\nDiagnostics = yes\r\n";
    VTaskData doc(std::string("old"), false);
    ASSERT_TRUE(doc.Deserialize(text, false));
    std::string out;
    doc.Serialize(out);
    EXPECT_EQ(out,
              "BuildVersion = 5.1\r\n\r\nKpCVersion = 105\r\n\r\nType = 1\r\n\r\n"
              "Diagnostics = yes\r\n\r\n");
    // An explicit SetVersion replaces the version that was read, and the next text carries it.
    doc.SetVersion(672);
    doc.Serialize(out);
    EXPECT_NE(out.find("KpCVersion = 672\r\n"), std::string::npos);
}

TEST(TaskFileWriter, TheKeyWithoutANameIsNeverWrittenBack) {
    std::string text = "KpCVersion = 672\n= orphan\nDiagnostics = no\n";
    VTaskData doc(std::string("job"), false);
    ASSERT_TRUE(doc.Deserialize(text, false));
    // The reader takes a line with nothing before the equals sign and stores it under id 800, so
    // the value is lost on writing, not on reading.
    ASSERT_EQ(writtenValue(doc, 800), "orphan");
    std::string out;
    // Diagnostics alone would end the text with two line ends, as in the test before this one. The
    // nameless entry adds two more, which makes the four expected below.
    doc.Serialize(out);
    EXPECT_EQ(out.find("orphan"), std::string::npos);
    // Without a name the entry sorts by id, after Diagnostics (103), and leaves its line ends.
    EXPECT_TRUE(out.ends_with("Type = 1\r\n\r\nDiagnostics = no\r\n\r\n\r\n\r\n"));
}

TEST(TaskFileWriter, AValueThatWouldNotReadBackIsReportedNotWritten) {
    // The reader keeps `"-` inside a value; written again, this one would end the first
    // piece of the cut key line, where the joint would take it away.
    const std::string tricky = std::string(62, 'a') + "\"-" + std::string(20, 'b');
    // The key and equals sign take 14 characters and the letters 62, so the two marks fall on
    // characters 77 and 78, exactly at the end of the first piece.
    std::string text = "KpCVersion = 672\nDescription = " + tricky + "\n";
    TempDir dir;
    // The old content lets the test tell a refused save from one that emptied or replaced the
    // file.
    const std::string path = dir.write("job.kpc", "the old file\n");
    VTaskData doc(path, false);
    ASSERT_TRUE(doc.Deserialize(text, false));
    ASSERT_EQ(writtenValue(doc, 213), tricky);

    std::string out;
    // The refusal covers the whole text, not just the one entry, and SaveToFile passes on the same
    // -1 before touching the file.
    EXPECT_EQ(doc.Serialize(out), -1);
    EXPECT_EQ(doc.SaveToFile(""), -1);
    EXPECT_EQ(TempDir::read(path), "the old file\n");
    char memory[4096];
    buf_rec record;
    record.kind = 2;
    // An empty record: all three pointers stand at the start of the memory, and the free space
    // equals the whole size.
    record.base = record.data = record.end = memory;
    record.size = record.space = sizeof memory;
    // SaveToBuffer signals failure with 0, not with the -1 of the other two. Nothing may have been
    // appended at this point, since the text was refused as a whole.
    EXPECT_EQ(doc.SaveToBuffer(&record), 0);
    EXPECT_EQ(record.length, 0u);

    // Shorter, the same marks are written and read back.
    VTaskData other(std::string("other"), false);
    // The marks alone are harmless; they matter only where a cut puts them at the end of a piece,
    // and this line is far too short to be cut.
    ASSERT_EQ(other.SetString(213, "a\"-b", true), 1);
    ASSERT_GT(other.Serialize(out), 0);
    VTaskData back(std::string("back"), false);
    ASSERT_TRUE(back.Deserialize(out, false));
    EXPECT_EQ(writtenValue(back, 213), "a\"-b");
}

// Entries are checked against the version and type in force when they are read or set, and a later
// change does not remove them. Writing therefore has to look up each entry again, and one that has
// no name or no valid value under the current version and type fails the whole save.
TEST(TaskFileWriter, AnEntryTheDocumentCannotNameFailsTheSave) {
    struct Case {
        std::string text;  // read first
        // Zero means that the document keeps what it read, here and for the type. The case that
        // needs type 0 therefore gets it from its text.
        int version;       // then set, when not 0
        int type;
        const char* why;
    };
    const Case cases[] = {
        {"KpCVersion = 672\nTrace.Flags = X\nKpCVersion = 101\n", 0, 0,
         "a later version line makes the trace keys unknown"},
        {"KpCVersion = 672\nDiagnostics = yes\nType = 2\n", 0, 0,
         "a later type line leaves no key of task files"},
        {"KpCVersion = 672\nDiagnostics = yes\nType = 0\n", 0, 0,
         "type 0 names not even the header"},
        {"KpCVersion = 672\nRestore.Create_Subdirs = yes\n", 0, 0,
         "valid up to version 671 only, so never read in 672"},
        {"KpCVersion = 671\nRestore.Create_Subdirs = yes\n", 672, 0,
         "valid up to version 671 only"},
        {"KpCVersion = 672\nTASK_VAULT_ID = abc\n", 101, 0,
         "a number in version 101: the text would not read back"},
        {"KpCVersion = 672\nDiagnostics = yes\n", 673, 0, "no version beyond 672"},
        {"KpCVersion = 672\nDiagnostics = yes\n", 672, 4, "a printer description"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string path = dir.write("job.kpc", "the old file\n");
        // A fresh folder for each case puts the old file back, so one case cannot hide damage done
        // by another.
        VTaskData doc(path, false);
        std::string text = c.text;
        if (!doc.Deserialize(text, false)) {
            // The only case the reader refuses itself.
            EXPECT_EQ(doc.GetErrorLine(), 2) << c.why;
            continue;
        }
        if (c.version != 0) doc.SetVersion(c.version);
        if (c.type != 0) doc.SetType(c.type);
        std::string out;
        EXPECT_EQ(doc.Serialize(out), -1) << c.why;
        EXPECT_EQ(doc.SaveToFile(""), -1) << c.why;
        EXPECT_EQ(TempDir::read(path), "the old file\n") << c.why;
    }

    // The writable part of such a document is saved once the rest is gone.
    VTaskData doc(std::string("job"), false);
    // Both keys are read under version 672. Version 101, set by the last line, still knows
    // Diagnostics but not Trace.Flags, so one entry blocks the save of the other.
    std::string text = "KpCVersion = 672\nDiagnostics = yes\nTrace.Flags = X\nKpCVersion = 101\n";
    ASSERT_TRUE(doc.Deserialize(text, false));
    std::string out;
    ASSERT_EQ(doc.Serialize(out), -1);
    // 453 is the id of Trace.Flags. Deleting works by id, so it still succeeds although the
    // version no longer has a name for the key.
    ASSERT_TRUE(doc.DeleteKey(453));
    EXPECT_GT(doc.Serialize(out), 0);
    VTaskData back(std::string("back"), false);
    ASSERT_TRUE(back.Deserialize(out, false));
    EXPECT_EQ(back.GetVersion(), 101);
    EXPECT_EQ(writtenValue(back, 103), "yes");
}

// A comment is written unchanged in front of the header, so each of its lines must be empty or
// start with two slashes after optional blanks. Any other line would be read back as a key, a
// section or an error; "// first" followed by "Type = 2" would change the document type.
TEST(TaskFileWriter, OnlyACommentThatReadsBackAsCommentsIsTaken) {
    struct Case {
        const char* comment;
        bool taken;
    };
    for (const Case& c : {
             Case{"", true},
             Case{"// Example job", true},
             Case{"// first\r\n// second", true},
             Case{"  // indented\n\n\t//after an empty line", true},
             Case{"// ends with a line feed\n", true},
             Case{"// holds Backup { and Description = x after the mark", true},
             Case{"Example job", false},
             Case{"Description = from the comment", false},
             Case{"Backup {", false},
             Case{"}", false},
             Case{"// first\nType = 2", false},
             Case{"// first\n{", false},
             Case{"/ single slash", false},
         }) {
        VTaskData doc(std::string("job"), false);
        // The earlier comment shows that a refused one leaves the old one in place instead of
        // clearing it.
        ASSERT_EQ(doc.SetComment("// before"), 1);
        ASSERT_EQ(doc.SetString(213, "Nightly job", true), 1);
        // The three overloads must decide alike. Repeating the call does no harm, because a
        // comment replaces the one before it.
        EXPECT_EQ(doc.SetComment(c.comment), c.taken ? 1 : 0) << c.comment;
        EXPECT_EQ(doc.SetComment(VString(c.comment)), c.taken ? 1 : 0) << c.comment;
        EXPECT_EQ(doc.SetComment(std::string(c.comment)), c.taken ? 1 : 0) << c.comment;

        std::string text;
        ASSERT_GT(doc.Serialize(text), 0) << c.comment;
        const std::string kept = c.taken ? c.comment : "// before";
        EXPECT_EQ(text.substr(0, kept.size()), kept);
        VTaskData back(std::string("back"), false);
        ASSERT_TRUE(back.Deserialize(text, false)) << c.comment;
        std::string again;
        back.Serialize(again);
        // A kept comment gets one line end of its own, even if it already ends in a line feed,
        // while an empty comment adds nothing. The rest must equal what the re-read document
        // writes.
        EXPECT_EQ(text, (kept.empty() ? "" : kept + "\r\n") + again) << c.comment;
    }
}

TEST(TaskFileWriter, SaveToBufferAppendsWhenAllOfTheTextFits) {
    VTaskData doc(std::string("job"), false);
    fillExample(doc);
    const std::string expected = kExampleBytes;
    // Ten spare bytes: two for the prefix, which leaves eight after the first save, too few for a
    // second. The filler makes bytes that were not written easy to spot.
    std::vector<char> memory(expected.size() + 10, '#');
    buf_rec record;
    record.kind = 2;
    record.base = record.data = record.end = memory.data();
    record.size = record.space = static_cast<std::uint32_t>(memory.size());
    // Something must already be in the buffer to show that the save appends instead of starting at
    // the front.
    ASSERT_EQ(buf_write("ab", 2, &record), 2u);
    EXPECT_EQ(doc.SaveToBuffer(&record), static_cast<int>(expected.size()));
    EXPECT_EQ(std::string(record.data, record.length), "ab" + expected);

    // The rest no longer fits: what fitted stays, and the result says it failed.
    EXPECT_EQ(doc.SaveToBuffer(&record), 0);
    // The second save used up the eight remaining bytes. Unlike a value that cannot be written, a
    // lack of room leaves part of the text behind, so the result has to be checked before the
    // buffer is used.
    EXPECT_EQ(record.space, 0u);

    VTaskData back(std::string("back"), false);
    buf_rec whole = record;
    // The copied record points into the same memory. Skipping the prefix and setting the length to
    // one text leaves out the cut-off second one.
    whole.data += 2;
    whole.length = static_cast<std::uint32_t>(expected.size());
    EXPECT_EQ(back.LoadBuffer(&whole), 1);
    EXPECT_EQ(writtenValue(back, 1070), kPreviousCommand);
}

// Follows a symbolic link to its target and keeps just the nine permission bits, without the file
// type.
mode_t modeOf(const std::string& path) {
    struct stat status;
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 0777;
}

mode_t currentUmask() {
    // The umask can be read only by setting it, so it is set to 0 for a moment and put back at
    // once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

TEST(TaskFileWriter, SavedFilesKeepTheirPermissionsAndPasswordFilesAreTheOwnersAlone) {
    TempDir dir;
    VTaskData plain(dir.file("plain.kpc"), false);
    ASSERT_EQ(plain.SetString(213, "no secrets", true), 1);
    ASSERT_GT(plain.SaveToFile(""), 0);
    // A new file gets the ordinary mode: with a umask of 022, 0666 becomes 0644.
    EXPECT_EQ(modeOf(dir.file("plain.kpc")), 0666 & ~currentUmask());

    VTaskData secret(dir.file("secret.kpc"), false);
    ASSERT_EQ(secret.SetPassword(104, "s3cret", true), 1);
    ASSERT_GT(secret.SaveToFile(""), 0);
    EXPECT_EQ(modeOf(dir.file("secret.kpc")), 0600u);

    // A replaced file keeps its permissions, cut to the owner's when passwords come in.
    const std::string shared = dir.write("shared.kpc", "old\n");
    // The mode is set explicitly, since the one a newly written file gets depends on the umask.
    ASSERT_EQ(::chmod(shared.c_str(), 0640), 0);
    // A path given here is used in place of the document's own, so the same two documents can be
    // saved over one shared file.
    ASSERT_GT(plain.SaveToFile(shared), 0);
    EXPECT_EQ(modeOf(shared), 0640u);
    ASSERT_GT(secret.SaveToFile(shared), 0);
    EXPECT_EQ(modeOf(shared), 0600u);

    // No temporary file is left behind.
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        (void)entry;
        ++files;
    }
    // The three saved files: plain, secret and shared.
    EXPECT_EQ(files, 3);
}

TEST(TaskFileWriter, AFileHoldingAnyCredentialIsTheOwnersAlone) {
    struct Case {
        int id;
        const char* value;
        bool ownerOnly;
    };
    const mode_t usual = 0666 & ~currentUmask();
    // With a umask of 077 the usual mode would be 0600 as well, and the test could not tell the
    // two outcomes apart.
    ASSERT_NE(usual, 0600u) << "the umask hides the difference";
    for (const Case& c : {
             Case{3501, "operator", true},      // RunAs.Username, a credential in text
             Case{109, "my dog's name", true},  // Enc_Password_Hint, blanked, not reported
             Case{10220, "dial", true},         // Server0.DialUp.Password
             Case{10080, "vault", true},        // Server0.Password: a password, no credential
             Case{607, "smtp", true},           // Notification.Password
             Case{10070, "user", false},        // Server0.Username: neither
             Case{3501, "", false},             // a blanked credential holds nothing
         }) {
        TempDir dir;
        VTaskData doc(dir.file("job.kpc"), false);
        // An ordinary entry is present in each case, so the mode depends on the second entry
        // alone.
        ASSERT_EQ(doc.SetString(213, "job", true), 1);
        ASSERT_EQ(doc.SetRaw(c.id, c.value, true), 1) << c.id;
        ASSERT_GT(doc.SaveToFile(""), 0) << c.id;
        EXPECT_EQ(modeOf(dir.file("job.kpc")), c.ownerOnly ? 0600u : usual) << c.id;
    }
}

// Renaming a new file onto the link's path would replace the link itself by a regular file and
// leave the target old. The save therefore has to resolve the link first.
TEST(TaskFileWriter, SavingThroughALinkReplacesTheFileItNames) {
    TempDir dir;
    const std::string real = dir.write("real.kpc", "old\n");
    const std::string link = dir.file("link.kpc");
    ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
    VTaskData doc(link, false);
    ASSERT_EQ(doc.SetString(213, "through the link", true), 1);
    const int written = doc.SaveToFile("");
    ASSERT_GT(written, 0);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(TempDir::read(real).size(), static_cast<std::size_t>(written));
}

// Lowers the file-size limit of the process so that writes past it fail.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        // A write past the limit raises SIGXFSZ, which ends the process by default. Ignored, it
        // lets the write fail with an error that the save can report. This comes before the limit
        // is lowered, and the destructor undoes the two in reverse order.
        m_handler = ::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = m_saved;
        // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise
        // the soft one again without special rights.
        lowered.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        ::signal(SIGXFSZ, m_handler);
    }
    // A copy would restore the limit and the handler a second time, possibly while another object
    // still relies on the lowered limit.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit m_saved{};
    sighandler_t m_handler;
};

TEST(TaskFileWriter, AFailedSaveLeavesTheOldFileWhole) {
    TempDir dir;
    // 41 bytes, below the limit of 100 set later, while the example text is well above it.
    const std::string old = std::string(40, 'o') + "\n";
    const std::string path = dir.write("job.kpc", old);
    VTaskData doc(path, false);
    fillExample(doc);
    {
        // The limit holds for the whole process, so the inner block ends it before the file is
        // read and further saves are tried.
        FileSizeLimit limit(100);
        // A write that fails on the way gives 0; a target that cannot be written at all gives -1,
        // as below.
        EXPECT_EQ(doc.SaveToFile(""), 0);
    }
    EXPECT_EQ(TempDir::read(path), old);
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        (void)entry;
        ++files;
    }
    // The unfinished new file has been removed as well.
    EXPECT_EQ(files, 1);

    EXPECT_EQ(doc.SaveToFile(dir.file("no/such/folder/job.kpc")), -1);
    if (::geteuid() != 0) {  // the superuser may write any file
        // Renaming over a file asks for write permission on its folder, not on the file itself, so
        // a read-only file has to be refused by the save.
        ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
        EXPECT_EQ(doc.SaveToFile(""), -1);
        EXPECT_EQ(TempDir::read(path), old);
    }
}

}  // namespace
