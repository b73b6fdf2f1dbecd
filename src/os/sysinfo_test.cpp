// Tests of the system-information module: identity and processor count against what the
// uname and getconf commands say, and the counters.
#include "os/sysinfo.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "os/test_processes.h"

namespace {

// The first line a command prints, without its line feed.
std::string output_of(const char* command) {
    // Stays empty when the command cannot be started or prints nothing, so the callers check the
    // result before they compare with it.
    std::string text;
    if (FILE* pipe = popen(command, "r")) {
        char line[512];
        if (std::fgets(line, sizeof line, pipe) != nullptr) text = line;
        pclose(pipe);
    }
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// The expected values come from separate commands and are taken apart here again, so a mistake in
// the module's own parsing shows up as a difference.
TEST(SystemIdentity, EqualsWhatUnameSays) {
    const std::string name = output_of("uname -s");
    const std::string release = output_of("uname -r");
    // An empty release would make both expected numbers 0, the same value the functions report on
    // failure, and the comparison would prove nothing.
    ASSERT_FALSE(release.empty());
    const int major = std::atoi(release.c_str());
    const std::size_t dot = release.find('.');
    const int minor = dot == std::string::npos ? 0 : std::atoi(release.c_str() + dot + 1);

    EXPECT_EQ(GetOSVersion(), major);
    EXPECT_EQ(GetOSSubVersion(), minor);
    unsigned short value = 0;
    EXPECT_EQ(sys_getosmajor(&value), 1);
    EXPECT_EQ(value, major);
    EXPECT_EQ(sys_getosminor(&value), 1);
    EXPECT_EQ(value, minor);

    char text[256];
    EXPECT_EQ(sys_getosversion(text, sizeof text), 1);
    EXPECT_EQ(std::string(text), name + " " + release);
    // Cut to the buffer, always terminated.
    char small[6];
    EXPECT_EQ(sys_getosversion(small, sizeof small), 1);
    // Six bytes hold five characters and the terminator: "Linux 6.1.0" is cut to "Linux".
    EXPECT_EQ(std::string(small), (name + " " + release).substr(0, 5));
    EXPECT_EQ(sys_getosversion(small, 0), 0);
    EXPECT_EQ(sys_getosversion(nullptr, 6), 0);
    EXPECT_EQ(sys_getosplatform(), 1);
}

TEST(SystemIdentity, NodeNameIsTheFirstLabelOfUnamesNodeName) {
    std::string label = output_of("uname -n");
    // Without a dot, find gives npos and substr keeps the whole name.
    label = label.substr(0, label.find('.'));
    ASSERT_FALSE(label.empty());

    char buffer[257];
    EXPECT_EQ(sys_getnodename(buffer, sizeof buffer), 1);
    EXPECT_EQ(std::string(buffer), label);
    // Wipes the node name left by the call before, which would otherwise let a domain call that
    // writes nothing pass.
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(sys_getdomainname(buffer, sizeof buffer), 1);
    EXPECT_EQ(std::string(buffer), label);
    // The old text shows that the string is replaced, not appended to.
    std::string text = "stale";
    EXPECT_EQ(sys_getnodename(text), 1);
    // The string form goes through a buffer of 81 bytes, so a longer label arrives cut to 80
    // characters.
    EXPECT_EQ(text, label.substr(0, 80));

    // The buffer's size is respected: nothing is written beyond it.
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(sys_getnodename(buffer, 2), 1);
    // Compares three bytes: the one character that fits, its terminator, and the "#" behind them
    // that must be untouched. The explicit length 2 is needed because a string built from the bare
    // literal would end at its "\0".
    EXPECT_EQ(std::string(buffer, 3), label.substr(0, 1) + std::string("\0#", 2));
    // A size of 1 has room for the terminator alone, so the call succeeds with an empty name.
    EXPECT_EQ(sys_getdomainname(buffer, 1), 1);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(buffer[1], '\0');  // from the call before
    EXPECT_EQ(sys_getnodename(buffer, 0), 0);
    EXPECT_EQ(sys_getnodename(nullptr, 10), 0);
}

// A node name with dots, set in a host-name namespace of a child's own so that the machine
// keeps its name.
TEST(SystemIdentity, DottedNodeNameGivesItsFirstLabel) {
    // An exit code apart from 0 (good) and 1 (wrong names), so that the parent can skip the test
    // when the child lacks the right instead of failing it.
    constexpr int kNoNamespace = 2;
    qk::test::ForkedChild child([] {
        if (unshare(CLONE_NEWUTS) != 0) return kNoNamespace;
        const char dotted[] = "backup-client.example.test";
        // sethostname takes the length without the terminator.
        if (sethostname(dotted, sizeof dotted - 1) != 0) return kNoNamespace;
        char node[64];
        char domain[64];
        std::string text;
        // The checks are folded into the exit code, because a failed expectation recorded in the
        // child's memory would not reach the parent.
        const bool good = sys_getnodename(node, sizeof node) == 1 &&
                          sys_getdomainname(domain, sizeof domain) == 1 &&
                          sys_getnodename(text) == 1 && std::strcmp(node, "backup-client") == 0 &&
                          std::strcmp(domain, "backup-client") == 0 && text == "backup-client";
        return good ? 0 : 1;
    });
    ASSERT_TRUE(child.started());
    const std::optional<int> code = child.exitCode();
    ASSERT_TRUE(code.has_value());
    if (*code == kNoNamespace) GTEST_SKIP() << "no right to make a host-name namespace";
    EXPECT_EQ(*code, 0);
}

TEST(ProcessorCount, EqualsWhatGetconfSays) {
    const int online = std::atoi(output_of("getconf _NPROCESSORS_ONLN").c_str());
    // getconf failing gives empty text and so 0, which stops the test here rather than being
    // compared with the function's minimum of 1.
    ASSERT_GE(online, 1);
    EXPECT_EQ(csl::Unix::getNumberOfCPU(), online);
}

// Neither has anything to give here: what the caller passes stays as it was.
TEST(PlatformlessOperations, LeaveTheCallersValuesAsTheyWere) {
    std::vector<std::string> frames = {"kept"};
    csl::Unix::getStackTrace(frames);
    EXPECT_EQ(frames, std::vector<std::string>{"kept"});
    // Repeated with an empty vector, to show that nothing is added to one either.
    frames.clear();
    csl::Unix::getStackTrace(frames);
    EXPECT_TRUE(frames.empty());

    std::wstring document = L"kept";
    EXPECT_FALSE(loadDocument("/etc/hostname", &document));
    EXPECT_EQ(document, L"kept");
    // A null document is accepted, as nothing is ever written through it.
    EXPECT_FALSE(loadDocument("", nullptr));
}

// The counter goes 0, -1, 0, 1. Each result is the value after the step; returning the one before
// would already fail at the first call with 0.
TEST(InterlockedCounters, ReturnTheNewValue) {
    int counter = 0;
    EXPECT_EQ(sys_InterlockedDecrement(&counter), -1);
    EXPECT_EQ(sys_InterlockedIncrement(&counter), 0);
    EXPECT_EQ(sys_InterlockedIncrement(&counter), 1);
    EXPECT_EQ(counter, 1);
}

// Threads 0 and 2 add one per round; threads 1 and 3 add two and take one away, which is also one
// net. Four threads of 50000 rounds give 200000, and an update lost between threads would change
// that total.
TEST(InterlockedCounters, StayExactUnderConcurrentUse) {
    int counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&counter, t] {
            for (int i = 0; i < 50000; ++i) {
                if (t % 2 == 0) {
                    sys_InterlockedIncrement(&counter);
                } else {
                    sys_InterlockedIncrement(&counter);
                    sys_InterlockedIncrement(&counter);
                    sys_InterlockedDecrement(&counter);
                }
            }
        });
    }
    // The plain read of the counter below is free of a data race only once every thread has been
    // joined.
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(counter, 200000);
}

}  // namespace
