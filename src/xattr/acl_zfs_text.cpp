// The ZFS ACL text: NFSv4 entries as "who:access:inheritance:type" lines with fourteen
// access letters and six inheritance letters, and the lines read back.
#include <grp.h>
#include <pwd.h>

#include <sstream>

#include "xattr/acl_sunos.h"
#include "xattr/xattr_trace.h"

namespace csl::Unix {

using qk::xattr::trace;
using qk::xattr::TraceKind;

namespace {

// Turns NFSv4 entries into lines of text and back, with the same tables driving both directions.
// Each table pairs a letter with a bit, and the letter's index is its position in the text field.
// Writing goes from the flags to the who, then the access letters, the inheritance letters and the
// type word. Reading splits a line at colons and takes the same fields in order, where the access
// and inheritance fields may be left out. The flags word holds both the who bits and the
// inheritance bits, so the reader builds it up with OR.
struct Letter {
    char letter;
    std::uint32_t bit;
};

// Stored texts depend on these letters and their order.
constexpr Letter kAccess[14] = {{'r', 0x1},     {'w', 0x2},     {'x', 0x20},     {'p', 0x4},
                                {'R', 0x8},     {'A', 0x10},    {'a', 0x80},     {'W', 0x100},
                                {'d', 0x10000}, {'D', 0x40},    {'c', 0x20000},  {'C', 0x40000},
                                {'o', 0x80000}, {'s', 0x100000}};
// The order is not that of the bits: i (0x8) stands before n (0x4), so flags 0x2C read "--in-F".
constexpr Letter kInherit[6] = {{'f', 0x1}, {'d', 0x2},  {'i', 0x8},
                                {'n', 0x4}, {'s', 0x10}, {'F', 0x20}};
// The index is the value of a_type, so reordering the words would change the meaning of stored
// entries.
constexpr const char* kTypes[4] = {"allow", "deny", "audit", "alarm"};

// When these bits are all zero, a_who holds a user or group id. Otherwise they are compared as one
// value, so 0x3000 matches none of the three.
constexpr std::uint16_t kWhoBits = 0xF000;
constexpr std::uint16_t kOwner = 0x1000, kOwningGroup = 0x2000, kEveryone = 0x4000;
// This bit lies outside the inheritance table and shows in the text only through the word group.
constexpr std::uint16_t kIdentifierGroup = 0x40;

template <std::size_t N>
std::string letters(const Letter (&table)[N], std::uint32_t bits) {
    std::string text(N, '-');
    for (std::size_t i = 0; i < N; ++i)
        if (bits & table[i].bit) text[i] = table[i].letter;
    return text;
}

// Reads exactly N characters, so the caller must check the length first. A character that is not
// the letter of its position counts as an unset bit.
template <std::size_t N>
std::uint32_t bits_of(const Letter (&table)[N], const std::string& text) {
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < N; ++i)
        if (text[i] == table[i].letter) bits |= table[i].bit;
    return bits;
}

}  // namespace

ACL_TYPE::results ACL_SUNOS::acl_to_text_nfsv4(const std::vector<ace>& entries, std::string& text) {
    std::ostringstream out;
    bool failed = false;
    for (const ace& e : entries) {
        const std::uint16_t who = e.a_flags & kWhoBits;
        trace(TraceKind::Detail, "acl_to_text_nfsv4",
              [&](std::ostream& t) { t << "AFLAG item: " << e.a_flags; });
        if (who != 0) {
            if (who == kOwner) out << "owner@:";
            else if (who == kOwningGroup) out << "group@:";
            else if (who == kEveryone) out << "everyone@:";
            else {
                trace(TraceKind::Detail, "acl_to_text_nfsv4",
                      [&](std::ostream& t) { t << "AFLAG Failure!: " << e.a_flags; });
                // The rest of the line is still written before the loop ends, so the text shows
                // which entry failed.
                failed = true;
            }
        } else {
            // The signed form makes 0xFFFFFFFE print as -2, which numeric_id reads back to the
            // same value.
            out << ((e.a_flags & kIdentifierGroup) ? "group:" : "user:")
                << static_cast<std::int32_t>(e.a_who) << ":";
        }
        out << letters(kAccess, e.a_access_mask) << ":" << letters(kInherit, e.a_flags) << ":";
        // Only the low four bits choose the word, so 0x10 prints as allow; 4 to 15 have no word
        // and fail.
        const unsigned type = e.a_type & 0xF;
        if (type < 4) {
            out << kTypes[type];
        } else {
            trace(TraceKind::Detail, "acl_to_text_nfsv4",
                  [&](std::ostream& t) { t << "ATYPE Failure!: " << e.a_type; });
            failed = true;
        }
        out << "\n";
        if (failed) break;
    }
    // Replaces the caller's text, also on failure, when it ends with the line that failed.
    text = out.str();
    trace(TraceKind::Detail, "acl_to_text_nfsv4", [&](std::ostream& t) {
        t << "acltext: " << text;
        if (failed) t << " ACLTEXT FAILED:";
    });
    return failed ? ACL_TYPE::READ_FAILED : ACL_TYPE::SUCCESS;
}

ACL_TYPE::results ACL_SUNOS::text_to_acl_nfsv4(const std::string& text, std::vector<ace>& entries) {
    return for_each_acl_line(text, [&](const std::string& line) {
        trace(TraceKind::Detail, "text_to_acl_nfsv4", [&](std::ostream& t) { t << "ACL LINE: " << line; });
        ace entry;
        const ACL_TYPE::results r = line_to_ace_t(line, entry);
        trace(TraceKind::Detail, "text_to_acl_nfsv4", [&](std::ostream& t) { t << "ACL RES: " << r; });
        // Entries from lines before a failing one stay in the vector.
        if (r == ACL_TYPE::SUCCESS) entries.push_back(entry);
        return r;
    });
}

ACL_TYPE::results ACL_SUNOS::line_to_ace_t(const std::string& line, ace& entry) {
    entry = ace{};
    // The forms ending in '@' keep this value, since their who is told by the flags alone.
    entry.a_who = 0xFFFFFFFFu;
    std::deque<std::string> fields = split_fields(line);
    if (fields.empty()) return ACL_TYPE::BAD_BLOCK;
    // A copy, because pop_front below destroys the first field while who is still being compared.
    const std::string who = fields.front();
    if (who == "owner@" || who == "user@") {
        entry.a_flags |= kOwner;
    } else if (who == "group@") {
        // Sets both bits, giving 0x2040.
        entry.a_flags |= kIdentifierGroup | kOwningGroup;
    } else if (who == "everyone@") {
        entry.a_flags |= kEveryone;
    } else if (who == "user" || who == "group") {
        fields.pop_front();
        // A missing id raises std::out_of_range, which the block's write turns into a
        // write failure.
        const std::string& id = fields.at(0);
        if (who == "group") entry.a_flags |= kIdentifierGroup;
        if (!numeric_id(id, entry.a_who)) {
            if (who == "user") {
                const passwd* p = ::getpwnam(id.c_str());
                if (p == nullptr) return ACL_TYPE::BAD_BLOCK;
                entry.a_who = p->pw_uid;
            } else {
                const group* g = ::getgrnam(id.c_str());
                if (g == nullptr) return ACL_TYPE::BAD_BLOCK;
                entry.a_who = g->gr_gid;
            }
        }
    } else {
        // An unknown who would otherwise stand for user -1.
        return ACL_TYPE::BAD_BLOCK;
    }
    // Drops the last field used so far: the id for user and group, otherwise the who itself.
    fields.pop_front();
    // The length alone marks the access field. With fifteen letters it is not consumed, is
    // compared with the type words instead, and fails the line.
    if (!fields.empty() && fields.front().size() == 14) {
        entry.a_access_mask = bits_of(kAccess, fields.front());
        fields.pop_front();
    }
    // No type word has six characters, so an omitted inheritance field cannot swallow the type.
    if (!fields.empty() && fields.front().size() == 6 &&
        (fields.front()[0] == 'f' || fields.front()[0] == '-')) {
        // OR keeps the who bits set above: "fd----" on a group line gives 0x40 | 0x3 = 0x43.
        entry.a_flags |= static_cast<std::uint16_t>(bits_of(kInherit, fields.front()));
        fields.pop_front();
    }
    if (fields.empty()) return ACL_TYPE::BAD_BLOCK;
    for (std::uint16_t t = 0; t < 4; ++t) {
        // The word must match exactly, and fields after it are not looked at.
        if (fields.front() == kTypes[t]) {
            entry.a_type = t;
            return ACL_TYPE::SUCCESS;
        }
    }
    return ACL_TYPE::BAD_BLOCK;
}

}  // namespace csl::Unix
