// I18NTranslation::MessageResolver.
#include "diag/message_resolver.h"

#include <cstdlib>

#include "diag/message.h"
#include "diag/message_access.h"

using I18NMessage::Message;
using I18NMessage::Parameter;

namespace I18NTranslation {

namespace {

// Message ids are 16 bits in the language files: larger ids wrap.
unsigned short text_id(long id) {
    // The cast keeps the id modulo 65536, so 65537 looks up text 1 and -1 looks up text 65535.
    return static_cast<unsigned short>(id);
}

}  // namespace

MessageResolver::~MessageResolver() = default;

Message* MessageResolver::Resolve(const MessageAccess* access) {
    if (m_message == nullptr || access == nullptr) return nullptr;
    Message& message = *m_message;
    try {
        const std::string text = access->GetMessageById(text_id(message.m_id));
        if (!text.empty()) {
            // The flag is set after the text is stored, so an assignment that throws does not
            // newly mark the message as resolved.
            message.m_resolvedText = text;
            message.m_resolved = true;
        } else if (message.m_id != 0) {
            std::string head = access->GetMessageById(kNoTextHeadId);
            const std::string label = access->GetMessageById(kNoTextLabelId);
            if (!head.empty() && !label.empty()) {
                // The count is taken before the insert below, so the loop lists just the old
                // parameters and not the old id.
                const std::size_t count = message.m_parameters.size();
                // The old id is turned into text here because m_id is overwritten two lines
                // further down.
                Parameter oldId(I18NMessage::ParamInteger, std::to_string(message.m_id));
                message.InsertParameter(0, &oldId);
                message.m_id = kNoTextHeadId;
                for (std::size_t i = 0; i < count; ++i) {
                    // Placeholders are one ahead of the label numbers because the insert moved
                    // each old parameter up by one and {0} now holds the old id. With label "P"
                    // and two old parameters the head gains " P0 = {1} P1 = {2}".
                    head += " " + label + std::to_string(i) + " = {" + std::to_string(i + 1) + "}";
                }
                message.m_resolvedText = head;
                message.m_resolved = true;
            }
        } else {
            const std::string noId = access->GetMessageById(kNoIdTextId);
            if (!noId.empty()) {
                message.m_resolvedText = noId;
                message.m_resolved = true;
            }
        }

        // Parameters are looked up even when the message itself found no text.
        for (Parameter& p : message.m_parameters) {
            if (p.m_type != I18NMessage::ParamMessageId) continue;
            // The leading decimal number, 0 when there is none.
            const long id = std::strtol(p.m_value.c_str(), nullptr, 10);
            const std::string named = access->GetMessageById(text_id(id));
            if (!named.empty()) {
                // Changing the type along with the value keeps a later Resolve from reading the
                // new text as an id; an id without text keeps both.
                p.m_value = named;
                p.m_type = I18NMessage::ParamText;
            }
        }
    } catch (...) {
        // What was resolved so far stays.
    }
    return m_message;
}

}  // namespace I18NTranslation
