// gsoap_dom::parser: the gSOAP context of the message reader.
#include "diag/gsoap_dom_parser.h"

// The toolkit's library takes its default namespace table from this global. It lives in
// the file that compiles the generated serializers, so a program that uses the parser
// also links the generated functions the library calls.
extern Namespace namespaces[];

namespace gsoap_dom {

parser::parser() : soap() { parser_init(0, 0); }

parser::parser(int mode) : soap(mode) { parser_init(mode, mode); }

parser::parser(int imode, int omode) : soap(imode, omode) { parser_init(imode, omode); }

parser::~parser() = default;

void parser::parser_init(int imode, int omode) {
    if (state != 0) {
        mode = imode;
        this->imode = imode;
        this->omode = omode;
    } else {
        soap_init2(this, imode, omode);
    }
    soap_set_namespaces(this, ::namespaces);
}

const Namespace* parser::namespace_table() { return ::namespaces; }

}  // namespace gsoap_dom
