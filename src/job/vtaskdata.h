// VTaskData: a task document, the settings of one job, of the global configuration or of
// a tracer's options file, as text entries keyed by the ids of the key table taskOptions;
// and VTDEntry, one of its entries.
//
// This first form reads documents from task files (the text format: sections "Name {"
// and "}", key lines "Key = value", "//" comments, continued lines, the header keys
// BuildVersion, KpCVersion and Type) and gives their values as text and as booleans.
// Writing files, the other typed values, sections, credentials, merging and the
// signature come with the job-parameter layer.
#pragma once

#include <string>
#include <vector>

#include "core/vobject.h"
#include "core/vstring.h"

class VTDEntry {
public:
    // Flags 1, version 101, no name, id 0, empty value.
    VTDEntry();
    // Flags and name from the key table row of the id (flags `type` when there is none);
    // the value without leading and trailing white space.
    VTDEntry(int id, const std::string& value, int version, int type);
    virtual ~VTDEntry() = default;
    VTDEntry(const VTDEntry&) = default;
    VTDEntry& operator=(const VTDEntry&) = default;

    unsigned flags;
    int version;
    std::string keyName;
    int keyId;
    std::string value;
};

class VTaskData : public VObject {
public:
    static constexpr int kMaxVersion = 672;

    // An empty document of type 1 and version 672 bound to a task name or file path.
    // With `noConversion` values are stored and read without code-page conversion.
    VTaskData(const std::string& fileName, bool noConversion);
    VTaskData(const VString& fileName, bool noConversion);
    VTaskData(const char* fileName, bool noConversion);
    ~VTaskData() override;

    std::string GetFileName() const { return m_fileName; }
    int GetVersion() const { return m_version; }
    void SetVersion(int version) { m_version = version; }
    int GetType() const { return m_type; }
    void SetType(int type) { m_type = type; }
    static int GetMaxVersion() { return kMaxVersion; }
    // The 1-based line at which the last parse stopped (0 after success), and its text.
    int GetErrorLine() const { return m_errorLine; }
    int GetErrorLine(std::string& text) const;

    // Key table look-ups for a document version and type mask.
    static int GetKeyName(int id, std::string& name, int version, int type);
    static int GetKeyID(const std::string& name, int* id, int version, int type);
    static int KeyMatch(const char* text, const char* pattern, int* slot);

    // Reading text and files. LoadFile: 1 read and parsed, 0 parse error, -1 file error
    // (missing, unreadable, larger than 64 MiB). LoadFromFile also reports a parse error
    // when `context` is not null. An empty name means the document's file name.
    bool Deserialize(std::string& text, bool plugins);
    bool ParseLine(std::string line, bool plugins);
    int LoadFile(const std::string name, bool plugins);
    int LoadFromFile(const std::string name, bool showError, const char* context, bool plugins);

    // Values. 1 found (or stored), 0 missing (or refused).
    int GetRaw(int id, std::string* value) const;
    int GetString(int id, std::string* value) const;
    // *value := defaultValue, then "YES"/"TRUE"/"1" give true and "NO"/"FALSE"/"0" false
    // (upper-cased) with result 1; other texts and a missing key give 0. `text` receives
    // the stored text.
    int GetBool(int id, bool* value, bool defaultValue, std::string* text) const;
    bool IsValidEntry(int id, const std::string& value) const;
    int SetRaw(int id, const std::string& value, bool replace);

private:
    const VTDEntry* FindEntry(int id) const;

    int m_type = 1;
    int m_version = kMaxVersion;
    std::string m_build = "6.73.3141";
    std::string m_fileName;
    std::vector<VTDEntry> m_entries;
    int m_errorLine = 0;
    std::string m_errorText;
    std::string m_sectionPath;
    std::string m_pendingLine;
    bool m_noConversion;
};
