// The account files: reading the accounts and users with their folders, finding them by
// name, rewriting a line, the privilege map.
#include "job/vacs_accounts.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "core/moccl/filename_helper.h"
#include "diag/message.h"
#include "diag/module_table.h"
#include "job/replace_file.h"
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

// One of the two record files, accounts or users: its stream while it is read, its name,
// the index of the line read last and the records loaded from it.
template <class Record>
struct record_file {
    FILE* fp = nullptr;
    std::string name;
    long line = -1;
    std::list<std::unique_ptr<Record>> records;
};

struct vacs_handle {
    record_file<vacsacnt> accounts;
    vacsacnt* current = nullptr;  // the account whose users are read
    record_file<vacsuser> users;
    vacsacnt* privAccount = nullptr;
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

// Whether the columns can stand in a line that reads back as the same columns: a line end
// would split the record (and could start one of its own), a "," would shift the columns
// after it, and a NUL ends the text where it stands. The last column runs to the end of the
// line, so a "," there reads back as it was.
template <std::size_t N>
bool columns_fit(const std::array<std::string, N>& columns) {
    static constexpr std::string_view kAnywhere("\r\n\0", 3);
    static constexpr std::string_view kBeforeTheLast("\r\n\0,", 4);
    for (std::size_t i = 0; i < N; ++i) {
        if (columns[i].find_first_of(i + 1 < N ? kBeforeTheLast : kAnywhere) != std::string::npos)
            return false;
    }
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
// renaming it into place, so that no other line is touched and a failure leaves the file;
// the file keeps its permissions and owner, as a saved task file does.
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

    return job::ReplaceFileContents(file, content, false) == job::ReplaceResult::kReplaced;
}

// What sets the two record kinds apart: whether the last column may be missing, and how
// the folders are derived (a user's from its account's).
bool last_column_optional(const vacsacnt&) { return false; }
bool last_column_optional(const vacsuser&) { return true; }
bool parse_record(vacsacnt& a, const vacs_handle&) { return parse_account(a); }
bool parse_record(vacsuser& u, const vacs_handle& h) { return parse_user(u, h.current); }

record_file<vacsacnt>& file_of(vacs_handle& h, const vacsacnt*) { return h.accounts; }
record_file<vacsuser>& file_of(vacs_handle& h, const vacsuser*) { return h.users; }

// The next line of the open stream into the record: 1 a record line, -1 a comment or a short
// line, 0 at the end of the file.
template <class Record>
int read_record(record_file<Record>& file, Record& record) {
    if (file.fp == nullptr) return 0;
    std::string line;
    if (!read_line(file.fp, line)) return 0;
    record.linePos = ++file.line;
    return split(line, record.columns, last_column_optional(record)) ? 1 : -1;
}

// The next valid record of the open stream (owned by the caller), or null at its end.
template <class Record>
Record* next_valid(vacs_handle& h, record_file<Record>& file) {
    auto record = std::make_unique<Record>();
    for (int r; (r = read_record(file, *record)) != 0;)
        if (r > 0 && parse_record(*record, h)) return record.release();
    return nullptr;
}

// Reads every valid record of the file into its list, replacing what it held: 1, or 0 after
// 4144 when the file cannot be opened or closed.
template <class Record>
int load(vacs_handle& h, record_file<Record>& file) {
    if (!close_stream(file.fp, file.name)) return 0;
    file.records.clear();
    if (!open_stream(file.fp, file.name)) return 0;
    file.line = -1;
    while (Record* record = next_valid(h, file)) file.records.emplace_back(record);
    return close_stream(file.fp, file.name) ? 1 : 0;
}

// Takes records off the front of the list until one whose name matches the wildcard.
template <class Record>
Record* take_match(std::list<std::unique_ptr<Record>>& records, const char* name) {
    while (!records.empty()) {
        std::unique_ptr<Record> record = std::move(records.front());
        records.pop_front();
        if (name == nullptr ||
            nam_wildcmp(name, static_cast<int>(std::strlen(name)), NAM_NS_LOCAL,
                        record->name().c_str(), static_cast<int>(record->name().size()),
                        NAM_NS_LOCAL) == 0)
            return record.release();
    }
    return nullptr;
}

template <class Record>
int write_record(vacs_handle* h, Record* record) {
    if (h == nullptr || record == nullptr) return 0;
    const std::string& name = file_of(*h, record).name;
    if (!columns_fit(record->columns) ||
        !rewrite_line(name, record->linePos, joined(record->columns))) {
        report(kWriteError, I18NMessage::SeverityError, &name);
        return 0;
    }
    return 1;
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
    h->accounts.name = moccl::FilenameHelper::join(folder, kAccountsFile);
    return h;
}

std::string vacs_accounts_file(void* h) { return handle_of(h)->accounts.name; }
std::string vacs_users_file(void* h) { return handle_of(h)->users.name; }

int vacs_open(void* hv, vacs_t kind, vacsacnt* account) {
    vacs_handle* h = handle_of(hv);
    if (h == nullptr) return 0;
    if (kind == VACS_ACCOUNTS) return load(*h, h->accounts);
    if (kind == VACS_USERS) {
        if (account == nullptr) return 0;
        if (!close_stream(h->users.fp, h->users.name)) return 0;
        h->current = account;
        h->users.name = moccl::FilenameHelper::join(account->folder1, kUsersFile);
        return load(*h, h->users);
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
    FILE* fp = kind == VACS_ACCOUNTS ? h->accounts.fp : kind == VACS_USERS ? h->users.fp
             : kind == VACS_PRIVILEGES ? h->privFp : nullptr;
    if (fp == nullptr || std::fseek(fp, 0, SEEK_SET) != 0) return 0;
    if (kind == VACS_ACCOUNTS) h->accounts.line = -1;
    if (kind == VACS_USERS) h->users.line = -1;
    return 1;
}

int vacs_readacnt(void* hv, vacsacnt* account) {
    vacs_handle* h = handle_of(hv);
    return h == nullptr ? 0 : read_record(h->accounts, *account);
}

int vacs_readuser(void* hv, vacsuser* user) {
    vacs_handle* h = handle_of(hv);
    return h == nullptr ? 0 : read_record(h->users, *user);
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
    if (kind == VACS_ACCOUNTS) return next_valid(*h, h->accounts);
    if (kind == VACS_USERS) return next_valid(*h, h->users);
    return nullptr;
}

void* vacs_findbyname(void* hv, vacs_t kind, const char* name) {
    vacs_handle* h = handle_of(hv);
    if (h == nullptr) return nullptr;
    if (kind == VACS_ACCOUNTS) return take_match(h->accounts.records, name);
    if (kind == VACS_USERS) return take_match(h->users.records, name);
    return nullptr;
}

int vacs_writacnt(void* hv, vacsacnt* account) { return write_record(handle_of(hv), account); }

int vacs_writuser(void* hv, vacsuser* user) { return write_record(handle_of(hv), user); }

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
    const bool closed = close_stream(h->accounts.fp, h->accounts.name) &&
                        close_stream(h->users.fp, h->users.name) &&
                        close_stream(h->privFp, h->privName);
    (void)closed;
    delete h;
    return 0;
}
