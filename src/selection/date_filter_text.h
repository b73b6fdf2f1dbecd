// The text form of selection lists with date ranges, as job parameters write them: entries
// separated by commas, each a file name, optionally in double quotes, optionally followed
// by a date range in angle brackets:
//
//   list   := { blanks-or-commas } entry { "," { blanks-or-commas } entry }
//   entry  := '"' escaped-name '"' [ "<" from ":" to ">" ]   (as written)
//           | name                                           (as read, too)
//   date   := DDMMYYYY, or empty
//
// In a written name the control characters 0x01-0x1F, '"', ',', '-', '/', '#' and '^' are
// '^' followed by two lower-case hexadecimal digits of the byte, so a name never ends an
// entry or its quotes early.
#pragma once

#include <string>
#include <vector>

// One entry of a list: the name unescaped, the two date texts as written (may be empty).
struct DateFilterString {
    std::string name;
    std::string from;
    std::string to;

    bool operator==(const DateFilterString&) const = default;
};

class EncoderHelper {
public:
    // The text between two double quotes; nothing is escaped here.
    static std::string encodeFileName(const std::string& name);
    // "<" from ":" to ">".
    static std::string encodeDates(const std::string& from, const std::string& to);
};

class DateFilterParser {
public:
    // Never fails: an entry without a pair of quotes is a name alone (all of it, blanks
    // included). Otherwise the name is the text between the first and the last quote, and
    // the dates come from the first "<" after the closing quote up to the next ">", split at
    // the first ":" between them (no ":": the whole text is `from`); text after the ">" is
    // ignored, as are brackets that do not close. Brackets inside the quotes are the name's.
    static DateFilterString decode(const std::string& entry);
    // The quoted, escaped name, and the dates when either is given. Besides the common
    // escapes "<" is written ^3c, so that readers that look for the dates from the opening
    // quote on read the name back as it was too.
    static std::string encode(const DateFilterString& filter);
};

class DateFilterListParser {
public:
    // The entries of a list: blanks and commas before an entry are skipped and a comma ends
    // it; blanks inside and after it stay.
    static std::vector<std::string> parseString(const std::string& list);
    static std::vector<DateFilterString> decode(const std::string& list);
    // The entries' written forms joined with commas.
    static std::string encode(const std::vector<DateFilterString>& filters);
    // The list with every entry reduced to its quoted name, escaped as `encode` writes it.
    static std::string removeDateFilters(const std::string& list);
};
