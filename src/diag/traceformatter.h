// csl::TraceFormatter: the format policy of trace records. A line head holds, each when
// its line-format switch is on and followed by one blank: the date, the process id, the
// thread id, the module name; then at most one file part (full path, base path or file
// name), the function name and "(line) ".
#pragma once

#include <string>

#include "diag/itraceformat.h"

namespace csl {

class TraceFormatter : public ITraceFormat {
public:
    static const std::string TRACE_HEADER;                // empty
    static const std::string TRACE_FOOTER;                // empty
    static const std::string TRACE_LINE_FOOTER;           // "\n"
    static const std::string TRACE_DELIMITER;             // " "
    static const std::string TRACE_DIRECTORY_DELIMITER;   // "/"
    static const std::string TRACE_AGENT_ROOT;            // "agent/"
    static const std::string TRACE_RELATIVE_PATH_MARKER;  // "../"
    static const std::string TRACE_CURRENT_PATH_MARKER;   // "./"

    // Takes the process id once; it is never refreshed.
    TraceFormatter();

    void SetModuleName(const char* name) override;
    std::string GetModuleName() override;
    std::string LineHead(const char* file, const char* func, unsigned line) override;
    std::string LineTail() override;
    std::string Header() override;
    std::string Footer() override;
    std::string Delimiter() override;
    std::string Message(const std::string& text) override;

    // The path below the folder that follows "agent/", else the text after the last
    // "../", else the path without a leading "./" or "/".
    virtual std::string GetBaseBranchPath(const std::string& path);
    // The text after the last "/", or the path when it holds none.
    virtual std::string GetSourceFileName(const std::string& path);

private:
    std::string m_moduleName;
    unsigned m_pid;
};

}  // namespace csl
