// Tests of the configuration services: the buffer convention of the text getters, the
// host's service over the parameter store's layers and its task layer, the list reader,
// and the agent's service over a document loaded from a data buffer.
#include "job/cfg_service.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/buffer.h"
#include "job/cfg_service_agent.h"
#include "job/cfg_service_impl.h"
#include "job/job_setup_fixture.h"

namespace {

constexpr int kDescription = 213;
constexpr int kDiagnostics = 103;  // boolean
constexpr int kInclude = 1003;     // Backup.Include, raw text

class HostServiceTest : public qk::test::JobSetupTest {
  protected:
    void SetUp() override {
        JobSetupTest::SetUp();
        cmdCfg = std::make_unique<VTaskData>("", true);
        tskCfg = std::make_unique<VTaskData>("", true);
        gblCfg = std::make_unique<VTaskData>("", true);
        ASSERT_EQ(gblCfg->SetString(kDescription, "abcde", true), 1);
    }

    Plugins::ICfgService& service_ = *getCfgService();
};

TEST_F(HostServiceTest, TextGettersFollowTheBufferConvention) {
    int length = -1;
    EXPECT_EQ(service_.getString(1001, nullptr, &length), 0);  // absent
    EXPECT_EQ(length, 0);
    EXPECT_EQ(service_.getString(kDescription, nullptr, &length), 1);
    EXPECT_EQ(length, 6);

    char buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    length = 5;
    EXPECT_EQ(service_.getString(kDescription, buffer, &length), 1);
    EXPECT_STREQ(buffer, "abcd");
    EXPECT_EQ(length, 6);  // the caller can tell that the text was cut
    length = 6;
    EXPECT_EQ(service_.getString(kDescription, buffer, &length), 1);
    EXPECT_STREQ(buffer, "abcde");
    length = 0;
    buffer[0] = '#';
    EXPECT_EQ(service_.getString(kDescription, buffer, &length), 1);
    EXPECT_EQ(buffer[0], '#');  // no room: nothing written
    EXPECT_EQ(length, 0);
    length = 8;
    EXPECT_EQ(service_.getString(1001, buffer, &length), 0);
    EXPECT_EQ(buffer[0], '#');

    const std::string longText(700, 'x');
    ASSERT_EQ(tskCfg->SetString(kDescription, longText, true), 1);
    std::string value = "old";
    EXPECT_EQ(service_.getString(kDescription, value), 1);
    EXPECT_EQ(value, longText);
    EXPECT_EQ(service_.getString(1001, value), 0);
    EXPECT_EQ(value, longText);                      // unchanged
    EXPECT_EQ(service_.getString(10094, value), 1);  // the retry keys' bounds apply
    EXPECT_EQ(value, "1800");

    // Passwords: plain text, and the length also for an absent key.
    ASSERT_EQ(tskCfg->SetPassword(10080, "hunter2", true), 1);
    length = 8;
    EXPECT_EQ(service_.getPassword(10080, buffer, &length), 1);
    EXPECT_STREQ(buffer, "hunter2");
    EXPECT_EQ(length, 8);
    length = 8;
    EXPECT_EQ(service_.getPassword(10081, buffer, &length), 0);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(length, 1);
}

TEST_F(HostServiceTest, TypedGettersGiveNoText) {
    ASSERT_EQ(cmdCfg->SetString(kDiagnostics, "YES", true), 1);
    ASSERT_EQ(tskCfg->SetString(1007, "ES", true), 1);  // no boolean word
    ASSERT_EQ(tskCfg->SetString(402, "Summary", true), 1);
    ASSERT_EQ(tskCfg->SetString(107, "9", true), 1);
    char buffer[8] = "#######";
    int length = 8;
    bool flag = false;
    EXPECT_EQ(service_.getBool(kDiagnostics, &flag, buffer, &length), 1);
    EXPECT_TRUE(flag);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(length, 1);
    flag = true;
    EXPECT_EQ(service_.getBool(1006, &flag, nullptr, nullptr), 0);
    EXPECT_FALSE(flag);
    flag = true;
    EXPECT_EQ(service_.getBool(1007, &flag, nullptr, nullptr), 0);
    EXPECT_FALSE(flag);

    int member = 0;
    EXPECT_EQ(service_.getEnum(402, &member, nullptr, nullptr), 1);
    EXPECT_EQ(member, 3);
    EXPECT_EQ(service_.getMask(402, &member, buffer, &length), 1);
    EXPECT_EQ(member, 8);
    long number = 0;
    EXPECT_EQ(service_.getNumeric(107, &number, buffer, &length), 1);
    EXPECT_EQ(number, 9);
    EXPECT_STREQ(buffer, "");
}

TEST_F(HostServiceTest, SettersWriteTheTaskLayer) {
    EXPECT_EQ(service_.getTaskData(), tskCfg.get());
    EXPECT_EQ(getCfgService(), &service_);

    EXPECT_EQ(service_.setString(kDescription, "set"), 1);
    EXPECT_EQ(lookUp(kDescription), "set");  // over the global settings
    ASSERT_EQ(cmdCfg->SetString(kDescription, "command", true), 1);
    EXPECT_EQ(lookUp(kDescription), "command");  // but not over the command line

    EXPECT_EQ(service_.setString(107, "high"), 0);  // refused by the key's type
    // What a task file could not hold is kept in memory; saving the layer is what refuses.
    for (const char* share : {"//srv/share", "https://vault.example/share"}) {
        EXPECT_EQ(service_.setString(1001, share), 1) << share;
        EXPECT_EQ(lookUp(1001), share);
        std::string text;
        EXPECT_EQ(tskCfg->Serialize(text), -1);
    }
    ASSERT_TRUE(tskCfg->DeleteKey(1001));
    EXPECT_EQ(service_.setNumeric(107, 4), 1);
    EXPECT_EQ(service_.setBool(kDiagnostics, true), 1);
    EXPECT_EQ(service_.setEnum(402, 1), 1);
    EXPECT_EQ(service_.setMask(5010, 3), 1);
    EXPECT_EQ(service_.setPassword(10080, "pw"), 1);
    EXPECT_EQ(lookUp(107), "4");
    EXPECT_EQ(lookUp(kDiagnostics), "True");
    EXPECT_EQ(lookUp(402), "Files");
    VString password;
    EXPECT_EQ(prs_getpassword(10080, password), 1);
    EXPECT_EQ(password, "pw");
    EXPECT_EQ(service_.deleteKey(107), 1);
    EXPECT_EQ(service_.deleteKey(107), 0);

    // Into the store: the current parameter file, which there is not.
    EXPECT_EQ(service_.setString(1001, std::string("server1"), true), -1);
    EXPECT_EQ(lookUp(1001), "<absent>");
    EXPECT_EQ(service_.setString(1001, std::string("server1"), false), 1);
    EXPECT_EQ(lookUp(1001), "server1");

    // The service follows the store's task layer; without one it stores nothing.
    tskCfg.reset();
    EXPECT_EQ(service_.getTaskData(), nullptr);
    EXPECT_EQ(service_.setString(kDescription, "x"), 0);
    EXPECT_EQ(service_.deleteKey(kDescription), 0);
    EXPECT_EQ(service_.addTokenInfo(nullptr, 0), 0);
}

TEST_F(HostServiceTest, ListsAreSplitAtCommasAndDecoded) {
    struct Case {
        std::string text;
        std::vector<std::string> items;
    };
    const Case cases[] = {
        {"\"a\", \"b\", \"c\"", {"a", "b", "c"}},
        {"a,,b", {"a", "b"}},
        {" \" spaced \" ", {"spaced"}},
        {"\"x^2cy\", z^5e", {"x,y", "z^"}},  // an escaped comma stays in its item
        {"\"p,q\"", {"p", "q"}},             // a plain one splits even inside quotes
        {"", {}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(cmdCfg->SetString(kInclude, c.text, true), 1);
        EXPECT_EQ(service_.getList(kInclude), c.items) << c.text;
    }
    EXPECT_TRUE(service_.getList(1004).empty());
}

// A data buffer record holding a text.
struct Record {
    explicit Record(const std::string& text) : memory(text.size() + 16) {
        record.kind = 2;
        record.base = record.data = record.end = memory.data();
        record.size = record.space = static_cast<std::uint32_t>(memory.size());
        buf_write(text.data(), static_cast<unsigned>(text.size()), &record);
    }
    std::vector<char> memory;
    buf_rec record;
};

TEST(AgentServiceTest, ServesItsOwnDocument) {
    CfgServiceAgentImpl service;
    std::string value;
    EXPECT_EQ(service.getString(kDescription, value), 0);
    ASSERT_NE(service.getTaskData(), nullptr);

    Record data(
        std::string(qk::test::kTaskHeader) +
        "Description = agent task\r\nPriority = 12\r\nLog {\r\n  Detail = summary\r\n}\r\n");
    ASSERT_EQ(service.initialize(&data.record), 1);
    int length = -1;
    EXPECT_EQ(service.getString(kDescription, nullptr, &length), 1);
    EXPECT_EQ(length, 11);
    EXPECT_EQ(service.getString(kDescription, value), 1);
    EXPECT_EQ(value, "agent task");
    length = -1;
    EXPECT_EQ(service.getString(1001, nullptr, &length), 0);
    EXPECT_EQ(length, -1);  // nothing written for an absent key

    // Typed look-ups give the stored text too.
    char buffer[16];
    length = sizeof buffer;
    long number = 0;
    EXPECT_EQ(service.getNumeric(107, &number, buffer, &length), 1);
    EXPECT_EQ(number, 12);
    EXPECT_STREQ(buffer, "12");
    EXPECT_EQ(length, 3);
    int member = 0;
    length = sizeof buffer;
    EXPECT_EQ(service.getEnum(402, &member, buffer, &length), 1);
    EXPECT_EQ(member, 3);
    EXPECT_STREQ(buffer, "summary");
    length = 4;
    EXPECT_EQ(service.getMask(402, &member, buffer, &length), 1);
    EXPECT_EQ(member, 8);
    EXPECT_STREQ(buffer, "sum");
    EXPECT_EQ(length, 8);
    bool flag = true;
    EXPECT_EQ(service.getBool(kDiagnostics, &flag, nullptr, nullptr), 0);
    EXPECT_FALSE(flag);

    // Its setters write its document, not the parameter store.
    EXPECT_EQ(service.setBool(kDiagnostics, true), 1);
    length = sizeof buffer;
    EXPECT_EQ(service.getBool(kDiagnostics, &flag, buffer, &length), 1);
    EXPECT_TRUE(flag);
    EXPECT_STREQ(buffer, "True");
    EXPECT_EQ(service.setPassword(10080, "pw"), 1);
    length = sizeof buffer;
    EXPECT_EQ(service.getPassword(10080, buffer, &length), 1);
    EXPECT_STREQ(buffer, "pw");
    length = sizeof buffer;
    EXPECT_EQ(service.getPassword(10081, buffer, &length), 0);
    EXPECT_EQ(length, 1);
    EXPECT_EQ(service.setNumeric(107, 3), 1);
    EXPECT_EQ(service.setEnum(402, 0), 1);
    EXPECT_EQ(service.setMask(402, 2), 1);
    EXPECT_EQ(service.setString(kDescription, "changed"), 1);
    EXPECT_EQ(service.getString(kDescription, value), 1);
    EXPECT_EQ(value, "changed");
    EXPECT_EQ(service.deleteKey(kDescription), 1);
    EXPECT_EQ(service.getString(kDescription, value), 0);
    EXPECT_FALSE(cmdCfg);
}

}  // namespace
