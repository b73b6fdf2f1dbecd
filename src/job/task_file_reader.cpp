// Reading task documents from text, files and data buffers, and the parse error reports.
// The line rules are in task_file_format.h.
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/buffer.h"
#include "core/moccl/string_utils.h"
#include "diag/i18n_error.h"
#include "diag/message.h"
#include "diag/module_table.h"
#include "job/kpc_trace.h"
#include "job/plugins_list_hook.h"
#include "job/task_file_format.h"
#include "job/vtaskdata.h"
#include "os/files.h"

namespace {

using moccl::string;
using namespace job::kpc;

constexpr int kSyntaxErrorMessage = 4456;
constexpr int kParseFailedMessage = 4783;

// Keys with plug-in side effects.
constexpr int kPluginsKey = 14;
constexpr int kOracleHomeKey = 12150;       // Oracle%.OraHome of slot 0
constexpr int kFirstPluginPathKey = 13200;  // Plugin%.Path, slots 0 to 9
constexpr int kLastPluginPathKey = 13209;

constexpr std::size_t kMaxOracleHome = 4096;
constexpr char kOracleHomeVariable[] = "ORACLE_HOME=";

// A decimal number read as atoi does, clamped to the range of int.
int decimal(const std::string& text) {
    const long value = std::strtol(text.c_str(), nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

// Whether a key name, in any version and document type, names a credential or a password,
// whose value no trace or log line may show.
bool namesSecret(const std::string& name) {
    for (const _TOInfo* row = taskOptions; row->id != 0; ++row) {
        if (row->IsSecret() && VTaskData::KeyMatch(name.c_str(), row->name, nullptr) != 0)
            return true;
    }
    return false;
}

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};

}  // namespace

bool VTaskData::Deserialize(std::string& text, bool plugins) {
    TraceScope scope("Deserialize");
    m_pendingLine.clear();
    m_sectionPath.clear();
    m_errorText.clear();
    m_errorPrintable.clear();
    m_errorLine = 0;
    m_buildVersion.clear();
    m_version = kFirstVersion;
    m_type = 1;
    if (text.empty()) return false;

    std::vector<std::string> lines;
    string::split(text, '\n', lines);
    Trace("Deserialize", [&](std::ostream& out) {
        out << "text size [" << text.size() << "] lines [" << lines.size() << "]";
    });
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const std::string line = string::trim_right(lines[n], string::WHITESPACE);
        if (!ParseLine(line, plugins)) {
            m_errorLine = static_cast<int>(n + 1);
            m_errorText = line;
            m_errorPrintable = Printable(line);
            return false;
        }
    }
    return true;
}

bool VTaskData::ParseLine(std::string line, bool plugins) {
    const std::string cleaned = CleanLine(line);
    if (cleaned.empty()) {
        Trace("ParseLine", [&](std::ostream& out) { out << "line [" << line << "]"; });
        return true;
    }
    JoinLine(m_pendingLine, cleaned);
    Trace("ParseLine", [&](std::ostream& out) { out << "line [" << Printable(line) << "]"; });
    // A NUL byte has no place in a task file: whatever holds one is damaged, and every user
    // of a value would read it only up to the NUL.
    if (cleaned.find('\0') != std::string::npos) return false;
    if (m_pendingLine.ends_with(kContinuation)) return true;

    if (m_pendingLine.ends_with('{')) {
        m_pendingLine.pop_back();
        m_sectionPath += string::trim_both(m_pendingLine, string::WHITESPACE) + ".";
        m_pendingLine.clear();
        return true;
    }
    if (m_pendingLine == "}") {
        const auto last = m_sectionPath.size() < 2
                              ? std::string::npos
                              : m_sectionPath.rfind('.', m_sectionPath.size() - 2);
        if (last == std::string::npos)
            m_sectionPath.clear();
        else
            m_sectionPath.erase(last + 1);
        m_pendingLine.clear();
        return true;
    }

    const auto equals = m_pendingLine.find('=');
    if (equals == std::string::npos) return false;
    const std::string name =
        m_sectionPath + string::trim_both(m_pendingLine.substr(0, equals), string::WHITESPACE);
    int id = 0;
    if (GetKeyID(name, &id, m_version, m_type) == 0) return false;
    const std::string value = KeyLineValue(m_pendingLine, equals);

    switch (id) {
        case kVersionKey:
            // Only a version whose keys the table knows: under any other the entries read so
            // far could not be named, and a save would lose them.
            if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos)
                return false;
            m_version = decimal(value);
            // Out of range, the version keeps what was read.
            if (m_version < kFirstVersion || m_version > kMaxVersion) return false;
            m_pendingLine.clear();
            return true;
        case kBuildVersionKey:
            m_buildVersion = value;
            m_pendingLine.clear();
            return true;
        case kTypeKey:
            m_type = decimal(value);
            m_pendingLine.clear();
            return true;
        default:
            break;
    }

    if (plugins) {
        if (id == kOracleHomeKey || (id >= kFirstPluginPathKey && id <= kLastPluginPathKey))
            SetOracleHome(value.c_str());
        if (id == kPluginsKey && !extensionLoaded) {
            m_pluginsText = value;
            m_pendingLine.clear();
            if (SetRaw(id, value, true) == 0) return false;
            if (job::PluginsStringReceiver receiver = job::GetPluginsStringReceiver())
                receiver(m_pluginsText.c_str());
            extensionLoaded = true;
            return true;
        }
    }
    if (SetRaw(id, value, true) == 0) return false;
    m_pendingLine.clear();
    return true;
}

std::string VTaskData::Printable(const std::string& line) const {
    const std::string cleaned = CleanLine(line);
    const auto equals = m_pendingLine.find('=');
    if (cleaned.empty() || equals == std::string::npos) return line;
    const std::string name =
        m_sectionPath + string::trim_both(m_pendingLine.substr(0, equals), string::WHITESPACE);
    if (!namesSecret(name)) return line;
    // The line that begins the key line shows the key; continued lines show nothing.
    if (m_pendingLine == cleaned)
        return m_pendingLine.substr(0, equals + 1) + " " + kTokMaskedValue;
    return std::string("\"") + kTokMaskedValue;
}

int VTaskData::LoadFile(const std::string name, bool plugins) {
    TraceScope scope("LoadFile");
    const std::string& path = name.empty() ? m_fileName : name;
    // Kept as each failure happens: what runs after it (the trace, the close) may change errno.
    const auto failed = [this](int error) {
        m_loadError = error;
        return -1;
    };
    m_loadError = 0;
    struct stat status;
    if (::stat(path.c_str(), &status) != 0) return failed(errno);
    if (status.st_size > kMaxTextSize) return failed(EFBIG);
    std::unique_ptr<FILE, FileCloser> file(sys_fopen(path.c_str(), "rt", 0));
    if (!file) return failed(errno != 0 ? errno : EIO);

    std::string text;
    text.reserve(static_cast<std::size_t>(status.st_size));
    char block[8192];
    std::size_t got;
    while ((got = std::fread(block, 1, sizeof block, file.get())) > 0) {
        text.append(block, got);
        if (static_cast<long long>(text.size()) > kMaxTextSize) return failed(EFBIG);  // grew meanwhile
    }
    if (std::ferror(file.get()) != 0) return failed(errno != 0 ? errno : EIO);
    file.reset();

    if (Deserialize(text, plugins)) return 1;
    Trace("LoadFile", [&](std::ostream& out) {
        out << "Deserialize failed at line " << m_errorLine << " " << m_errorPrintable;
    });
    return 0;
}

int VTaskData::LoadFromFile(const std::string name, bool showError, const char* context,
                            bool plugins) {
    const int result = LoadFile(name, plugins);
    if (result != 0 || context == nullptr) return result;

    const std::string& file = name.empty() ? m_fileName : name;
    if (showError) {
        const std::string text = string::format_string("syntax error %s, line %d: %s", file.c_str(),
                                                       m_errorLine, m_errorPrintable.c_str());
        VI18NError error(kParsModule, kSyntaxErrorMessage, text, context);
        error.LogShow(nullptr, VString(""));
    } else {
        ReportParseError(file);
    }
    return result;
}

void VTaskData::ReportParseError(const std::string& file) const {
    const std::string module = msg_mod2str(kParsModule);
    I18NMessage::Message::LogMsg(kParseFailedMessage, module, I18NMessage::SeverityError, file,
                                 m_errorLine);
    I18NMessage::Message::LogMsg(kParseFailedMessage, module, I18NMessage::SeverityError, file,
                                 m_errorLine, m_errorPrintable);
}

int VTaskData::LoadBuffer(void* buffer) {
    TraceScope scope("LoadBuffer");
    if (buffer == nullptr) return 0;
    const buf_rec* record = static_cast<const buf_rec*>(buffer);
    std::string text;
    if (record->length <= kMaxTextSize && record->length > 0)
        text.assign(record->data, record->length);
    return Deserialize(text, true) ? 1 : 0;
}

int VTaskData::LoadFromBuffer(void* buffer) {
    const int result = LoadBuffer(buffer);
    if (result == 0) ReportParseError(m_fileName);
    return result;
}

bool VTaskData::SetOracleHome(const char* folder) {
    // putenv keeps pointing into the buffer, so it lives as long as the program.
    static char variable[sizeof kOracleHomeVariable + kMaxOracleHome];
    if (folder == nullptr || std::strlen(folder) > kMaxOracleHome) return false;
    std::snprintf(variable, sizeof variable, "%s%s", kOracleHomeVariable, folder);
    return ::putenv(variable) == 0;
}
