// A whole restore asking the operator on the console about each file that stands at the
// target, the operator typing at the other end of a pipe or at a terminal: after an answer
// that is refused, the line typed at the key-press wait answers nothing, and the answers
// that follow go to the files they were typed for; names that hold control bytes, a byte
// that is not UTF-8 or a trailing blank are asked about and said escaped, and restored as
// they are.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <stdio_ext.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/moccl/string_utils.h"
#include "diag/i18n_string_translator.h"
#include "diag/message_parser.h"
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

    // In a child: standard input from `input`, standard output into the file `shown`, and a
    // question on the console, shown in the shipped language as a job shows it.
    static bool take_console(int input, const std::string& shown) {
        const int out = open(shown.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (out < 0 || dup2(input, STDIN_FILENO) < 0 || dup2(out, STDOUT_FILENO) < 0) return false;
        close(out);
        // Nothing this process read or held before the fork is the child's input.
        clearerr(stdin);
        __fpurge(stdin);
        sys_SetOperatorMode(0);
        I18NTranslation::I18NStringTranslator::Instance()->Initialize(QK_LANGUAGES_DIR);
        return true;
    }

    // Restores the save set over the target in the mode that asks about each existing file,
    // in a child whose standard input is `input` (a pipe's end or a terminal) and whose
    // standard output goes to `shown`. Answers the restore's result, whether a question met
    // the end of the input and how often 4788 was said.
    std::vector<std::string> restoreAsking(const fx::SaveSet& set, int input, const std::string& shown) {
        return qk::test::child_report(
            [&] {
                std::vector<std::string> lines;
                if (!take_console(input, shown)) return std::vector<std::string>{"could not take the streams"};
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

// Names another user may give her files, each with the form GNU tar lists it in.
struct OddName {
    std::string name;
    std::string shown;
};
const std::vector<OddName> kOddNames = {
    {"a\rb", "a\\rb"},
    {"x\033[2Ky", "x\\033[2Ky"},
    {"l\nm", "l\\nm"},
    {"qklat\xe9" "C.txt", "qklat\\351C.txt"},
    {"trail space ", "trail space "},
};
// A folder of the save set with a line feed and a trailing blank in its name, and its form.
const OddName kOddFolder = {"odd\n ", "odd\\n "};

class OddNames : public OperatorAnswer {
  protected:
    void SetUp() override {
        tree = {fx::folder_entry("d", 0755, 1600000000)};
        for (const OddName& n : kOddNames) {
            tree.emplace_back();
            tree.back().path = "d/" + n.name;
            tree.back().data = "the save set's " + n.shown;
        }
        tree.push_back(fx::folder_entry(kOddFolder.name, 0755, 1600000000));
        tree.emplace_back();
        tree.back().path = kOddFolder.name + "/f";
        tree.back().data = "f";
        OperatorAnswer::SetUp();
    }

    // Restores the save set over the target with the operator asked about each file, the
    // answers coming through a pipe, the files named in the job log. The result, the
    // question's output in `shown` and the job log (the messages as stored) in `stored`.
    std::string restoreAnswering(const std::string& answer, std::string& shown, std::string& stored) {
        std::string typed;
        for (std::size_t i = 0; i < kOddNames.size(); ++i) typed += answer + "\n";
        int ends[2];
        if (pipe(ends) != 0) return "no pipe";
        if (write(ends[1], typed.data(), typed.size()) != static_cast<ssize_t>(typed.size())) return "no answers";
        close(ends[1]);
        const std::string shownFile = work.file("shown"), storedFile = work.file("stored");
        const fx::SaveSet set = saveSet();
        const std::vector<std::string> report = qk::test::child_report(
            [&] {
                if (!take_console(ends[0], shownFile)) return std::vector<std::string>{"could not take the streams"};
                rstreq r;
                fx::restore_request(r, set, 4, target(), &selections);
                r.renameOverwrite = kRstModeOverwrite;
                r.log.detail = kRstLogDetailNames;
                const qk::test::CapturedMessages logging;  // logging on, as in a job
                const std::string logs = work.file("logs");
                std::filesystem::remove_all(logs);
                std::filesystem::create_directories(logs);
                std::string log;
                const int result = fx::restore_through_job_log(r, logs + "/restore.log", log);
                fx::release_session(r);
                std::ofstream(storedFile, std::ios::binary) << log;
                std::fflush(stdout);
                return std::vector<std::string>{"result " + std::to_string(result)};
            },
            std::nullopt, std::nullopt);
        close(ends[0]);
        shown = fx::read_file(shownFile);
        stored = fx::read_file(storedFile);
        return report.empty() ? "no report" : report.front();
    }
};

// The stored messages one a line, each with the texts of its parameters, as python3's XML
// reader gives them: a line "M <id>" and a line "P <text>" for each parameter; "parse failed"
// where a message is not well-formed.
std::string python_reading(const qk::test::TempDir& work, const std::string& storedFile) {
    const std::string script = work.write("read_stored.py",
        "import sys, xml.etree.ElementTree as ET\n"
        "for line in open(sys.argv[1], 'rb').read().split(b'\\n'):\n"
        "    if not line.strip(): continue\n"
        "    try: m = ET.fromstring(line)\n"
        "    except ET.ParseError: print('parse failed'); continue\n"
        "    print('M', m.get('ID'))\n"
        "    for p in m.iter('P'): print('P', p.text or '')\n");
    const std::string command = "python3 '" + script + "' '" + storedFile + "' 2>&1";
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return "python3 failed";
    for (int c; (c = std::fgetc(pipe)) != EOF;) out += static_cast<char>(c);
    if (pclose(pipe) != 0) out += "\npython3 failed";
    return out;
}

// How many bytes of the text are below 0x20, `allowed` aside.
std::ptrdiff_t control_bytes(const std::string& text, char allowed = '\0') {
    return std::count_if(text.begin(), text.end(),
                         [&](char c) { return static_cast<unsigned char>(c) < 0x20 && c != allowed; });
}

TEST_F(OddNames, AreAskedAboutAndSaidEscapedAndRestoredAsTheyAre) {
    // "NO" and "YES" answer the question about each name that stands at the target; "BLOCKED"
    // finds files of the user's at the folders' names, so no name is asked about, the file
    // layer says the folders could not be made and each name is said not restored.
    for (const std::string answer : {"NO", "YES", "BLOCKED"}) {
        SCOPED_TRACE(answer);
        const bool blocked = answer == "BLOCKED";
        std::filesystem::remove_all(target());
        if (blocked) {
            std::filesystem::create_directories(target());
            std::ofstream(at("d")) << "her file";
            std::ofstream(at(kOddFolder.name)) << "her file";
        } else {
            std::filesystem::create_directories(at("d"));
            for (const OddName& n : kOddNames) std::ofstream(at("d/" + n.name)) << "hers";
        }
        std::string shown, stored;
        EXPECT_EQ(restoreAnswering(blocked ? "YES" : answer, shown, stored), blocked ? "result 2" : "result 1")
            << shown << stored;

        // The question: one line per file, no control byte in it, each name as tar lists it.
        std::string question = shown;  // the console starts each prompt with a carriage return
        moccl::string::replace(question, "\r*** ", "*** ");
        EXPECT_EQ(control_bytes(question, '\n'), 0) << shown;
        for (const OddName& n : kOddNames) {
            EXPECT_EQ(shown.find("The file " + at("d/" + n.shown) + " exists. Overwrite it?") != std::string::npos,
                      !blocked)
                << n.shown << "\n" << shown;
        }

        // The stored messages: each well-formed for python3's reader, which sees the names
        // escaped; and our reader gets every name back as its bytes.
        std::ofstream(work.file("stored.xml"), std::ios::binary) << stored;
        const std::string python = python_reading(work, work.file("stored.xml"));
        EXPECT_EQ(python.find("parse failed"), std::string::npos) << python;
        EXPECT_EQ(python.find("python3 failed"), std::string::npos) << python;
        // The lines a person reads, made from the stored messages.
        std::vector<std::string> lines;
        std::vector<std::string> names;        // the name parameters read back
        std::vector<std::string> from;         // each line's component and message number
        std::istringstream in(stored);
        I18NMessage::MessageParser parser;
        auto* translator = I18NTranslation::I18NStringTranslator::Instance();
        translator->Initialize(QK_LANGUAGES_DIR);
        for (std::string line; std::getline(in, line);) {
            const std::unique_ptr<I18NMessage::Message> m(parser.FromString(line));
            EXPECT_NE(m->m_id, 0) << line;
            for (const I18NMessage::Parameter& p : m->m_parameters) {
                if (p.m_name) names.push_back(p.m_value);
            }
            from.push_back(m->m_component + " " + std::to_string(m->m_id));
            translator->Translate(m.get(), false);
            lines.push_back(translator->GetResult());
            EXPECT_EQ(control_bytes(lines.back()), 0) << lines.back();
        }
        const auto said = [&](const std::string& text) {
            return std::count_if(lines.begin(), lines.end(),
                                 [&](const std::string& l) { return l.find(text) != std::string::npos; });
        };
        if (blocked) {
            EXPECT_EQ(fx::read_file(at("d")), "her file");
            // The file layer names the folder it could not make whole and escaped.
            const std::string folder = "The folder " + at(kOddFolder.shown) + " could not be created.";
            std::vector<std::string> saidBy;
            for (std::size_t i = 0; i < lines.size(); ++i) {
                if (lines[i].find(folder) != std::string::npos) saidBy.push_back(from[i]);
            }
            EXPECT_EQ(saidBy, std::vector<std::string>{"DISK 4341"}) << stored;
            EXPECT_NE(python.find("P " + at(kOddFolder.shown) + "\n"), std::string::npos) << python;
            EXPECT_EQ(said("The file " + at(kOddFolder.shown + "/f") + " was not restored."), 1);
        } else {
            // No name was restored under another name beside its own.
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(at("d")), {}),
                      static_cast<std::ptrdiff_t>(kOddNames.size()));
        }
        for (std::size_t i = 0; i < kOddNames.size(); ++i) {
            const OddName& n = kOddNames[i];
            SCOPED_TRACE(n.shown);
            const std::string target = at("d/" + n.name);
            EXPECT_NE(std::find(names.begin(), names.end(), target), names.end());
            if (blocked) {
                // Named whole (a trailing blank kept) and escaped, as tar lists it.
                EXPECT_NE(python.find("P " + at("d/" + n.shown) + "\n"), std::string::npos) << python;
                EXPECT_EQ(said("The file " + at("d/" + n.shown) + " was not restored."), 1);
            } else if (answer == "NO") {
                EXPECT_NE(python.find("P " + at("d/" + n.shown) + "\n"), std::string::npos) << python;
                EXPECT_EQ(said(" " + at("d/" + n.shown) + " was not restored: the file exists."), 1);
                EXPECT_EQ(fx::read_file(target), "hers");
            } else {
                EXPECT_NE(python.find("P " + source() + "/d/" + n.shown + "\n"), std::string::npos) << python;
                EXPECT_EQ(said("Original name: " + source() + "/d/" + n.shown), 1);
                EXPECT_EQ(fx::read_file(target), tree[i + 1].data);
            }
        }
    }
}

}  // namespace
