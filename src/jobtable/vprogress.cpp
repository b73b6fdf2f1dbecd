// Job progress in the shared job table.
#include "jobtable/vprogress.h"

#include <cstdio>
#include <string>

#include "core/internal_error.h"
#include "names/vfilename.h"
#include "jobtable/process_manager.h"
#include "jobtable/table_lock.h"

namespace {

constexpr int kMsgCancelled = 8132;
constexpr int kStoredNameLength = 1024;
// Equals the field width in the console formats below, so an abbreviated name fills the line
// without running past it.
constexpr int kConsoleNameLength = 74;
// Byte counts that come a second or more after the last console line before a
// percentage line is printed for a file.
constexpr unsigned kQuietTicks = 3;

// True when at least a second lies between the block's last console line and now.
bool consoleLineDue(const csl::STATUS_INFO& status, const isotime& now) {
    // Tests for a difference other than zero, so a negative one, as after the clock was set back,
    // also makes a line due.
    return dat_seconds(csl::fromShared(status.lastConsoleTime), now) != 0;
}

// The lines end in a carriage return without a newline, so a line-buffered stdout would hold them
// back without the flush.
void printLine(const char* format, auto... values) {
    std::printf(format, values...);
    std::fflush(stdout);
}

}  // namespace

// Returns a reference to the pointer itself, through which Startup and the destructor replace it.
VProgress*& ProgressMgr::Instance() {
    static VProgress* current = nullptr;
    return current;
}

VProgress::VProgress(csl::ProcessManager* pm)
    : m_pManager(pm != nullptr ? pm : &csl::ProcessManager::instance()) {
    // Set in the body because m_pLock is declared before m_pManager: in the initializer list it
    // would be computed first, from a manager pointer not yet set.
    m_pLock = m_pManager->getGlobalLock();
}

VProgress::~VProgress() { ProgressMgr::Instance() = nullptr; }

// Callers run this before they build a TableLock, which does not accept a null lock. The default
// argument is evaluated at the call, so the error names the calling method.
csl::STATUS_INFO& VProgress::block(const std::source_location& where) {
    if (m_pStatus == nullptr || m_pLock == nullptr) throw_internal_error(where);
    return *m_pStatus;
}

void VProgress::Startup(unsigned pid, unsigned tid) {
    if (m_pLock == nullptr) throw_internal_error();
    const csl::TableLock lock(m_pLock);
    csl::PROCESS_ENTRY* entry = m_pManager->findProcessEntry(pid, tid);
    if (entry == nullptr) throw_internal_error();
    // Assigned only after the entry was found, so a failed Startup leaves an earlier binding and
    // the current object unchanged.
    m_pStatus = &entry->statusinfo;
    ProgressMgr::Instance() = this;
}

void VProgress::Reset() {
    csl::STATUS_INFO& status = block();
    const csl::TableLock lock(m_pLock);
    status.fileType = 0;
    status.fileSize = {};
    status.fileDone = {};
    status.totalFiles = 0;
    status.totalBytes = {};
    status.safesetBytes = {};
    csl::putText(status.statusMsg, "");
    csl::putText(status.abbrevFileName, "");
    status.cancelFlag = 0;
    status.lastConsoleTime = {};
    // Makes the next AddBytes with the console flag on count as the first of a file, which prints
    // nothing.
    status.newFileFlag = 1;
}

void VProgress::SetFileInfo(const char* name, unsigned type, VBigInt size) {
    csl::STATUS_INFO& status = block();
    // Parsed once, before the lock that every process of the table waits on.
    const VFileName file(name != nullptr ? name : "", -1, false);
    const csl::TableLock lock(m_pLock);
    if (name != nullptr) {
        csl::putText(status.filename, ToStringView(file.Abbreviate(kStoredNameLength, false)));
        status.newFileFlag = 1;
    }
    status.fileType = type;
    status.fileSize = csl::toShared(size);
    status.fileDone = {};
    status.newFileFlag = 1;
    // Restarts the quiet phase, so a file that is finished quickly gets no percentage line.
    status.consoleTicks = 0;
    if (status.consoleFlag != 0 && name != nullptr) {
        csl::putText(status.abbrevFileName,
                     ToStringView(file.Abbreviate(kConsoleNameLength, true)));
        const isotime now = csl::localNow();
        if (consoleLineDue(status, now)) {
            status.lastConsoleTime = csl::toShared(now);
            // Copied into a string because a field can lack its terminator, which %s needs.
            const std::string shown(csl::textOf(status.abbrevFileName));
            printLine("\r     %-74s\r", shown.c_str());
        }
    }
}

bool VProgress::AddBytes(unsigned n) {
    csl::STATUS_INFO& status = block();
    const csl::TableLock lock(m_pLock);
    // Read for the return value only: the bytes are counted even when the job is cancelled, and
    // stopping is left to the caller.
    const bool cancelled = status.cancelFlag != 0;
    const VBigInt size = csl::fromShared(status.fileSize);
    VBigInt done = csl::fromShared(status.fileDone) + n;
    // With size 100, 90 done and n = 20, the sum 110 is cut to 100. A size of 0 keeps the count at
    // 0.
    if (done > size) done = size;
    status.fileDone = csl::toShared(done);
    if (status.consoleFlag != 0) {
        const isotime now = csl::localNow();
        // The first call after SetFileInfo finds the new-file flag set, so it neither prints nor
        // counts a tick; it only clears the flag below.
        if (consoleLineDue(status, now) && status.newFileFlag == 0) {
            // Ticks 0 to 3 only count, so the fifth due call is the first to print. The ticks are
            // not reset by printing, so from then on the one-second rule alone sets the pace.
            if (status.consoleTicks > kQuietTicks) {
                status.lastConsoleTime = csl::toShared(now);
                // Guards the division below; an empty file gets no line.
                if (size != VBigInt(0u)) {
                    // Multiplied before dividing, as whole numbers would lose the fraction: 150 of
                    // 200 gives 15000 / 200 = 75, while 150 / 200 first gives 0.
                    const VBigInt percent = done * VBigInt(100u) / size;
                    const std::string shown(csl::textOf(status.abbrevFileName));
                    printLine("\r%c%-3d %-74s\r", '%', static_cast<int>(percent.GetLow()),
                              shown.c_str());
                }
            }
            ++status.consoleTicks;
        }
        status.newFileFlag = 0;
    }
    return cancelled;
}

void VProgress::AddTotalBytes(VBigInt n) {
    csl::STATUS_INFO& status = block();
    const csl::TableLock lock(m_pLock);
    // The read, the addition and the write share one lock, so no addition by another process is
    // lost in between.
    status.totalBytes = csl::toShared(csl::fromShared(status.totalBytes) + n);
}

void VProgress::AddTotalFiles(unsigned n) {
    csl::STATUS_INFO& status = block();
    const csl::TableLock lock(m_pLock);
    status.totalFiles += n;
}

void VProgress::AddSafesetBytes(unsigned n) {
    csl::STATUS_INFO& status = block();
    const csl::TableLock lock(m_pLock);
    status.safesetBytes = csl::toShared(csl::fromShared(status.safesetBytes) + n);
}

void VProgress::SetStatusMsg(const char* text, bool freeze) {
    // Comes before the check of the block, so a frozen object returns quietly even where an
    // unfrozen one would throw.
    if (m_freeze) return;
    m_freeze = freeze;
    csl::STATUS_INFO& status = block();
    const csl::TableLock lock(m_pLock);
    // Copied before m_lastStatus and the block change, which also turns a null text into an empty
    // one.
    const std::string accepted = text != nullptr ? text : "";
    m_lastStatus = accepted.c_str();
    csl::putText(status.statusMsg, accepted);
    // Padded to 79 columns so that a shorter text wipes out a longer one before it. The console
    // gets the whole text, even where the block's field cuts it.
    if (status.consoleFlag != 0) printLine("\r%-79s\r", accepted.c_str());
}

// This also empties the last status text, so ResetToLastStatusMsg afterwards brings back an empty
// status, not the one before.
void VProgress::ClearStatusMsg() { SetStatusMsg("", false); }

void VProgress::ResetToLastStatusMsg() {
    // A copy: SetStatusMsg replaces the last status text it is given.
    const std::string last = m_lastStatus.operator const char*();
    SetStatusMsg(last.c_str(), false);
}

void VProgress::I18N_SetStatusMsg(int id, bool freeze) {
    SetStatusMsg(I18NMessage::Message::GetXML(id).c_str(), freeze);
}

void VProgress::I18N_SetStatusMsg(int id, I18NMessage::Parameter p1, bool freeze) {
    SetStatusMsg(I18NMessage::Message::GetXML(id, p1).c_str(), freeze);
}

void VProgress::I18N_SetStatusMsg(int id, I18NMessage::Parameter p1, I18NMessage::Parameter p2,
                                  bool freeze) {
    SetStatusMsg(I18NMessage::Message::GetXML(id, p1, p2).c_str(), freeze);
}

void VProgress::I18N_SetStatusMsg(int id, I18NMessage::Parameter p1, I18NMessage::Parameter p2,
                                  I18NMessage::Parameter p3, bool freeze) {
    SetStatusMsg(I18NMessage::Message::GetXML(id, p1, p2, p3).c_str(), freeze);
}

void VProgress::I18N_SetStatusMsg(const I18NMessage::Message& msg, bool freeze) {
    SetStatusMsg(msg.GetString().c_str(), freeze);
}

// Copies the text so that the caller can read it after the lock is released; the next call
// overwrites the buffer.
const char* VProgress::GetStatusMsg() {
    if (m_pStatus == nullptr || m_pLock == nullptr) {
        m_statusCopy[0] = '\0';
        return m_statusCopy;
    }
    const csl::TableLock lock(m_pLock);
    csl::putText(m_statusCopy, csl::textOf(m_pStatus->statusMsg));
    return m_statusCopy;
}

void VProgress::SetCancelFlag() {
    // Done before the lock is taken here, because SetStatusMsg takes it itself. Another process
    // can therefore see the message shortly before the flag.
    I18N_SetStatusMsg(kMsgCancelled, false);
    csl::STATUS_INFO& status = block();
    const csl::TableLock lock(m_pLock);
    status.cancelFlag = 1;
}

void VProgress::SetProgressFlag(bool on) {
    csl::STATUS_INFO& status = block();
    const csl::TableLock lock(m_pLock);
    status.consoleFlag = on ? 1 : 0;
}

bool VProgress::IsCancelled() {
    csl::STATUS_INFO& status = block();
    const csl::TableLock lock(m_pLock);
    return status.cancelFlag != 0;
}

// Name, type, size and bytes done are read under one lock, so they belong to the same moment. The
// returned string is built before the lock is released.
VString VProgress::GetFileInfo(unsigned& type, VBigInt& size, VBigInt& done) {
    csl::STATUS_INFO& status = block();
    const csl::TableLock lock(m_pLock);
    type = status.fileType;
    size = csl::fromShared(status.fileSize);
    done = csl::fromShared(status.fileDone);
    return VString(std::string(csl::textOf(status.filename)).c_str());
}

// One lock covers all four values, so no update can fall between the totals.
void VProgress::GetTotals(VString& statusText, VBigInt& totalBytes, unsigned& totalFiles,
                          VBigInt& safesetBytes) {
    csl::STATUS_INFO& status = block();
    const csl::TableLock lock(m_pLock);
    statusText = std::string(csl::textOf(status.statusMsg)).c_str();
    totalBytes = csl::fromShared(status.totalBytes);
    totalFiles = status.totalFiles;
    safesetBytes = csl::fromShared(status.safesetBytes);
}

bool VProgress::IsValid() { return true; }

void VProgress::DumpStatusInfo() {
    std::string filename;
    std::string statusMsg;
    std::string abbrevFileName;
    // Without a bound block the texts stay empty and the dump still prints, unlike the operations
    // that throw.
    if (m_pStatus != nullptr) {
        filename = csl::textOf(m_pStatus->filename);
        statusMsg = csl::textOf(m_pStatus->statusMsg);
        abbrevFileName = csl::textOf(m_pStatus->abbrevFileName);
    }
    std::printf("statusinfo ptr: %p\n", static_cast<void*>(m_pStatus));
    std::printf("statusinfo filename : %s\n", filename.c_str());
    std::printf("statusinfo statusMsg : %s\n", statusMsg.c_str());
    std::printf("statusinfo abbrevFileName : %s\n", abbrevFileName.c_str());
    std::fflush(stdout);
}
