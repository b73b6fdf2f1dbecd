// csl::TraceWriter: the output policy that appends trace records to the trace file. The
// file begins with the date and "TRACE BEGIN" and, when the writer terminates, ends with
// the date and "TRACE END". Every record is written and flushed whole under the writer's
// lock, so records of different threads never mix within a line.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "diag/itrace.h"
#include "os/lockable.h"

namespace csl {

class TraceWriter : public Plugins::ITrace {
public:
    // Which switch string SetFlags stores.
    enum class FlagText { Trace, Format };

    // `overwrite` true: the file is opened with mode "w" (emptied); false: "a+" (appended).
    explicit TraceWriter(bool overwrite);
    // Terminate(), then the switch texts are freed.
    ~TraceWriter() override;

    // Writes the record when a file is open. Without a lock object (a programming error)
    // nothing is written.
    void TraceLog(const char* text) override;
    // The stored switch strings; null until SetFlags stored them.
    const char* GetTraceFlags() override;
    const char* GetFormatFlags() override;

    // Opens the trace file and writes its head line; false when it cannot be opened, and
    // later records are then dropped. Needs the lock object and no open file. A symbolic
    // link as the file's last component is refused.
    virtual bool Initialize(const std::string& path);
    // Writes the footer line, closes the file and destroys the lock object; true.
    virtual bool Terminate();
    // Gives the writer its lock object, which it owns from now on.
    virtual void SetLockObject(std::unique_ptr<OS::Lockable> lock);
    // "<date> TRACE BEGIN" / "<date> TRACE END" when a file is open; true.
    virtual bool TraceFileHead();
    virtual bool TraceFileFooter();

    // Stores a copy of a switch string: `length` bytes of `text`, or up to its NUL when
    // `length` is 0.
    void SetFlags(FlagText target, const char* text, unsigned length);

    // The mode the file is opened with: "w" or "a+".
    const std::string& GetOpenMode() const { return m_openMode; }
    // The system's error number of the last Initialize that could not open its file; 0
    // when it opened or none was tried. The application tracer tells the user the reason.
    int GetOpenError() const { return m_openError; }

private:
    bool WriteDatedLine(std::string_view words);

    std::unique_ptr<OS::Lockable> m_lock;
    FILE* m_File = nullptr;  // guarded by m_lock
    std::string m_openMode;
    int m_openError = 0;
    std::optional<std::string> m_traceFlags;
    std::optional<std::string> m_formatFlags;
};

}  // namespace csl
