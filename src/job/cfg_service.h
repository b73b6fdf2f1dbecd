// Plugins::ICfgService: the configuration service that the host lends to plug-ins, through
// which they read and write job settings by key id with plain character buffers, so that a
// plug-in built apart from the host needs no text class of the host. The host's service
// reads through the parameter store (job/cfg_service_impl.h); an agent's service serves a
// task document of its own (job/cfg_service_agent.h).
//
// It is declared here, beside the parameter store, so that the plug-in framework above and
// the trace set-up below can both name it.
//
// Results follow the parameter store's look-ups: positive found or stored, 0 absent or
// refused, negative an error. Text getters take a buffer and a pointer to its length:
// with a null buffer the length becomes the size a buffer needs (the text's length plus
// one); with a buffer the length gives its size, the text is copied cut to the size minus
// one and always terminated, and the length then becomes the full text's length plus one,
// so a caller can tell that the text was cut.
#pragma once

#include <string>
#include <vector>

class VTaskData;

namespace Plugins {

// Token descriptions a plug-in may hand over; no service of this host reads them.
struct TokenInfo;

class ICfgService {
  public:
    ICfgService() = default;
    ICfgService(const ICfgService&) = delete;
    ICfgService& operator=(const ICfgService&) = delete;
    virtual ~ICfgService() = default;

    virtual int addTokenInfo(const TokenInfo* tokens, int count) = 0;
    // The document that the setters write into; null when there is none.
    virtual VTaskData* getTaskData() = 0;
    // The whole text of a key through the buffer getter; a result below 1 leaves `value`.
    virtual int getString(int key, std::string& value);
    virtual int getString(int key, char* buffer, int* length) = 0;
    virtual int getPassword(int key, char* buffer, int* length) = 0;
    virtual int getMask(int key, int* mask, char* buffer, int* length) = 0;
    virtual int getEnum(int key, int* value, char* buffer, int* length) = 0;
    virtual int getNumeric(int key, long* value, char* buffer, int* length) = 0;
    virtual int getBool(int key, bool* value, char* buffer, int* length) = 0;
    // With `toStore` into the parameter store (the current parameter file, else the task
    // layer, else the global layer: prs_setstring); otherwise through setString(key, value).
    virtual int setString(int key, const std::string& value, bool toStore);
    virtual int setString(int key, const char* value) = 0;
    virtual int setPassword(int key, const char* value) = 0;
    virtual int setMask(int key, int mask) = 0;
    virtual int setEnum(int key, int value) = 0;
    virtual int setNumeric(int key, int value) = 0;
    virtual int setBool(int key, bool value) = 0;
    virtual int deleteKey(int key) = 0;

    // The items of a list key, written as items separated by "," (each may be in double
    // quotes and is escape-coded with "^", job/parameter_escape.h): white space and double
    // quotes at both ends removed, empty items dropped, each item decoded.
    std::vector<std::string> getList(int key);
};

}  // namespace Plugins
