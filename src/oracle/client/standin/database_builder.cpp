// Building stand-in database files.
#include "oracle/client/standin/database_builder.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "oracle/client/standin/accounts.h"
#include "oracle/client/standin/schema_sql.h"
#include "oracle/client/standin/service_locator.h"
#include "oracle/client/standin/sqlite_handle.h"

namespace qk::oracle_standin {

namespace {

// Builds a database under a temporary name beside its final place and renames it there once
// nothing else can fail. The schema, the caller's scripts and the account settings go in that
// order through one SQLite connection, which is closed before the file is flushed to disk. Two
// scope guards, one for the temporary file and one for the folders made, undo the work if an
// exception leaves the build, and are disarmed after the rename.
std::string read_script(const std::filesystem::path& script) {
    std::ifstream in(script, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + script.string());
    std::ostringstream text;
    // An empty file sets failbit on `text` but not badbit on `in`, so an empty script gives an
    // empty string, not an error.
    text << in.rdbuf();
    if (in.bad()) throw std::runtime_error("cannot read " + script.string());
    return text.str();
}

// Flushes the built file to disk before it is renamed into place.
void sync_file(const std::filesystem::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    bool synced = fd >= 0 && ::fsync(fd) == 0;
    // Saved before close, which may overwrite errno.
    int error = errno;
    if (fd >= 0) ::close(fd);
    if (!synced) {
        throw std::runtime_error("cannot write " + file.string() + ": " +
                                 std::generic_category().message(error));
    }
}

// A temporary file beside the target, removed again unless kept.
class TemporaryFile {
  public:
    explicit TemporaryFile(const std::filesystem::path& target) {
        // Sharing the target's folder keeps both names on one file system, which the rename in
        // keep_as needs.
        std::string pattern = target.string() + ".XXXXXX";
        // mkstemp replaces the X's in `pattern` with the name it chose and creates the file
        // readable and writable by its owner only. The rename carries those permissions to the
        // finished database.
        int fd = ::mkstemp(pattern.data());
        if (fd < 0) {
            throw std::runtime_error("cannot create a file beside " + target.string() + ": " +
                                     std::generic_category().message(errno));
        }
        ::close(fd);
        path_ = pattern;
    }
    ~TemporaryFile() {
        if (!path_.empty()) {
            std::error_code ignored;
            // The overload with an error code does not throw on a failed removal, which matters in
            // a destructor that may run while another exception is under way.
            std::filesystem::remove(path_, ignored);
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The path is cleared only after the rename succeeds; if that throws, the destructor still
    // removes the temporary file.
    void keep_as(const std::filesystem::path& target) {
        std::filesystem::rename(path_, target);
        path_.clear();
    }

  private:
    std::filesystem::path path_;
};

// Creates a folder and the missing ones above it, one at a time as the path is written (so
// "a/../b" makes "a" too); unless kept, removes again those it made (when still empty), so
// a failed build leaves nothing behind.
class CreatedFolders {
  public:
    explicit CreatedFolders(const std::filesystem::path& folder) {
        // A constructor that throws gets no destructor call, so the folders made so far must be
        // removed here.
        try {
            std::filesystem::path prefix;
            // For "root/a/../b" the prefixes are root, root/a, root/a/.. and root/a/../b; the
            // third exists once root/a does, so it is not recorded. A trailing slash yields an
            // empty last part, which is skipped.
            for (const std::filesystem::path& part : folder) {
                prefix /= part;
                std::error_code ignored;
                if (part.empty() || std::filesystem::exists(prefix, ignored)) continue;
                std::filesystem::create_directory(prefix);
                made_.push_back(prefix);
            }
        } catch (...) {
            remove_made();
            throw;
        }
    }
    ~CreatedFolders() { remove_made(); }
    CreatedFolders(const CreatedFolders&) = delete;
    CreatedFolders& operator=(const CreatedFolders&) = delete;

    void keep() { made_.clear(); }

  private:
    void remove_made() {
        std::error_code ignored;
        // Innermost first, since a folder must be empty to go, and root/a/../b can be reached only
        // while root/a exists. The loop stops at the first folder that stays, as that one keeps
        // those around it from being empty.
        for (auto folder = made_.rbegin(); folder != made_.rend(); ++folder) {
            if (!std::filesystem::remove(*folder, ignored)) break;
        }
        made_.clear();
    }

    std::vector<std::filesystem::path> made_;  // outermost first
};

}  // namespace

BuildResult build_standin_database(const std::filesystem::path& listener_folder,
                                   std::string_view service,
                                   std::span<const std::filesystem::path> scripts,
                                   std::span<const AccountSetting> accounts) {
    // Checked before anything touches the disk, so a refused name creates no folder.
    if (!is_plain_name(service)) {
        throw std::runtime_error("service name '" + std::string(service) +
                                 "' is not a plain file name");
    }
    // Must be declared before the temporary file: destruction runs in reverse, so the file is gone
    // by the time the folders holding it are removed.
    CreatedFolders folders(listener_folder);
    BuildResult result;
    result.database = listener_folder / (std::string(service) + ".sqlite");

    TemporaryFile building(result.database);
    {
        SqliteDb db = open_database(building.path(), true);
        // A half-built file is thrown away, so it needs no journal.
        exec_script(db.get(), "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF");
        // Each stage puts its own name before the SQLite message. A script that cannot be read
        // throws from read_script with its path already in the text, and passes these handlers by.
        try {
            exec_script(db.get(), standin_schema_sql());
        } catch (const SqliteError& error) {
            throw std::runtime_error(std::string("schema: ") + error.what());
        }
        for (const std::filesystem::path& script : scripts) {
            try {
                exec_script(db.get(), read_script(script));
            } catch (const SqliteError& error) {
                throw std::runtime_error(script.string() + ": " + error.what());
            }
        }
        // Accounts follow the scripts, so a setting applies on top of the account rows the scripts
        // inserted.
        for (const AccountSetting& account : accounts) {
            try {
                set_account(db.get(), account.user, account.password, account.sysdba);
            } catch (const SqliteError& error) {
                throw std::runtime_error("account " + account.user + ": " + error.what());
            }
        }
        {
            SqliteStatement unset(db.get(),
                                  "SELECT username FROM standin_accounts"
                                  " WHERE password_sha256 IS NULL ORDER BY username");
            while (unset.step()) result.accounts_without_password.push_back(unset.text(0));
        }
        exec_script(db.get(), "PRAGMA journal_mode = DELETE");
    }
    sync_file(building.path());
    std::error_code absent;
    // Asked before the rename, after which the name would exist in any case. symlink_status does
    // not follow links, so a dangling link counts as replaced too, and the rename replaces the
    // link itself.
    result.replaced =
        std::filesystem::exists(std::filesystem::symlink_status(result.database, absent));
    building.keep_as(result.database);
    folders.keep();
    return result;
}

}  // namespace qk::oracle_standin
