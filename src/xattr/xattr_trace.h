// Trace records of the extended-attribute system calls and the proxy, written under
// motrace::tFILE_DETAIL; entry records also under motrace::tENTER and exit records under
// motrace::tEXIT. A traced value is written as its name, " [", the value and "]".
#pragma once

#include <cerrno>
#include <cstring>
#include <ostream>
#include <source_location>
#include <utility>

#include "diag/motrace.h"
#include "os/util_trace.h"

namespace qk::xattr {

using TraceKind = csl::TraceRecordKind;

// Writes one record of `func` when its switches are on; `write` gets the record's stream
// after the leading "ENTER" or "EXIT" (nothing leads a detail record). errno is kept.
template <class Write>
void trace(TraceKind kind, const char* func, Write&& write,
           const std::source_location& where = std::source_location::current()) {
    const int saved = errno;
    csl::TraceCategoryRecord(motrace::tFILE_DETAIL, kind, where.file_name(), func, where.line(),
                             std::forward<Write>(write));
    errno = saved;
}

// Whether a detail record would be written: callers test it before building costly text.
inline bool detail_traced() { return motrace::tFILE_DETAIL; }

template <class T>
struct Traced {
    const char* name;
    const T& value;
};

template <class T>
Traced<T> traced(const char* name, const T& value) {
    return {name, value};
}

template <class T>
std::ostream& operator<<(std::ostream& out, const Traced<T>& t) {
    return out << t.name << " [" << t.value << "]";
}

using qk::os::traced_text;  // a null text shows as "(null)"

// Runs one system call (`call` returns its int result and leaves errno) between an entry
// record, written by `args`, and an exit record with the result and, after a failure, errno
// and its text. The call's errno is what the caller sees.
template <class Args, class Call>
int traced_call(const char* func, Args&& args, Call&& call,
                const std::source_location& where = std::source_location::current()) {
    trace(TraceKind::Enter, func, std::forward<Args>(args), where);
    const int result = call();
    const int error = errno;
    trace(
        TraceKind::Exit, func,
        [&](std::ostream& out) {
            out << " " << traced("result", result);
            if (result == -1) out << " " << traced("errno", error) << " " << std::strerror(error);
        },
        where);
    errno = error;
    return result;
}

}  // namespace qk::xattr
