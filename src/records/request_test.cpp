// Tests of the request records: file-name translation reads a restore request's table once
// the start-up has registered the reader, and a request that goes away leaves the message
// system's file logger.
#include "records/restore_request.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "diag/message_logger.h"
#include "names/file_name_translation.h"

namespace {

TEST(RequestRecords, TranslationAppliesToRestoreRequests) {
    rstreq request;
    request.nameTranslation["/a"] = "/x";
    std::string name = "/a/b";
    EXPECT_EQ(translateFileName(&request, name), "/a/b");  // not a restore yet
    request.operation = kRequestOperationRestore;
    EXPECT_EQ(translateFileName(&request, name), "/x/b");
    EXPECT_EQ(name, "/x/b");
}

TEST(RequestRecords, ARequestThatGoesAwayLeavesTheFileLogger) {
    I18NMessage::FileLogger* logger = I18NMessage::FileLogger::GetGlobalLogger();
    logopt* before = logger->DetachLogFile();
    auto request = std::make_unique<rstreq>();
    logger->AttachLogFile(&request->log);
    std::unique_ptr<req> common = std::move(request);
    common.reset();  // destroyed through the common part
    EXPECT_EQ(logger->GetLogFile(), nullptr);
    logger->AttachLogFile(before);
}

TEST(RequestRecords, StartEmpty) {
    rstreq request;
    EXPECT_EQ(request.coninf.nports, 0);
    EXPECT_TRUE(request.coninf.bandwidth.disabled);
    EXPECT_EQ(request.rstopt.filopt, 0u);
    EXPECT_EQ(request.pSelList, nullptr);
    EXPECT_EQ(request.encopt.paskey[0], '\0');
}

}  // namespace
