// Reading task documents from their text form and from files.
//
// The text is a sequence of lines; the reader splits at LF and ignores leading and
// trailing white space. "//" starts a comment anywhere on a line. "Name {" opens a
// section and "}" closes the innermost one; "Key = value" sets the key named by the
// section path and Key. A line ending in the two characters `"-` continues on the next
// line when that begins with `"`; in values every `"-"` is removed, which restores the
// text that the writer cut. The header keys KpCVersion, BuildVersion and Type set the
// document's version, build text and type instead of making entries; a key is known only
// while the document's current version and type lie in its key table row.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "core/moccl/string_utils.h"
#include "diag/i18n_error.h"
#include "diag/message.h"
#include "diag/module_table.h"
#include "diag/motrace.h"
#include "job/vtaskdata.h"
#include "os/files.h"

namespace {

using moccl::string;

const char* const gl_TraceSourceFile = __FILE__;
constexpr long long kMaxFileSize = 0x4000000;  // 64 MiB
constexpr char kContinuation[] = "\"-";
constexpr int kParsModule = 45;
constexpr int kSyntaxErrorMessage = 4456;
constexpr int kParseFailedMessage = 4783;

}  // namespace

bool VTaskData::Deserialize(std::string& text, bool plugins) {
    m_pendingLine.clear();
    m_sectionPath.clear();
    m_errorText.clear();
    m_errorLine = 0;
    m_build.clear();
    m_version = 101;
    m_type = 1;
    if (text.empty()) return false;

    std::vector<std::string> lines;
    string::split(text, '\n', lines);
    for (std::size_t n = 0; n < lines.size(); ++n) {
        std::string line = string::trim_right(lines[n], string::WHITESPACE);
        if (!ParseLine(line, plugins)) {
            m_errorLine = static_cast<int>(n + 1);
            m_errorText = line;
            return false;
        }
    }
    return true;
}

bool VTaskData::ParseLine(std::string line, bool /*plugins*/) {
    string::crop_both(line, string::WHITESPACE);
    std::string::size_type comment = line.find("//");
    if (comment != std::string::npos) line.erase(comment);
    string::crop_right(line, string::WHITESPACE);
    if (line.empty()) return true;

    if (!m_pendingLine.empty() && m_pendingLine.ends_with(kContinuation) && line.starts_with('"'))
        m_pendingLine += line;
    else
        m_pendingLine = line;
    if (m_pendingLine.ends_with(kContinuation)) return true;

    if (m_pendingLine.ends_with('{')) {
        std::string name = m_pendingLine.substr(0, m_pendingLine.size() - 1);
        string::crop_both(name, string::WHITESPACE);
        m_sectionPath += name + ".";
        m_pendingLine.clear();
        return true;
    }
    if (m_pendingLine == "}") {
        std::string::size_type dot =
            m_sectionPath.size() < 2 ? std::string::npos : m_sectionPath.rfind('.', m_sectionPath.size() - 2);
        if (dot == std::string::npos)
            m_sectionPath.clear();
        else
            m_sectionPath.erase(dot + 1);
        m_pendingLine.clear();
        return true;
    }

    std::string::size_type equals = m_pendingLine.find('=');
    if (equals == std::string::npos) return false;
    std::string name = m_sectionPath + string::trim_both(m_pendingLine.substr(0, equals),
                                                          string::WHITESPACE);
    int id = 0;
    if (GetKeyID(name, &id, m_version, m_type) == 0) return false;
    std::string value = string::trim_both(m_pendingLine.substr(equals + 1), string::WHITESPACE);
    string::replace(value, "\"-\"", "");

    switch (id) {
        case 13:
            m_version = std::atoi(value.c_str());
            if (m_version > kMaxVersion) return false;
            m_pendingLine.clear();
            return true;
        case 12:
            m_build = value;
            m_pendingLine.clear();
            return true;
        case 11:
            m_type = std::atoi(value.c_str());
            m_pendingLine.clear();
            return true;
        default:
            break;
    }
    // The plug-in side effects of key 14 and of the Oracle home keys come with the
    // plug-in manager; their rows are not in this key table yet.
    if (SetRaw(id, value, true) == 0) return false;
    m_pendingLine.clear();
    return true;
}

int VTaskData::LoadFile(const std::string name, bool plugins) {
    const std::string& path = name.empty() ? m_fileName : name;
    struct stat64 status;
    if (stat64(path.c_str(), &status) != 0 || status.st_size > kMaxFileSize) return -1;
    FILE* file = sys_fopen(path.c_str(), "rt", 0);
    if (file == nullptr) return -1;
    std::string text;
    char block[8192];
    std::size_t got;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) text.append(block, got);
    bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) return -1;

    if (Deserialize(text, plugins)) return 1;
    if (motrace::tKPCPARSE) {
        csl::MoTrace trace(1);
        trace.Message(gl_TraceSourceFile, "LoadFile", __LINE__)
            << "Deserialize failed at line " << m_errorLine << " " << m_errorText;
    }
    return 0;
}

int VTaskData::LoadFromFile(const std::string name, bool showError, const char* context,
                            bool plugins) {
    int result = LoadFile(name, plugins);
    if (result != 0 || context == nullptr) return result;

    const std::string& file = name.empty() ? m_fileName : name;
    const std::string module = msg_mod2str(kParsModule);
    if (showError) {
        std::string text = string::format_string("syntax error %s, line %d: %s", file.c_str(),
                                                 m_errorLine, m_errorText.c_str());
        VI18NError error(kParsModule, kSyntaxErrorMessage, text, context);
        error.LogShow(nullptr, VString(""));
    } else {
        I18NMessage::Message::LogMsg(kParseFailedMessage, module, I18NMessage::SeverityError,
                                     file, m_errorLine);
        I18NMessage::Message::LogMsg(kParseFailedMessage, module, I18NMessage::SeverityError,
                                     file, m_errorLine, m_errorText);
    }
    return result;
}
