// The ALTER statements the stand-in carries out, recognised from their tokens:
//   ALTER TABLESPACE name BEGIN BACKUP | END BACKUP
//   ALTER SYSTEM ARCHIVE LOG CURRENT
//   ALTER DATABASE BACKUP CONTROLFILE TO TRACE
//   ALTER DATABASE BACKUP CONTROLFILE TO 'path' [REUSE]
// Keywords in any case; an unquoted name is upper-cased, a quoted one kept as written.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <variant>

#include "oracle/client/standin/sql_lexer.h"

namespace qk::oracle_standin {

struct TablespaceBackup {
    std::string tablespace;
    bool begin = true;  // BEGIN BACKUP, else END BACKUP
};

struct ArchiveLogCurrent {};

struct ControlfileToTrace {};

struct ControlfileCopy {
    std::string path;
    bool reuse = false;
};

using AlterStatement =
    std::variant<TablespaceBackup, ArchiveLogCurrent, ControlfileToTrace, ControlfileCopy>;

// Nothing when the tokens are none of the forms above.
std::optional<AlterStatement> parse_alter(std::span<const SqlToken> tokens);

}  // namespace qk::oracle_standin
