// VI18NError: the error object thrown throughout the system, created with new and thrown
// as a pointer; the catcher owns and deletes it. It names the module it comes from and a
// message id, with up to three parameters for the message text.
//
// This is the error's first, reduced form: the parameters are held as texts and nothing
// is logged or translated yet. The message model replaces the held fields with an owned
// message and adds severities, logging, copying from other errors and translation.
#pragma once

#include <string>
#include <vector>

#include "core/vobject.h"

class VI18NError : public VObject {
public:
    VI18NError();  // an empty error: no message
    VI18NError(long module, int msgId);
    VI18NError(long module, int msgId, const std::string& p1);
    VI18NError(long module, int msgId, const std::string& p1, const std::string& p2);
    VI18NError(long module, int msgId, const std::string& p1, const std::string& p2,
               const std::string& p3);
    VI18NError(const VI18NError& other) = default;
    VI18NError& operator=(const VI18NError& other) = default;
    ~VI18NError() override = default;

    // True when the error holds a message.
    virtual bool IsError() const;
    // True when there is no message or its id is 0.
    bool IsEmpty() const;

    // What the error holds; meaningful only when IsError().
    long Module() const { return module_; }
    int MessageId() const { return msgId_; }
    const std::vector<std::string>& Parameters() const { return parameters_; }

private:
    bool hasMessage_ = false;
    long module_ = 0;
    int msgId_ = 0;
    std::vector<std::string> parameters_;
};
