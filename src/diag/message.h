// I18NMessage::Message: a translatable message: a numeric id (the key of its text in the
// language files), the code of the module that raised it, a severity, the time it was
// made, typed parameters and, in its XML form, child messages. A message carries no text
// of its own; it is logged, stored and passed around as its XML text, and its words are
// looked up only when it is shown.
//
// Logging goes through a Logger. Until the job layer attaches a job log to the
// process-wide FileLogger, switches logging on and makes it the default logger, LogMsg
// writes nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "diag/message_parameter.h"
#include "diag/message_time.h"
#include "diag/string_container.h"

class VBigInt;

namespace I18NMessage {

enum MessageSeverity : std::int32_t {
    SeverityDebug = 0,    // D
    SeverityInfo = 1,     // I
    SeverityWarning = 2,  // W
    SeverityError = 3,    // E
    SeverityFatal = 4,    // F
    SeveritySuccess = 5,  // S
};

class Logger;

class Message : public StringContainer {
public:
    // Every constructor but the copy constructor stamps the message with the current time.
    // Constructors that name no component take "NONE", except the default ones and the
    // form with a severity and exactly three parameters, which leave it empty.
    Message();  // id 0, default origin, no component, Info
    // A copy of everything CopyFrom copies; not resolved.
    Message(const Message& other);
    // As the default constructor; `logger` becomes the default logger.
    explicit Message(Logger* logger);
    Message(int id, const std::string& component, MessageSeverity severity);
    Message(int id, const std::string& component, const std::string& userName,
            const std::string& function, MessageSeverity severity);
    Message(int id, const std::string& origin, const std::string& component,
            MessageSeverity severity);
    Message(int id, const std::string& component, MessageSeverity severity, Parameter p1);
    Message(int id, const std::string& component, MessageSeverity severity, Parameter p1,
            Parameter p2);
    Message(int id, const std::string& component, MessageSeverity severity, Parameter p1,
            Parameter p2, Parameter p3);
    explicit Message(int id);
    Message(int id, Parameter p1);
    Message(int id, Parameter p1, Parameter p2);
    Message(int id, Parameter p1, Parameter p2, Parameter p3);
    Message(int id, Parameter p1, Parameter p2, Parameter p3, Parameter p4);
    Message(int id, Parameter p1, Parameter p2, Parameter p3, Parameter p4, Parameter p5);
    Message(int id, MessageSeverity severity);
    Message(int id, MessageSeverity severity, Parameter p1);
    Message(int id, MessageSeverity severity, Parameter p1, Parameter p2);
    Message(int id, MessageSeverity severity, Parameter p1, Parameter p2, Parameter p3);
    Message(int id, MessageSeverity severity, Parameter p1, Parameter p2, Parameter p3,
            Parameter p4);
    ~Message() override;

    // Copies id, origin, component, severity, user name, function, the time record, the
    // children and the parameters; the resolved text and flag stay. None: nothing happens.
    void CopyFrom(const Message* source);
    Message& operator=(const Message& other);
    // Equal id, component, severity, user name, function and parameters (origin, time,
    // children and resolved text are not compared).
    bool operator==(const Message& other) const;
    bool operator!=(const Message& other) const { return !(*this == other); }

    // Inserts a copy of *p before position `index` (at or past the end: appends).
    void InsertParameter(unsigned index, Parameter* p);
    void AddParameter(Parameter* p);  // a copy; null is ignored
    void AddParameter(const std::string& text);
    void AddParameter(const char* text);
    void AddParameter(ParameterType type, const char* text);
    void AddParameter(int n);
    void AddParameter(long n);
    void AddParameter(double d);
    void AddParameter(const VBigInt& v);

    // Logs the message's XML text through `logger`, else the default logger, else a
    // temporary FileLogger; returns the logger's result.
    int Log(Logger* logger = nullptr);

    // Build a message, log it through the default logger (log_if_set) and destroy it.
    static int LogMsg(Message& message);
    static int LogMsg(int id, const std::string& component, MessageSeverity severity);
    static int LogMsg(int id, const std::string& component, MessageSeverity severity,
                      Parameter p1);
    static int LogMsg(int id, const std::string& component, MessageSeverity severity,
                      Parameter p1, Parameter p2);
    static int LogMsg(int id, const std::string& component, MessageSeverity severity,
                      Parameter p1, Parameter p2, Parameter p3);
    static int LogMsg(int id, const std::string& component, const std::string& userName,
                      const std::string& function, MessageSeverity severity);
    static int LogMsg(int id, const std::string& origin, const std::string& component,
                      MessageSeverity severity);
    // Message 4101 of `component`, severity error, with the system's text of the error
    // number as its one parameter.
    static int LogSysMsg(const std::string& component, unsigned errorNumber);

    // The XML text of a message with this id and parameters (no component, Info, now).
    static std::string GetXML(int id);
    static std::string GetXML(int id, Parameter p1);
    static std::string GetXML(int id, Parameter p1, Parameter p2);
    static std::string GetXML(int id, Parameter p1, Parameter p2, Parameter p3);
    static std::string GetXML(int id, Parameter p1, Parameter p2, Parameter p3, Parameter p4);

    // D, I, W, E, F, S for 0 to 5; I for any other value.
    static char ToSeverityChar(MessageSeverity severity);
    // D, E, F, S, W give their severities; every other character (lower case, "I" and NUL
    // included) gives Info. A null or empty text gives Info.
    static MessageSeverity FromSeverityChar(char letter);
    static MessageSeverity FromSeverityChar(const char* text);
    // 1 to 4 give Info, Warning, Error, Fatal; any other code Info.
    static MessageSeverity FromLegacy(int code);
    // 1 to 4 for Info, Warning, Error, Fatal; Debug and Success give 1.
    int ToLegacy() const;

    // ---- the XML text form ------------------------------------------------------------
    // The element and a line feed.
    std::string GetString() const override;
    // The same text in a buffer shared by every message of the calling thread; valid until
    // the thread's next call.
    virtual const char* GetStringBuffer() const;
    // The element without a line feed, as it stands inside a parameter.
    virtual std::string GetStringForMessageParam() const;
    std::string CreateMessageElement() const;
    std::string CreateMessageHeader() const;
    std::string CreateMessageFooter() const;
    std::string CreateParameterElement() const;
    std::string CreateChildMsgElement() const;

private:
    std::string FormatMessageHeader() const;

public:

    // Vocabulary of the XML form.
    static inline const std::string attr_component{"C"};
    // Of a parameter element: "1" when its text is in the escaped form of diag/name_text.h.
    static inline const std::string attr_escaped{"E"};
    static inline const std::string attr_function{"F"};
    static inline const std::string attr_id{"ID"};
    static inline const std::string attr_origin{"O"};
    static inline const std::string attr_severity{"S"};
    static inline const std::string attr_time{"T"};
    static inline const std::string attr_type{"T"};  // of a parameter element
    static inline const std::string attr_username{"U"};
    static inline const std::string tag_messages{"MS"};
    static inline const std::string tag_messages_close{"</MS>"};
    static inline const std::string tag_msg{"M"};
    static inline const std::string tag_msg_close{"</M>"};
    static inline const std::string tag_param{"P"};
    static inline const std::string tag_param_close{"</P>"};
    static inline const std::string tag_params_open{"<PS>"};
    static inline const std::string tag_params{"PS"};
    static inline const std::string tag_params_close{"</PS>"};
    static inline const std::string item_open_xml{"<"};
    static inline const std::string item_close_xml_quote{"\">"};
    static inline const std::string item_close_xml{">"};
    static inline const std::string item_space{" "};
    static inline const std::string item_equals{"=\""};

    // Opening-tag templates; the letters name the attributes, always in the order ID, O,
    // C, S, T, U, F.
    static inline const std::string strHeaderST{"<M ID=\"%d\" S=\"%c\" T=\"%s\">"};
    static inline const std::string strHeaderOST{"<M ID=\"%d\" O=\"%s\" S=\"%c\" T=\"%s\">"};
    static inline const std::string strHeaderCST{"<M ID=\"%d\" C=\"%s\" S=\"%c\" T=\"%s\">"};
    static inline const std::string strHeaderOCST{
        "<M ID=\"%d\" O=\"%s\" C=\"%s\" S=\"%c\" T=\"%s\">"};
    static inline const std::string strHeaderSTUF{
        "<M ID=\"%d\" S=\"%c\" T=\"%s\" U=\"%s\" F=\"%s\">"};
    static inline const std::string strHeaderOSTUF{
        "<M ID=\"%d\" O=\"%s\" S=\"%c\" T=\"%s\" U=\"%s\" F=\"%s\">"};
    static inline const std::string strHeaderCSTUF{
        "<M ID=\"%d\" C=\"%s\" S=\"%c\" T=\"%s\" U=\"%s\" F=\"%s\">"};
    static inline const std::string strHeaderOCSTUF{
        "<M ID=\"%d\" O=\"%s\" C=\"%s\" S=\"%c\" T=\"%s\" U=\"%s\" F=\"%s\">"};

    // Empty; constructors without an origin copy it.
    static inline std::string s_defaultOrigin;
    // The logger of LogMsg (not owned); none at start.
    static inline Logger* s_defaultLogger = nullptr;

    std::int32_t m_id = 0;
    std::string m_origin;
    std::string m_component;
    MessageSeverity m_severity = SeverityInfo;
    MessageTime m_time;
    std::vector<Message> m_children;
    std::vector<Parameter> m_parameters;
    std::string m_userName;
    std::string m_function;
    std::string m_resolvedText;  // set by the translation's resolver
    bool m_resolved = false;
};

}  // namespace I18NMessage
