// Test helpers for code that routes names to plug-ins: a scripted plug-in object and a guard
// that leaves the manager with no name owners and no job.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "plugins/plugin_manager.h"

namespace qk::test {

// A plug-in object that claims the names beginning with a prefix, answering with fixed
// texts, and answers selection questions from a table of patterns; it records what it is
// asked.
class ScriptedNameOwner final : public Plugins::INameOwner {
  public:
    ScriptedNameOwner(std::string prefix, std::vector<std::string> answer)
        : m_prefix(std::move(prefix)), m_answer(std::move(answer)) {}

    bool claimName(const char* name, std::vector<std::string>& texts) override {
        ++claims;
        if (!std::string(name).starts_with(m_prefix)) return false;
        texts = m_answer;
        return true;
    }
    bool selectionMatch(const char* name, const char* pattern, int mode) override {
        asked.push_back(std::string(name) + " ~ " + pattern + " @" + std::to_string(mode));
        const auto it = matches.find(pattern);
        return it != matches.end() && it->second;
    }

    int claims = 0;
    std::vector<std::string> asked;       // "name ~ pattern @mode"
    std::map<std::string, bool> matches;  // pattern -> answer; absent: false

  private:
    std::string m_prefix;
    std::vector<std::string> m_answer;
};

// Withdraws every name owner and the job's operation kind on construction and destruction.
class NameRoutingGuard {
  public:
    NameRoutingGuard() { clear(); }
    ~NameRoutingGuard() { clear(); }
    NameRoutingGuard(const NameRoutingGuard&) = delete;
    NameRoutingGuard& operator=(const NameRoutingGuard&) = delete;

  private:
    static void clear() {
        IPlugins* manager = IPlugins::instance();
        for (int code = 0; code < Plugins::kPluginCount; ++code) {
            manager->setNameOwner(code, Plugins::kOperationBackup, nullptr);
            manager->setNameOwner(code, Plugins::kOperationRestore, nullptr);
        }
        manager->setOperationKind(Plugins::kOperationUnset);
    }
};

}  // namespace qk::test
