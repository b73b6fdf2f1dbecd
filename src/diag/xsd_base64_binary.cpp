// xsd__base64Binary: the byte block of the XML Schema base64Binary type, which the
// toolkit's generated code creates and copies. The class is declared by the stub compiler
// from xml_dom_types.gsoap; the bytes belong to the owning gSOAP context, so the object
// frees nothing itself: resize returns its block, and ending the context frees the rest.
#include <cstring>

#include "xml_domH.h"

xsd__base64Binary::xsd__base64Binary() : __ptr(nullptr), __size(0), soap(nullptr) {}

xsd__base64Binary::xsd__base64Binary(struct soap* context, int n)
    : __ptr(nullptr), __size(0), soap(context) {
    resize(n);
}

xsd__base64Binary::xsd__base64Binary(struct soap* context, const xsd__base64Binary& other)
    : __ptr(nullptr), __size(0), soap(nullptr) {
    soap_default(context);
    if (context == nullptr) soap_default(other.soap);
    init(other);
}

xsd__base64Binary& xsd__base64Binary::operator=(const xsd__base64Binary& other) {
    if (this == &other) return *this;  // copying would read the block it just returned
    if (soap == nullptr) soap_default(other.soap);
    init(other);
    return *this;
}

xsd__base64Binary::~xsd__base64Binary() = default;

unsigned char* xsd__base64Binary::location() const { return __ptr; }

int xsd__base64Binary::size() const { return __size; }

// A count is kept only with a block, so that location() and size() never describe bytes
// that are not there.
void xsd__base64Binary::resize(int n) {
    if (__ptr != nullptr && soap != nullptr) soap_dealloc(soap, __ptr);
    __ptr = nullptr;
    __size = 0;
    if (soap != nullptr && n > 0) {
        __ptr = static_cast<unsigned char*>(soap_malloc(soap, static_cast<std::size_t>(n)));
        if (__ptr != nullptr) __size = n;
    }
}

void xsd__base64Binary::init(const xsd__base64Binary& source) {
    if (this == &source) return;
    const int n = source.__size;
    const unsigned char* bytes = source.__ptr;
    resize(n);
    if (__ptr != nullptr && bytes != nullptr) std::memcpy(__ptr, bytes, static_cast<std::size_t>(__size));
}

void xsd__base64Binary::init(xsd__base64Binary& source) {
    init(static_cast<const xsd__base64Binary&>(source));
}

void xsd__base64Binary::init(xsd__base64Binary* source) { init(*source); }

void xsd__base64Binary::init(const xsd__base64Binary* source) { init(*source); }
