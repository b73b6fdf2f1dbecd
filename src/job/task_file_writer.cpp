// Writing task documents as text, to files and to data buffers, and their signature. The
// line rules are in task_file_format.h.
#include <algorithm>
#include <cstdio>

#include "core/buffer.h"
#include "core/moccl/string_utils.h"
#include "job/kpc_trace.h"
#include "job/replace_file.h"
#include "job/task_file_format.h"
#include "job/vtaskdata.h"

namespace {

using moccl::string;
using namespace job::kpc;

// Gives one KPC_INDENT for each level, and an empty text at level 0.
std::string indent(std::size_t levels) {
    std::string text;
    for (std::size_t level = 0; level < levels; ++level) text += KPC_INDENT;
    return text;
}

// Whether an entry's key is a credential or a password, whose value no trace may show.
bool isSecret(const VTDEntry& entry) {
    // The row is filled by GetKeyInfo, so it is consulted only if that call succeeds. A flag on
    // the entry itself is enough without the table.
    _TOInfo row;
    return (entry.m_flags & kTokCredential) != 0 ||
           (VTaskData::GetKeyInfo(entry.m_keyId, row) && row.IsSecret());
}

}  // namespace

// Returns the length of the text, or -1 if the comment or some entry would not read back the same.
// The text is complete in both cases, which binary_signature relies on.
int VTaskData::Serialize(std::string& text) {
    TraceScope scope("Serialize");
    m_openSections.clear();
    // Sorts the document's own entries, not a copy. Entries that compare equal keep their order.
    std::stable_sort(m_entries.begin(), m_entries.end());

    text.clear();
    bool faithful = CommentReadsBack(m_comment);
    if (!m_comment.empty()) text += m_comment + KPC_NEWLINE;

    // Written before the entries because the reader needs version and type to recognise the keys
    // that follow.
    VTDEntry header[] = {
        VTDEntry(kBuildVersionKey, m_buildVersion, m_version, m_type),
        VTDEntry(kVersionKey, std::to_string(m_version), m_version, m_type),
        VTDEntry(kTypeKey, std::to_string(m_type), m_version, m_type),
    };
    // An entry that would not read back is still written; it only turns the final result into -1.
    const auto write = [&](VTDEntry& entry) {
        if (!Writable(entry.m_keyId, entry.m_value)) {
            faithful = false;
            Trace("Serialize", [&](std::ostream& out) {
                out << "key [" << entry.m_keyId << "] would not read back";
            });
        }
        UnparseLine(entry, text);
    };
    for (VTDEntry& entry : header) write(entry);
    for (VTDEntry& entry : m_entries) write(entry);
    ClosingLine(text);
    return faithful ? static_cast<int>(text.size()) : -1;
}

// Moves from the sections left open by the previous entry to those of this one. With Server0 and
// DialUp open and Server0.Name next, one section matches, DialUp is closed, and Name is written
// one level deep.
bool VTaskData::UnparseLine(VTDEntry& entry, std::string& text) {
    std::string name;
    GetKeyName(entry.m_keyId, name, m_version, m_type);
    std::vector<std::string> parts;
    string::split(name, '.', parts);
    const std::size_t levels = parts.size() - 1;  // sections above the key

    std::string work;
    std::size_t same = 0;
    while (same < levels && same < m_openSections.size() && m_openSections[same] == parts[same])
        ++same;
    while (m_openSections.size() > same) {
        m_openSections.pop_back();
        // The section is removed first, so the remaining count is the indentation its opening line
        // had.
        work += indent(m_openSections.size()) + "}" + KPC_NEWLINE;
        if (!m_openSections.empty()) work += KPC_NEWLINE;
    }
    for (std::size_t level = m_openSections.size(); level < levels; ++level) {
        m_openSections.push_back(parts[level]);
        work += indent(level) + parts[level] + " {" + KPC_NEWLINE;
    }
    // The row without a name gets no key line, but open sections are still closed for it.
    if (!name.empty()) {
        AppendKeyLine(work, indent(levels) + parts[levels] + " = " + entry.m_value);
        Trace("UnparseLine", [&](std::ostream& out) {
            out << "line [" << indent(levels) << parts[levels] << " = "
                << (isSecret(entry) ? kTokMaskedValue : entry.m_value) << "]";
        });
    }
    work += KPC_NEWLINE;
    if (m_openSections.empty()) work += KPC_NEWLINE;
    text += work;
    return true;
}

void VTaskData::ClosingLine(std::string& text) {
    // The test comes before the decrement, so the unsigned depth runs from the innermost section
    // down to 0 and stops there.
    for (std::size_t depth = m_openSections.size(); depth-- > 0;) {
        text += indent(depth) + "}" + KPC_NEWLINE;
        if (depth == 0) text += KPC_NEWLINE;
    }
}

// Repeats the reader's steps on one entry: name, type test, lookup and line rules. Any step that
// fails means a save would lose or change the value.
bool VTaskData::Writable(int id, const std::string& value) const {
    std::string name;
    // An entry the document's version and type cannot name would be lost.
    if (GetKeyName(id, name, m_version, m_type) == 0) return false;
    if (name.empty()) return true;  // the row without a name: never written
    // The reader stores every value through the type test.
    if (!IsValidEntry(id, value)) return false;
    // The name has to lead back to the same id, or the value would return under another key.
    int readId = 0;
    if (GetKeyID(name, &readId, m_version, m_type) == 0 || readId != id) return false;
    const auto dot = name.rfind('.');
    // Each dot is one enclosing section: Server0.DialUp.Username is tested as Username at depth 2.
    const std::size_t depth = static_cast<std::size_t>(std::count(name.begin(), name.end(), '.'));
    return ValueReadsBack(dot == std::string::npos ? name : name.substr(dot + 1), depth, value);
}

// Empty values do not count, so a document with only blank passwords is not treated as holding
// secrets.
bool VTaskData::HoldsCredentials() const {
    for (const VTDEntry& entry : m_entries)
        if (!entry.m_value.empty() && isSecret(entry)) return true;
    return false;
}

int VTaskData::SaveToFile(const std::string name) {
    TraceScope scope("SaveToFile");
    std::string text;
    const int length = Serialize(text);
    // Leaves before the file is touched, so a document that would not read back cannot replace an
    // existing file.
    if (length <= 0) return length;
    const std::string& path = name.empty() ? m_fileName : name;
    // The caller gets the length on success, -1 if the file cannot be opened and 0 if writing
    // fails.
    switch (job::ReplaceFileContents(path, text, HoldsCredentials())) {
        case job::ReplaceResult::kReplaced:
            return length;
        case job::ReplaceResult::kCannotOpen:
            Trace("SaveToFile", [&](std::ostream& out) { out << "File failed to open " << path; });
            return -1;
        case job::ReplaceResult::kWriteFailed:
            break;
    }
    Trace("SaveToFile", [&](std::ostream& out) { out << "File failed to write " << path; });
    return 0;
}

int VTaskData::SaveToBuffer(void* buffer) {
    std::string text;
    const int length = Serialize(text);
    // Unlike SaveToFile, every failure gives 0 here, including the -1 from Serialize.
    if (length <= 0 || buffer == nullptr) return 0;
    const unsigned written = buf_write(text.data(), static_cast<unsigned>(length), buffer);
    // A partial write counts as a failure.
    return written == static_cast<unsigned>(length) ? length : 0;
}

unsigned char* VTaskData::binary_signature() {
    std::string text;
    // The result is ignored, so a document that would not read back still gets a signature.
    // Serialize also sorts the entries, so their earlier order does not matter beyond ties.
    Serialize(text);
    return text.empty() ? moccl::Signature::binary() : moccl::Signature::binary(text);
}
