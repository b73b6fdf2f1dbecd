// Test double of the plug-ins and objects the request builders ask: loaded plug-in codes,
// names plug-ins claim (those starting with a given prefix), include and exclude results,
// and an engine callback. Installed for the life of the object.
#pragma once

#include <set>
#include <string>

#include "requests/request_plugins.h"
#include "names/vfilename.h"

namespace qk::test {

class FakeRequestPlugins : public job::RequestPlugins {
  public:
    FakeRequestPlugins() { job::set_request_plugins(this); }
    ~FakeRequestPlugins() override { job::set_request_plugins(nullptr); }
    FakeRequestPlugins(const FakeRequestPlugins&) = delete;
    FakeRequestPlugins& operator=(const FakeRequestPlugins&) = delete;

    int processInclude(int operation, req*) override {
        ++includeCalls;
        lastOperation = operation;
        return includeResult;
    }
    int processExclude(int, req*) override { return excludeResult; }
    void initRestore() override { ++initRestoreCalls; }
    bool anyLoaded() override { return !loaded.empty(); }
    bool isLoaded(int code) override { return loaded.count(code) != 0; }
    bool pluginClaims(VFileName& name) override {
        return !claimPrefix.empty() &&
               std::string(static_cast<const char*>(name.GetName())).rfind(claimPrefix, 0) == 0;
    }
    req::OverrideCallback overrideCallback() override { return &callback; }

    static int callback(int, std::string*, std::string*, VOverrideInfoList*, void*) { return 1; }

    std::set<int> loaded;
    std::string claimPrefix;
    int includeResult = 0;
    int excludeResult = 0;
    int includeCalls = 0;
    int initRestoreCalls = 0;
    int lastOperation = -1;
};

}  // namespace qk::test
