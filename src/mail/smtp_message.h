// mail::SMTPMessage: the one e-mail a transport sends: the recipients split out of a text,
// the sender address (or the default one formed from the agent's name and the local host),
// the subject and the plain-text body.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace mail {

// What separates the pieces of a list text (recipient lists, mechanism names): every run
// of characters that are neither is one piece.
inline const std::string kListSeparators = ", ";

class SMTPMessage {
  public:
    SMTPMessage() = default;
    virtual ~SMTPMessage();

    // Keeps the text as it is (the "To: " header carries it unchanged) and appends each
    // address of it to m_recipientList: the addresses are the runs of characters that are
    // neither "," nor blank. The text must not be empty. True.
    bool setRecipients(const std::string& recipients);
    bool setFromAddress(const std::string& sender);
    bool setMessageTitle(const std::string& title);
    bool setMessageBody(const std::string& body);

    // The default sender: the setting "FromAddressOverride" when it is not empty, else
    // "KpAgent_" + the local host name + "@" + the domain text (the "@" part only when the
    // domain text is not empty). True.
    bool initFromAddress();

    const std::string& getFromAddress() const { return m_sender; }
    const std::string& getRecipients() const { return m_recipients; }
    const std::string& getMessageTitle() const { return m_title; }
    const std::string& getMessageBody() const { return m_body; }

    std::vector<std::string> m_recipientList;

    // Reads the sender override setting into its argument. The default asks the host
    // settings; tests put their own value in (null puts the default back).
    using OverrideReader = std::function<void(std::string&)>;
    static void setOverrideReader(OverrideReader reader);

  private:
    std::string m_sender;
    std::string m_recipients;
    std::string m_title;
    std::string m_body;
};

}  // namespace mail
