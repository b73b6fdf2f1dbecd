// Catalog: the built-in object "$CAT$", which stands for the catalog files ("*.CAT") of a
// job's folder under the client data directory. In a backup it replaces the "$CAT$" item of
// the selection by a pattern that reaches the job folder's catalog files under the "$CAT$"
// prefix; in a restore it redirects every "$CAT$" file back into the job folder. The engine
// callback reaches it through Catalog::Dispatch; one object is current per process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "objects/vobj.h"

class VArray;
class VOverrideInfoList;

class Catalog : public VObj {
public:
    Catalog();
    // unInitialize, then the folder and the VObj part go.
    ~Catalog() override;

    // Handles one engine callback step (a TSK_OVR_ code) for the current object: codes 0 and
    // 20 make a new current object (deleting the one before), code 42 deletes it. `name`,
    // when given, must name a special object; `request` is the job request (req) of codes 0
    // and 20; code 0 rewrites its selection list and sets `*changed` (when given); code 21
    // stores the file's place in the job folder in `temp`. Errors never leave: they become
    // messages of the object (or go to the job log without one) and the result 0 (101 for
    // code 4). Without a current object every step answers 1.
    static int Dispatch(int code, std::string* name, std::string* temp, VOverrideInfoList* list,
                        void* request, bool* changed);
    // The same for character names. Code 21 copies the path with its NUL into `temp`, which
    // holds `tempSize` bytes; a path that does not fit answers 2 like a missing one. Code 4
    // answers 1 even when the object failed.
    static int Dispatch(int code, char* name, char* temp, VOverrideInfoList* list,
                        void* request, bool* changed, std::size_t tempSize);

    // The current object; null when none.
    static Catalog* current();

    // Adds the catalog pattern (a new VFileName) to `patterns`; `others` stays empty. False,
    // with the error recorded, when the pattern cannot be made.
    bool backup(VArray& patterns, VArray& others);
    // The folder followed by the file part (name and extension) of `name`.
    std::string getRestorePath(const char* name);
    // State 2 and 0; true.
    bool initialize();
    bool unInitialize();
    // Nothing to do in this system: true, and no effect.
    bool restore() { return true; }
    void markDone(const char* /*name*/) {}
    void showSummary(TASK_TYPE /*type*/) {}

    // 0 after construction and unInitialize, 2 after initialize.
    std::int32_t state() const { return m_state; }
    // The job folder: the client data directory, the task name and a separator.
    const std::string& folder() const { return m_folder; }

private:
    // The shared steps of both overloads; `capacity` bounds the path of code 21 with its NUL.
    static int run(int code, const char* name, std::string* temp, void* request, bool* changed,
                   bool stringForm, std::size_t capacity);
    int step(int code, const char* name, std::string* temp, void* request, bool* changed,
             bool stringForm, std::size_t capacity);
    // Code 0: the "$CAT$" item of the request's selection list becomes the catalog pattern.
    void rewriteSelection(void* request, bool* changed);

    std::int32_t m_state = 0;
    std::string m_folder;
};
