// The synch set: the two copies of a synch list, their repair, the finding operations and the
// printed forms of a synch file.
#include "formats/synch_set.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <stdexcept>

#include "core/file_types.h"
#include "diag/i18n_error.h"
#include "diag/module_table.h"
#include "formats/sidf_value_names.h"
#include "os/child_program.h"

namespace {

void real_sleep(unsigned seconds) { sys_sleep(static_cast<int>(seconds)); }

// Shared by all sets in the process, and atomic so that it can be replaced while another thread is
// waiting in openForChange. It never holds null, because syn_set_sleep turns null into real_sleep,
// so the caller needs no check.
std::atomic<SynchSleep> g_sleep{real_sleep};

// Logs and drops an error of the error family.
void log_and_drop(VError* e) {
    // Errors travel as pointers to heap objects. Whoever catches one without rethrowing it must
    // delete it, and the logging has to come first.
    e->LogShow(nullptr, VString());
    delete e;
}

// For clean-up paths, where an earlier error is the one to report: a failure to close is dropped
// without a log entry and cannot replace it.
void close_quietly(VSynchStream& s) {
    try {
        s.Close();
    } catch (VError* e) {
        delete e;
    }
}

// Loads one copy of the list; a copy that cannot be read is logged and gives false.
bool load_copy(VSynchStream& copy, std::vector<VSynchEntry>& list, std::uint32_t& journal) {
    // A load that fails part way may leave entries in the list. The caller must go by the returned
    // flag and not by the list's contents.
    try {
        copy.Load(list, journal);
        return true;
    } catch (VError* e) {
        log_and_drop(e);
        return false;
    }
}

// Whether journal `a` was saved after `b`. The word wraps after 0xFFFFFFFF to 0, so the one
// ahead by less than half the word's range is the newer: 0 follows 0xFFFFFFFF.
bool newer_journal(std::uint32_t a, std::uint32_t b) {
    // The subtraction is unsigned. For 6 against 5 it gives 1, so 6 is newer; for 5 against 6 it
    // gives 0xFFFFFFFF, which is not. For 0 against 0xFFFFFFFF it gives 1 again. Numbers exactly
    // 0x80000000 apart are newer in neither direction and are then handled like equal ones.
    return a != b && a - b < 0x80000000u;
}

std::string text_of(const VString& s) {
    return std::string(s, static_cast<std::size_t>(s.GetLength()));
}

// Adds whole days to a time; the seconds of a long retention do not fit one 32-bit step.
int add_days(isotime& t, std::uint32_t days) {
    constexpr std::uint32_t kDaysPerStep = 40000;  // 40000 x 86400 < 2^32
    while (days > 0) {
        // 100000 days are added as 40000, 40000 and 20000. In one step they would be 8,640,000,000
        // seconds, more than 32 bits hold. Zero days leave the time unchanged and count as
        // success, while a failed step can leave it partly advanced, so callers pass a copy.
        const std::uint32_t step = days < kDaysPerStep ? days : kDaysPerStep;
        if (dat_addsecs(t, step * 86400u) < 1) return 0;
        days -= step;
    }
    return 1;
}

}  // namespace

void syn_set_sleep(SynchSleep sleep) { g_sleep.store(sleep == nullptr ? real_sleep : sleep); }

std::string syn_vault_file_name(const std::string& workFolder, const std::string& task,
                                const std::string& vaultId) {
    const std::string file =
        vaultId.empty() ? FileTypes::SYNCH_DAT_FILE : vaultId + FileTypes::DOT + FileTypes::SYN_FILE_EXT;
    return syn_task_file_name(workFolder.c_str(), task.c_str(), file.c_str());
}

std::string syn_mirror_file_name(const std::string& synchFile) {
    const std::size_t slash = synchFile.rfind('/');
    const std::size_t dot = synchFile.rfind('.');
    // A dot counts as the start of an extension only after the last slash. "/w/T/V1.SYN" is cut at
    // its dot and becomes "/w/T/V1.MIR"; in "/w.d/T/NOEXT" the dot belongs to a folder, so nothing
    // is cut and ".MIR" is appended.
    const std::size_t cut =
        dot != std::string::npos && (slash == std::string::npos || dot > slash) ? dot
                                                                                : synchFile.size();
    return synchFile.substr(0, cut) + FileTypes::DOT + FileTypes::MIR_FILE_EXT;
}

std::string VSynchSet::buildVirtualSynchFileName(const char* workFolder, const char* task,
                                                 const char* fileName) {
    return syn_task_file_name(workFolder, task, fileName);
}

// ---- opening and closing -----------------------------------------------------------------

VSynchSet::~VSynchSet() {
    // Entries added but not saved are lost here. Close lets the lock go just for an open set, so
    // unlock is called again after it; with no lock held it does nothing.
    Close(false);
    unlock();
}

void VSynchSet::unlock() {
    if (m_lockFd >= 0) {
        ::close(m_lockFd);  // ends the lock
        m_lockFd = -1;
    }
}

void VSynchSet::openForChange(const std::string& synchFile) {
    // With kOpenRetries at 10 there are eleven attempts and ten waits of one second. The eleventh
    // failure is rethrown without waiting.
    for (int failures = 0;; ++failures) {
        try {
            // Update mode creates a missing file, so the plain open below, which has no create
            // flag, finds one to lock. The contents are not read yet: OpenByFile loads them after
            // this method has returned with the lock held.
            m_synchStream.Open(synchFile, VBinaryStream::UpdateMode);
            // The lock sits on a descriptor of its own, separate from the stream's. flock ties a
            // lock to the open file description, so two sets within one process exclude each other
            // too. O_CLOEXEC keeps a program started later by exec from inheriting the descriptor
            // and holding on to the lock.
            const int fd = ::open(synchFile.c_str(), O_RDONLY | O_CLOEXEC);
            // LOCK_NB makes a taken lock fail at once instead of blocking, which leaves the
            // waiting, and its limit, to the retry loop.
            if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
                // Saved first, because the two closes that follow may overwrite errno before it
                // goes into the error.
                const int error = errno;
                if (fd >= 0) ::close(fd);
                close_quietly(m_synchStream);
                throw new VI18NSystemError(msg_mod2str(SYN_MODULE),
                                           static_cast<unsigned>(error));
            }
            m_lockFd = fd;
            return;
        } catch (VError* e) {
            if (failures == kOpenRetries) throw;
            delete e;
            g_sleep.load()(1);
        }
    }
}

int VSynchSet::OpenByFile(const std::string& synchFile, bool bModifyIntent) {
    const std::string mirrorFile = syn_mirror_file_name(synchFile);
    // Each copy's list and journal number, and whether it was read: a copy that fails to
    // load never wins over one that loaded, whatever their journal numbers. A copy that does
    // not exist, opened only to read, counts as read: an empty list at journal 0.
    std::vector<VSynchEntry> a, b;
    std::uint32_t ja = 0, jb = 0;
    bool readA = false, readB = false;
    try {
        // Refusing a second open goes through the catch block below like other failures. The set
        // therefore ends up closed and unlocked, and entries not yet saved are dropped.
        if (m_isOpen)
            throw new VI18NError(SYN_MODULE, SYN_MSG_NOT_ALLOWED,
                                 I18NMessage::Parameter("VSynchSet::OpenByFile"));
        const auto mode = bModifyIntent ? VBinaryStream::UpdateMode : VBinaryStream::ReadMode;
        if (bModifyIntent) {
            openForChange(synchFile);
        } else {
            try {
                m_synchStream.Open(synchFile, mode);
            } catch (VError* e) {
                // Just a missing file counts as read. After another open error readA stays false,
                // and load_copy still makes its attempt on the stream.
                if (dynamic_cast<VI18NFileNotFoundError*>(e) != nullptr) readA = true;
                delete e;
            }
        }
        try {
            m_mirrorStream.Open(mirrorFile, mode);
        } catch (VError* e) {
            // A set opened to change must be able to save both copies, so failing to open the
            // mirror fails the whole call. The outer handler then closes the synch file and
            // releases the lock.
            if (bModifyIntent) throw;
            delete e;
            readB = true;
        }
        if (!readA) readA = load_copy(m_synchStream, a, ja);
        if (!readB) {
            readB = load_copy(m_mirrorStream, b, jb);
            if (!readA && !readB)
                throw new VI18NError(SYN_MODULE, SYN_MSG_UNREADABLE,
                                     I18NMessage::Parameter(synchFile));
        }
        // The newer copy wins and, opened to change, repairs the other; of equal ones the
        // synch file's list is kept.
        const bool mirrorWins = !readA || (readB && newer_journal(jb, ja));
        // At most one of the two flags is true, since the case with both copies unreadable has
        // already thrown. With journals 5 and 6 the mirror wins; with 6 and 6 neither does, the
        // synch file's list is taken and no file is written.
        const bool synchWins = !readB || (readA && newer_journal(ja, jb));
        if (mirrorWins) {
            m_entries = b;
            m_journal = jb;
            // The repair keeps the winner's journal number instead of taking the next one. The two
            // copies then compare as equal, and a later open finds nothing to repair.
            if (bModifyIntent) m_synchStream.Save(m_entries, m_journal);
        } else {
            m_entries = a;
            m_journal = ja;
            if (synchWins && bModifyIntent) m_mirrorStream.Save(m_entries, m_journal);
        }
        // Must be set before Close, which skips the streams of a set that is not open. After a
        // read-only open the list and journal stay in memory while IsOpen gives false.
        m_isOpen = true;
        if (!bModifyIntent) Close(false);
        return 1;
    } catch (VError* e) {
        log_and_drop(e);
        m_entries.clear();
        // The files this call opened are closed too, and the lock let go.
        close_quietly(m_mirrorStream);
        close_quietly(m_synchStream);
        unlock();
        m_isOpen = false;
        return -1;
    } catch (...) {
        // Exceptions outside the error family, such as a failed allocation, release the same files
        // and lock but pass on to the caller without being logged.
        close_quietly(m_mirrorStream);
        close_quietly(m_synchStream);
        unlock();
        m_isOpen = false;
        throw;
    }
}

int VSynchSet::Open(const char* workFolder, const char* task, bool bModifyIntent) {
    std::string name;
    try {
        name = buildVirtualSynchFileName(workFolder, task, FileTypes::SYNCH_DAT_FILE.c_str());
    } catch (VError* e) {
        log_and_drop(e);
        return -1;
    }
    return OpenByFile(name, bModifyIntent);
}

int VSynchSet::OpenVaultSynchSet(const std::string& workFolder, const std::string& task,
                                 const std::string& vaultId, bool modifyIntent) {
    if (vaultId.empty()) return Open(workFolder.c_str(), task.c_str(), modifyIntent);
    std::string name;
    try {
        name = syn_vault_file_name(workFolder, task, vaultId);
    } catch (VError* e) {
        log_and_drop(e);
        return -1;
    }
    return OpenByFile(name, modifyIntent);
}

int VSynchSet::Close(bool bSave) {
    try {
        if (bSave) {
            // A set opened only to read is closed again by the time OpenByFile returns, so asking
            // it to save ends here.
            if (!m_isOpen)
                throw new VI18NError(SYN_MODULE, SYN_MSG_NOT_ALLOWED,
                                     I18NMessage::Parameter("VSynchSet::Close"));
            // Raised once, so that both copies carry the same number. The synch file is written
            // first: if the work stops between the two saves, it is one ahead and the next open to
            // change repairs the mirror from it. The unsigned word wraps from 0xFFFFFFFF to 0,
            // which newer_journal allows for.
            ++m_journal;
            m_synchStream.Save(m_entries, m_journal);
            m_mirrorStream.Save(m_entries, m_journal);
        }
        if (m_isOpen) {
            m_mirrorStream.Close();
            m_synchStream.Close();
            // Released after both files are closed, so that the next job to get the lock loads
            // finished copies.
            unlock();
        }
        m_isOpen = false;
        return 1;
    } catch (VError* e) {
        // After a failed save or close the set counts as closed. Its list stays in memory but
        // cannot be saved again, because Close(true) needs an open set and a new open replaces the
        // list.
        close_quietly(m_mirrorStream);
        close_quietly(m_synchStream);
        if (m_isOpen) unlock();
        m_isOpen = false;
        log_and_drop(e);
        return -1;
    }
}

// ---- the list ----------------------------------------------------------------------------

VSynchEntry* VSynchSet::GetAt(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= m_entries.size())
        throw std::out_of_range("vector");
    // The pointer leads into the vector. It becomes invalid when AddEntry makes the vector grow or
    // when a new open replaces the list.
    return &m_entries[static_cast<std::size_t>(index)];
}

int VSynchSet::AddEntry(VSynchEntry* entry) {
    // This also changes the caller's own object, which must not be null. The copy appended next
    // exists in memory only, until Close(true) writes it.
    entry->m_active = true;
    m_entries.push_back(*entry);
    return 1;
}

int VSynchSet::FindEntry(unsigned synchnum) const {
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].m_active && m_entries[i].m_synchnum == synchnum) return static_cast<int>(i);
    return -1;
}

int VSynchSet::FindLatest(unsigned hisynch, unsigned category, unsigned peripheral) const {
    // Bit 1 marks a full version and bit 2 an incremental one. Category 2 gives mask 3 and accepts
    // both; category 4 gives mask 1, so a differential finds full versions only.
    const unsigned mask = (category & 2) ? 3 : 1;
    int result = -1;
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        const VSynchEntry& e = m_entries[i];
        if (!e.m_active || (e.m_flags & mask) == 0) continue;
        // All requested bits must be present. An entry with 0x10204 passes for 0x10200 but not for
        // 0x400.
        if (peripheral != 0xFFFFFFFFu && (e.m_peripheral & peripheral) != peripheral) continue;
        if (hisynch != 0 && e.m_synchnum >= hisynch) continue;
        if (result < 0) {
            result = static_cast<int>(i);
            continue;
        }
        const VSynchEntry& best = m_entries[static_cast<std::size_t>(result)];
        // A result of 1 means that the first time is the earlier. A candidate must have both a
        // later time and a greater number to replace the best so far; one with a greater number
        // but an earlier time does not.
        if (dat_compare(best.m_backupTime, e.m_backupTime) == 1 && e.m_synchnum > best.m_synchnum)
            result = static_cast<int>(i);
    }
    return result;
}

int VSynchSet::FindHighest() const {
    int result = -1;
    std::uint32_t highest = 0;
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        const VSynchEntry& e = m_entries[i];
        // The search starts from 0, so an entry numbered 0 is never chosen. Among equal numbers
        // the first one stays.
        if (e.m_active && e.m_synchnum > highest) {
            highest = e.m_synchnum;
            result = static_cast<int>(i);
        }
    }
    return result;
}

int VSynchSet::FindExpired(const isotime* now, unsigned storageClass) const {
    // The index of the retention word that holds the days for the class. The class must match one
    // of the three values exactly; a word that combines several bits selects nothing and gives -1.
    int word = -1;
    if (storageClass == 0x10000) word = 2;
    if (storageClass == 0x20000) word = 4;
    if (storageClass == 0x40000) word = 5;
    if (word < 0) return -1;
    int result = -1;
    isotime earliest{};
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        const VSynchEntry& e = m_entries[i];
        if (!e.m_active || (e.m_peripheral & storageClass) == 0) continue;
        isotime expiry = e.m_backupTime;
        // The days are added to a copy, so the stored backup time stays as it is. With a retention
        // of 0 the expiry is the backup time itself. If the addition fails, the whole search ends
        // with -1 after a log entry naming the synch file.
        if (add_days(expiry, e.m_retention.words[word]) < 1) {
            I18NMessage::Message::LogMsg(SYN_MSG_UNREADABLE, msg_mod2str(SYN_MODULE),
                                         I18NMessage::SeverityError,
                                         I18NMessage::Parameter(m_synchStream.GetName()));
            return -1;
        }
        if (dat_compare(now, &expiry) != -1) continue;  // not later than the expiry
        // Until the first hit `earliest` holds no real time, which is why `result` is tested
        // before the comparison. On equal expiry times the entry found first is kept.
        if (result < 0 || dat_compare(expiry, earliest) == 1) {
            result = static_cast<int>(i);
            earliest = expiry;
        }
    }
    return result;
}

// ---- printed forms -----------------------------------------------------------------------

namespace {

std::string date_text(const isotime& t) {
    char text[DAT_ASC_SIZE] = {};
    dat_iso2asc(text, t, true);
    return text;
}

std::string size_text(const VBigInt& v, int flags, int width, int byteWord, int space) {
    return text_of(v.Format(flags, 0, width, byteWord, space));
}

}  // namespace

int syn_dump(const char* fileName) {
    VSynchStream s;
    // Reads this one file without its mirror, a lock or a repair, so the output shows the file as
    // it stands.
    s.Open(fileName, VBinaryStream::ReadMode);
    std::printf("Dump of synch file: %s\n", fileName);
    std::printf("\nHeader\n\n");
    std::uint32_t journal = 0;
    s.ReadFileHeader(journal);
    std::printf("Version            : %d\n", s.m_version);
    std::printf("Journal#           : %u\n", journal);
    std::printf("\n\nFile Data\n");
    while (!s.AtEndOfStream()) {
        VSynchEntry e;
        s.ReadEntry(e);
        // An entry with synch number 0 ends the list and is not printed. The trailer is read next.
        if (e.m_synchnum == 0) break;
        char category[SIDF_TEXT_SIZE] = {}, peripheral[SIDF_TEXT_SIZE] = {};
        sidf_category2asc(category, e.m_flags);
        sidf_peripheral2asc(peripheral, e.m_peripheral);
        std::printf("\n");
        std::printf("Active?            : %d\n", e.m_active ? 1 : 0);
        std::printf("Synch Number       : %d\n", static_cast<int>(e.m_synchnum));
        std::printf("Parent Synch Num   : %d\n", static_cast<int>(e.m_parentSynchnum));
        std::printf("Serial Number      : %d\n", static_cast<int>(e.m_serialNumber));
        std::printf("Flags              : %X (%s)\n", e.m_flags, category);
        std::printf("Backup Time        : %s\n", date_text(e.m_backupTime).c_str());
        std::printf("Storage Bytes      : %s\n", size_text(e.m_storageBytes, 0, 0, 0, 0).c_str());
        std::printf("  Original         : %s\n", size_text(e.m_originalBytes, 0, 0, 0, 0).c_str());
        std::printf("  Total Compressed : %s\n",
                    size_text(e.m_totalCompressedBytes, 0, 0, 0, 0).c_str());
        std::printf("  Delta Compressed : %s\n",
                    size_text(e.m_deltaCompressedBytes, 0, 0, 0, 0).c_str());
        std::printf("Peripheral         : %X (%s)\n", e.m_peripheral, peripheral);
        std::printf("Retentions:\n");
        std::printf("  Online Gen       : %d\n", static_cast<int>(e.m_retention.words[1]));
        std::printf("  Online Days      : %d\n", static_cast<int>(e.m_retention.words[2]));
        std::printf("  Archive Days     : %d\n", static_cast<int>(e.m_retention.words[5]));
        std::printf("Location           : %s\n", text_of(e.m_location.GetName()).c_str());
    }
    std::printf("\nTrailer\n\n");
    // The trailer's journal number replaces the header's in the variable. Both get printed, so a
    // difference between them can be seen.
    s.ReadFileTrailer(journal);
    std::printf("Journal#           : %u\n", journal);
    std::printf("\n\n[End of File]\n");
    s.Close();
    return 1;
}

int syn_list(const char* fileName) {
    VSynchStream s;
    s.Open(fileName, VBinaryStream::ReadMode);
    std::printf("Synch file: %s\n", fileName);
    std::uint32_t journal = 0;
    s.ReadFileHeader(journal);
    std::printf("\nHeader: version-%d, journal-%u\n\n", s.m_version, journal);
    std::printf("? SynchNum Parent   Serial   Catagory/Flags  Backup Time       Storage   \n");
    std::printf("- -------- -------- -------- --------------- ----------------- ----------\n");
    while (!s.AtEndOfStream()) {
        VSynchEntry e;
        s.ReadEntry(e);
        if (e.m_synchnum == 0) break;
        char category[SIDF_TEXT_SIZE] = {};
        sidf_category2asc(category, e.m_flags);
        std::printf("%1d", e.m_active ? 1 : 0);
        std::printf("%08d ", static_cast<int>(e.m_synchnum));
        std::printf("%08d ", static_cast<int>(e.m_parentSynchnum));
        std::printf("%8X ", e.m_serialNumber);
        std::printf("%X(%s) ", e.m_flags, category);
        // The first 17 characters are the date and the time to the minute, as in "05-JAN-2024
        // 00:00". Seconds and zone offset are cut to fit the column.
        std::printf("%s ", date_text(e.m_backupTime).substr(0, 17).c_str());
        // These format arguments give a short size, ten characters wide: 1234567 bytes appear as
        // "1 MB" padded on the left, where syn_dump prints 1,234,567.
        std::printf("%s\n", size_text(e.m_storageBytes, 0x10, 10, 1, 1).c_str());
        std::printf("%s\n", text_of(e.m_location.GetName()).c_str());
    }
    s.ReadFileTrailer(journal);
    std::printf("\nTrailer: journal-%u\n", journal);
    std::printf("\n[End of File]\n");
    s.Close();
    return 1;
}
