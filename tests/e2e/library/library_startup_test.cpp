// A program as a user of the library writes it: it links the start-up library alone and
// calls nothing but the public start-up before it uses the library, and the operations that
// reach up through a seam work. Unlike the other test programs it has its own main and no
// shared test support, so nothing but startup_register_seams() can have wired it.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/binary_stream.h"
#include "core/kp_helpers.h"
#include "diag/i18n_error.h"
#include "diag/message_logger.h"
#include "job/job_log.h"
#include "os/interprocess_event.h"
#include "os/operator_request.h"
#include "startup/register_seams.h"

namespace {

namespace fs = std::filesystem;

// A folder of its own under the system's temporary folder, removed with its contents.
class Folder {
public:
    Folder() {
        std::string pattern = (fs::temp_directory_path() / "qk-startup-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

TEST(LibraryStartup, AnUpdateModeStreamCreatesItsFolders) {
    Folder folder;
    const fs::path file = folder.path() / "a" / "b" / "new.bin";
    VBinaryStream stream;
    stream.Open(file.string(), VBinaryStream::UpdateMode);
    stream.Close();
    EXPECT_TRUE(fs::is_directory(folder.path() / "a" / "b"));
}

TEST(LibraryStartup, KpFileExistsFindsAFileOnDisk) {
    Folder folder;
    const fs::path file = folder.path() / "present.dat";
    std::ofstream(file) << "x";
    EXPECT_TRUE(kp_FileExists(nullptr, file.c_str()));
    EXPECT_FALSE(kp_FileExists(nullptr, (folder.path() / "absent.dat").c_str()));
}

TEST(LibraryStartup, AMessageReachesTheJobLog) {
    // Logging on through the process-wide logger, as the job layer sets it when a job log
    // opens; the job log of this form writes into the capture text of its options.
    I18NMessage::Logger::s_loggingEnabled = true;
    I18NMessage::Message::s_defaultLogger = I18NMessage::FileLogger::GetGlobalLogger();
    std::vector<char> text(4096, '\0');
    logopt options;
    options.collect = text.data();
    options.collectSize = static_cast<std::uint32_t>(text.size());
    VI18NError error(55, 4166, "missing.dat");
    error.LogShow(&options, VString("W"));
    const std::string logged(text.data());
    EXPECT_NE(logged.find("4166"), std::string::npos) << logged;
    EXPECT_NE(logged.find("missing.dat"), std::string::npos) << logged;
}

TEST(LibraryStartup, ARemoteOperatorRequestGoesToTheAgentExchange) {
    // The agent's exchange makes the answer event ready (its key file in the event folder)
    // before it posts the request; with no exchange registered nothing would be created.
    // No agent service runs here, so the post fails and the request ends with -1.
    Folder folder;
    sys_set_event_folder(folder.path().c_str());
    const int watcher = inotify_init1(IN_NONBLOCK);
    ASSERT_GE(watcher, 0);
    ASSERT_GE(inotify_add_watch(watcher, folder.path().c_str(), IN_CREATE), 0);

    sys_SetOperatorMode(1);
    char answer[kOperatorAnswerMax + 1] = "stale";
    const int result =
        sys_operRequest(1, "Mount the tape", OperatorPromptMsg::OK_CANCEL, 0, answer, 0, false,
                        false);
    sys_SetOperatorMode(0);
    sys_set_event_folder(nullptr);

    alignas(inotify_event) char events[4096];
    const ssize_t length = ::read(watcher, events, sizeof events);
    ::close(watcher);
    EXPECT_GT(length, 0) << "the agent exchange made no answer event";
    EXPECT_EQ(result, -1);
    EXPECT_STREQ(answer, "");
}

}  // namespace

int main(int argc, char** argv) {
    startup_register_seams();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
