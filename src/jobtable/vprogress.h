// VProgress, the progress and status object of one running job, bound to the status block
// of the job's process entry in the shared job table, so that every update is seen at once
// by the other processes; and ProgressMgr, the holder of the process's current progress
// object for code that has none passed in.
//
// Every operation on the block runs under the table's lock. The block operations need a
// bound block and the lock; without either they throw the internal error (a VI18NError* of
// module 0, message 4457, naming the place). The freeze flag and the last status text
// belong to this object and are not protected: one object is used by one thread at a time.
#pragma once

#include <source_location>

#include "core/big_int.h"
#include "core/vstring.h"
#include "diag/message.h"
#include "os/lockable.h"
#include "jobtable/process_table_format.h"

namespace csl {
class ProcessManager;
}

class VProgress {
public:
    // Uses `pm`, or the process-wide manager when null, and its lock; nothing is bound yet.
    explicit VProgress(csl::ProcessManager* pm = nullptr);
    // Makes ProgressMgr's current object null, whichever it was. The block stays as it is.
    virtual ~VProgress();
    VProgress(const VProgress&) = delete;
    VProgress& operator=(const VProgress&) = delete;

    // Under the lock, binds to the status block of the entry of `pid` and `tid` (-1: any
    // thread) and becomes ProgressMgr's current object. Throws the internal error when
    // there is no lock or no such entry.
    virtual void Startup(unsigned pid, unsigned tid);
    // The counters, status text, console name and cancel flag to 0 or empty, no console
    // time, the new-file flag set; file name, console flag and console ticks stay.
    virtual void Reset();
    // Starts a new current file: its name (when given) abbreviated to 1,024 characters,
    // type and size, no bytes done. With the console flag and a name, prints the name when
    // the last console line is at least a second old.
    virtual void SetFileInfo(const char* name, unsigned type, VBigInt size);
    // Adds n to the bytes done of the current file, never past its size; with the console
    // flag, prints a percentage line now and then (at most one a second, after four counts
    // that came a second or more after the last line). Returns the cancel flag as it was
    // before.
    virtual bool AddBytes(unsigned n);
    virtual void ClearStatusMsg();  // SetStatusMsg("", false)
    // SetStatusMsg with the text of the last accepted status, not frozen.
    virtual void ResetToLastStatusMsg();
    // SetStatusMsg with the XML text of message `id` with the parameters.
    virtual void I18N_SetStatusMsg(int id, bool freeze);
    virtual void I18N_SetStatusMsg(int id, I18NMessage::Parameter p1, bool freeze);
    virtual void I18N_SetStatusMsg(int id, I18NMessage::Parameter p1, I18NMessage::Parameter p2,
                                   bool freeze);
    virtual void I18N_SetStatusMsg(int id, I18NMessage::Parameter p1, I18NMessage::Parameter p2,
                                   I18NMessage::Parameter p3, bool freeze);
    virtual void I18N_SetStatusMsg(const I18NMessage::Message& msg, bool freeze);
    // The status text (at most 255 characters) in this object's own buffer; empty when
    // nothing is bound. Two threads must not share one object for this call.
    virtual const char* GetStatusMsg();
    // Sets the status to message 8132 (unless it is frozen), then the cancel flag.
    virtual void SetCancelFlag();
    // Switches the console progress lines of this job's process.
    virtual void SetProgressFlag(bool on);
    virtual bool IsCancelled();
    virtual VString GetFileInfo(unsigned& type, VBigInt& size, VBigInt& done);
    virtual void GetTotals(VString& status, VBigInt& totalBytes, unsigned& totalFiles,
                           VBigInt& safesetBytes);
    // Always true.
    virtual bool IsValid();
    virtual void AddTotalBytes(VBigInt n);
    virtual void AddTotalFiles(unsigned n);
    virtual void AddSafesetBytes(unsigned n);
    // Prints the block's address and its three texts on standard output, without the lock.
    virtual void DumpStatusInfo();
    // Unless a frozen status stands: makes `text` the status (its first 255 characters)
    // and the last status text, and with `freeze` keeps it until this object ends, every
    // later status ignored. With the console flag the text is printed.
    virtual void SetStatusMsg(const char* text, bool freeze);

private:
    // The bound block, after checking that block and lock exist.
    csl::STATUS_INFO& block(const std::source_location& where = std::source_location::current());

    OS::Lockable* m_pLock;               // the table's lock, not owned
    csl::STATUS_INFO* m_pStatus = nullptr;  // in the shared segment once bound
    bool m_freeze = false;
    VString m_lastStatus;
    char m_statusCopy[256] = {};
    csl::ProcessManager* m_pManager;  // not owned
};

class ProgressMgr {
public:
    // The process's current progress object: the last one that completed Startup, null at
    // first and after any progress object ends.
    static VProgress*& Instance();
};
