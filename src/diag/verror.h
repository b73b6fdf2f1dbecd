// VError: the abstract base of every error object: an error value with a module, an
// optional text or number, and an owned chain of child errors (the errors that caused it).
// Errors are created with new and thrown as pointers; the catcher owns and deletes them.
// The errors actually thrown are VI18NError objects, which carry a message.
#pragma once

#include <cstddef>
#include <string>

#include "core/vobject.h"
#include "core/vstring.h"

struct logopt;  // the job-log options; the job layer defines them

// The built-in message table's "O/S message" entry; system errors are VI18NSystemError.
inline constexpr unsigned Kp_SYSERR = 5;

class VError : public VObject {
public:
    // Module 0, error value 0, no text, number 0, no child, empty source, no handle.
    VError();
    VError(const VError& other);
    VError& operator=(const VError& other);
    // An error that carries a text. `errVal` 5 (Kp_SYSERR) is a programming error.
    VError(int module, unsigned errVal, const VString& text, VString source);
    // An error that carries a number.
    VError(int module, unsigned errVal, unsigned number, VString source, void* handle);
    // Destroys the child error.
    ~VError() override;

    // Whether this is an error at all: an error value, else a text whose first character is
    // a 7-bit character, else a number other than 0.
    virtual bool IsError();
    // Logs the error and its children with the job-log options (null: the default logger)
    // and a severity text (empty: the error's own severity).
    virtual void LogShow(logopt* options, VString severity) = 0;
    // Shows the error: to a remote operator as a request to acknowledge, else by LogShow.
    virtual void ShowError(logopt* options, bool byValue);
    virtual unsigned GetErrVal();
    // Copies the fields and a deep copy of the child chain; null changes nothing.
    virtual void CopyFrom(VError* other);
    virtual VError* Clone() = 0;

    // Destroys the current child and takes `child` (may be null).
    void SetChildError(VError* child);
    VError* GetChildError() const { return m_child; }

    int GetModule() const { return m_module; }
    bool HasText() const { return m_hasText; }
    const VString& GetText() const { return m_text; }
    unsigned GetNumber() const { return m_number; }
    const VString& GetSource() const { return m_source; }
    void* GetHandle() const { return m_handle; }

protected:
    // Capacity of the text that ShowError captures for a remote operator.
    static constexpr std::size_t kCaptureSize = 4096;
    // ShowError's work: with a local operator LogShow with the options; with a remote one
    // the error and its children are logged into a captured text (LogShow with capture
    // options and an empty severity text), which becomes the prompt of a request to
    // acknowledge with "OK" (translated there when `translate`). The request type comes
    // from the error value when `byValue` (3 gives 4, 2 gives 3, 1 gives 2, any other 4),
    // else from `typeOfContent` applied to the captured text.
    void ShowErrorToOperator(logopt* options, bool byValue, bool translate,
                             unsigned (*typeOfContent)(const VError& error,
                                                       const std::string& captured));

private:
    int m_module = 0;
    unsigned m_errVal = 0;
    bool m_hasText = false;
    unsigned m_number = 0;
    VString m_text;
    VError* m_child = nullptr;  // owned
    VString m_source;
    void* m_handle = nullptr;   // carried, not used here
};
