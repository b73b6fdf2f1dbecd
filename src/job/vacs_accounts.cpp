// The account files: reading the accounts and users with their folders, finding them by
// name, rewriting a line, the privilege map.
#include "job/vacs_accounts.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/moccl/filename_helper.h"
#include "diag/message.h"
#include "diag/module_table.h"
#include "names/name_matching.h"
#include "names/name_parts.h"
#include "names/name_spaces.h"

namespace {

constexpr int kNoMemory = 4109;
constexpr int kFileError = 4144;
constexpr int kWriteError = 4152;
const char* const kAccountsFile = "ACCOUNTS.CFG";
const char* const kUsersFile = "USERS.CFG";
const char* const kPrivilegesFile = "PRIV.CFG";

struct vacs_handle {
    FILE* acntFp = nullptr;
    std::string acntName;
    long acntLine = -1;  // index of the account line read last
    vacsacnt* current = nullptr;
    std::list<std::unique_ptr<vacsacnt>> accounts;
    FILE* userFp = nullptr;
    std::string userName;
    long userLine = -1;
    vacsacnt* privAccount = nullptr;
    std::list<std::unique_ptr<vacsuser>> users;
    FILE* privFp = nullptr;
    std::string privName;
};

vacs_handle* handle_of(void* h) { return static_cast<vacs_handle*>(h); }

void report(int id, I18NMessage::MessageSeverity severity, const std::string* file) {
    I18NMessage::Message m(id, msg_mod2str(VACS_MODULE), severity);
    if (file != nullptr) m.AddParameter(*file);
    I18NMessage::Message::LogMsg(m);
}

bool close_stream(FILE*& fp, const std::string& name) {
    if (fp == nullptr) return true;
    const int result = std::fclose(fp);
    fp = nullptr;
    if (result != 0) {
        report(kFileError, I18NMessage::SeverityError, &name);
        return false;
    }
    return true;
}

bool open_stream(FILE*& fp, const std::string& name) {
    fp = std::fopen(name.c_str(), "r");
    if (fp == nullptr) {
        report(kFileError, I18NMessage::SeverityError, &name);
        return false;
    }
    return true;
}

// One line without its line end; false at the end of the file.
bool read_line(FILE* fp, std::string& line) {
    line.clear();
    int c = 0;
    bool any = false;
    while ((c = std::fgetc(fp)) != EOF) {
        any = true;
        if (c == '\n') break;
        line.push_back(static_cast<char>(c));
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return any;
}

// Splits a line into `n` columns, the last running to the end of the line; the first n - 1
// must end at ",", except that with `lastOptional` the last may be missing. Leading blanks
// and tabs are skipped in each column, and "*" and "~" too in the first. False for a
// comment or a line with too few columns.
template <std::size_t N>
bool split(const std::string& line, std::array<std::string, N>& columns, bool lastOptional) {
    if (line.empty() || line[0] == '#') return false;
    std::size_t at = 0;
    for (std::size_t i = 0; i < N; ++i) {
        if (at > line.size()) {
            if (lastOptional && i == N - 1) {
                columns[i].clear();
                return true;
            }
            return false;
        }
        while (at < line.size() &&
               (line[at] == ' ' || line[at] == '\t' || (i == 0 && (line[at] == '*' || line[at] == '~'))))
            ++at;
        if (i == N - 1) {
            columns[i] = line.substr(at);
            return true;
        }
        const std::size_t comma = line.find(',', at);
        if (comma == std::string::npos) {
            if (lastOptional && i == N - 2) {
                columns[i] = line.substr(at);
                columns[N - 1].clear();
                return true;
            }
            return false;
        }
        columns[i] = line.substr(at, comma - at);
        at = comma + 1;
    }
    return true;
}

// A name may become a folder of its own only when it cannot climb or split a path.
bool safe_component(const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos && name.find("..") == std::string::npos;
}

bool add_directory(std::string& folder, const std::string& name) {
    if (!safe_component(name)) return false;
    return nam_fmtincl(folder, 7, name.c_str(), NAM_NS_LOCAL) >= 1;
}

bool parse_account(vacsacnt& a) {
    std::string* folders[] = {&a.folder1, &a.folder2, &a.folder3};
    for (int k = 0; k < 3; ++k) {
        *folders[k] = a.columns[k + 2];
        if (!folders[k]->empty() && !add_directory(*folders[k], a.name())) return false;
    }
    a.text = a.columns[5];
    return true;
}

bool parse_user(vacsuser& u, const vacsacnt* account) {
    if (account == nullptr) return false;
    std::string* folders[] = {&u.folder1, &u.folder2, &u.folder3};
    const std::string* inherited[] = {&account->folder1, &account->folder2, &account->folder3};
    for (int k = 0; k < 3; ++k) {
        const std::string& column = u.columns[k + 2];
        if (column == "-") {
            *folders[k] = *inherited[k];
        } else {
            *folders[k] = column;
            if (!folders[k]->empty() && !add_directory(*folders[k], account->name())) return false;
        }
        if (!folders[k]->empty() && !add_directory(*folders[k], u.name())) return false;
    }
    u.text = u.columns[5] == "-" ? account->text : u.columns[5];
    return true;
}

template <std::size_t N>
std::string joined(const std::array<std::string, N>& columns) {
    std::string text;
    for (std::size_t i = 0; i < N; ++i) {
        if (i != 0) text += ',';
        text += columns[i];
    }
    return text;
}

// Replaces line `index` of the file by `text`, writing the whole file anew beside it and
// renaming it into place, so that no other line is touched and a failure leaves the file.
bool rewrite_line(const std::string& file, long index, const std::string& text) {
    if (index < 0) return false;
    FILE* in = std::fopen(file.c_str(), "rb");
    if (in == nullptr) return false;
    std::string content;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) content.append(buffer, n);
    std::fclose(in);
    std::size_t start = 0;
    for (long i = 0; i < index; ++i) {
        start = content.find('\n', start);
        if (start == std::string::npos) return false;
        ++start;
    }
    if (start > content.size()) return false;
    std::size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    if (end > start && content[end - 1] == '\r') --end;
    content.replace(start, end - start, text);

    const std::string temporary = file + ".tmp";
    FILE* out = std::fopen(temporary.c_str(), "wb");
    if (out == nullptr) return false;
    const bool written = std::fwrite(content.data(), 1, content.size(), out) == content.size();
    const bool closed = std::fclose(out) == 0;
    if (!written || !closed || std::rename(temporary.c_str(), file.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace

VVacsAcnt::VVacsAcnt(const vacsacnt* a)
    : name(a->columns[1].c_str()), column7(a->columns[6].c_str()), column1(a->columns[0].c_str()),
      column3(a->columns[2].c_str()), column4(a->columns[3].c_str()), column5(a->columns[4].c_str()),
      column6(a->columns[5].c_str()) {}

VVacsUser::VVacsUser(const vacsuser* u)
    : name(u->columns[0].c_str()), column2(u->columns[1].c_str()), column8(u->columns[7].c_str()),
      column3(u->columns[2].c_str()), column4(u->columns[3].c_str()), column5(u->columns[4].c_str()),
      column6(u->columns[5].c_str()), column7(u->columns[6].c_str()) {}

void* vacs_init() {
    const char* folder = std::getenv("KP_CONF");
    if (folder == nullptr || *folder == '\0') return nullptr;
    auto* h = new (std::nothrow) vacs_handle();
    if (h == nullptr) {
        report(kNoMemory, I18NMessage::SeverityFatal, nullptr);
        return nullptr;
    }
    h->acntName = moccl::FilenameHelper::join(folder, kAccountsFile);
    return h;
}

std::string vacs_accounts_file(void* h) { return handle_of(h)->acntName; }
std::string vacs_users_file(void* h) { return handle_of(h)->userName; }

int vacs_open(void* hv, vacs_t kind, vacsacnt* account) {
    vacs_handle* h = handle_of(hv);
    if (h == nullptr) return 0;
    if (kind == VACS_ACCOUNTS) {
        if (!close_stream(h->acntFp, h->acntName)) return 0;
        h->accounts.clear();
        if (!open_stream(h->acntFp, h->acntName)) return 0;
        h->acntLine = -1;
        while (void* record = __find(h, VACS_ACCOUNTS))
            h->accounts.emplace_back(static_cast<vacsacnt*>(record));
        return close_stream(h->acntFp, h->acntName) ? 1 : 0;
    }
    if (kind == VACS_USERS) {
        if (account == nullptr) return 0;
        if (!close_stream(h->userFp, h->userName)) return 0;
        h->users.clear();
        h->current = account;
        h->userName = moccl::FilenameHelper::join(account->folder1, kUsersFile);
        if (!open_stream(h->userFp, h->userName)) return 0;
        h->userLine = -1;
        while (void* record = __find(h, VACS_USERS))
            h->users.emplace_back(static_cast<vacsuser*>(record));
        return close_stream(h->userFp, h->userName) ? 1 : 0;
    }
    if (kind == VACS_PRIVILEGES) {
        if (account == nullptr) return 0;
        if (!close_stream(h->privFp, h->privName)) return 0;
        h->privAccount = account;
        h->privName = moccl::FilenameHelper::join(account->folder1, kPrivilegesFile);
        return open_stream(h->privFp, h->privName) ? 1 : 0;
    }
    return 0;
}

int vacs_reset(void* hv, vacs_t kind) {
    vacs_handle* h = handle_of(hv);
    if (h == nullptr) return 0;
    FILE* fp = kind == VACS_ACCOUNTS ? h->acntFp : kind == VACS_USERS ? h->userFp
             : kind == VACS_PRIVILEGES ? h->privFp : nullptr;
    if (fp == nullptr || std::fseek(fp, 0, SEEK_SET) != 0) return 0;
    if (kind == VACS_ACCOUNTS) h->acntLine = -1;
    if (kind == VACS_USERS) h->userLine = -1;
    return 1;
}

// 1 for a record line, -1 for a comment or a short line, 0 at the end of the file.
int vacs_readacnt(void* hv, vacsacnt* account) {
    vacs_handle* h = handle_of(hv);
    if (h == nullptr || h->acntFp == nullptr) return 0;
    std::string line;
    if (!read_line(h->acntFp, line)) return 0;
    account->linePos = ++h->acntLine;
    return split(line, account->columns, false) ? 1 : -1;
}

int vacs_readuser(void* hv, vacsuser* user) {
    vacs_handle* h = handle_of(hv);
    if (h == nullptr || h->userFp == nullptr) return 0;
    std::string line;
    if (!read_line(h->userFp, line)) return 0;
    user->linePos = ++h->userLine;
    return split(line, user->columns, true) ? 1 : -1;
}

int vacs_parse(void* record, void* account, vacs_t kind) {
    if (kind == VACS_ACCOUNTS) return parse_account(*static_cast<vacsacnt*>(record)) ? 1 : 0;
    if (kind == VACS_USERS)
        return parse_user(*static_cast<vacsuser*>(record), static_cast<vacsacnt*>(account)) ? 1 : 0;
    return 0;
}

void* __find(void* hv, vacs_t kind) {
    vacs_handle* h = handle_of(hv);
    if (h == nullptr) return nullptr;
    if (kind == VACS_ACCOUNTS) {
        auto record = std::make_unique<vacsacnt>();
        for (int r; (r = vacs_readacnt(h, record.get())) != 0;)
            if (r > 0 && parse_account(*record)) return record.release();
    } else if (kind == VACS_USERS) {
        auto record = std::make_unique<vacsuser>();
        for (int r; (r = vacs_readuser(h, record.get())) != 0;)
            if (r > 0 && parse_user(*record, h->current)) return record.release();
    }
    return nullptr;
}

void* vacs_findbyname(void* hv, vacs_t kind, const char* name) {
    vacs_handle* h = handle_of(hv);
    if (h == nullptr) return nullptr;
    auto matches = [&](const std::string& key) {
        return name == nullptr ||
               nam_wildcmp(name, static_cast<int>(std::strlen(name)), NAM_NS_LOCAL, key.c_str(),
                           static_cast<int>(key.size()), NAM_NS_LOCAL) == 0;
    };
    if (kind == VACS_ACCOUNTS) {
        while (!h->accounts.empty()) {
            std::unique_ptr<vacsacnt> record = std::move(h->accounts.front());
            h->accounts.pop_front();
            if (matches(record->name())) return record.release();
        }
    } else if (kind == VACS_USERS) {
        while (!h->users.empty()) {
            std::unique_ptr<vacsuser> record = std::move(h->users.front());
            h->users.pop_front();
            if (matches(record->name())) return record.release();
        }
    }
    return nullptr;
}

int vacs_writacnt(void* hv, vacsacnt* account) {
    vacs_handle* h = handle_of(hv);
    if (h == nullptr || account == nullptr) return 0;
    if (!rewrite_line(h->acntName, account->linePos, joined(account->columns))) {
        report(kWriteError, I18NMessage::SeverityError, &h->acntName);
        return 0;
    }
    return 1;
}

int vacs_writuser(void* hv, vacsuser* user) {
    vacs_handle* h = handle_of(hv);
    if (h == nullptr || user == nullptr) return 0;
    if (!rewrite_line(h->userName, user->linePos, joined(user->columns))) {
        report(kWriteError, I18NMessage::SeverityError, &h->userName);
        return 0;
    }
    return 1;
}

void str2map(const char* entry, vacs_priv* map) {
    if (entry == nullptr || map == nullptr || entry[0] == '\0') return;
    std::uint8_t set = 0;
    if (std::strlen(entry) >= 3) {
        for (const char* c = entry + 2; *c != '\0'; ++c) {
            switch (*c) {
                case 'R': set |= 1; break;
                case 'W': set |= 2; break;
                case 'E': set |= 4; break;
                case 'D': set |= 8; break;
                case '*': set = 15; break;
                default: break;
            }
        }
    }
    auto high = [&](int byte) { map->map[byte] = static_cast<std::uint8_t>((map->map[byte] & 0x0F) | (set << 4)); };
    auto low = [&](int byte) { map->map[byte] = static_cast<std::uint8_t>((map->map[byte] & 0xF0) | set); };
    switch (entry[0]) {
        case 'O': high(0); break;
        case '1': low(0); break;
        case '2': high(1); break;
        case '3': low(1); break;
        case 'U': high(2); break;
        default: break;
    }
}

int vacs_readpriv(void* hv, vacspriv* privileges) {
    vacs_handle* h = handle_of(hv);
    *privileges = vacspriv();
    if (h == nullptr || h->privFp == nullptr) return 1;
    std::rewind(h->privFp);
    while (std::fgets(privileges->line, sizeof privileges->line, h->privFp) != nullptr) {
        if (privileges->line[0] == '#') continue;
        std::string piece = privileges->line;
        std::size_t start = 0;
        while (start < piece.size()) {
            std::size_t end = piece.find_first_of(",\r\n", start);
            if (end == std::string::npos) end = piece.size();
            if (end > start) str2map(piece.substr(start, end - start).c_str(), &privileges->map);
            start = end + 1;
        }
    }
    return 1;
}

int vacs_authoriz(vacspriv*, char*, int) { return 1; }

int vacs_done(void* hv) {
    vacs_handle* h = handle_of(hv);
    if (h == nullptr) return 0;
    const bool closed = close_stream(h->acntFp, h->acntName) && close_stream(h->userFp, h->userName) &&
                        close_stream(h->privFp, h->privName);
    (void)closed;
    delete h;
    return 0;
}
