// The host's configuration service: reads through the layered look-ups of the parameter
// store and writes into the job's task document, the store's task layer. One exists per
// process; the plug-in manager hands it to every plug-in.
#pragma once

#include "job/cfg_service.h"

class CfgServiceImpl : public Plugins::ICfgService {
  public:
    using ICfgService::getString;
    using ICfgService::setString;

    // Does nothing; 0.
    int addTokenInfo(const Plugins::TokenInfo* tokens, int count) override;
    // The store's task layer as it is now (it follows a new prs_init); null without a task.
    VTaskData* getTaskData() override;
    // prs_getstring (with the retry keys' bounds). A null buffer gets the length the text
    // needs, 0 when not found; a buffer is written only when the key was found.
    int getString(int key, char* buffer, int* length) override;
    // prs_getpassword, the plain password; *length is the text's length plus one in every
    // case (1 for an absent key).
    int getPassword(int key, char* buffer, int* length) override;
    // prs_getmask, prs_getenum and prs_getnumber; this service gives no text form: a buffer
    // gets the empty text.
    int getMask(int key, int* mask, char* buffer, int* length) override;
    int getEnum(int key, int* value, char* buffer, int* length) override;
    int getNumeric(int key, long* value, char* buffer, int* length) override;
    // prs_getboolean with the default false; returns 1 when a layer gave a boolean word,
    // else 0 (not the boolean). A buffer gets the empty text.
    int getBool(int key, bool* value, char* buffer, int* length) override;
    // The task document's setters, replacing; 0 when it refuses the value or there is no
    // task document.
    int setString(int key, const char* value) override;
    int setPassword(int key, const char* value) override;
    int setMask(int key, int mask) override;
    int setEnum(int key, int value) override;
    int setNumeric(int key, int value) override;
    int setBool(int key, bool value) override;
    // 1 when the task document held the key and it was deleted, else 0.
    int deleteKey(int key) override;
};

// The process-wide host service, made on first use.
Plugins::ICfgService* getCfgService();
