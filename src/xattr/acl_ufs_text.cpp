// The UFS ACL text: POSIX-draft entries as "type:id:rwx" lines, and the lines read back
// (names or numbers as ids, rwx or octal permissions, comments and blank lines allowed).
#include <grp.h>
#include <pwd.h>

#include <cstdio>
#include <functional>

#include "core/moccl/string_utils.h"
#include "xattr/acl_sunos.h"

namespace csl::Unix {

// Turns UFS ACL entries into lines of text and back. Reading goes from the line walker, which
// strips comments and blanks, to the line parser, which splits at colons and decodes the kind, the
// id where there is one, and the permission. Writing picks a format from the exact entry type and
// appends one line per recognised entry. Ids are unsigned 32-bit values printed as signed ones,
// and the number reader undoes this, so 0xFFFFFFFE and -2 stand for each other. The splitter, the
// number reader and the line walker also serve the ZFS text.
std::deque<std::string> split_fields(const std::string& line) {
    std::deque<std::string> fields;
    std::size_t start = 0;
    for (std::size_t colon; (colon = line.find(':', start)) != std::string::npos; start = colon + 1)
        fields.push_back(line.substr(start, colon - start));
    // What follows the last colon counts only when it is not empty, so "a:b:" gives two fields and
    // an empty line none.
    if (start < line.size()) fields.push_back(line.substr(start));
    return fields;
}

// Returns false for an empty field, a lone '-' or any non-digit, and leaves id untouched then, so
// the caller can go on to try the field as a name.
bool numeric_id(const std::string& field, std::uint32_t& id) {
    std::size_t i = (!field.empty() && field[0] == '-') ? 1 : 0;
    if (i == field.size()) return false;
    std::uint32_t value = 0;
    for (; i < field.size(); ++i) {
        if (field[i] < '0' || field[i] > '9') return false;
        value = value * 10 + static_cast<std::uint32_t>(field[i] - '0');  // wraps mod 2^32
    }
    // Negation in unsigned arithmetic: "-2" gives 0 - 2 = 0xFFFFFFFE, which the writer prints as
    // -2 again.
    id = field[0] == '-' ? 0u - value : value;
    return true;
}

std::string perm_to_mode(int perm) {
    std::string text = "---";
    if (perm & 4) text[0] = 'r';
    if (perm & 2) text[1] = 'w';
    if (perm & 1) text[2] = 'x';
    return text;
}

// The length picks the form: three characters are rwx letters, two are a zero and an octal digit,
// one is an octal digit. "r-x" gives 4 | 1 = 5. Anything else gives -1, which no valid permission
// can equal.
int mode_to_perm(const std::string& text) {
    const auto octal = [](char c) { return c >= '0' && c <= '7' ? c - '0' : -1; };
    if (text.size() == 3) {
        int perm = 0;
        const char letters[] = "rwx";
        const int bits[] = {4, 2, 1};
        for (int i = 0; i < 3; ++i) {
            // Each position takes only its own letter or a dash, so the right letters in the wrong
            // order are refused.
            if (text[i] == letters[i])
                perm |= bits[i];
            else if (text[i] != '-')
                return -1;
        }
        return perm;
    }
    if (text.size() == 2) return text[0] == '0' ? octal(text[1]) : -1;
    if (text.size() == 1) return octal(text[0]);
    return -1;
}

namespace {

// An id field: a number when it is one, otherwise a name the database must know.
bool id_of(const std::string& field, bool user, std::uint32_t& id) {
    // The number test comes first, so a name made only of digits is never looked up.
    if (numeric_id(field, id)) return true;
    if (user) {
        // The returned record lives in storage that a later lookup may overwrite, so only the id
        // is copied out.
        const passwd* entry = ::getpwnam(field.c_str());
        if (entry == nullptr) return false;
        id = entry->pw_uid;
    } else {
        const group* entry = ::getgrnam(field.c_str());
        if (entry == nullptr) return false;
        id = entry->gr_gid;
    }
    return true;
}

}  // namespace

// Takes an optional default prefix, the kind, an id for users and groups, then the permission. The
// entry is complete only on SUCCESS; a failure after the kind is known leaves it partly filled.
ACL_TYPE::results line_to_aclent_t(const std::string& line, acl& entry) {
    std::deque<std::string> fields = split_fields(line);
    if (fields.empty()) return ACL_TYPE::BAD_BLOCK;
    int base = 0;
    if (fields.front() == "default") {
        // The prefix only adds a bit to the type: default with user gives 0x1000 | 0x02 = 0x1002.
        base = ACL_DEFAULT;
        fields.pop_front();
        if (fields.empty()) return ACL_TYPE::BAD_BLOCK;
    }
    const std::string& kind = fields.front();
    int type;
    if (kind == "user") type = USER;
    else if (kind == "user-obj") type = USER_OBJ;
    else if (kind == "group") type = GROUP;
    else if (kind == "group-obj") type = GROUP_OBJ;
    else if (kind == "mask") type = CLASS_OBJ;
    else if (kind == "other") type = OTHER_OBJ;
    else return ACL_TYPE::BAD_BLOCK;
    // This destroys the string that kind refers to, so from here on only type may be used.
    fields.pop_front();
    // Clearing the entry gives mask and other lines, which have no id field, an id of 0.
    entry = acl{};
    entry.a_type = type | base;
    if (type == USER || type == USER_OBJ || type == GROUP || type == GROUP_OBJ) {
        if (fields.empty()) return ACL_TYPE::BAD_BLOCK;
        if (!id_of(fields.front(), type == USER || type == USER_OBJ, entry.a_id))
            return ACL_TYPE::BAD_BLOCK;
        fields.pop_front();
    }
    if (fields.empty()) return ACL_TYPE::BAD_BLOCK;
    const int perm = mode_to_perm(fields.front());
    if (perm < 0) return ACL_TYPE::BAD_BLOCK;
    entry.a_perm = static_cast<std::uint16_t>(perm);
    return ACL_TYPE::SUCCESS;
}

std::string ACL_SUNOS::acl_to_text_ufs(const std::vector<acl>& entries) {
    std::string text;
    // The longest line, a default group-obj entry with id -2147483648, takes 34 characters, so the
    // buffer has ample room.
    char line[128];
    for (const acl& e : entries) {
        const char* format;
        // Must agree with the chosen format: a format without %ld must not be passed the id, or
        // snprintf would read the wrong argument.
        bool with_id = true;
        switch (e.a_type) {
            case USER_OBJ: format = "user-obj:%ld:%s\n"; break;
            case USER: format = "user:%ld:%s\n"; break;
            case GROUP_OBJ: format = "group-obj:%ld:%s\n"; break;
            case GROUP: format = "group:%ld:%s\n"; break;
            case CLASS_OBJ: format = "mask:%s\n"; with_id = false; break;
            case OTHER_OBJ: format = "other:%s\n"; with_id = false; break;
            case ACL_DEFAULT | USER_OBJ: format = "default:user-obj:%ld:%s\n"; break;
            case ACL_DEFAULT | USER: format = "default:user:%ld:%s\n"; break;
            case ACL_DEFAULT | GROUP_OBJ: format = "default:group-obj:%ld:%s\n"; break;
            case ACL_DEFAULT | GROUP: format = "default:group:%ld:%s\n"; break;
            case ACL_DEFAULT | CLASS_OBJ: format = "default:mask:%s\n"; with_id = false; break;
            case ACL_DEFAULT | OTHER_OBJ: format = "default:other:%s\n"; with_id = false; break;
            // The whole a_type is compared, so a value with an extra bit set lands here and leaves
            // no line.
            default: continue;
        }
        const std::string perm = perm_to_mode(e.a_perm);
        // Ids print as signed 32-bit numbers, as the stored texts have them.
        if (with_id)
            std::snprintf(line, sizeof line, format,
                          static_cast<long>(static_cast<std::int32_t>(e.a_id)), perm.c_str());
        else
            std::snprintf(line, sizeof line, format, perm.c_str());
        text += line;
    }
    return text;
}

// Lines of an ACL text: comments cut at '#', blanks trimmed, empty lines skipped; `convert`
// takes each line and its first non-zero result ends the walk.
ACL_TYPE::results for_each_acl_line(const std::string& text,
                                    const std::function<ACL_TYPE::results(const std::string&)>& convert) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        // After a last line without a newline this lies past the end of the text, which ends the
        // loop.
        start = end + 1;
        // The cut comes before the trimming, so blanks between the entry and its comment are
        // removed as well.
        const std::size_t hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        line = moccl::string::trim_both(line, moccl::string::WHITESPACE);
        if (line.empty()) continue;
        const ACL_TYPE::results r = convert(line);
        if (r != ACL_TYPE::SUCCESS) return r;
    }
    return ACL_TYPE::SUCCESS;
}

// Appends to entries without clearing them. When a line fails, the entries of the lines before it
// remain, so the result must be checked before they are used.
ACL_TYPE::results ACL_SUNOS::text_to_acl_ufs(const std::string& text, std::vector<acl>& entries) {
    return for_each_acl_line(text, [&](const std::string& line) {
        acl entry;
        const ACL_TYPE::results r = line_to_aclent_t(line, entry);
        if (r < 0) return r;
        entries.push_back(entry);
        return ACL_TYPE::SUCCESS;
    });
}

}  // namespace csl::Unix
