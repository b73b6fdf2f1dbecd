// IPlugins name routing: which plug-in object owns a name, with a one-name cache, and the
// selection questions about names that plug-ins own.
#include <cstdint>
#include <cstring>
#include <ostream>
#include <utility>
#include <vector>

#include "diag/motrace.h"
#include "names/name_matching.h"
#include "names/name_spaces.h"
#include "plugins/plugin_manager.h"

namespace {

using Edge = csl::TraceRecordKind;

// Writes an entry or exit record of `func` under tPLUGIN (entry records also under tENTER,
// exit records under tEXIT); `write` gets the stream after the leading word.
template <class Write>
void trace_edge(Edge edge, const char* func, unsigned line, Write&& write) {
    csl::TraceCategoryRecord(motrace::tPLUGIN, edge, gl_TraceSourceFile, func, line,
                             std::forward<Write>(write));
}

const char* returned(bool result) {
    return result ? " returned true" : " returned false";
}

bool is_mailbox_kind(const std::string& objectPart) {
    return objectPart == Plugins::kMailboxObject || objectPart == Plugins::kMailboxMapiObject;
}

}  // namespace

namespace {

// Asks one object to claim the name; on a claim copies its answer and hands the answer back.
template <class Object>
bool ask_claim(Object* object, const char* name, std::vector<std::string>& texts) {
    Plugins::NameParts* answer = nullptr;
    if (!object->isYours(name, &answer)) return false;
    if (answer != nullptr) {
        for (int i = 0; i < answer->count && i < 2; ++i)
            texts.emplace_back(answer->texts[i] != nullptr ? answer->texts[i] : "");
    }
    object->freeNameParts(answer);
    return true;
}

}  // namespace

void IPlugins::setBackupObject(int code, Plugins::IBackup* object) {
    if (object != nullptr)
        m_backupObjects[code] = object;
    else
        m_backupObjects.erase(code);
    reset();
}

void IPlugins::setRestoreObject(int code, Plugins::IRestore* object) {
    if (object != nullptr)
        m_restoreObjects[code] = object;
    else
        m_restoreObjects.erase(code);
    reset();
}

void IPlugins::reset() {
    m_currentBackup = nullptr;
    m_currentRestore = nullptr;
    m_lastName.Empty();
    m_cacheValid = false;
}

bool IPlugins::isYours(VFileName& name, std::string* objectPart, std::string* restPart,
                       bool* /*flag*/) {
    trace_edge(Edge::Enter, "isYours", __LINE__, [&](std::ostream& out) {
        out << " fileName.GetName() [" << static_cast<const char*>(name.GetName()) << "]";
    });
    // The comparison takes the cached name as a pattern, so the text must be equal too: a
    // claimed "/vm/*" must not answer for "/vm/guest".
    // The cheap text comparison first: most names miss the cache.
    if (m_cacheValid && !name.IsEmpty() &&
        std::strcmp(name.GetName(), m_lastName.GetName()) == 0 && name.Compare(m_lastName, 0) == 0) {
        if (objectPart != nullptr) *objectPart = m_lastObjectPart;
        if (restPart != nullptr) *restPart = m_lastRestPart;
        trace_edge(Edge::Exit, "isYours", __LINE__,
                   [](std::ostream& out) { out << returned(true); });
        return true;
    }
    reset();

    std::vector<std::string> texts;
    // The first object of the map that claims the name becomes `current`.
    auto first_claimant = [&](const auto& objects, auto*& current) {
        for (const auto& [code, object] : objects) {
            if (!ask_claim(object, name.GetName(), texts)) continue;
            current = object;
            m_currentCode = code;
            return true;
        }
        return false;
    };
    bool claimed = false;
    if (m_operationKind == Plugins::kOperationBackup)
        claimed = first_claimant(m_backupObjects, m_currentBackup);
    else if (m_operationKind == Plugins::kOperationRestore)
        claimed = first_claimant(m_restoreObjects, m_currentRestore);
    if (claimed) {
        if (!texts.empty() && objectPart != nullptr) *objectPart = texts[0];
        if (texts.size() >= 2 && restPart != nullptr) *restPart = texts[1];
        m_lastName = name;
        m_cacheValid = true;
        m_lastObjectPart = texts.empty() ? std::string() : texts[0];
        m_lastRestPart = texts.size() >= 2 ? texts[1] : std::string();
    }
    trace_edge(Edge::Exit, "isYours", __LINE__,
               [&](std::ostream& out) { out << returned(claimed); });
    return claimed;
}

bool IPlugins::isSelectionMatch(VFileName& name, VFileName& pattern, int mode) {
    trace_edge(Edge::Enter, "isSelectionMatch", __LINE__, [&](std::ostream& out) {
        out << " fileName.GetName() [" << static_cast<const char*>(name.GetName())
            << "] selSpec.GetName() [" << static_cast<const char*>(pattern.GetName()) << "] mode ["
            << mode << "]";
    });
    bool r = false;
    std::string objectPart;
    if ((mode == 1 || mode == 2) && isYours(name, &objectPart, nullptr, nullptr)) {
        if (mode == 1 && objectPart == Plugins::kMailboxObject) {
            // A pattern that is not itself of this kind settles it; one that is goes to the
            // pattern's claimant below.
            std::string patternObjectPart;
            r = !isYours(pattern, &patternObjectPart, nullptr, nullptr) ||
                patternObjectPart != Plugins::kMailboxObject;
        } else if (mode == 1 && objectPart == Plugins::kMailboxMapiObject) {
            std::string patternObjectPart;
            if (!isYours(pattern, &patternObjectPart, nullptr, nullptr) ||
                patternObjectPart != Plugins::kMailboxMapiObject) {
                trace_edge(Edge::Exit, "isSelectionMatch", __LINE__,
                           [](std::ostream& out) { out << returned(true); });
                return true;
            }
        } else if (mode == 2 && objectPart == Plugins::kMailboxObject) {
            // An exclude selects a mailbox when it covers the folder that holds it, unless
            // it recurses (a "." level), which the plug-in judges.
            bool recurses = false;
            pattern.GetNbOfLevels(&recurses, false);
            if (!recurses) {
                VFileName folder(
                    name.GetPathPart(name.GetNbOfLevels(nullptr, false), true, false, false),
                    VFileName::kLocalNameSpace, false);
                r = folder.Matches(pattern, static_cast<int>(NAM_MATCH_NO_DEVICE));
            }
        }
    }
    if (!r && m_currentBackup != nullptr)
        r = m_currentBackup->isSelectionMatch(name.GetName(), pattern.GetName(), mode);
    if (!r && m_currentRestore != nullptr)
        r = m_currentRestore->isSelectionMatch(name.GetName(), pattern.GetName(), mode);
    trace_edge(Edge::Exit, "isSelectionMatch", __LINE__,
               [&](std::ostream& out) { out << " match [" << r << "]"; });
    return r;
}

bool IPlugins::isAsIsSelection(const char* text) {
    VFileName name(text != nullptr ? text : "", VFileName::kLocalNameSpace, false);
    trace_edge(Edge::Enter, "isAsIsSelection", __LINE__, [&](std::ostream& out) {
        out << " sel.GetName() [" << static_cast<const char*>(name.GetName()) << "]";
    });
    std::string objectPart;
    const bool claimed = isYours(name, &objectPart, nullptr, nullptr);
    const bool asIs = (claimed && is_mailbox_kind(objectPart)) || m_currentBackup != nullptr;
    trace_edge(Edge::Exit, "isAsIsSelection", __LINE__,
               [&](std::ostream& out) { out << returned(asIs); });
    return asIs;
}

bool IPlugins::isRawProcessingNeeded(void* channel, void* /*handle*/, int /*kind*/) {
    if (channel == nullptr) return false;
    // The disk channel context begins with its NUL-terminated device name (a standard-layout
    // record whose first member is the name), which is all that is read of it here.
    VFileName name(static_cast<const char*>(channel), -1, false);
    std::string objectPart;
    isYours(name, &objectPart, nullptr, nullptr);
    bool needed = false;
    if (m_operationKind == Plugins::kOperationBackup && m_currentBackup != nullptr)
        needed = m_currentBackup->isRawProcessingNeeded();
    else if (m_operationKind == Plugins::kOperationRestore && m_currentRestore != nullptr)
        needed = m_currentRestore->isRawProcessingNeeded();
    trace_edge(Edge::Exit, "isRawProcessingNeeded", __LINE__,
               [&](std::ostream& out) { out << " rc [" << needed << "]"; });
    return needed;
}

void IPlugins::catalog_MoveSegmentType(VFileName& file, VPtrArray& types) {
    trace_edge(Edge::Enter, "catalog_MoveSegmentType", __LINE__, [&](std::ostream& out) {
        out << " file.GetName() [" << static_cast<const char*>(file.GetName()) << "]";
    });
    std::string objectPart;
    if (!isYours(file, &objectPart, nullptr, nullptr) ||
        objectPart != Plugins::kMailboxMapiObject)
        return;
    const char separator = file.GetPathSeparator();
    std::string path;
    for (int level = 1; level <= file.GetNbOfLevels(nullptr, false); ++level) {
        const std::string text =
            static_cast<const char*>(file.GetPathPart(level, false, false, false));
        const unsigned char first = text.empty() ? 0 : static_cast<unsigned char>(text[0]);
        if (first >= 1 && first <= 9) {
            types.push_back(new std::int32_t(first));
            path += text.substr(1);
        } else {
            types.push_back(new std::int32_t(1));
            path += text;
        }
        path += separator;
    }
    file.SetPart(NAM_CODE_PATH, path);
}

void IPlugins::catalog_GetSegmentType(VFileName& file, VPtrArray& /*types*/) {
    trace_edge(Edge::Enter, "catalog_GetSegmentType", __LINE__, [&](std::ostream& out) {
        out << " file.GetName() [" << static_cast<const char*>(file.GetName()) << "]";
    });
    std::string objectPart;
    isYours(file, &objectPart, nullptr, nullptr);
}

bool IPlugins::rawbck_isFlmDisabled(const char* text) {
    VFileName name(text != nullptr ? text : "", VFileName::kLocalNameSpace, false);
    std::string objectPart;
    const bool disabled = isYours(name, &objectPart, nullptr, nullptr) && is_mailbox_kind(objectPart);
    trace_edge(Edge::Exit, "rawbck_isFlmDisabled", __LINE__,
               [&](std::ostream& out) { out << returned(disabled); });
    return disabled;
}
