// csl::ITraceFormat: the format policy of trace records, which makes each record's line
// head and tail. csl::TraceFormatter implements it.
#pragma once

#include <string>

namespace csl {

class ITraceFormat {
public:
    ITraceFormat() = default;
    ITraceFormat(const ITraceFormat&) = delete;
    ITraceFormat& operator=(const ITraceFormat&) = delete;
    virtual ~ITraceFormat() = default;

    virtual void SetModuleName(const char* name) = 0;
    virtual std::string GetModuleName() = 0;
    virtual std::string LineHead(const char* file, const char* func, unsigned line) = 0;
    virtual std::string LineTail() = 0;
    virtual std::string Header() = 0;
    virtual std::string Footer() = 0;
    virtual std::string Delimiter() = 0;
    virtual std::string Message(const std::string& text) = 0;
};

}  // namespace csl
