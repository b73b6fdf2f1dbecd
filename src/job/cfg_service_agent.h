// An agent's configuration service: serves the configuration service interface from a task
// document of its own, filled from a data buffer record; reads do not go through the
// parameter store.
#pragma once

#include <memory>

#include "job/cfg_service.h"
#include "job/vtaskdata.h"

class CfgServiceAgentImpl : public Plugins::ICfgService {
  public:
    using ICfgService::getString;
    using ICfgService::setString;

    // An empty document, nameless, read and written without code-page conversion.
    CfgServiceAgentImpl();
    ~CfgServiceAgentImpl() override;

    // Does nothing; 0.
    int addTokenInfo(const Plugins::TokenInfo* tokens, int count) override;
    VTaskData* getTaskData() override;
    // The stored text; a result below 1 writes nothing, otherwise the buffer convention,
    // the length set also without a buffer.
    int getString(int key, char* buffer, int* length) override;
    // The plain password, copied by the convention whether found or not (empty when not).
    int getPassword(int key, char* buffer, int* length) override;
    // The typed look-ups; a buffer gets the stored text by the convention.
    int getMask(int key, int* mask, char* buffer, int* length) override;
    int getEnum(int key, int* value, char* buffer, int* length) override;
    int getNumeric(int key, long* value, char* buffer, int* length) override;
    int getBool(int key, bool* value, char* buffer, int* length) override;
    // The document's setters, replacing.
    int setString(int key, const char* value) override;
    int setPassword(int key, const char* value) override;
    int setMask(int key, int mask) override;
    int setEnum(int key, int value) override;
    int setNumeric(int key, int value) override;
    int setBool(int key, bool value) override;
    int deleteKey(int key) override;
    // Loads the document from a data buffer record (core/buffer.h); 1 or 0.
    virtual int initialize(void* data);

  private:
    std::unique_ptr<VTaskData> m_document;
};
