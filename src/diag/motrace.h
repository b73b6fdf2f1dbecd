// csl::MoTrace: one trace record, built on the caller's stack and written when the object
// is destroyed, and the process-wide policies through which records are formatted and
// written.
//
// A call site tests its category switch first and builds a record only when it is on:
//
//   if (motrace::tNET) {
//       csl::MoTrace trace(1);
//       trace.Message(gl_TraceSourceFile, "connect", __LINE__) << "port [" << port << "]";
//   }
//
// gl_TraceSourceFile names the source file the record is written in (its build path);
// the function argument is the bare function name. Entry and exit records begin with
// gl_MOTRACE_ENTRY_NAME and gl_MOTRACE_EXIT_NAME and are written when the category or
// motrace::tENTER / motrace::tEXIT is on; a traced value is written as its name, " [",
// the value and "]".
//
// The policies are installed by the trace set-up (tracedata.h, moapptracer.h) at start-up
// before traced work begins and released at shutdown after it ends; records read them
// without a lock. A MoTrace object belongs to the thread that made it.
#pragma once

#include <memory>
#include <sstream>
#include <string>
#include <type_traits>

#include "diag/itrace.h"
#include "diag/itraceformat.h"
#include "diag/traceswitches.h"

// A macro, so that it expands to the file where the record is written, even when several
// sources are compiled as one unit.
#define gl_TraceSourceFile __FILE__

namespace csl {

inline constexpr char gl_MOTRACE_ENTRY_NAME[] = "ENTER";
inline constexpr char gl_MOTRACE_EXIT_NAME[] = "EXIT";
inline constexpr char gl_MOTRACE_THROW_NAME[] = "THROWING: ";

class MoTrace {
public:
    // Whether this module created the output policy and owns it (application) or borrowed
    // it from a host that must keep it (plug-in).
    enum ModuleType { MODULE_APPLICATION = 0, MODULE_PLUGIN = 1 };

    // `recordLimit` line heads are collected before the record is written; every call site
    // passes 1.
    explicit MoTrace(int recordLimit);
    virtual ~MoTrace();
    MoTrace(const MoTrace&) = delete;
    MoTrace& operator=(const MoTrace&) = delete;

    // Begins a record (writing the pending one first when the limit is reached) and
    // returns the stream that takes its text. Without a format policy the record is
    // dropped.
    std::ostream& Message(const char* file, const char* func, unsigned line);
    // Hands the pending record, with its line tail, to the output policy. Without an
    // output policy the record is dropped.
    void print();

    // Installs the output policy when none is installed; installing over an installed one
    // is a programming error that leaves the first in place. In an application the policy
    // is owned from now on and destroyed by ReleaseOutputPolicy; in a plug-in it is the
    // host's and is only forgotten.
    static void SetOutputPolicy(Plugins::ITrace* policy);
    static Plugins::ITrace* GetOutputPolicy();
    // Installs the format policy (owned) when none is installed and gives it the current
    // module name; installing over an installed one is a programming error.
    static void SetFormatPolicy(std::unique_ptr<ITraceFormat> policy);
    // Stores the module name written in line heads (null empties it).
    static void TraceModuleName(const char* name);
    static std::string TraceModuleName();
    // Marks this module as the owner of its output policy; a programming error when it
    // already is.
    static void SetApplicationModuleType();
    static ModuleType GetModuleType();
    // Both policies, the output policy first.
    static void ReleaseTraceResources();
    static void ReleaseOutputPolicy();
    static void ReleaseFormatPolicy();

    // Writes, when motrace::tTHROW is on, a record "THROWING: " and the object's what()
    // text, and returns the object for the caller to throw. Works for objects thrown by
    // value and for heap objects thrown by pointer.
    template <class T>
    static T TraceObject(const char* file, const char* func, unsigned line, T object);

private:
    std::ostringstream m_stream;
    int m_recordLimit;
    int m_recordCount = 0;

    static Plugins::ITrace* m_logPolicy;
    static std::unique_ptr<ITraceFormat> m_formatPolicy;
    static std::string m_traceModuleName;
    static ModuleType m_moduleType;
};

template <class T>
T MoTrace::TraceObject(const char* file, const char* func, unsigned line, T object) {
    if (motrace::tTHROW) {
        MoTrace trace(1);
        std::ostream& out = trace.Message(file, func, line);
        out << gl_MOTRACE_THROW_NAME;
        if constexpr (std::is_pointer_v<T>)
            out << object->what();
        else
            out << object.what();
    }
    return object;
}

// The three kinds of record a category writes: a function's entry and exit, and details.
enum class TraceRecordKind { Enter, Exit, Detail };

// Writes one record of function `func` when `category` is on or, for an entry or exit
// record, when motrace::tENTER or motrace::tEXIT is; `write` gets the record's stream after
// the leading gl_MOTRACE_ENTRY_NAME or gl_MOTRACE_EXIT_NAME (nothing leads a detail record).
template <class Write>
void TraceCategoryRecord(bool category, TraceRecordKind kind, const char* file, const char* func,
                         unsigned line, Write&& write) {
    const bool on = category || (kind == TraceRecordKind::Enter && motrace::tENTER) ||
                    (kind == TraceRecordKind::Exit && motrace::tEXIT);
    if (!on) return;
    MoTrace trace(1);
    std::ostream& out = trace.Message(file, func, line);
    if (kind == TraceRecordKind::Enter) out << gl_MOTRACE_ENTRY_NAME;
    if (kind == TraceRecordKind::Exit) out << gl_MOTRACE_EXIT_NAME;
    write(out);
}

}  // namespace csl
