// The plug-in object interfaces: the factory a plug-in library hands over and the per-job
// objects it creates (backup, restore, browse, selection provider, configuration extender).
// The host only calls their virtual operations, so every interface lists its operations in
// their fixed slot order after the destructor, the slots the host never calls included
// (named reservedN, N being the slot): keep them in place. Plug-ins are built with the same
// compiler and headers as the host.
#pragma once

#include <string>

// Defines the binary contract between the host and its plug-in libraries: abstract classes, the
// plain structures they exchange and the types of the exported entry points. A library hands over
// a factory, the factory creates the objects for a job, and the same factory takes them back for
// deletion. Memory a plug-in returns, such as name parts or raw file records, goes back through a
// release operation of the interface that returned it. Services and engine structures appear only
// as pointers, so forward declarations are enough. Both sides depend on identical layouts, so a
// changed slot or structure means rebuilding the host and the plug-ins together.
class VOverrideInfoList;
class FileHdrChecksum;
struct full_pth;
struct req;
struct subStreamInfo;
struct PLUGIN_SLECTION_LISTS;  // passed through to the backup objects, never read

namespace Plugins {

class ICfgService;
class ILogService;
class IProgressService;
class ITrace;

// A claim's answer: the object part first, then the rest part; owned by the plug-in and
// handed back to its release operation.
struct NameParts {
    // The array behind `texts` carries no length of its own, so check this before reading the rest
    // part at index 1.
    int count;
    const char* const* texts;
};

// One include or exclude item of a selection provider.
struct PLUGIN_SELECTION_ITEM {
    // Both enumerations travel as plain int, which spares this header their definitions; each side
    // converts for itself.
    int type;       // a VSelectionItem::SelType
    int sortOrder;  // a VSORT_ORDER
    // Stored inside the item, so an item owns no separate memory and can be copied by assignment.
    // As a C string it holds at most 2048 characters plus the terminating zero. Another size would
    // move the two flags behind it.
    char name[2049];
    bool merge;
    bool qualifier;
};

// One backup object's end-of-backup result.
struct OBJ_SUMMARY {
    // A std::string held by value crosses the library boundary here, which works only while both
    // sides use the same standard library and memory allocation.
    std::string text;
    // Compared by its low 16 bits: 0x00010065 counts as 101, since 0x65 is 101.
    int status;
};

// The raw access header: two 32-bit words (the second its kind, 0 or 1), then the body.
struct RawFileHeader;

// Has no operations beyond the destructor, so through this type the host can only hold an object
// and give it back to the factory.
class IBrowse {
public:
    virtual ~IBrowse() = default;
};

// The configuration service arrives with extendConfig and not with initialize, so an extender
// cannot count on having it earlier.
class IConfigExtender {
public:
    virtual ~IConfigExtender() = default;
    virtual void initialize(void* unused) = 0;
    virtual void terminate() = 0;
    virtual void extendConfig(ICfgService* cfg) = 0;
};

// The caller supplies the item to be filled, so these calls hand over no memory that needs a
// release operation, unlike the raw file records of IBackup.
class ISelectionProvider {
public:
    virtual ~ISelectionProvider() = default;
    virtual void initialize(int operation, ICfgService* cfg, ILogService* log) = 0;
    virtual void terminate() = 0;
    virtual bool getNextInclude(bool first, PLUGIN_SELECTION_ITEM* item, req* request) = 0;
    virtual bool getNextExclude(bool first, PLUGIN_SELECTION_ITEM* item, req* request) = 0;
};

// A call is compiled to a position in the table of virtual functions, not to a name. If an
// operation were inserted before isYours, a plug-in with the old layout would run whatever it has
// in that position, with the wrong arguments. The end is closed too, because the slots of IBackup2
// follow directly.
class IBackup {
public:
    virtual ~IBackup() = default;
    // An untyped side entry: the number alone decides what `in` and `out` point to, so both sides
    // must agree on each number. Either pointer may be null where a number does not use it; the
    // dispatch tests pass a null `in` with 8 and a null `out` with 6.
    virtual bool call(unsigned number, void* in, void** out) = 0;                      // 1
    virtual void reserved2() = 0;                                                      // 2
    virtual void initialize(ICfgService* cfg, ILogService* log, void* unused) = 0;     // 3
    virtual void terminate() = 0;                                                      // 4
    virtual void reserved5() = 0;                                                      // 5
    virtual void reserved6() = 0;                                                      // 6
    virtual bool isYours(const char* name, NameParts** answer) = 0;                    // 7
    // Must be called on the object that gave the answer. The memory belongs to the plug-in, so the
    // host must not delete it itself.
    virtual void freeNameParts(NameParts* answer) = 0;                                 // 8
    virtual bool isRawProcessingNeeded() = 0;                                          // 9
    virtual void reserved10() = 0;                                                     // 10
    // The record is the plug-in's memory and goes back through freeRawFile.
    virtual bool getNextRawFile(bool first, const char* spec, std::string** name,
                                int* maxNameLength, full_pth** record) = 0;            // 11
    virtual void freeRawFile(full_pth* record) = 0;                                    // 12
    // The header returned here is released with freeFileInfo, not with freeRawFile; the two kinds
    // of memory must not be mixed up.
    virtual void getCurrentFileInfo(RawFileHeader** header, const FileHdrChecksum* previous,
                                    void* newChecksum) = 0;                            // 13
    virtual void freeFileInfo(RawFileHeader* header) = 0;                              // 14
    virtual void reserved15() = 0;                                                     // 15
    virtual bool getCurrentStreamInfo(bool first, subStreamInfo* info) = 0;            // 16
    // The byte count and the end flag are separate answers, so a block can carry data and be the
    // last one at the same time.
    virtual bool readStream(char* buffer, unsigned size, unsigned* read, bool* end) = 0;  // 17
    virtual void closeStream() = 0;                                                    // 18
    virtual void closeFile() = 0;                                                      // 19
    virtual bool isErrorSoFar() = 0;                                                   // 20
    virtual void reserved21() = 0;                                                     // 21
    virtual bool isSelectionMatch(const char* name, const char* pattern, int mode) = 0;  // 22
    virtual void reserved23() = 0;                                                     // 23
    // Lets the host replace the log service that initialize received, so an object should not hand
    // out lasting copies of the first pointer.
    virtual void setLogService(ILogService* log) = 0;                                  // 24
    virtual void setProgressService(IProgressService* progress) = 0;                   // 25
    virtual void reserved26() = 0;                                                     // 26
    virtual int getOriginalName(const char* name, std::string** text, int* pass) = 0;  // 27
    virtual int initJob(req* request, PLUGIN_SLECTION_LISTS** lists) = 0;              // 28
    // When several objects take part, the last answer becomes the result of the step: 3 followed
    // by 4 gives 4.
    virtual int beginBackup() = 0;                                                     // 29
    virtual int processFile(const char* name, const char* secondName, std::string** text,
                            int* pass) = 0;                                            // 30
    virtual int fileNotProcessed(const char* name, const char* tempName,
                                 const char* reason) = 0;                              // 31
    // The value returned becomes the status in this object's OBJ_SUMMARY and does not decide the
    // result of the step.
    virtual int endBackup() = 0;                                                       // 32
    // The answers of all backup objects are added up, here and in taskEnded: 3 and 4 give 7. An
    // object with nothing to report should return 0 so as not to alter the sum.
    virtual int abortBackup() = 0;                                                     // 33
    virtual void reserved34() = 0;                                                     // 34
    virtual int taskEnded() = 0;                                                       // 35
    virtual int streamError(const char* name) = 0;                                     // 36
    virtual int deferralError(const char* name) = 0;                                   // 37
    virtual void logHeaders() = 0;                                                     // 38
    virtual void logTotals() = 0;                                                      // 39
    virtual void logFooters() = 0;                                                     // 40
    virtual void reserved41() = 0;                                                     // 41
    virtual void reserved42() = 0;                                                     // 42
    virtual void reserved43() = 0;                                                     // 43
    // Asked by set_up_object when the set-up threw something other than a plug-in exception. If
    // true, the next two operations supply the message the host reports; if false, the original
    // exception goes on. All three therefore have to work on an object that is only partly set up,
    // and an exception from them would replace the one being handled.
    virtual bool hasError() = 0;                                                       // 44
    virtual int errorMessageId() = 0;                                                  // 45
    virtual long errorModule() = 0;                                                    // 46
};

// The second level of the backup object; found by a dynamic cast. Slots follow IBackup's.
class IBackup2 : public IBackup {
public:
    // Takes the position right after errorModule. An operation added at the end of IBackup would
    // push this whole level back by one, so additions belong in a further level.
    virtual void reserved2_1() = 0;                                                    // 1
    // For an object of this level the dispatcher's process step ends here and not in processFile,
    // so a plug-in must not rely on both being called.
    virtual int processFile2(const char* name, const char* secondName, std::string** text,
                             int* pass, VOverrideInfoList* overrides, void* request) = 0;  // 2
    virtual void reserved2_3() = 0;                                                    // 3
    virtual void reserved2_4() = 0;                                                    // 4
    // The name is a reference that is not const, so the object can change the caller's string;
    // pass a copy if the original is still needed.
    virtual bool isOnTheFly(std::string& name) = 0;                                    // 5
    virtual int fileNotProcessed2(const char* name, const char* tempName, const char* reason,
                                  std::string** text) = 0;                             // 6
    // Chosen over deferralError2 when the engine's step comes with a second name. The object sees
    // only the first name in either case.
    virtual int streamError2(const char* name, std::string** text) = 0;                // 7
    virtual int deferralError2(const char* name, std::string** text) = 0;              // 8
    virtual void reserved2_9() = 0;                                                    // 9
    virtual void reserved2_10() = 0;                                                   // 10
    // The translations are one text of names and values, each ended by a blank: "A 1 B 2 " maps A
    // to 1 and B to 2. Neither part can contain a blank, and two in a row make an empty token,
    // which addNameTranslations refuses. A name given twice is refused as well.
    virtual int initJob2(req* request, PLUGIN_SLECTION_LISTS** lists,
                         std::string** translations) = 0;                              // 11
};

// Further levels; the host only tests for IBackup3 when tracing.
class IBackup3 : public IBackup2 {};
// Adds no slots; only the type differs, which a dynamic cast can see. Since each level derives
// from the one before, an object of this level also passes the tests for IBackup2 and IBackup3.
class IBackup4 : public IBackup3 {};

// Shares no base class with IBackup and numbers its slots independently: isYours is 5 here and 7
// there, hasError 33 against 44. A pointer to one kind must never be cast to the other, even where
// the operations have the same names.
class IRestore {
public:
    virtual ~IRestore() = default;
    virtual bool call(unsigned number, void* in, void** out) = 0;                      // 1
    virtual void reserved2() = 0;                                                      // 2
    virtual void initialize(ICfgService* cfg, ILogService* log, void* unused) = 0;     // 3
    virtual void terminate() = 0;                                                      // 4
    virtual bool isYours(const char* name, NameParts** answer) = 0;                    // 5
    // Releases only answers from the isYours of this same restore object.
    virtual void freeNameParts(NameParts* answer) = 0;                                 // 6
    virtual bool isRawProcessingNeeded() = 0;                                          // 7
    virtual void openFile(const char* path, const char* objectName) = 0;               // 8
    virtual bool openStream(bool first, subStreamInfo* info) = 0;                      // 9
    // Reports the number of bytes written separately from its success flag, so a caller can
    // compare it with `size`.
    virtual bool writeStream(const char* buffer, unsigned size, unsigned* written) = 0;  // 10
    virtual void reserved11() = 0;                                                     // 11
    virtual bool closeStream() = 0;                                                    // 12
    virtual bool closeFile() = 0;                                                      // 13
    virtual void reserved14() = 0;                                                     // 14
    virtual void reserved15() = 0;                                                     // 15
    virtual void setLogService(ILogService* log) = 0;                                  // 16
    virtual void setProgressService(IProgressService* progress) = 0;                   // 17
    virtual int getOriginalName(const char* name, std::string** text, int* pass) = 0;  // 18
    virtual int closeStatus(const char* name) = 0;                                     // 19
    virtual int beginRestore(req* request) = 0;                                        // 20
    virtual int getTempName(const char* name, std::string** text, int* pass) = 0;      // 21
    virtual void reserved22() = 0;                                                     // 22
    // The dispatcher has no case for TSK_OVR_RST_END or TSK_OVR_RST_ABORT, so neither this nor
    // abortRestore is driven from there.
    virtual int endRestore(int a, int b, int c) = 0;                                   // 23
    virtual void reserved24() = 0;                                                     // 24
    virtual int abortRestore(int a, int b, int c) = 0;                                 // 25
    virtual void reserved26() = 0;                                                     // 26
    virtual int taskEnded(int a, int b, int c) = 0;                                    // 27
    virtual int streamError(const char* name) = 0;                                     // 28
    virtual void logHeaders() = 0;                                                     // 29
    virtual void logTotals() = 0;                                                      // 30
    virtual void logFooters() = 0;                                                     // 31
    virtual bool isSelectionMatch(const char* name, const char* pattern, int mode) = 0;  // 32
    // set_up_object is a template that finds this and the next two operations by name, so they
    // have to keep the names and compatible types of their counterparts in IBackup.
    virtual bool hasError() = 0;                                                       // 33
    virtual int errorMessageId() = 0;                                                  // 34
    virtual long errorModule() = 0;                                                    // 35
};

// The host tests for it when creating restore objects and calls none of its own.
class IRestore3 : public IRestore {};

// Creation and deletion both stay inside the plug-in library, so memory is freed by the side that
// allocated it. Objects go back to the matching delete operation of the factory that made them; a
// plain delete in the host would compile, because the destructors are public, but would bypass the
// plug-in.
class IFactory {
public:
    virtual ~IFactory() = default;
    virtual void reserved1() = 0;                                                      // 1
    virtual void reserved2() = 0;                                                      // 2
    virtual void initTrace(ICfgService* cfg, ITrace* trace) = 0;                       // 3
    virtual void termTrace() = 0;                                                      // 4
    virtual void reserved5() = 0;                                                      // 5
    virtual void reserved6() = 0;                                                      // 6
    virtual void reserved7() = 0;                                                      // 7
    virtual IBrowse* newBrowse() = 0;                                                  // 8
    virtual IBrowse* newBrowseRestore() = 0;                                           // 9
    // Returns the first-level type whatever the object really is. Higher levels are found by a
    // dynamic cast, so host and plug-in both need run-time type information that matches.
    virtual IBackup* newBackup() = 0;                                                  // 10
    virtual IRestore* newRestore() = 0;                                                // 11
    virtual IConfigExtender* newConfigExtender() = 0;                                  // 12
    virtual ISelectionProvider* newSelectionProvider() = 0;                            // 13
    // Takes back the objects of newBrowse and of newBrowseRestore; there is no separate operation
    // for the second kind.
    virtual void deleteBrowse(IBrowse* object) = 0;                                    // 14
    virtual void deleteBackup(IBackup* object) = 0;                                    // 15
    virtual void deleteRestore(IRestore* object) = 0;                                  // 16
    virtual void deleteConfigExtender(IConfigExtender* object) = 0;                    // 17
    virtual void deleteSelectionProvider(ISelectionProvider* object) = 0;              // 18
};

}  // namespace Plugins

// The entry points every plug-in library exports (plain unmangled names).
extern "C" {
using pf_checkPluginVersion = int (*)(const char* hostVersion);
using pf_getPluginVersion = const char* (*)();
using pf_getFactory2 = Plugins::IFactory* (*)();
}
