// The management records over libtirpc's XDR: words through xdr_u_int and xdr_int, texts as
// a length word and their bytes without padding (the protocol's texts are unpadded, so the
// bytes go through the stream's own put and get operations rather than xdr_opaque), on a
// memory stream made by xdrmem_create. The version gates are those of the records.
#include "tirpc_records.h"

#include <rpc/xdr.h>

namespace tirpc_ref {
namespace {

bool text(XDR* x, std::string* s) {
    if (x->x_op == XDR_ENCODE) {
        u_int n = static_cast<u_int>(s->size());
        return xdr_u_int(x, &n) && (n == 0 || XDR_PUTBYTES(x, s->data(), n));
    }
    u_int n = 0;
    if (!xdr_u_int(x, &n)) return false;
    // As the project's filter: no text longer than the protocol's largest message (32768).
    if (n > 32768u) return false;
    s->resize(n);
    return n == 0 || XDR_GETBYTES(x, s->data(), n);
}

bool number(XDR* x, std::uint32_t* v) {
    u_int w = *v;
    if (!xdr_u_int(x, &w)) return false;
    *v = w;
    return true;
}

bool result(XDR* x, std::int32_t* v) {
    int w = *v;
    if (!xdr_int(x, &w)) return false;
    *v = w;
    return true;
}

// The configuration fields in wire order; field 21 from 25, 22 above 25, 23 to 30 from 3000.
bool config(XDR* x, ServerConfigReply* r, std::uint32_t vers) {
    std::string* t = r->texts;
    if (!text(x, &t[0]) || !number(x, &r->field2)) return false;
    for (int i = 1; i <= 10; ++i)  // wire fields 3 to 12
        if (!text(x, &t[i])) return false;
    if (!number(x, &r->field13) || !number(x, &r->field14)) return false;
    for (int i = 11; i <= 16; ++i)  // wire fields 15 to 20
        if (!text(x, &t[i])) return false;
    if (vers >= 25 && !text(x, &t[17])) return false;
    if (vers > 25 && !text(x, &t[18])) return false;
    if (vers >= 3000)
        for (int i = 19; i <= 26; ++i)  // wire fields 23 to 30
            if (!text(x, &t[i])) return false;
    return result(x, &r->result);
}

bool task(XDR* x, Task* t, std::uint32_t vers) {
    if (!text(x, &t->taskIdString) || !text(x, &t->computerIdString) || !text(x, &t->vaultIdString) ||
        !text(x, &t->taskName))
        return false;
    if (vers < 6002) return true;
    return text(x, &t->backupDestination) && number(x, &t->vmwareUseVcenterFlag) && text(x, &t->vmwareDomainOfUser) &&
           text(x, &t->vmwareUsername) && text(x, &t->vmwarePassword) && text(x, &t->vmwareHost) &&
           number(x, &t->vmwareHttpsFlag);
}

bool task_list(XDR* x, TaskListReply* r, std::uint32_t vers) {
    if (!result(x, &r->result) || !number(x, &r->count)) return false;
    if (r->count > 20) {
        if (x->x_op == XDR_DECODE) r->count = 0;
        return false;
    }
    if (!number(x, &r->listExtra)) return false;
    for (std::uint32_t i = 0; i < r->count; ++i)
        if (!task(x, &r->entries[i], vers)) return false;
    return true;
}

template <class Record, class Filter>
unsigned encode_with(const Record& r, std::uint32_t vers, char* buffer, unsigned size, Filter filter) {
    XDR x;
    xdrmem_create(&x, buffer, size, XDR_ENCODE);
    const bool ok = filter(&x, const_cast<Record*>(&r), vers);
    const unsigned n = ok ? XDR_GETPOS(&x) : 0;
    XDR_DESTROY(&x);
    return n;
}

template <class Record, class Filter>
bool decode_with(Record& r, std::uint32_t vers, char* buffer, unsigned size, Filter filter) {
    XDR x;
    xdrmem_create(&x, buffer, size, XDR_DECODE);
    const bool ok = filter(&x, &r, vers);
    XDR_DESTROY(&x);
    return ok;
}

}  // namespace

unsigned encode(const ServerConfigReply& r, std::uint32_t vers, char* buffer, unsigned size) {
    return encode_with(r, vers, buffer, size, config);
}
unsigned encode(const TaskListReply& r, std::uint32_t vers, char* buffer, unsigned size) {
    return encode_with(r, vers, buffer, size, task_list);
}
bool decode(ServerConfigReply& r, std::uint32_t vers, char* buffer, unsigned size) {
    return decode_with(r, vers, buffer, size, config);
}
bool decode(TaskListReply& r, std::uint32_t vers, char* buffer, unsigned size) {
    return decode_with(r, vers, buffer, size, task_list);
}

}  // namespace tirpc_ref
