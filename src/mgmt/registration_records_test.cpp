// Tests of the registration records: the text filter, wire order where it differs from the
// declaration, the list replies and their capacities, the alternate-vault set and the
// download reply's buffer. Expected bytes are written here from the record layouts.
#include "mgmt/registration_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/net_test_support.h"
#include "net/rpc_client.h"

namespace {

using namespace RegistrationInterfaceXDR;
using qk::net::test::be32;
using qk::net::test::counted;
using qk::net::test::hex;

// Encodes a record with its filter; the bytes, or "FAILED".
template <class Record>
std::string encoded(int (*filter)(xdr*, Record*), Record& record) {
    // The stream is bounded by this 65536-byte buffer, so a filter that would write more fails and
    // yields "FAILED" instead of running past the end. Expected encodings have to stay below that
    // size.
    std::vector<char> buf(1 << 16);
    xdr x;
    xdrmem_create(&x, buf.data(), static_cast<unsigned>(buf.size()), XDR_ENCODE);
    if (!filter(&x, &record)) return "FAILED";
    // The string is built from the stream position, not from a terminator, because encoded words
    // are full of zero bytes: be32(5) alone starts with three of them.
    return std::string(buf.data(), x_getpostn(&x));
}

// Decodes `bytes` into the record with its filter; the filter's answer.
template <class Record>
int decoded(int (*filter)(xdr*, Record*), Record& record, std::string bytes) {
    // The bytes are taken by value because the memory stream wants a writable pointer; the copy
    // lives until the filter returns. The stream ends exactly at the last byte, so reading beyond
    // it fails. Bytes left unread are not reported: the answer is the filter's alone.
    xdr x;
    xdrmem_create(&x, bytes.data(), static_cast<unsigned>(bytes.size()), XDR_DECODE);
    return filter(&x, &record);
}

// Values follow the declaration order of the struct. The number is 7 rather than the default 0, so
// a decode that skipped the field would show.
ComputerInfo_t sample_computer() {
    return {"C-1", 7, "alias", "node", "example.org", "10.0.0.9", "Linux", "Linux 6.1", "6.73.3141"};
}

std::string computer_bytes(const ComputerInfo_t& c) {
    // Spells out the wire layout field by field without using the filter under test. A change to
    // the wire order of ComputerInfo_t has to be repeated here by hand.
    return counted(c.m_compIdString) + be32(c.m_number) + counted(c.m_hostNameAlias) +
           counted(c.m_hostName) + counted(c.m_domain) + counted(c.m_ipAddress) + counted(c.m_osName) +
           counted(c.m_osVersion) + counted(c.m_agentVersion);
}

class RegistrationRecords : public ::testing::Test {
  protected:
    // RPC_MAX_MESSAGE is a global that the text test lowers to 8192. Without the reset the small
    // limit would leak into whichever test runs next in the same process.
    void TearDown() override { RPC_MAX_MESSAGE = kRpcDefaultMessage; }
};

TEST_F(RegistrationRecords, TextStopsAtNulAndIsLimitedToTheLargestMessage) {
    std::string s = "stale";
    // The explicit length 5 is needed: built from the bare literal, the std::string would itself
    // stop at the NUL and the wire would carry 2 characters. Here it carries 5, and the decode
    // keeps the 2 before the NUL.
    EXPECT_EQ(decoded(xdr_string, s, counted(std::string("ab\0cd", 5))), 1);
    EXPECT_EQ(s, "ab");
    // The length limit is the current largest message, on both sides of it.
    EXPECT_EQ(decoded(xdr_string, s, counted(std::string(32768, 'x'))), 1);
    EXPECT_EQ(s.size(), 32768u);
    // A marker, so that the refusal below can be seen to leave the target text alone and not to
    // empty it or fill it in part.
    s = "kept";
    EXPECT_EQ(decoded(xdr_string, s, counted(std::string(32769, 'x'))), 0);
    EXPECT_EQ(s, "kept");
    // 8193 characters would pass under the former limit of 32768. The refusal that follows shows
    // that the limit is read at the time of each decode and not fixed beforehand.
    RPC_MAX_MESSAGE = 8192;
    EXPECT_EQ(decoded(xdr_string, s, counted(std::string(8193, 'x'))), 0);
    // A short stream fails; an empty text is a text.
    EXPECT_EQ(decoded(xdr_string, s, be32(3) + "ab"), 0);
    // A length word of 0 with nothing after it succeeds and replaces what the string held, unlike
    // the refused length above, which left the text in place.
    EXPECT_EQ(decoded(xdr_string, s, be32(0)), 1);
    EXPECT_EQ(s, "");

    s = "hello";
    EXPECT_EQ(encoded(xdr_string, s), be32(5) + "hello");
    // A free pass leaves the text to its record.
    xdr x;
    // The stream is given a size of 0, so a free pass has no bytes to read or write; the array
    // only supplies a valid address.
    char none[1];
    xdrmem_create(&x, none, 0, XDR_FREE);
    EXPECT_EQ(xdr_string(&x, &s), 0);
    EXPECT_EQ(s, "hello");
}

TEST_F(RegistrationRecords, ParametersInWireOrder) {
    const ComputerInfo_t comp = sample_computer();
    // Differs from the first record in every field, so an update parameter that swapped the old
    // and new records, or sent one of them twice, would not match.
    const ComputerInfo_t other = {"C-2", 0, "b", "c", "d", "e", "f", "g", "h"};
    const TaskInfo_t task = {"T-1", "V-1", "C-1", "nightly"};
    const TaskInfo_t newTask = {"T-2", "V-2", "C-2", "weekly"};
    const std::string taskBytes = counted("T-1") + counted("V-1") + counted("C-1") + counted("nightly");
    const std::string newTaskBytes = counted("T-2") + counted("V-2") + counted("C-2") + counted("weekly");

    // The record keeps only the address of comp, so the computer must outlive the encoding. The
    // same holds for each parameter below that is given an address.
    GeneralComputerParam general{"VLT", &comp};
    EXPECT_EQ(hex(encoded(GeneralComputerParam::xdr_GeneralComputerParam, general)),
              hex(counted("VLT") + computer_bytes(comp)));
    UpdateComputerParam update{"VLT", &comp, &other};
    EXPECT_EQ(hex(encoded(UpdateComputerParam::xdr_UpdateComputerParam, update)),
              hex(counted("VLT") + computer_bytes(comp) + computer_bytes(other)));
    // The computer list puts newSearch first on the wire though it is declared last; the task
    // list declares it first too.
    GetComputerListParam computers{"VLT", 1};
    EXPECT_EQ(hex(encoded(GetComputerListParam::xdr_GetComputerListParam, computers)),
              hex(be32(1) + counted("VLT")));
    // The initialisers follow the declaration, and here the wire does too. A newSearch of 0 still
    // takes its four bytes.
    GetTaskListParam tasks{0, "VLT", "C-1"};
    EXPECT_EQ(hex(encoded(GetTaskListParam::xdr_GetTaskListParam, tasks)),
              hex(be32(0) + counted("VLT") + counted("C-1")));
    GeneralTaskParam taskParam{"VLT", "C-1", &task};
    EXPECT_EQ(hex(encoded(GeneralTaskParam::xdr_GeneralTaskParam, taskParam)),
              hex(counted("VLT") + counted("C-1") + taskBytes));
    UpdateTaskParam updateTask{"VLT", "C-1", &task, &newTask};
    EXPECT_EQ(hex(encoded(UpdateTaskParam::xdr_UpdateTaskParam, updateTask)),
              hex(counted("VLT") + counted("C-1") + taskBytes + newTaskBytes));
    // The agent type: the texts first, then one byte.
    SetAgentTypeParam agent{static_cast<signed char>(-2), "second", "first"};
    // The initialisers fill flag, second, first, while the wire carries first, second, flag. The
    // value -2 goes out as the single byte 0xfe with no padding to a word, which makes 4+5 + 4+6 +
    // 1 = 20 bytes.
    EXPECT_EQ(hex(encoded(SetAgentTypeParam::xdr_SetAgentTypeParam, agent)),
              hex(counted("first") + counted("second") + "\xfe"));
    // An upload block: four texts, the flags, then the counted bytes.
    const signed char data[] = {1, 2, 3};
    UploadConfigFileParam upload{"V", "C", "T", "Schedule.cfg", data, 3, 3};
    // Of the two words of 3, the first is more and the second is the length that counts the block,
    // although the struct declares length before more.
    EXPECT_EQ(hex(encoded(UploadConfigFileParam::xdr_UploadConfigFileParam, upload)),
              hex(counted("V") + counted("C") + counted("T") + counted("Schedule.cfg") + be32(3) +
                  be32(3) + "\x01\x02\x03"));
    DownloadConfigFileParam download{"V", "C", "T", "Global.kpc", 4096};
    EXPECT_EQ(hex(encoded(DownloadConfigFileParam::xdr_DownloadConfigFileParam, download)),
              hex(counted("V") + counted("C") + counted("T") + counted("Global.kpc") + be32(4096)));
    GetGlobalIdParam global{9, 4};
    EXPECT_EQ(encoded(GetGlobalIdParam::xdr_GetGlobalIdParam, global), be32(9) + be32(4));
    GetLVRTaskBackupStatusParam lvr{"tok", "V", "G"};
    EXPECT_EQ(encoded(GetLVRTaskBackupStatusParam::xdr_GetLVRTaskBackupStatusParam, lvr),
              counted("tok") + counted("V") + counted("G"));
}

TEST_F(RegistrationRecords, RepliesInWireOrder) {
    // The global id reply carries its result before the id.
    GetGlobalIdReply id;
    // Decodes are asserted rather than expected: after a failed decode the field checks that
    // follow would only report leftovers.
    ASSERT_EQ(decoded(GetGlobalIdReply::xdr_GetGlobalIdReply, id, be32(1) + counted("GID-5")), 1);
    EXPECT_EQ(id.result, 1);
    EXPECT_EQ(id.id, "GID-5");

    ComputerInfo_t comp;
    GeneralComputerReply general{&comp};
    ASSERT_EQ(decoded(GeneralComputerReply::xdr_GeneralComputerReply, general,
                      computer_bytes(sample_computer()) + be32(0xFFFFFFFF)),
              1);
    // The result is a signed word, so 0xFFFFFFFF on the wire reads as -1. It follows the 9 fields,
    // so a filter that read one field too few or too many would miss it.
    EXPECT_EQ(general.result, -1);
    EXPECT_EQ(comp.m_osVersion, "Linux 6.1");
    EXPECT_EQ(comp.m_number, 7u);

    GetLVRBackupStatusReply status;
    // The two words after the token are the backup status and then the result; 0xFFFFFFFE is -2 as
    // a signed word.
    ASSERT_EQ(decoded(GetLVRBackupStatusReply::xdr_GetLVRBackupStatusReply, status,
                      counted("tok") + be32(0xFFFFFFFE) + be32(1)),
              1);
    EXPECT_EQ(status.lvrToken, "tok");
    EXPECT_EQ(status.backupStatus, -2);

    // Starts with an entry that the reply does not contain. The comparison below holds only if the
    // decode drops old entries instead of merging into them.
    std::map<std::string, std::string> features = {{"old", "x"}};
    GetSupportedFeaturesReply reply{&features};
    ASSERT_EQ(decoded(GetSupportedFeaturesReply::xdr_GetSupportedFeaturesReply, reply,
                      be32(2) + counted("A") + counted("1") + counted("B") + counted("") + be32(4)),
              1);
    // A feature with an empty value is still an entry: "B" must be present with "", not left out.
    EXPECT_EQ(features, (std::map<std::string, std::string>{{"A", "1"}, {"B", ""}}));
    EXPECT_EQ(reply.result, 4);
}

// Decodes a list reply; the filter's answer, the list's count and its last entry's name.
struct ListResult {
    int answer = 0;
    std::uint32_t count = 0;
    std::string last;
};

// List appears in no argument type, so callers name it explicitly; Reply is deduced from the
// filter and Name from the lambda. Reply must have its list pointer as first member, since the
// braces below fill that one.
template <class List, class Reply, class Name>
ListResult decode_list(int (*filter)(xdr*, Reply*), const std::string& bytes, Name name) {
    // A new list for each decode starts with a count of 0, so the count seen after a refusal
    // cannot come from an earlier case.
    auto list = std::make_unique<List>();
    Reply reply{list.get()};
    ListResult r;
    r.answer = decoded(filter, reply, bytes);
    r.count = list->count;
    // Guarded because the index count - 1 would wrap around for an empty list, and because a
    // refused reply has no last entry to look at.
    if (r.answer == 1 && list->count > 0) r.last = name(list->entries[list->count - 1]);
    return r;
}

TEST_F(RegistrationRecords, ListRepliesFillInPlaceUpToTheirCapacity) {
    // The three replies have different list and record types; std::function hides them behind one
    // signature so that a single loop can run the same counts over all of them.
    struct Case {
        const char* name;
        std::uint32_t capacity;
        std::string entry;
        bool withMore;
        std::function<ListResult(const std::string&)> decode;
    } cases[] = {
        {"computers", kComputerInfoListCapacity, computer_bytes(sample_computer()), true,
         [](const std::string& b) {
             return decode_list<ComputerInfoList>(GetComputerListReply::xdr_GetComputerListReply, b,
                                                  [](const ComputerInfo_t& c) { return c.m_hostName; });
         }},
        {"tasks", kTaskInfoListCapacity, counted("T") + counted("V") + counted("C") + counted("N"), true,
         [](const std::string& b) {
             return decode_list<TaskInfoList>(GetTaskListReply::xdr_GetTaskListReply, b,
                                              [](const TaskInfo_t& t) { return t.m_taskName; });
         }},
        {"uploads", kConfigFileListCapacity, be32(2) + counted("Schedule.cfg"), false,
         [](const std::string& b) {
             // Joins the kind and the name, so that one comparison covers both fields: kind 2 and
             // "Schedule.cfg" give "2Schedule.cfg".
             return decode_list<ConfigFileList>(
                 GetUploadFileListReply::xdr_GetUploadFileListReply, b,
                 [](const FileSelection& f) { return std::to_string(f.m_fileType) + f.m_fileName; });
         }},
    };
    EXPECT_EQ(kConfigFileListCapacity, 5u);
    // Matched to the cases by index: a case added or moved above needs the same change here.
    const std::string lastNames[] = {"node", "N", "2Schedule.cfg"};
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(c.name);
        // Covers the empty list, one entry, a full list and one entry too many; for the computers
        // that is 0, 1, 10 and 11.
        for (std::uint32_t count : {0u, 1u, c.capacity, c.capacity + 1}) {
            SCOPED_TRACE(count);
            std::string bytes = be32(count);
            // Every counted entry is really sent, even beyond the capacity. A refusal at 6 uploads
            // is therefore due to the room for 5 and not to a stream that ends early.
            for (std::uint32_t i = 0; i < count; ++i) bytes += c.entry;
            // The computer and task replies have a more word before the result; the upload list
            // has none, and an extra word would be taken for its result.
            if (c.withMore) bytes += be32(1);
            bytes += be32(1);
            const bool fits = count <= c.capacity;
            const ListResult r = c.decode(bytes);
            EXPECT_EQ(r.answer, fits ? 1 : 0);
            // A refused count must not be stored either: a caller walking the list by its count
            // would otherwise go past the array.
            EXPECT_EQ(r.count, fits ? count : 0u);
            EXPECT_EQ(r.last, fits && count > 0 ? lastNames[k] : "");
        }
    }
}

TEST_F(RegistrationRecords, AlternateVaultsReplaceTheSetAndCollapseEqualPairs) {
    std::set<std::pair<std::string, unsigned short>> vaults = {{"old.example", 1}};
    // The result starts at -1, a value the reply does not send, so the 3 checked below must come
    // from the wire.
    GetAlternateVaultListReply reply{&vaults, -1};
    // Three pairs are counted, but b.example with port 808 comes twice, so the set ends up with
    // two. The last word, also 3, is the result and not part of a pair.
    const std::string bytes = be32(3) + counted("b.example") + be32(808) + counted("a.example") +
                              be32(2546) + counted("b.example") + be32(808) + be32(3);
    ASSERT_EQ(decoded(GetAlternateVaultListReply::xdr_GetAlternateVaultListReply, reply, bytes), 1);
    EXPECT_EQ(vaults, (std::set<std::pair<std::string, unsigned short>>{{"a.example", 2546},
                                                                        {"b.example", 808}}));
    EXPECT_EQ(reply.result, 3);
    // The port is a full word of which the low 16 bits count.
    ASSERT_EQ(decoded(GetAlternateVaultListReply::xdr_GetAlternateVaultListReply, reply,
                      be32(1) + counted("c") + be32(0x10050) + be32(1)),
              1);
    // The set was emptied first, so its first element is the only one, "c". Of 0x10050 the upper
    // half is dropped, which leaves 0x50, or 80.
    EXPECT_EQ(vaults.begin()->second, 0x50);
    // Encoding sends an empty list whatever the set holds.
    EXPECT_EQ(encoded(GetAlternateVaultListReply::xdr_GetAlternateVaultListReply, reply), be32(0) + be32(1));
}

TEST_F(RegistrationRecords, DownloadReplyStaysInsideTheCallersBuffer) {
    signed char buffer[8];
    // Fills the buffer with a known letter, so that any byte the filter writes is visible. The
    // buffer has no terminator, hence the explicit 8 wherever it is turned into a string.
    std::memset(buffer, 'z', sizeof buffer);
    DownloadConfigFileReply reply;
    reply.data = buffer;
    // Room is the caller's to set before decoding, as it does not travel on the wire; the length
    // received is checked against it.
    reply.room = sizeof buffer;
    // A stale length that the decode has to overwrite even when no bytes arrive.
    reply.length = 99;
    // No bytes: the buffer is untouched and the length 0.
    ASSERT_EQ(decoded(DownloadConfigFileReply::xdr_DownloadConfigFileReply, reply, be32(0) + be32(0) + be32(1)), 1);
    EXPECT_EQ(reply.length, 0u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 8), "zzzzzzzz");
    // Exactly the room fits; one byte more is refused without a write.
    ASSERT_EQ(decoded(DownloadConfigFileReply::xdr_DownloadConfigFileReply, reply,
                      counted("12345678") + be32(1) + be32(1)),
              1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 8), "12345678");
    EXPECT_EQ(reply.more, 1u);
    // Refilled because the accepted reply changed the buffer; the refusal of 9 bytes for a room of
    // 8 must leave all eight letters standing.
    std::memset(buffer, 'z', sizeof buffer);
    EXPECT_EQ(decoded(DownloadConfigFileReply::xdr_DownloadConfigFileReply, reply,
                      counted("123456789") + be32(0) + be32(1)),
              0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 8), "zzzzzzzz");
}

}  // namespace
