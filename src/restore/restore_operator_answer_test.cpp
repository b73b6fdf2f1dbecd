// A whole restore asking the operator on the console about each file that stands at the
// target, the operator typing at the other end of a pipe or at a terminal: after an answer
// that is refused, the line typed at the key-press wait answers nothing, and the answers
// that follow go to the files they were typed for.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <stdio_ext.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "diag/i18n_string_translator.h"
#include "os/console.h"
#include "os/operator_request.h"
#include "records/restore_request.h"
#include "restore/restore_driver.h"
#include "restore/restore_fixture.h"
#include "restore/restore_test_folders.h"
#include "tests/support/captured_messages.h"
#include "tests/support/child_report.h"

namespace {

namespace fx = qk::test::restore_fixture;

// Two files in a folder; a restore meets "d/f" first.
fx::Tree oa_tree() {
    fx::Tree tree = {fx::folder_entry("d", 0755, 1600000000)};
    for (const char* name : {"d/f", "d/g"}) {
        tree.emplace_back();
        tree.back().path = name;
        tree.back().data = std::string("the save set's ") + name;
    }
    return tree;
}

class OperatorAnswer : public ::testing::Test, protected fx::RestoreTestFolders {
  protected:
    void SetUp() override { makeSource(tree, false); }

    // Restores the save set over the target in the mode that asks about each existing file,
    // in a child whose standard input is `input` (a pipe's end or a terminal) and whose
    // standard output goes to `shown`. Answers the restore's result, whether a question met
    // the end of the input and how often 4788 was said.
    std::vector<std::string> restoreAsking(const fx::SaveSet& set, int input, const std::string& shown) {
        return qk::test::child_report(
            [&] {
                std::vector<std::string> lines;
                const int out = open(shown.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
                if (out < 0 || dup2(input, STDIN_FILENO) < 0 || dup2(out, STDOUT_FILENO) < 0)
                    return std::vector<std::string>{"could not take the streams"};
                close(out);
                // Nothing this process read or held before the fork is the child's input.
                clearerr(stdin);
                __fpurge(stdin);
                // A question on the console, shown in the shipped language as a job shows it.
                sys_SetOperatorMode(0);
                I18NTranslation::I18NStringTranslator::Instance()->Initialize(QK_LANGUAGES_DIR);
                qk::test::CapturedMessages messages;
                rstreq r;
                fx::restore_request(r, set, 4, target(), &selections);
                r.renameOverwrite = kRstModeOverwrite;
                lines.push_back("result " + std::to_string(rst_safeset(&r)));
                fx::release_session(r);
                // No question met the end of the input, and none was said to have no operator.
                lines.push_back("input ended " + std::to_string(sys_console_input_ended()));
                lines.push_back("4788 said " + std::to_string(messages.count(4788, "SYST", 'W')));
                std::fflush(stdout);
                return lines;
            },
            std::nullopt, std::nullopt);
    }

    fx::RestoreJobState job;
    fx::Tree tree = oa_tree();
};

TEST_F(OperatorAnswer, AfterARefusalTheNextAnswerGoesToTheFileAskedAbout) {
    const std::string typed = "bogus\nx\nYES\nNO\n";
    const std::string old = "the user's own version";
    const fx::SaveSet set = saveSet();
    for (const bool terminal : {false, true}) {
        SCOPED_TRACE(terminal ? "at a terminal" : "through a pipe");
        std::filesystem::remove_all(target());
        std::filesystem::create_directories(at("d"));
        std::ofstream(at("d/f")) << old;
        std::ofstream(at("d/g")) << old;
        // All of it typed ahead: the program reads it as it asks.
        int keep = -1, input = -1;
        if (terminal) {
            ASSERT_EQ(openpty(&keep, &input, nullptr, nullptr, nullptr), 0);
            ASSERT_EQ(write(keep, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
        } else {
            int ends[2];
            ASSERT_EQ(pipe(ends), 0);
            ASSERT_EQ(write(ends[1], typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
            close(ends[1]);
            input = ends[0];
        }
        const std::string shownFile = work.file("shown");
        const std::vector<std::string> report = restoreAsking(set, input, shownFile);
        close(input);
        if (keep >= 0) close(keep);
        const std::string shown = fx::read_file(shownFile);
        // The file asked about again after the refusal takes the YES; the next one the NO.
        EXPECT_EQ(report, (std::vector<std::string>{"result 1", "input ended 0", "4788 said 0"})) << shown;
        EXPECT_EQ(fx::read_file(at("d/f")), tree[1].data) << shown;
        EXPECT_EQ(fx::read_file(at("d/g")), old) << shown;
        EXPECT_NE(shown.find("Response to operator request was invalid, try again."), std::string::npos) << shown;
        const auto asked = [&](const std::string& name) {
            std::size_t n = 0;
            for (std::size_t p = shown.find(name + " exists."); p != std::string::npos;
                 p = shown.find(name + " exists.", p + 1))
                ++n;
            return n;
        };
        EXPECT_EQ(asked(at("d/f")), 2u) << shown;
        EXPECT_EQ(asked(at("d/g")), 1u) << shown;
    }
}

}  // namespace
