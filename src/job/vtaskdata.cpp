// Task documents: construction, identity and the key table look-ups.
#include "job/vtaskdata.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/moccl/string_utils.h"
#include "job/task_file_format.h"
#include "job/vstring_text.h"
#include "names/vfilename.h"

// Binds a document to its name and answers questions about the key table taskOptions by scanning
// its rows up to the one with id 0. The look-ups are static and filter rows through AppliesTo,
// except GetKeyInfo, which takes the first row of the id's row id. Where rows overlap, table order
// decides: GetKeyName keeps the last match, while GetKeyID, IsValidKey and GetEnumVals settle on
// the first. KeyMatch turns the digits under a "%" run into the slot that GetKeyID adds to the row
// id, and GetKeyName does the reverse.
bool VTaskData::extensionLoaded = false;

VTaskData::VTaskData(const std::string& fileName, bool noConversion)
    : m_fileName(fileName), m_noConversion(noConversion) {
    m_entries.reserve(50);
}

VTaskData::VTaskData(const VString& fileName, bool noConversion)
    : VTaskData(job::ToStdString(fileName), noConversion) {}

// A null name becomes an empty one, since a std::string must not be built from a null pointer.
VTaskData::VTaskData(const char* fileName, bool noConversion)
    : VTaskData(std::string(fileName != nullptr ? fileName : ""), noConversion) {}

VTaskData::~VTaskData() = default;

VString VTaskData::GetTaskName() const {
    return VFileName(m_fileName, -1, false).GetPart(NAM_CODE_FILE_NAME);
}

void VTaskData::GetTaskName(VString& name) const { name = GetTaskName(); }

void VTaskData::GetTaskName(std::string& name) const {
    name = job::ToStdString(GetTaskName());
}

int VTaskData::SetComment(const VString& comment) {
    return SetComment(job::ToStdString(comment));
}

int VTaskData::SetComment(const std::string& comment) {
    if (!job::kpc::CommentReadsBack(comment)) return 0;
    m_comment = comment;
    return 1;
}

int VTaskData::SetComment(const char* comment) {
    return SetComment(std::string(comment != nullptr ? comment : ""));
}

int VTaskData::GetErrorLine(std::string& text) const {
    text = m_errorText;
    return m_errorLine;
}

// ---- key table look-ups ---------------------------------------------------------------------

bool VTaskData::GetKeyInfo(int id, _TOInfo& info) {
    const int rowId = tok_normalize_id(id);
    for (const _TOInfo* row = taskOptions; row->id != 0; ++row) {
        if (row->id == rowId) {
            info = *row;
            return true;
        }
    }
    return false;
}

int VTaskData::GetKeyName(int id, std::string& name, int version, int type) {
    bool found = false;
    for (const _TOInfo* row = taskOptions; row->id != 0; ++row) {
        if (!row->AppliesTo(version, type)) continue;
        const char* run = std::strchr(row->name, '%');
        if (run == nullptr) {
            // Without a "%" run the row covers its own id alone.
            if (row->id == id) {
                name = row->name;
                found = true;
            }
            continue;
        }
        // The run's length sets both the width and the ids covered: a row with "%%" covers its id
        // up to id + 99 and writes slot 7 as "07".
        int digits = static_cast<int>(std::strspn(run, "%"));
        if (digits > 3) digits = 3;
        const int span = digits == 1 ? 10 : digits == 2 ? 100 : 1000;
        if (row->id <= id && id < row->id + span) {
            // Three digits and the terminator fit, because the range check above keeps the slot
            // below 1000.
            char slot[4];
            std::snprintf(slot, sizeof slot, "%0*d", digits, id - row->id);
            name = row->name;
            name.replace(static_cast<std::size_t>(run - row->name),
                         static_cast<std::size_t>(digits), slot);
            found = true;  // a later row may claim the id too: the last match stands
        }
    }
    return found ? 1 : 0;
}

int VTaskData::GetKeyName(int id, VString& name, int version, int type) {
    // The local text keeps `name` untouched when no row matches.
    std::string text;
    if (GetKeyName(id, text, version, type) == 0) return 0;
    name = VString(text.c_str(), static_cast<int>(text.size()));
    return 1;
}

int VTaskData::GetKeyID(const std::string& name, int* id, int version, int type) {
    for (const _TOInfo* row = taskOptions; row->id != 0; ++row) {
        int slot = 0;
        if (row->AppliesTo(version, type) && KeyMatch(name.c_str(), row->name, &slot) != 0) {
            *id = row->id + slot;
            return 1;
        }
    }
    return 0;
}

int VTaskData::KeyMatch(const char* text, const char* pattern, int* slot) {
    int number = 0;
    if (slot != nullptr) *slot = 0;
    while (*text == ' ' || *text == '\t') ++text;
    const auto ends = [](char c) { return c == '\0' || c == ' ' || c == '\t'; };
    // Text and pattern advance together, one character each, so "Server12.Name" fails against
    // "Server%.Name" where "2" meets ".".
    for (; *pattern != '\0'; ++pattern, ++text) {
        // The <cctype> functions need a value in the unsigned char range; a plain char may be
        // negative.
        const auto t = static_cast<unsigned char>(*text);
        // Stopping here keeps a text shorter than the pattern from being read past its terminator.
        if (ends(*text)) return 0;
        if (*pattern == '%') {
            if (std::isdigit(t) == 0) return 0;
            number = number * 10 + (t - '0');
        } else if (std::toupper(t) != std::toupper(static_cast<unsigned char>(*pattern))) {
            return 0;
        }
    }
    if (!ends(*text)) return 0;
    if (slot != nullptr) *slot = number;
    return 1;
}

int VTaskData::IsValidKey(int id, int version, int type) {
    for (const _TOInfo* row = taskOptions; row->id != 0; ++row)
        if (row->id == id && row->AppliesTo(version, type)) return 1;
    return 0;
}

int VTaskData::GetEnumVals(int id, std::vector<std::string>& values, int version, int type) {
    values.clear();
    for (const _TOInfo* row = taskOptions; row->id != 0; ++row) {
        if (row->id != id || !row->AppliesTo(version, type)) continue;
        // The first applying row decides: if it is no enumeration, later rows with the same id are
        // not tried.
        if (row->type[0] != '/') return 0;
        moccl::string::split(row->type + 1, '/', values);
        return 1;
    }
    return 0;
}

int VTaskData::GetEnumName(int id, int index, std::string& name, int version, int type) {
    name.clear();
    std::vector<std::string> values;
    // The order counts: `values` must be filled before its size can bound the index.
    if (index < 0 || GetEnumVals(id, values, version, type) == 0 ||
        static_cast<std::size_t>(index) >= values.size())
        return 0;
    name = values[static_cast<std::size_t>(index)];
    return 1;
}
