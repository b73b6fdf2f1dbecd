// DiskSearchContext: the depth-first walk behind the disk channels' file searches.
#include "device/disk_search_context.h"

#include "device/device_messages.h"
#include "records/request.h"

#include <fcntl.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "core/moccl/filename_helper.h"
#include "device/hard_link_table.h"
#include "device/restore_place.h"
#include "diag/message.h"
#include "diag/module_table.h"
#include "formats/full_path_record.h"
#include "names/name_matching.h"
#include "names/name_spaces.h"
#include "selection/selection_list.h"
#include "jobtable/file_system.h"
#include "os/time_conversion.h"

namespace {

using moccl::FilenameHelper;

constexpr int kMsgFindFailed = 4205;
constexpr int kMsgLinksOutside = 7246;
// Match flags of an entry name against the mask: file parts only, name and extension.
unsigned mask_match_flags()
{
    return static_cast<unsigned>(SIDF_LCL_NS) | 0x16;
}

std::size_t g_supportedPathLength = FilenameHelper::MAX_SUPPORTED_PATH;

// A "*" or "?" not escaped: a "\" before one makes it a character of the name.
bool has_wildcard(std::string_view s)
{
    return qk::names::has_wildcard(s);
}

// The status of the name a search starts from (the link itself, not what it leads to). A name
// below the folder a restore holds is looked at from there, as the restore makes and opens
// it, never through a link put in the place of the target or of a folder on the way
// meanwhile. False with errno set.
bool status_of(const std::string& name, struct stat& st)
{
    if (dsk_below_restore_root(name))
        return dsk_lstat_restore_name(name, st);
    return lstat(name.c_str(), &st) == 0;
}

isotime to_iso(std::uint32_t seconds)
{
    isotime out{};
    const sysdate in{static_cast<std::int32_t>(seconds), 0};
    sys_sys2iso(&out, &in);
    return out;
}

}  // namespace

std::optional<std::string> dsk_walk_start_above_wildcards(const std::string& folder)
{
    std::size_t begin = 0;
    while (begin < folder.size()) {
        std::size_t end = folder.find('/', begin);
        if (end == std::string::npos)
            end = folder.size();
        // A relative name's first level has no folder above it that the name could name.
        if (has_wildcard(std::string_view(folder).substr(begin, end - begin)))
            return begin == 0 ? std::nullopt : std::optional<std::string>(folder.substr(0, begin));
        begin = end + 1;
    }
    return std::nullopt;
}

void dsk_set_supported_path_length(std::size_t length)
{
    g_supportedPathLength = length != 0 ? length : FilenameHelper::MAX_SUPPORTED_PATH;
}

DiskSearchContext::DiskSearchContext(const char* spec, moccl::Encoding::CodePages_e codePage,
                                     bool recurse, bool force, req* request)
    : m_recurse(recurse), m_force(force), m_request(request), m_codePage(codePage)
{
    init(spec != nullptr ? spec : "");
}

DiskSearchContext::DiskSearchContext(const wchar_t* spec, moccl::Encoding::CodePages_e codePage,
                                     bool recurse, bool force)
    : m_recurse(recurse), m_force(force), m_codePage(codePage)
{
    std::string text;
    if (spec != nullptr)
        FilenameHelper::wideToMultibyte(text, spec, codePage, false);
    init(text.c_str());
}

DiskSearchContext::~DiskSearchContext()
{
    reset();
}

void DiskSearchContext::reset()
{
    m_dir.reset();
    m_stack.clear();
    m_done = false;
}

DiskSearchContext::Split DiskSearchContext::splitSpecification(const std::string& spec,
                                                               bool force)
{
    Split split;
    std::string root = FilenameHelper::addUnipathMarker(spec);
    split.recurse = FilenameHelper::hasRecurseMarker(root);
    if (split.recurse)
        root = FilenameHelper::removeRecurseMarker(root);
    if (FilenameHelper::isDevice(root))
        return split;  // only a root: nothing to walk

    const std::size_t last = root.rfind('/');
    if (last == std::string::npos) {
        split.mask = root;
        root.clear();
    } else if (last + 1 == root.size()) {
        const std::size_t before = last == 0 ? std::string::npos : root.rfind('/', last - 1);
        if (before == std::string::npos) {
            split.mask = spec.substr(0, spec.size() - 1);
            root.clear();
        } else {
            split.mask = root.substr(before + 1, last - before - 1);
            root.erase(before + 1);
        }
    } else {
        split.mask = root.substr(last + 1);
        root.erase(last + 1);
    }
    split.valid = true;

    if (!force && !root.empty()) {
        if (std::optional<std::string> top = dsk_walk_start_above_wildcards(root)) {
            root = std::move(*top);
            split.recurse = true;
            split.aboveWildcards = true;
        }
    }
    // A mask without wildcards names one candidate in the root, unless the root is a folder
    // above the pattern's own, where the mask names entries further down.
    if (!has_wildcard(split.mask) && !split.aboveWildcards) {
        split.mask = root + split.mask;
        root.clear();
    }
    split.root = root;
    return split;
}

void DiskSearchContext::init(const char* spec)
{
    m_done = false;
    m_dir.reset();
    m_spec = m_initialSpec = spec;
    m_currentPath.clear();
    Split split = splitSpecification(m_spec, m_force);
    m_recurse = split.recurse;
    m_aboveWildcards = split.aboveWildcards;
    m_specValid = split.valid;
    // The folder read and a single candidate are names: what their escapes stand for. A mask
    // stays a pattern.
    m_root = qk::names::unescaped(split.root);
    const bool single = split.root.empty() &&
                        !has_wildcard(std::string_view(split.mask).substr(split.mask.rfind('/') + 1));
    m_mask = single ? qk::names::unescaped(split.mask) : std::move(split.mask);
}

void DiskSearchContext::updateEntry(const struct stat& st)
{
    const bool device = S_ISBLK(st.st_mode) || S_ISCHR(st.st_mode);
    m_entry.mode = st.st_mode;
    m_entry.ctime = static_cast<std::uint32_t>(st.st_ctime);
    m_entry.atime = static_cast<std::uint32_t>(st.st_atime);
    m_entry.mtime = static_cast<std::uint32_t>(st.st_mtime);
    m_entry.size = device ? 0 : static_cast<std::uint64_t>(st.st_size);
    m_entry.uid = st.st_uid;
    m_entry.gid = st.st_gid;
    m_entry.dev = static_cast<std::uint32_t>(st.st_dev);
    m_entry.rdev = static_cast<std::uint32_t>(st.st_rdev);
    m_entry.nlink = static_cast<std::uint32_t>(st.st_nlink);
    m_entry.ino = st.st_ino;
    m_entry.blksize = static_cast<std::uint32_t>(st.st_blksize);
    m_entry.blocks = static_cast<std::uint32_t>(st.st_blocks);
    m_entry.filename = m_currentPath;
    m_entry.isNFS = false;
    m_entry.status = st;
}

bool DiskSearchContext::SearchFileSystem(bool nfs)
{
    if (!m_specValid || m_done)
        return false;
    for (;;) {
        if (!m_dir) {
            if (m_root.empty())
                m_root = m_mask;
            struct stat st {};
            if (!status_of(m_root, st)) {
                const int error = errno;
                if (error != ENOENT)
                    reportFindError(error, m_root, false);
                if (m_stack.empty()) {
                    m_done = true;
                    return false;
                }
                // A folder that went away after the walk entered it: go on with its parent.
            } else if (S_ISDIR(st.st_mode) && m_root != m_mask) {
                m_dir.reset(opendir(m_root.c_str()));
                if (!m_dir)
                    reportFindError(errno, m_root, false);
            } else {
                m_done = true;
                if (!takesCandidate(m_root))
                    return false;
                m_currentPath = m_root;
                updateEntry(st);
                return true;
            }
        }
        if (m_dir && readEntries(nfs))
            return true;
        m_dir.reset();
        if (m_stack.empty()) {
            m_done = true;
            return false;
        }
        DirectoryEntry& top = m_stack.back();
        m_dir = std::move(top.dir);
        m_mask = std::move(top.mask);
        m_root = std::move(top.root);
        m_stack.pop_back();
    }
}

bool DiskSearchContext::matchesMask(const char* name)
{
    // The mask of a whole folder, a lone "*", takes every entry name that parses; in the
    // POSIX name space every name without ":" does (a ":" may start a device), so those
    // need no parse.
    if (SIDF_LCL_NS == NAM_NS_NFS && m_mask == "*" && std::strchr(name, ':') == nullptr)
        return true;
    if (!m_pattern || m_patternText != m_mask) {
        m_patternText = m_mask;
        m_pattern = std::make_unique<VFileName>(m_mask.c_str(), SIDF_LCL_NS, false);
    }
    // One name object for every entry: its parse reuses the same descriptor.
    m_candidate.Initialize(VString(name), SIDF_LCL_NS, false);
    return m_candidate.Matches(*m_pattern, mask_match_flags());
}

bool DiskSearchContext::takesCandidate(const std::string& path) const
{
    return nam_fmtmatch(m_initialSpec.c_str(), SIDF_LCL_NS, path.c_str(), SIDF_LCL_NS, 0) == 1;
}

DiskSearchContext::Take DiskSearchContext::take(const std::string& folder,
                                                const std::string& path, const char* name,
                                                bool isFolder, bool nfs)
{
    if (!allowedByRules(folder, path, nfs))
        return Take::Pass;
    const bool named = matchesMask(name);
    if (!named && !(isFolder && m_aboveWildcards))
        return Take::Pass;
    if (!m_force && path.size() >= g_supportedPathLength - 1)
        return Take::TooLong;
    const Take otherwise = named ? Take::Deliver : Take::Pass;
    if (!isFolder || !m_recurse)
        return otherwise;
    if (m_request != nullptr) {
        VSelectionList* selections = m_request->pSelList;
        if (selections != nullptr && !selections->directoryTraverseNeeded(path))
            return otherwise;
    }
    return Take::Enter;
}

// Walks the current folder next, its parent suspended.
void DiskSearchContext::enterFolder()
{
    m_stack.push_back({std::move(m_dir), m_mask, m_root});
    m_root = m_currentPath + "/";
}

// Whether a backup may read the entry `path`, a name of the open folder `folder`. The rules
// are decided once per folder where one answer holds for all its entries (nothing mounted
// or excluded in or below it), else entry by entry.
bool DiskSearchContext::allowedByRules(const std::string& folder, const std::string& path,
                                       bool nfs)
{
    const auto& rules = csl::Unix::FileSystem::instance();
    if (m_rules.judge != &rules || m_rules.nfs != nfs || m_rules.folder != folder) {
        m_rules.judge = &rules;
        m_rules.nfs = nfs;
        m_rules.folder = folder;
        m_rules.common = rules.canBackupEntriesOf(folder, nfs);
    }
    return m_rules.common ? *m_rules.common : rules.canBackup(path, nfs);
}

// Reads the open folder on to the next match; false when it has no more.
bool DiskSearchContext::readEntries(bool nfs)
{
    const std::string folder = m_root.find('/') == std::string::npos ? m_root + '/' : m_root;
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(m_dir.get());
        if (entry == nullptr) {
            reportFindError(errno, m_root, false);
            return false;
        }
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;  // always folders
        m_currentPath = folder;
        m_currentPath += name;

        // The status relative to the open folder: a lookup of one name, not of the whole path.
        struct stat st {};
        if (fstatat(dirfd(m_dir.get()), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            reportFindError(errno, m_currentPath, true);
            continue;
        }
        const Take taken = take(folder, m_currentPath, name, S_ISDIR(st.st_mode), nfs);
        if (taken == Take::Pass)
            continue;
        updateEntry(st);
        if (taken == Take::TooLong) {
            const unsigned limit = static_cast<unsigned>(g_supportedPathLength - 1);
            I18NMessage::Message::LogMsg(
                kMsgPathTooLong, msg_mod2str(kSessionModule), I18NMessage::SeverityWarning,
                I18NMessage::NameParameter(m_entry.filename),
                I18NMessage::Parameter(static_cast<unsigned>(m_entry.filename.size())),
                I18NMessage::Parameter(limit));
            continue;
        }
        if (taken == Take::Enter)
            enterFolder();
        return true;
    }
}

void DiskSearchContext::reportFindError(int reason, const std::string& path, bool okContinue)
{
    const bool report = m_dir ? reason != 0 : reason != 0 && reason != ENOENT;
    if (report && !m_force) {
        I18NMessage::Message::LogMsg(
            kMsgFindFailed, msg_mod2str(kDiskModule), I18NMessage::SeverityError,
            I18NMessage::NameParameter(FilenameHelper::removeUnipathMarker(path)));
        I18NMessage::Message::LogSysMsg(msg_mod2str(kDiskModule), static_cast<unsigned>(reason));
    }
    if (!okContinue)
        m_dir.reset();
}

bool DiskSearchContext::GetNextFile(std::string& path)
{
    if (SearchFileSystem(false)) {
        path = m_currentPath;
        return true;
    }
    path.clear();
    return false;
}

bool DiskSearchContext::GetNextFile(char* path)
{
    const bool found = SearchFileSystem(false);
    std::snprintf(path, 1024, "%s", found ? m_currentPath.c_str() : "");
    return found;
}

bool DiskSearchContext::GetNextFile(full_pth* record)
{
    const bool nfs = record->bNFS != 0;
    for (;;) {
        if (!SearchFileSystem(nfs))
            return false;
        record->Init();
        record->bNFS = nfs ? 1 : 0;
        record->NFSMount = 2;
        record->mode = m_entry.mode;
        if (nfs) {
            unsigned mountCode = record->NFSMount;
            m_entry.isNFS =
                csl::Unix::FileSystem::instance().isNFS(m_entry.filename, &mountCode);
            record->NFSMount = m_entry.isNFS ? 1 : mountCode;
        }
        record->fully_qualified = 1;
        record->size = VBigInt(static_cast<unsigned long long>(m_entry.size));
        record->second_size = record->size;
        record->modify_time = to_iso(m_entry.mtime);
        // Most files were last read when they were written: one conversion serves both.
        record->access_time =
            m_entry.atime == m_entry.mtime ? record->modify_time : to_iso(m_entry.atime);
        record->name_space = SIDF_LCL_NS;
        record->file_id = static_cast<std::uint32_t>(m_entry.ino);

        const fsinodetype key{static_cast<std::uint64_t>(m_entry.status.st_dev), m_entry.ino};
        PhlEntry* group = S_ISDIR(m_entry.mode) ? nullptr : thePhlMgr->find(key);
        if (group == nullptr) {
            record->fnsent.emplace_back(SIDF_LCL_NS, m_entry.filename);
            return true;
        }
        // A name the pre-scan did not find (made since, or where it could not read) is never
        // passed over for its group: it joins the group, and comes on its own when the group
        // has come already.
        const bool known = std::find(group->paths.begin(), group->paths.end(),
                                     m_entry.filename) != group->paths.end();
        if (!known)
            group->paths.insert(
                std::upper_bound(group->paths.begin(), group->paths.end(), m_entry.filename),
                m_entry.filename);
        if (group->pending) {
            for (const std::string& path : group->paths)
                record->fnsent.emplace_back(SIDF_LCL_NS, path);
            group->pending = false;
        } else if (!known) {
            record->fnsent.emplace_back(SIDF_LCL_NS, m_entry.filename);
        } else {
            continue;  // delivered with the group's first name
        }
        if (record->fnsent.size() < m_entry.nlink)
            I18NMessage::Message::LogMsg(kMsgLinksOutside, msg_mod2str(kDiskModule),
                                         I18NMessage::SeverityWarning,
                                         I18NMessage::NameParameter(record->fnsent.back().path_name));
        return true;
    }
}
