// Line rules of the task file text format.
#include "job/task_file_format.h"

#include <vector>

#include "core/moccl/string_utils.h"

namespace job::kpc {

using moccl::string;

std::string CleanLine(std::string line) {
    string::crop_both(line, string::WHITESPACE);
    const auto comment = line.find(kComment);
    if (comment != std::string::npos) line.erase(comment);
    // Cutting the comment can expose blanks before it: "Key = v  // note" must end as "Key = v".
    string::crop_right(line, string::WHITESPACE);
    return line;
}

// Joining `K = ab"-` and `"cd` gives `K = ab"-"cd`; the marks stay until KeyLineValue removes
// them. Any other line overwrites `pending`, so a finished line must be used before the next is
// passed in.
void JoinLine(std::string& pending, const std::string& line) {
    if (!pending.empty() && pending.ends_with(kContinuation) && line.starts_with('"'))
        pending += line;
    else
        pending = line;
}

std::string KeyLineValue(const std::string& line, std::size_t equals) {
    std::string value = string::trim_both(line.substr(equals + 1), string::WHITESPACE);
    string::replace(value, kJoint, "");
    return value;
}

void AppendKeyLine(std::string& out, std::string keyLine) {
    // Exactly 78 characters stay whole; 79 become 78 and 1. The quote and the continuation marks
    // are not counted, so a middle line can reach 81.
    while (keyLine.size() > kMaxKeyLine) {
        out.append(keyLine, 0, kMaxKeyLine);
        out += kContinuation;
        out += KPC_NEWLINE;
        out += '"';
        keyLine.erase(0, kMaxKeyLine);
    }
    out += keyLine;
}

bool ValueReadsBack(const std::string& key, std::size_t depth, const std::string& value) {
    // The explicit length 2 is needed because the NUL would otherwise end the literal.
    if (value.find_first_of(std::string("\n\0", 2)) != std::string::npos) return false;
    std::string keyLine;
    for (std::size_t level = 0; level < depth; ++level) keyLine += KPC_INDENT;
    keyLine += key + " = " + value;

    // Read the written lines back as the reader does.
    std::string written;
    AppendKeyLine(written, keyLine);
    std::vector<std::string> lines;
    string::split(written, '\n', lines);
    std::string pending;
    for (const std::string& physical : lines) {
        const std::string line = CleanLine(physical);
        if (!line.empty()) JoinLine(pending, line);
    }
    if (pending.ends_with(kContinuation) || pending.ends_with('{')) return false;
    const auto equals = pending.find('=');
    if (equals == std::string::npos) return false;
    if (string::trim_both(pending.substr(0, equals), string::WHITESPACE) != key) return false;
    // A value holding the joint itself fails here: `a"-"b` comes back as `ab`.
    return KeyLineValue(pending, equals) == string::trim_both(value, string::WHITESPACE);
}

bool CommentReadsBack(const std::string& comment) {
    std::vector<std::string> lines;
    string::split(comment, '\n', lines);
    // "// a" followed by a line "b" fails, because "b" is left after cleaning.
    for (const std::string& line : lines)
        if (!CleanLine(line).empty()) return false;
    return true;
}

}  // namespace job::kpc
