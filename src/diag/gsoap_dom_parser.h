// gsoap_dom::parser: a gSOAP context prepared for reading XML documents into a DOM tree,
// with the toolkit's standard namespace table installed. The message reader keeps one as
// its parse context and reuses it for many documents.
#pragma once

#include <stdsoap2.h>

namespace gsoap_dom {

// Mode of the message reader: the parser builds a plain tree of elements and attributes
// (it never turns an element into a typed object) and delivers element text and
// attribute values as 8-bit UTF-8 strings, which is the only form the reader takes.
inline constexpr soap_mode kDomTreeUtf8Mode = SOAP_DOM_TREE | SOAP_C_UTFSTRING;

// The name of an element or attribute without its namespace prefix ("x:M" gives "M"); a
// null name gives the empty text. The reader keeps prefixes in the names it delivers; the
// message reader compares local names.
inline const char* local_name(const char* name) {
    if (name == nullptr) return "";
    const char* colon = nullptr;
    for (const char* p = name; *p != '\0'; ++p)
        if (*p == ':') colon = p;
    return colon != nullptr ? colon + 1 : name;
}

class parser : public soap {
public:
    parser();
    explicit parser(int mode);
    parser(int imode, int omode);
    virtual ~parser();

    parser(const parser&) = delete;
    parser& operator=(const parser&) = delete;

    // An initialised context gets `imode` as its current and input mode and `omode` as its
    // output mode; an uninitialised one is initialised with both. Then the namespace
    // table is installed.
    void parser_init(int imode, int omode);

    // The namespace table installed by parser_init: the SOAP 1.1 envelope and encoding
    // namespaces and the XML Schema instance and schema namespaces of 2001, each with a
    // pattern that also accepts other versions, then an end entry.
    static const Namespace* namespace_table();
};

}  // namespace gsoap_dom
