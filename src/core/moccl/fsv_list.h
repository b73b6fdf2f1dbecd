// moccl::FSVList: a list of text fields and its text form, the fields between a separator
// in the manner of CSV: a field holding the separator, the quote character or a line break
// is enclosed in quote characters, with inner quote characters doubled.
//
// The rules live in two static operations that also serve callers without a list:
// QuoteStringCSV writes one field and DequoteStringCSV reads one. Both take options that the
// list itself leaves unused: an escape character with the characters it escapes,
// terminator characters that end a field outside quotes, and the quoting of leading and
// trailing white space.
#pragma once

#include <string>
#include <vector>

namespace moccl {

class FSVList {
  public:
    static constexpr char CSV_QuoteChar = '"';
    static inline const std::string CSV_SpecialChars{","};  // read by no operation

    // An empty list with the separator (an empty one means ",").
    explicit FSVList(const std::string& separator);

    // Sets the separator; an empty one means ",".
    FSVList& field_separator(const std::string& separator);

    // Replaces the fields with those of `text`; with noQuotes the quote character is an
    // ordinary character. A separator at the very end adds no empty field after it; the
    // empty text gives no field.
    FSVList& parse(const std::string& text, bool noQuotes);

    // The fields joined by the separator, each quoted when it needs to be, or every field
    // with quoteAll. The separator goes in front of a field only when the text so far is
    // not empty, so leading empty fields leave no trace unless quoteAll is set.
    std::string to_str(bool quoteAll) const;

    std::vector<std::string> to_list() const { return m_fields; }

    // Appends `field` to `out` (after the separator when `out` is not empty), or rewrites it
    // in place when both are the same object. The field is enclosed in `quote` (when one is
    // given) when it holds the quote, a terminator, CR or LF that is not escaped, or the
    // separator; with quoteSpaces also when it starts or ends in unescaped white space; with
    // quoteAlways always. A quote inside is doubled. With an escape character, it, NUL and the
    // `escapables` are written as the escape and "0" for NUL, "n" for LF, "r" for CR, the
    // character itself otherwise. True when the field was quoted or escaped.
    // A zero quote or escape means none; a null separator, terminator or escapable text too.
    static bool QuoteStringCSV(const std::string& field, std::string& out, const char quote,
                               const char* separator, const char* terminators, const char escape,
                               const char* escapables, bool quoteSpaces, bool quoteAlways);

    // The position after the last field: all bits set.
    static constexpr unsigned npos = static_cast<unsigned>(-1);

    // Reads one field of `text` from `pos` into `out` (or decodes it in place when both are
    // the same object) and moves `pos` past the field and its separator, or to npos at the
    // end of the text (also when `pos` starts there). Outside quotes a terminator ends the field
    // before it, or, as the field's first character, is the field. After the escape character "0",
    // "n", "r" and "t" stand for NUL, LF, CR and TAB, any other character for itself. With scanOnly
    // the field's ordinary characters are not kept. `fieldStart` gets the field's start and
    // `fieldLength` the characters written back in place (0 into another string); either
    // may be null. True when the field held quotes or escapes (or, with scanOnly, any
    // ordinary character, or in place, when it shrank).
    // A zero quote or escape means none; a null separator or terminator text too.
    static bool DequoteStringCSV(unsigned& pos, const std::string& text, std::string& out,
                                 unsigned* fieldStart, unsigned* fieldLength, const char quote,
                                 const char* separator, const char escape, const char* terminators,
                                 bool scanOnly);

  private:
    std::vector<std::string> m_fields;  // the fields of the last parse
    std::string m_separator;            // never empty
    std::string m_terminators;          // empty
    std::string m_escapables;           // empty
    char m_quote = CSV_QuoteChar;
    char m_escape = 0;  // none
    bool m_scanOnly = false;
    bool m_quoteSpaces = false;
};

}  // namespace moccl
