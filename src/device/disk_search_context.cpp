// DiskSearchContext: the depth-first walk behind the disk channels' file searches.
#include "device/disk_search_context.h"

#include <fnmatch.h>

#include <cerrno>

#include "diag/message.h"
#include "diag/module_table.h"

namespace {

constexpr int kDiskModule = 32;  // "DISK"
constexpr int kMsgFindFailed = 4205;

// The recurse marker: "/./" asks for the subtree below it.
constexpr char kRecurseMarker[] = "/./";

bool has_wildcard(const std::string& s)
{
    return s.find_first_of("*?") != std::string::npos;
}

}  // namespace

DiskSearchContext::DiskSearchContext(const char* spec, moccl::Encoding::CodePages_e codePage,
                                     bool recurse, bool force, req* request)
    : m_recurse(recurse), m_force(force), m_request(request), m_codePage(codePage)
{
    init(spec != nullptr ? spec : "");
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

void DiskSearchContext::init(const char* spec)
{
    m_done = false;
    m_dir.reset();
    m_spec = m_initialSpec = spec;
    m_root = spec;
    m_currentPath.clear();

    const std::size_t marker = m_root.find(kRecurseMarker);
    m_recurse = marker != std::string::npos;
    if (m_recurse)
        m_root.erase(marker, 2);  // "/./" collapses to "/"
    m_spec = parseSpecification(m_spec);

    if (!has_wildcard(m_mask)) {
        m_mask = m_root + m_mask;
        m_root.clear();
    }
}

std::string DiskSearchContext::parseSpecification(std::string spec)
{
    if (m_root.empty() || m_root.find_first_not_of('/') == std::string::npos)
        return spec;  // only a root: the walk delivers nothing
    const std::size_t last = m_root.rfind('/');
    if (last == std::string::npos) {
        m_mask = m_root;
        m_root.clear();
    } else if (last + 1 == m_root.size()) {
        const std::size_t before = last == 0 ? std::string::npos : m_root.rfind('/', last - 1);
        if (before == std::string::npos) {
            spec.erase(spec.size() - 1);
            m_mask = spec;
            m_root.clear();
        } else {
            m_mask = m_root.substr(before + 1, last - before - 1);
            m_root.erase(before + 1);
            spec.erase(spec.size() - 1);
        }
    } else {
        m_mask = m_root.substr(last + 1);
        m_root.erase(last + 1);
    }
    m_specValid = true;
    return spec;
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

bool DiskSearchContext::SearchFileSystem(bool /*nfs*/)
{
    if (!m_specValid || m_done)
        return false;
    for (;;) {
        if (!m_dir) {
            if (m_root.empty())
                m_root = m_mask;
            struct stat st {};
            if (lstat(m_root.c_str(), &st) != 0) {
                if (errno != ENOENT)
                    reportFindError(errno, m_root, false);
                m_done = true;
                return false;
            }
            if (S_ISDIR(st.st_mode) && m_root != m_mask) {
                m_dir.reset(opendir(m_root.c_str()));
                if (!m_dir)
                    reportFindError(errno, m_root, false);
            } else {
                m_done = true;
                m_currentPath = m_root;
                updateEntry(st);
                return true;
            }
        }
        if (m_dir && readEntries())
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

// Reads the open folder on to the next match; false when it has no more.
bool DiskSearchContext::readEntries()
{
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(m_dir.get());
        if (entry == nullptr) {
            reportFindError(errno, m_root, false);
            return false;
        }
        const std::string name = entry->d_name;
        m_currentPath = m_root;
        if (m_root.find('/') == std::string::npos)
            m_currentPath += '/';
        m_currentPath += name;

        struct stat st {};
        if (lstat(m_currentPath.c_str(), &st) != 0) {
            reportFindError(errno, m_currentPath, true);
            continue;
        }
        if (S_ISDIR(st.st_mode) && (name == "." || name == ".."))
            continue;
        if (fnmatch(m_mask.c_str(), name.c_str(), 0) != 0)
            continue;
        updateEntry(st);
        if (S_ISDIR(st.st_mode) && m_recurse) {
            m_stack.push_back({std::move(m_dir), m_mask, m_root});
            m_root = m_currentPath + "/";
        }
        return true;
    }
}

void DiskSearchContext::reportFindError(int reason, const std::string& path, bool okContinue)
{
    const bool report = m_dir ? reason != 0 : reason != 0 && reason != ENOENT;
    if (report && !m_force) {
        I18NMessage::Message::LogMsg(kMsgFindFailed, msg_mod2str(kDiskModule),
                                     I18NMessage::SeverityError, I18NMessage::Parameter(path));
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
