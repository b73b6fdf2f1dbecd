// Task document values: reading and storing them as text, numbers, booleans, enumeration
// members and masks, and the type test that every stored value passes.
//
// Accepted texts by key type (upper-cased where a comparison is made):
//   #S, #R, #P   any text
//   #N           digits only; the empty text passes
//   #B           a part of "/TRUE/FALSE/YES/NO/0/1" (so also "", "RUE")
//   enumeration  one member name, or for a mask several joined by "," (items not trimmed)
//   #H           nothing: sections hold no value
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>

#include "core/moccl/string_utils.h"
#include "job/vstring_text.h"
#include "job/vtaskdata.h"

namespace {

using moccl::string;

// Values are kept as text in m_entries, and typed access is a layer over that text. The setters
// turn their argument into text and end in SetRaw, which stores it only after IsValidEntry has
// tested it against the row for the document's version and type. The getters fetch the text and
// parse it anew on each call, so text that was accepted can still fail to parse. GetEnum and
// GetMask look up members under the exact id, while the type test drops the slot digits first.
std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Signs and blanks fail, so "-5" and " 5" are no numbers; the empty text has no character to fail
// on and passes.
bool allDigits(const std::string& text) {
    for (char c : text)
        if (std::isdigit(static_cast<unsigned char>(c)) == 0) return false;
    return true;
}

// The members of a type text ("/A/B" gives A and B), upper-cased; the first character is
// dropped whatever it is.
std::vector<std::string> upperMembers(const std::string& typeText) {
    std::vector<std::string> members;
    // The empty check is needed because substr(1) throws on an empty string, and ExactType returns
    // one when no row fits.
    if (!typeText.empty()) string::split(upper(typeText.substr(1)), '/', members);
    return members;
}

// The char* and VString forms of a text getter: the text of `get` copied out, with its
// result; a null output gives 0.
template <class Get>
int intoBuffer(char* buffer, Get get) {
    if (buffer == nullptr) return 0;
    std::string text;
    const int result = get(&text);
    // Runs for a result of 0 too: the getter has then cleared the text, so the buffer becomes an
    // empty string and does not keep old content.
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return result;
}

template <class Get>
int intoVString(VString* value, Get get) {
    if (value == nullptr) return 0;
    std::string text;
    const int result = get(&text);
    *value = job::ToVString(text);
    return result;
}

// The position found here is the enumeration index, and for masks the bit number, so the order of
// names in a type text must not change.
int indexOf(const std::vector<std::string>& members, const std::string& item) {
    for (std::size_t i = 0; i < members.size(); ++i)
        if (members[i] == item) return static_cast<int>(i);
    return -1;
}

}  // namespace

// ---- look-ups -----------------------------------------------------------------------------

VTDEntry* VTaskData::FindEntry(int id) {
    for (VTDEntry& entry : m_entries)
        if (entry.m_keyId == id) return &entry;
    return nullptr;
}

const VTDEntry* VTaskData::FindEntry(int id) const {
    for (const VTDEntry& entry : m_entries)
        if (entry.m_keyId == id) return &entry;
    return nullptr;
}

const _TOInfo* VTaskData::ApplyingRow(int id) const {
    const int rowId = tok_normalize_id(id);
    // The search goes on after an id match that does not apply, since one id can have several rows
    // with different types for different versions.
    for (const _TOInfo* row = taskOptions; row->id != 0; ++row)
        if (row->id == rowId && row->AppliesTo(m_version, m_type)) return row;
    return nullptr;
}

bool VTaskData::Converts(int id) const {
    _TOInfo row;
    // The order matters: row starts out unset and may be read only after GetKeyInfo has succeeded.
    return ConvertsText() && GetKeyInfo(id, row) && !row.IsRawData();
}

// Compares the id without dropping slot digits, so a row with id 10030 is found for 10030 but not
// for 10031, which gives an empty type.
std::string VTaskData::ExactType(int id) const {
    for (const _TOInfo* row = taskOptions; row->id != 0; ++row)
        if (row->id == id && row->AppliesTo(m_version, m_type)) return row->type;
    return std::string();
}

// Splits the outcome in three for GetEnum and GetMask: 0 for a missing key, -1 for an empty value,
// 1 for text to look up. The text is handed out before that, so a caller gets it in each case.
int VTaskData::MemberValue(int id, std::string* value, std::string* text) const {
    const int found = GetString(id, value);
    if (text != nullptr) *text = *value;
    if (found == 0) return 0;
    return value->empty() ? -1 : 1;
}

// ---- reading ------------------------------------------------------------------------------

int VTaskData::GetRaw(int id, std::string* value) const {
    const VTDEntry* entry = FindEntry(id);
    if (entry == nullptr) {
        value->clear();
        return 0;
    }
    *value = entry->m_value;
    return 1;
}

int VTaskData::GetRaw(int id, char* buffer) const {
    return intoBuffer(buffer, [&](std::string* text) { return GetRaw(id, text); });
}

int VTaskData::GetRaw(int id, VString* value) const {
    return intoVString(value, [&](std::string* text) { return GetRaw(id, text); });
}

int VTaskData::GetString(int id, std::string* value) const {
    if (GetRaw(id, value) == 0) return 0;
    if (Converts(id)) *value = m_fromCodePage(*value);
    return 1;
}

int VTaskData::GetString(int id, char* buffer) const {
    return intoBuffer(buffer, [&](std::string* text) { return GetString(id, text); });
}

int VTaskData::GetString(int id, VString* value) const {
    return intoVString(value, [&](std::string* text) { return GetString(id, text); });
}

int VTaskData::GetNumeric(int id, long* number, std::string* text) const {
    std::string value;
    const int found = GetRaw(id, &value);
    if (text != nullptr) *text = value;
    *number = 0;
    // The key's declared type is not consulted, only the stored text. An empty value has no digits
    // to add up and succeeds with 0, while a missing key or other text fails, also with 0; the
    // result tells them apart.
    if (found == 0 || !allDigits(value)) return 0;
    long result = 0;
    for (char c : value) {
        result = result * 10 + (c - '0');
        if (result > INT_MAX) {  // 32-bit settings: a longer number stops at the largest
            result = INT_MAX;
            break;
        }
    }
    *number = result;
    return 1;
}

int VTaskData::GetBool(int id, bool* value, bool defaultValue, std::string* text) const {
    *value = defaultValue;
    std::string stored;
    const int found = GetRaw(id, &stored);
    if (text != nullptr) *text = stored;
    if (found == 0) return 0;
    const std::string word = upper(stored);
    if (word == "YES" || word == "TRUE" || word == "1") {
        *value = true;
        return 1;
    }
    if (word == "NO" || word == "FALSE" || word == "0") {
        *value = false;
        return 1;
    }
    // Reached by stored text that is none of the six words. The type test lets parts such as "RUE"
    // and the empty text through, so a stored boolean can end here, with the default left in
    // place.
    return 0;
}

int VTaskData::GetBool(int id, bool* value, VString* text) const {
    std::string stored;
    const int result = GetBool(id, value, false, &stored);
    if (text != nullptr) *text = job::ToVString(stored);
    return result;
}

int VTaskData::GetEnum(int id, int* index, std::string* text) const {
    *index = -1;
    std::string value;
    const int found = MemberValue(id, &value, text);
    if (found <= 0) return found;
    *index = indexOf(upperMembers(ExactType(id)), upper(value));
    return *index < 0 ? -1 : 1;
}

int VTaskData::GetEnum(int id, int* index, VString* text) const {
    std::string stored;
    const int result = GetEnum(id, index, &stored);
    if (text != nullptr) *text = job::ToVString(stored);
    return result;
}

int VTaskData::GetMask(int id, int* mask, std::string* text) const {
    *mask = -1;
    std::string value;
    const int found = MemberValue(id, &value, text);
    if (found <= 0) return found;
    const std::vector<std::string> members = upperMembers(ExactType(id));
    std::vector<std::string> items;
    string::split(upper(value), ',', items);
    unsigned bits = 0;
    for (const std::string& item : items) {
        const int index = indexOf(members, item);
        // Leaves before the bits are written out, so one unknown item gives -2 and a mask of -1,
        // not a partial mask.
        if (index < 0) return -2;
        // Order and repeats make no difference: with members A, B and C, "C,A" gives 4 | 1 = 5, as
        // does "A,C,A".
        bits |= 1u << index;
    }
    *mask = static_cast<int>(bits);
    return 1;
}

int VTaskData::GetMask(int id, int* mask, VString* text) const {
    std::string stored;
    const int result = GetMask(id, mask, &stored);
    if (text != nullptr) *text = job::ToVString(stored);
    return result;
}

// ---- storing ------------------------------------------------------------------------------

bool VTaskData::IsValidEntry(int id, const std::string& value) const {
    const _TOInfo* row = ApplyingRow(id);
    if (row == nullptr || row->type[0] == '\0') return false;
    const std::string type = row->type;
    const std::string word = upper(value);
    if (type[0] == '/') {
        const std::vector<std::string> members = upperMembers(type);
        // Without a comma the whole text must be one member, which is why an empty value is
        // refused here although text, number and boolean keys accept it.
        if (word.find(',') == std::string::npos) return indexOf(members, word) >= 0;
        std::vector<std::string> items;
        string::split(word, ',', items);
        for (const std::string& item : items)
            if (indexOf(members, item) < 0) return false;
        return true;
    }
    if (type == "#R" || type == "#S" || type == "#P") return true;
    if (type == "#B") return std::string("/TRUE/FALSE/YES/NO/0/1").find(word) != std::string::npos;
    if (type == "#N") return allDigits(value);
    return false;
}

int VTaskData::SetRaw(int id, const std::string& value, bool replace) {
    // Whether the value can be written to a task file is the writer's check (Serialize): a
    // document that is never saved may hold what a file could not.
    if (!IsValidEntry(id, value)) return 0;
    // The type test has already passed, so a 0 from here on means only that the key exists and
    // replace was not set.
    if (VTDEntry* entry = FindEntry(id)) {
        if (!replace) return 0;
        entry->m_value = value;  // a replaced value is kept as given, untrimmed
        return 1;
    }
    // A new entry is stamped with the document's current version and type; later calls of
    // SetVersion or SetType do not go through here again.
    m_entries.emplace_back(id, value, m_version, m_type);
    return 1;
}

int VTaskData::SetRaw(int id, const VString& value, bool replace) {
    return SetRaw(id, job::ToStdString(value), replace);
}

int VTaskData::SetRaw(int id, const char* value, bool replace) {
    // Null counts as the empty text and still takes the type test, so it is stored for a number
    // key and refused for an enumeration.
    return SetRaw(id, std::string(value != nullptr ? value : ""), replace);
}

int VTaskData::SetString(int id, const std::string& value, bool replace) {
    // Conversion comes first, so the type test sees the text in the form in which it will be
    // stored.
    return SetRaw(id, Converts(id) ? m_toCodePage(value) : value, replace);
}

int VTaskData::SetString(int id, const VString& value, bool replace) {
    return SetString(id, job::ToStdString(value), replace);
}

int VTaskData::SetString(int id, const char* value, bool replace) {
    return SetString(id, std::string(value != nullptr ? value : ""), replace);
}

int VTaskData::SetNumeric(int id, const int number, bool replace) {
    // A negative number becomes text with a minus sign, which a "#N" key refuses, so the call
    // returns 0.
    return SetString(id, std::to_string(number), replace);
}

int VTaskData::SetBool(int id, const bool value, bool replace) {
    return SetString(id, value ? "True" : "False", replace);
}

int VTaskData::SetEnum(int id, const int index, bool replace) {
    std::string name;
    if (GetEnumName(id, index, name, m_version, m_type) == 0) return 0;
    return SetString(id, name, replace);
}

int VTaskData::SetMask(int id, const int mask, bool replace) {
    std::string text;
    const auto bits = static_cast<unsigned>(mask);
    for (int bit = 0; bit < 32; ++bit) {
        if ((bits & (1u << bit)) == 0) continue;
        std::string name;
        // A bit without a name adds an empty item, and the type test then refuses the joined text:
        // for a member A at bit 0 and none at bit 3, mask 9 gives "A,". Mask 0 gives an empty
        // text, refused in the same way.
        GetEnumName(id, bit, name, m_version, m_type);
        if (!text.empty()) text += ',';
        text += name;
    }
    return SetString(id, text, replace);
}
