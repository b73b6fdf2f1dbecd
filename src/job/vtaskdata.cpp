// Task documents: construction, key table look-ups and text values.
#include "job/vtaskdata.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/moccl/string_utils.h"
#include "job/task_options.h"

namespace {

using moccl::string;

bool applies(const _TOInfo& row, int version, int type) {
    return (row.mask & static_cast<unsigned>(type)) != 0 && row.minVersion <= version &&
           version <= row.maxVersion;
}

// The first row whose key id is the entry id's row id, whatever the type and version.
const _TOInfo* firstRowOf(int id) {
    int rowId = tok_normalize_id(id);
    for (const _TOInfo* row = taskOptions; row->id != 0; ++row)
        if (row->id == rowId) return row;
    return nullptr;
}

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

VTDEntry::VTDEntry() : flags(1), version(101), keyId(0) {}

VTDEntry::VTDEntry(int id, const std::string& text, int version, int type)
    : flags(static_cast<unsigned>(type)), version(version), keyId(id), value(text) {
    if (const _TOInfo* row = firstRowOf(id)) {
        flags = row->mask;
        if (id < tok_indexed_entries_start)
            keyName = row->name;
        else
            VTaskData::GetKeyName(id, keyName, version, static_cast<int>(row->mask));
    }
    string::crop_both(value, string::WHITESPACE);
}

VTaskData::VTaskData(const std::string& fileName, bool noConversion)
    : m_fileName(fileName), m_noConversion(noConversion) {
    m_entries.reserve(50);
}

VTaskData::VTaskData(const VString& fileName, bool noConversion)
    : VTaskData(std::string(static_cast<const char*>(fileName), fileName.GetLength()),
                noConversion) {}

VTaskData::VTaskData(const char* fileName, bool noConversion)
    : VTaskData(std::string(fileName != nullptr ? fileName : ""), noConversion) {}

VTaskData::~VTaskData() = default;

int VTaskData::GetErrorLine(std::string& text) const {
    text = m_errorText;
    return m_errorLine;
}

int VTaskData::GetKeyName(int id, std::string& name, int version, int type) {
    bool found = false;
    for (const _TOInfo* row = taskOptions; row->id != 0; ++row) {
        if (!applies(*row, version, type)) continue;
        const char* run = std::strchr(row->name, '%');
        if (run != nullptr) {
            int digits = static_cast<int>(std::strspn(run, "%"));
            if (digits > 3) digits = 3;
            int span = digits == 1 ? 10 : digits == 2 ? 100 : 1000;
            if (row->id <= id && id < row->id + span) {
                char slot[8];
                std::snprintf(slot, sizeof slot, "%0*d", digits, id - row->id);
                std::string text(row->name);
                text.replace(static_cast<std::size_t>(run - row->name),
                             static_cast<std::size_t>(digits), slot);
                name = text;
                found = true;  // the last match in table order stands
            }
        } else if (row->id == id) {
            name = row->name;
            found = true;
        }
    }
    return found ? 1 : 0;
}

int VTaskData::GetKeyID(const std::string& name, int* id, int version, int type) {
    for (const _TOInfo* row = taskOptions; row->id != 0; ++row) {
        int slot = 0;
        if (applies(*row, version, type) && KeyMatch(name.c_str(), row->name, &slot)) {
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
    if (*text == '\0') return *pattern == '\0' ? 1 : 0;
    for (; *pattern != '\0'; ++pattern, ++text) {
        unsigned char t = static_cast<unsigned char>(*text);
        if (*pattern == '%') {
            if (!std::isdigit(t)) return 0;
            number = number * 10 + (t - '0');
        } else if (std::toupper(t) != std::toupper(static_cast<unsigned char>(*pattern))) {
            return 0;
        }
    }
    if (*text != '\0' && *text != ' ' && *text != '\t') return 0;
    if (slot != nullptr) *slot = number;
    return 1;
}

const VTDEntry* VTaskData::FindEntry(int id) const {
    for (const VTDEntry& entry : m_entries)
        if (entry.keyId == id) return &entry;
    return nullptr;
}

int VTaskData::GetRaw(int id, std::string* value) const {
    const VTDEntry* entry = FindEntry(id);
    if (entry == nullptr) {
        value->clear();
        return 0;
    }
    *value = entry->value;
    return 1;
}

int VTaskData::GetString(int id, std::string* value) const {
    // Code-page conversion of text values is the identity on this platform.
    return GetRaw(id, value);
}

int VTaskData::GetBool(int id, bool* value, bool defaultValue, std::string* text) const {
    *value = defaultValue;
    std::string stored;
    int found = GetRaw(id, &stored);
    if (text != nullptr) *text = stored;
    if (found == 0) return 0;
    std::string word = upper(stored);
    if (word == "YES" || word == "TRUE" || word == "1") {
        *value = true;
        return 1;
    }
    if (word == "NO" || word == "FALSE" || word == "0") {
        *value = false;
        return 1;
    }
    return 0;
}

bool VTaskData::IsValidEntry(int id, const std::string& value) const {
    int rowId = tok_normalize_id(id);
    const _TOInfo* row = nullptr;
    for (const _TOInfo* r = taskOptions; r->id != 0 && row == nullptr; ++r)
        if (r->id == rowId && applies(*r, m_version, m_type)) row = r;
    if (row == nullptr || row->type[0] == '\0') return false;
    std::string word = upper(value);
    std::string type = row->type;
    if (type[0] == '/') {
        std::vector<std::string> members;
        string::split(upper(type.substr(1)), '/', members);
        std::vector<std::string> items;
        if (word.find(',') == std::string::npos)
            items.push_back(word);
        else
            string::split(word, ',', items);
        for (const std::string& item : items) {
            bool member = false;
            for (const std::string& m : members) member = member || m == item;
            if (!member) return false;
        }
        return true;
    }
    if (type == "#R" || type == "#S" || type == "#P") return true;
    if (type == "#B") return std::string("/TRUE/FALSE/YES/NO/0/1").find(word) != std::string::npos;
    if (type == "#N") {
        for (char c : word)
            if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        return true;
    }
    return false;
}

int VTaskData::SetRaw(int id, const std::string& value, bool replace) {
    if (!IsValidEntry(id, value)) return 0;
    for (VTDEntry& entry : m_entries) {
        if (entry.keyId != id) continue;
        if (!replace) return 0;
        entry.value = value;  // replaced values keep their white space
        return 1;
    }
    m_entries.emplace_back(id, value, m_version, m_type);
    return 1;
}
