// VI18NError: the error object that the class code of every subsystem throws. It is a
// VError that owns one message: the code of the module it comes from as source, a message
// id, a severity and up to three parameters. Its text is not stored; it is made from the
// message through the language files when the error is asked for it (what).
//
// Errors are created with new and thrown as pointers; the catcher owns the object: it logs
// or shows it (LogShow, ShowError), may make it the child of a new error (SetChildError)
// and otherwise deletes it.
//
// VI18NFileNotFoundError (message 4166, the missing file's name as parameter) and
// VI18NSystemError (an operating-system error number and the system's text for it) fix the
// message.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "diag/message.h"
#include "diag/verror.h"

class VI18NError : public VError {
public:
    VI18NError();  // an empty error: no message
    // Copies of another error through CopyFrom: its fields, its child chain and, for a
    // VI18NError, its message.
    explicit VI18NError(const VError* error);
    VI18NError(const VI18NError& other);
    // A copy of `message` (none: no message).
    explicit VI18NError(const I18NMessage::Message* message);
    // A message with the module's code as source and severity error.
    VI18NError(long module, int msgId);
    VI18NError(long module, int msgId, I18NMessage::Parameter p1);
    VI18NError(long module, int msgId, I18NMessage::Parameter p1, I18NMessage::Parameter p2);
    VI18NError(long module, int msgId, I18NMessage::Parameter p1, I18NMessage::Parameter p2,
               I18NMessage::Parameter p3);
    VI18NError(long module, int msgId, I18NMessage::MessageSeverity severity);
    VI18NError(long module, int msgId, I18NMessage::MessageSeverity severity,
               I18NMessage::Parameter p1);
    VI18NError(long module, int msgId, I18NMessage::MessageSeverity severity,
               I18NMessage::Parameter p1, I18NMessage::Parameter p2);
    VI18NError(long module, int msgId, I18NMessage::MessageSeverity severity,
               I18NMessage::Parameter p1, I18NMessage::Parameter p2, I18NMessage::Parameter p3);
    ~VI18NError() override;

    VI18NError& operator=(const VI18NError& other);
    VI18NError& operator=(const VError& other);
    // Equal when neither has a message, or both have equal messages.
    bool operator==(const VI18NError& other) const;
    bool operator!=(const VI18NError& other) const { return !(*this == other); }

    // Sets the message's severity (nothing without a message).
    void Severity(I18NMessage::MessageSeverity severity);
    // The message's severity; fatal without a message.
    I18NMessage::MessageSeverity Severity() const;

    // Logs the message through the default logger, then the child chain, each child as an
    // error (the children keep that severity). A plain VError child is logged as a
    // temporary message: its module, its error value as id and its text or number.
    void LogShow();
    // Sets the severity, then LogShow().
    void LogShow(I18NMessage::MessageSeverity severity);
    // A non-empty severity text sets the severity from its first letter. With options, the
    // chain is logged into their job log, the default logger being replaced only meanwhile.
    void LogShow(logopt* options, VString severity) override;

    // True when there is a message.
    bool IsError() override;
    // True when there is no message or its id is 0.
    bool IsEmpty() const;
    // The severity as an older error value: warning 2, error 3, fatal 4, anything else 1.
    unsigned GetErrVal() override;
    // True when the message's source is exactly the code of `module`.
    bool CompareModule(int module) const;
    // To a remote operator as a request to acknowledge (the prompt translated there), else
    // LogShow with the options.
    void ShowError(logopt* options, bool byValue) override;
    // The message translated through the language files in the programs folder's
    // "Languages", then its cause's text (the child error's, and so on down the chain), each
    // on a line of its own; every call loads a translator of its own. Never throws: when no
    // programs folder can be found the message's XML text is given; no message gives the
    // empty text. The error's own message is not changed.
    virtual std::string what() const;
    void CopyFrom(VError* other) override;
    VError* Clone() override;

    // What the message holds, for catchers that check an error: the module number of its
    // source code (the first module with that code, so "AGNT" reads as 1), its id and its
    // parameters' texts; 0, 0 and none without a message.
    long Module() const;
    int MessageId() const;
    std::vector<std::string> Parameters() const;

    // The owned message, or none.
    I18NMessage::Message* GetMessage() { return m_message.get(); }
    const I18NMessage::Message* GetMessage() const { return m_message.get(); }

protected:
    // Replaces the message (none: no message).
    void SetMessage(std::unique_ptr<I18NMessage::Message> message);

private:
    std::unique_ptr<I18NMessage::Message> m_message;
};

class VI18NFileNotFoundError : public VI18NError {
public:
    static constexpr int kMessageId = 4166;

    VI18NFileNotFoundError();  // an empty error
    explicit VI18NFileNotFoundError(const VI18NError& error);
    VI18NFileNotFoundError(const VI18NFileNotFoundError& other);
    VI18NFileNotFoundError(long module, I18NMessage::MessageSeverity severity);
    VI18NFileNotFoundError(long module, I18NMessage::MessageSeverity severity,
                           I18NMessage::Parameter p1);
    VI18NFileNotFoundError(long module, I18NMessage::MessageSeverity severity,
                           I18NMessage::Parameter p1, I18NMessage::Parameter p2);
    VI18NFileNotFoundError(long module, I18NMessage::MessageSeverity severity,
                           I18NMessage::Parameter p1, I18NMessage::Parameter p2,
                           I18NMessage::Parameter p3);
};

class VI18NSystemError : public VI18NError {
public:
    static constexpr int kMessageId = 8235;
    static constexpr int kDiskFullMessageId = 8238;  // for error number 28 (ENOSPC)

    VI18NSystemError(int module, unsigned error);
    VI18NSystemError(const char* source, unsigned error);
    VI18NSystemError(const char* source, unsigned error, I18NMessage::MessageSeverity severity);
    VI18NSystemError(const char* source, unsigned error, void* handle);
    VI18NSystemError(const char* source, unsigned error, I18NMessage::MessageSeverity severity,
                     void* handle);
    VI18NSystemError(const VI18NSystemError& other);

    void CopyFrom(VError* other) override;
    VError* Clone() override;

    // The system's text as the message carries it: white space cropped from both ends,
    // carriage returns turned into blanks and line feeds removed, cropped again, and one
    // trailing period removed.
    static std::string CleanSystemText(std::string text);

private:
    // The message of `error` with the system's text for it, cleaned of surrounding white
    // space, line breaks and one trailing period.
    void Initialize(const char* source, unsigned error, I18NMessage::MessageSeverity severity,
                    void* handle);
};
