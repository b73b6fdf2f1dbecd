// VTaskData: a task document, the settings of one job, of the global configuration or of a
// tracer's options file, as text entries keyed by the ids of the key table taskOptions
// (job/task_options.h); and SecuredItem, the report of one blanked credential.
//
// Results follow one rule: 1 success, 0 a missing key or a refused value; loading gives -1
// for a file error; the enumeration getters -1 for an empty or unknown value and -2 for a
// mask item that names no member. Nothing here throws; only the loaders' error reports and
// DumpSecuredItems log.
//
// A document is used by one thread at a time. Reading a file with plug-in side effects
// changes process-wide state without a lock: the plug-ins list handed to the plug-in
// manager (once per process) and the environment variable ORACLE_HOME.
#pragma once

#include <string>
#include <vector>

#include "core/moccl/filename_helper.h"
#include "core/moccl/signature.h"
#include "core/vobject.h"
#include "core/vstring.h"
#include "job/task_options.h"
#include "job/vtd_entry.h"

struct logopt;

// The build text of the agent these documents belong to, written into every task file.
inline constexpr char kAgentBuildVersion[] = "6.73.3141";

struct SecuredItem {
    int m_keyId;
    std::string m_keyName;  // with slot digits
    std::string m_displayName;
};

class VTaskData : public VObject, public moccl::Signature::SignableObject {
public:
    // Set once the plug-ins list of a task file has been handed to the plug-in manager;
    // never cleared.
    static bool extensionLoaded;

    // An empty document of type 1, version 672, build text "6.73.3141", bound to a task name
    // or file path. With `noConversion` text and password values are stored and read
    // without code-page conversion.
    VTaskData(const std::string& fileName, bool noConversion);
    VTaskData(const VString& fileName, bool noConversion);
    VTaskData(const char* fileName, bool noConversion);
    ~VTaskData() override;
    VTaskData(const VTaskData&) = delete;
    VTaskData& operator=(const VTaskData&) = delete;

    // ---- identity ------------------------------------------------------------------------
    std::string GetFileName() const { return m_fileName; }
    // The file-name part of the file name: no folder, no extension.
    VString GetTaskName() const;
    void GetTaskName(VString& name) const;
    void GetTaskName(std::string& name) const;
    int GetVersion() const { return m_version; }
    void SetVersion(int version) { m_version = version; }
    int GetType() const { return m_type; }
    void SetType(int type) { m_type = type; }
    static int GetMaxVersion() { return kMaxVersion; }
    // The text written at the top of the serialised document: 1, or 0 (the comment is kept)
    // for a text that would not read back as comments only, that is with a line that is
    // neither empty nor begins with "//" (after blanks).
    int SetComment(const VString& comment);
    int SetComment(const std::string& comment);
    int SetComment(const char* comment);
    // The 1-based line at which the last parse stopped (0 after success), and its text.
    int GetErrorLine() const { return m_errorLine; }
    int GetErrorLine(std::string& text) const;
    // The error line's text as it may be traced or logged: a credential's value masked.
    const std::string& GetPrintableErrorText() const { return m_errorPrintable; }

    // ---- key table look-ups (version: a document version; type: a document type mask) ----
    // A copy of the first row of the id's row id, whatever its type and version.
    static bool GetKeyInfo(int id, _TOInfo& info);
    // The name of an id with its slot digits, from the last row that applies and covers it;
    // 1 when found, else 0 with `name` unchanged.
    static int GetKeyName(int id, std::string& name, int version, int type);
    static int GetKeyName(int id, VString& name, int version, int type);
    // The id of a name (with slot digits), from the first row that applies and matches it;
    // 1 when found, else 0 with `id` unchanged.
    static int GetKeyID(const std::string& name, int* id, int version, int type);
    // 1 when `text` (leading blanks and tabs skipped, ending at its end, a blank or a tab)
    // equals the row name `pattern` without regard to case, each "%" matching one digit;
    // *slot receives the digits' number (0 without "%").
    static int KeyMatch(const char* text, const char* pattern, int* slot);
    // 1 when a row whose id equals `id` exactly applies (slot keys: only slot 0).
    static int IsValidKey(int id, int version, int type);
    // The members of an enumeration key (exact id), or 0 with `values` empty.
    static int GetEnumVals(int id, std::vector<std::string>& values, int version, int type);
    // Member `index` of an enumeration key, or 0 with `name` empty.
    static int GetEnumName(int id, int index, std::string& name, int version, int type);

    // ---- text format ---------------------------------------------------------------------
    // Parses a whole text into the document, adding to its entries (an entry of the same id
    // is replaced). Starts from version 101 and type 1; the header keys set them. False at
    // the first line that fails (see GetErrorLine), or for an empty text. A line fails when
    // it holds a NUL byte, or sets a version that is not a number from 101 to 672. With `plugins`, a
    // file's plug-ins list goes to the plug-in manager and its Oracle home folders into the
    // environment.
    bool Deserialize(std::string& text, bool plugins);
    // One physical line of a parse.
    bool ParseLine(std::string line, bool plugins);
    // The whole document as text: the comment, the header keys, then the entries sorted by
    // key name (the document keeps that order), in CR LF lines. Returns the text's length,
    // or -1 when the text would not read back as this document: an entry (or the header)
    // has no key name in the document's version and type, a value would read back
    // otherwise, or the comment would. The text is still made (the signature uses it). The
    // one key whose row has no name (800) is never written, by the format's design.
    int Serialize(std::string& text);
    // Appends one entry, opening and closing sections as needed; true.
    bool UnparseLine(VTDEntry& entry, std::string& text);
    // Appends the closing lines of all open sections.
    void ClosingLine(std::string& text);

    // An empty name means the document's file name.
    // 1 read and parsed, 0 parse error, -1 a missing or unreadable file, one larger than
    // 64 MiB, or a read error. Logs nothing.
    int LoadFile(const std::string name, bool plugins);
    // Why the last LoadFile gave -1: the system's error number (EFBIG for a file over the
    // limit); 0 after a LoadFile that read the file.
    int GetLoadError() const { return m_loadError; }
    // LoadFile; when it gives 0 and `context` is not null, logs the syntax error: with
    // `showError` message 4456 of module PARS with ("syntax error <file>, line <n>: <text>",
    // context), else message 4783 with (file, line) and again with (file, line, text).
    // Credential values in the reported line are masked.
    int LoadFromFile(const std::string name, bool showError, const char* context, bool plugins);
    // Parses the data of a data buffer record (core/buffer.h) with plug-in side
    // effects; 1 or 0. A null buffer gives 0.
    int LoadBuffer(void* buffer);
    // LoadBuffer; on 0 logs message 4783 twice as LoadFromFile does.
    int LoadFromBuffer(void* buffer);
    // Writes the serialised document to a temporary file in the target's folder and renames
    // it onto the target, so a failed save leaves the old file whole. A new file gets the
    // usual permissions, a replaced one keeps its own; a document holding passwords is
    // readable by its owner only. Returns the bytes written; -1 when the file cannot be
    // written (or the document cannot be serialised), 0 on a write error.
    int SaveToFile(const std::string name);
    // Appends the serialised text to a data buffer record; its length when all of it fits,
    // else 0.
    int SaveToBuffer(void* buffer);
    // Puts ORACLE_HOME=<folder> into the environment from a buffer that lives as long as the
    // program. False for a folder longer than 4096 characters or when putenv fails.
    static bool SetOracleHome(const char* folder);

    // ---- values --------------------------------------------------------------------------
    // The stored text of an id; 1, or 0 with the output cleared. The char* form copies with
    // its terminator into a buffer the caller sized for it; null pointers give 0.
    int GetRaw(int id, std::string* value) const;
    int GetRaw(int id, char* buffer) const;
    int GetRaw(int id, VString* value) const;
    // GetRaw with code-page conversion of non-raw text keys.
    int GetString(int id, std::string* value) const;
    int GetString(int id, char* buffer) const;
    int GetString(int id, VString* value) const;
    // 1 with the number when the text is all digits (an empty text gives 0; a number past
    // 2147483647 gives 2147483647), else 0 with number 0. `text` gets the stored text.
    int GetNumeric(int id, long* number, std::string* text) const;
    // *value := default; "YES", "TRUE", "1" give true and "NO", "FALSE", "0" false, without
    // regard to case, with result 1; any other text or a missing key gives 0.
    int GetBool(int id, bool* value, bool defaultValue, std::string* text) const;
    int GetBool(int id, bool* value, VString* text) const;
    // The position of the stored member among the key's members: 1 found, 0 key missing,
    // -1 empty text or no member matches (index -1).
    int GetEnum(int id, int* index, std::string* text) const;
    int GetEnum(int id, int* index, VString* text) const;
    // Bit i for each comma-separated item equal to member i: 1, 0 key missing, -1 empty
    // text, -2 an item that names no member (mask -1).
    int GetMask(int id, int* mask, std::string* text) const;
    int GetMask(int id, int* mask, VString* text) const;
    // The unscrambled password; a stored text that is not a scrambled record is returned as
    // it is. 1, or 0 when missing.
    int GetPassword(int id, std::string* value) const;
    int GetPassword(int id, VString* value) const;

    // Whether the value suits the key's type in this document's version and type.
    bool IsValidEntry(int id, const std::string& value) const;
    // Stores a value the key's type accepts; with `replace` false an existing entry is kept
    // (0). A new entry's value is trimmed, a replaced one is stored as given. A value that a
    // task file could not hold unchanged ("//", a line feed) is kept in memory; the writer
    // refuses to write it.
    int SetRaw(int id, const std::string& value, bool replace);
    int SetRaw(int id, const VString& value, bool replace);
    int SetRaw(int id, const char* value, bool replace);
    // SetRaw after code-page conversion of non-raw text keys.
    int SetString(int id, const std::string& value, bool replace);
    int SetString(int id, const VString& value, bool replace);
    int SetString(int id, const char* value, bool replace);
    int SetNumeric(int id, const int number, bool replace);  // "%d"
    int SetBool(int id, const bool value, bool replace);     // "True" / "False"
    // The member name of an index; 0 when the index names no member.
    int SetEnum(int id, const int index, bool replace);
    // The member names of the set bits, lowest first, joined by ","; a mask of 0 or a bit
    // that names no member stores nothing and gives 0.
    int SetMask(int id, const int mask, bool replace);
    // Stores the password as a scrambled 32-byte record in 64 hex digits; the record
    // differs from one storing to the next. A password longer than 31 characters does not
    // fit the record and is refused (0).
    int SetPassword(int id, const VString& value, bool replace);
    int SetPassword(int id, const std::string& value, bool replace);
    int SetPassword(int id, const char* value, bool replace);

    // ---- deleting and copying (ids: row id plus slot) ----------------------------------------
    // Removes the first entry with the id; true when one was removed.
    bool DeleteKey(int id);
    // Removes every entry with an id in [start, end] (start == end: the first only).
    bool DeleteKey(int start, int end);
    // Removes every entry with an id in [start, end]; start >= 10000.
    bool DeleteSection(int start, int end);
    // The same for the entries whose last id digit lies in [startSlot, endSlot] (0-9).
    bool DeleteSectionSlot(int start, int end, int startSlot, int endSlot);
    bool DeleteSectionSlot(int start, int end, int slot);
    // Stores every entry with an id in [start, end] into target with its SetString; true
    // when some entry matched, even when the target refused it.
    bool CopySection(VTaskData* target, int start, int end);
    // The same for the entries of the slot range, with the target's conversion and SetRaw.
    bool CopySectionSlot(VTaskData* target, int start, int end, int startSlot, int endSlot);
    bool CopySectionSlot(VTaskData* target, int start, int end, int slot);

    // ---- credentials ---------------------------------------------------------------------
    // Blanks credential values; the encryption password only when Backup.Enc_Type names a
    // cipher (present and not "NONE").
    void Secure();
    // The blanked credentials that must be asked for again.
    std::vector<SecuredItem> GetSecuredItems() const;
    bool IsSecure() const;
    // Logs the secured items as warnings of module PARS (4784 with the task name, 4785 per
    // item with key and display name, 4786); nothing when there are none.
    void DumpSecuredItems(logopt* options) const;

    // Copies every entry of other into this document, unvalidated: entries of the same id
    // get its value, others are appended.
    void Merge(const VTaskData& other);

    // The SHA-1 digest of the serialised document (entries get sorted); free it with
    // moccl::Signature::free_binary.
    unsigned char* binary_signature() override;

private:
    static constexpr int kMaxVersion = 672;
    // The oldest version: the reader starts from it, and no key is valid before it.
    static constexpr int kFirstVersion = 101;

    VTDEntry* FindEntry(int id);
    const VTDEntry* FindEntry(int id) const;
    // The first row of the id's row id that applies to this document, or null.
    const _TOInfo* ApplyingRow(int id) const;
    // The type text of the first row whose id equals `id` exactly and applies here; empty
    // when there is none.
    std::string ExactType(int id) const;
    // The stored text of an enumeration or mask key (also into `text`): 1, 0 when missing,
    // -1 when empty.
    int MemberValue(int id, std::string* value, std::string* text) const;
    // Whether texts pass through the code-page converters: documents above version 108
    // without the no-conversion flag; of the keys, those that are not raw text.
    bool ConvertsText() const { return !m_noConversion && m_version > 108; }
    bool Converts(int id) const;
    // Whether an entry of the id would be written so that it reads back as itself: under a
    // name that gives the id again, with the same value, which the key's type accepts.
    bool Writable(int id, const std::string& value) const;
    // Whether any entry holds a credential or a password with a value.
    bool HoldsCredentials() const;
    // A physical line of the parse as it may be traced or logged: when the logical line
    // being read sets a credential, its value is masked.
    std::string Printable(const std::string& line) const;
    // The parse error reports of LoadFromFile and LoadFromBuffer.
    void ReportParseError(const std::string& file) const;

    int m_type = 1;
    int m_version = kMaxVersion;
    std::string m_buildVersion = kAgentBuildVersion;
    std::string m_fileName;
    std::vector<VTDEntry> m_entries;
    int m_errorLine = 0;
    int m_loadError = 0;
    std::string m_errorText;
    std::string m_sectionPath;  // the reader's current section prefix, such as "Server0."
    std::string m_pendingLine;  // the reader's logical line being joined
    std::vector<std::string> m_openSections;  // the writer's stack
    std::string m_comment;
    std::string m_pluginsText;  // the plug-ins list handed to the plug-in manager
    bool m_noConversion;
    // The error text as it may be logged (credential values masked).
    std::string m_errorPrintable;
    moccl::FilenameHelper::UTF8_CodePage m_toCodePage;
    moccl::FilenameHelper::CodePage_UTF8 m_fromCodePage;
};
