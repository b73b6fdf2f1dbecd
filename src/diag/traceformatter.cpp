// The line head of trace records.
#include "diag/traceformatter.h"

#include <unistd.h>

#include "diag/traceswitches.h"
#include "diag/traceutil.h"
#include "os/threading.h"

namespace csl {

// Supplies the text around a trace record: a head built from the line-format switches, and fixed
// pieces for the rest. The switches are global and read anew for each head, so a change shows in
// the next record. The module name and the process id come from the object and have to be set
// before the head is asked for. The two path helpers are virtual, so a derived class can change
// how LineHead shortens a path.
const std::string TraceFormatter::TRACE_HEADER;
const std::string TraceFormatter::TRACE_FOOTER;
const std::string TraceFormatter::TRACE_LINE_FOOTER = "\n";
const std::string TraceFormatter::TRACE_DELIMITER = " ";
const std::string TraceFormatter::TRACE_DIRECTORY_DELIMITER = "/";
const std::string TraceFormatter::TRACE_AGENT_ROOT = "agent/";
const std::string TraceFormatter::TRACE_RELATIVE_PATH_MARKER = "../";
const std::string TraceFormatter::TRACE_CURRENT_PATH_MARKER = "./";

// A child process made by fork inherits the object and goes on printing the parent's id.
TraceFormatter::TraceFormatter() : m_pid(static_cast<unsigned>(getpid())) {}

// Null is turned into an empty name, because a std::string must not be assigned from a null
// pointer.
void TraceFormatter::SetModuleName(const char* name) {
    m_moduleName = name != nullptr ? name : "";
}

std::string TraceFormatter::GetModuleName() { return m_moduleName; }

std::string TraceFormatter::LineHead(const char* file, const char* func, unsigned line) {
    std::string head;
    head.reserve(1024);
    if (motrace::tlfDATETIME) head.append(TraceUtil::GetDate()).append(TRACE_DELIMITER);
    if (motrace::tlfPID) head.append(std::to_string(m_pid)).append(TRACE_DELIMITER);
    if (motrace::tlfTID)
        head.append(std::to_string(Threading::getCurrentThreadId())).append(TRACE_DELIMITER);
    // An empty name still adds its blank, so the head then has a lone blank in this place.
    if (motrace::tlfMODNAME) head.append(m_moduleName).append(TRACE_DELIMITER);

    // Records whether a file part was written, which decides on the blank before the function
    // name. Of several file switches the longest form wins: full path, then base path, then file
    // name.
    bool filePart = true;
    if (motrace::tlfFULLPATH)
        head.append(file);
    else if (motrace::tlfBASEPATH)
        head.append(GetBaseBranchPath(file));
    else if (motrace::tlfFILENAME)
        head.append(GetSourceFileName(file));
    else
        filePart = false;

    if (motrace::tlfFUNCNAME) {
        if (filePart) head.append(TRACE_DELIMITER);
        head.append(func);
    }
    // The line number is left out when neither a file nor a function stands before it.
    if (filePart || motrace::tlfFUNCNAME)
        head.append("(").append(std::to_string(line)).append(")").append(TRACE_DELIMITER);
    return head;
}

std::string TraceFormatter::LineTail() { return TRACE_LINE_FOOTER; }
std::string TraceFormatter::Header() { return TRACE_HEADER; }
std::string TraceFormatter::Footer() { return TRACE_FOOTER; }
std::string TraceFormatter::Delimiter() { return TRACE_DELIMITER; }
std::string TraceFormatter::Message(const std::string& text) { return text; }

std::string TraceFormatter::GetBaseBranchPath(const std::string& path) {
    std::string::size_type agent = path.find(TRACE_AGENT_ROOT);
    if (agent != std::string::npos) {
        // In "/b/agent/main/src/x.src" the search starts at "main" and finds the slash after it,
        // leaving "src/x.src". With no further slash the rules below apply.
        std::string::size_type slash =
            path.find(TRACE_DIRECTORY_DELIMITER, agent + TRACE_AGENT_ROOT.size());
        if (slash != std::string::npos) return path.substr(slash + 1);
    }
    std::string::size_type relative = path.rfind(TRACE_RELATIVE_PATH_MARKER);
    if (relative != std::string::npos)
        return path.substr(relative + TRACE_RELATIVE_PATH_MARKER.size());
    if (path.starts_with(TRACE_CURRENT_PATH_MARKER))
        return path.substr(TRACE_CURRENT_PATH_MARKER.size());
    if (path.starts_with(TRACE_DIRECTORY_DELIMITER))
        return path.substr(TRACE_DIRECTORY_DELIMITER.size());
    return path;
}

// A path ending in "/" gives an empty name.
std::string TraceFormatter::GetSourceFileName(const std::string& path) {
    std::string::size_type slash = path.rfind(TRACE_DIRECTORY_DELIMITER);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace csl

