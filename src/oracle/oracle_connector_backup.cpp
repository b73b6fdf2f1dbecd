// OracleConnector: what an online backup needs of the database: its name, visibility of a
// catalogue object, archived and online logs, log switches, and a copy of the control file
// with the trace file that describes it.
#include <unistd.h>

#include <utility>

#include "core/moccl/filename_helper.h"
#include "diag/message_parameter.h"
#include "diag/module_table.h"
#include "names/vfilename.h"
#include "oracle/oracle_connector.h"
#include "oracle/oracle_host_helpers.h"
#include "oracle/oracle_trace.h"
#include "oracle/sql_names.h"

namespace OraclePlugin {

namespace {

using trace::oracle_trace;
using trace::Record;

// Bytes of the longest text an expression yields (4000) and its zero.
constexpr std::size_t kExpressionBytes = 4001;

// `path`, a name of the local name space, with its whole file part replaced by `filePart`
// (an empty one removes it, leaving the folder).
std::string withFilePart(const std::string& path, const std::string& filePart) {
    VFileName name(path, -1, false);
    name.SetPart(14, filePart);
    // The result is copied into the returned string, which does not depend on name once that is
    // destroyed. With an empty filePart, "/u01/trace/a.trc" yields the folder "/u01/trace/".
    return static_cast<const char*>(name.GetName());
}

}  // namespace

bool OracleConnector::getDbName(std::string& name) {
    char value[512] = {};
    getDbSingleValue(value, "SELECT name FROM v$database", I18NMessage::Message(6365));
    // Assigned only after the query has succeeded; when it raises, the caller's string keeps its
    // old value.
    name = value;
    return true;
}

bool OracleConnector::isObjectVisible(const char* name) {
    // A null pointer is treated like an empty name, because std::string must not be built from
    // null.
    std::string text = name != nullptr ? name : "";
    I18NMessage::Message context(6391, I18NMessage::Parameter(text));
    std::optional<std::string> reference = sql::object_name_reference(text);
    // A name that cannot be written as an identifier is reported before any statement is sent. The
    // call does not return, so context is moved from once on either path and is still whole for
    // the query below.
    if (!reference) logOtlException(std::move(context), sql::unusable_name("the object", text));
    int count = 0;
    // An object that does not exist or may not be read makes the query fail and raises. False
    // therefore means one thing only: the object was read and holds no row.
    getDbNumSingleValue(count, "SELECT COUNT(*) FROM " + *reference, std::move(context));
    return count >= 1;
}

std::string OracleConnector::getLowestArchiveSequence() {
    char value[512] = {};
    // MIN without GROUP BY returns one row even when no log is inactive. Its value is then NULL,
    // which NVL turns into 1, so the query does not run into the case of no rows.
    getDbSingleValue(value,
                     "SELECT NVL(TO_CHAR(MIN(sequence#)), 1)  FROM v$log WHERE status = 'INACTIVE'",
                     I18NMessage::Message(6368));
    return value;
}

bool OracleConnector::getLogList(std::vector<std::string>& names, const std::string& sql) {
    oracle_trace(Record::Enter, gl_TraceSourceFile, "getLogList", __LINE__,
                 [&](std::ostream& out) { out << " sql[" << sql << "]"; });
    int empty = 0;
    try {
        // NULL names arrive here as empty text and are only counted. The others are appended
        // behind what names already holds, and rows taken before a client error stay in it.
        readFirstColumn(sql, [&](const char* value) {
            if (*value == '\0') {
                ++empty;
            } else {
                names.emplace_back(value);
            }
        });
    } catch (const otl_exception& error) {
        m_lastError = error;
        logOtlException(I18NMessage::Message(6370), error);
    }
    // The warning comes after the loop, so many empty names cause one message, not one for each
    // row.
    if (empty > 0) {
        I18NMessage::Message::LogMsg(8277, msg_mod2str(kMessageModule),
                                     I18NMessage::SeverityWarning);
    }
    oracle_trace(Record::Exit, gl_TraceSourceFile, "getLogList", __LINE__,
                 [](std::ostream& out) { out << " retVal[1]"; });
    return true;
}

bool OracleConnector::getArchiveLogList(std::vector<std::string>& names,
                                        const std::string& sequence) {
    // The sequence goes into the statement as a number, so it must be one.
    if (!sql::is_unsigned_number(sequence)) {
        // The refusal takes the same way out as a client error, with message 6370, so a caller
        // handles both alike.
        otl_exception refusal = sql::unusable_name("the log sequence", sequence);
        m_lastError = refusal;
        logOtlException(I18NMessage::Message(6370), refusal);
    }
    // Sequence numbers start again after a RESETLOGS, so a number can occur more than once. The
    // subquery takes the newest log with this sequence by its first change number and leaves out
    // everything older: if sequence 40 exists with first changes 1000 and 9000, only logs from
    // 9000 on qualify. When no log has the sequence, MAX is NULL, the comparison is not true for
    // any row and nothing is listed.
    return getLogList(
        names, "SELECT arch.name  FROM v$archived_log arch WHERE arch.sequence# >= " + sequence +
                   "   AND arch.first_change# >= (SELECT MAX(first_change#)                     "
                   "           FROM v$archived_log                               WHERE "
                   "sequence# = " +
                   sequence + ")");
}

bool OracleConnector::getOnlineLogList(std::vector<std::string>& names) {
    // A group can have several members, each a copy of the same log, and each is listed. The
    // result comes from getList, so it is false when names is still empty afterwards.
    return getList(names,
                   "SELECT member  FROM v$logfile logfile, v$log log WHERE logfile.group# = "
                   "log.group#   AND log.status = 'CURRENT'",
                   I18NMessage::Message(6375));
}

bool OracleConnector::switchArchiveLog() {
    if (m_readOnly) return true;
    try {
        // The first switch that fails ends the loop; switches already made are not undone.
        for (int i = 0; i < 3; ++i) direct_exec("ALTER SYSTEM ARCHIVE LOG CURRENT");
    } catch (const otl_exception& error) {
        m_lastError = error;
        logOtlException(I18NMessage::Message(6374), error);
    }
    return true;
}

std::string OracleConnector::traceFilePath() {
    // m_dbVersion is the version without dots, so "8.1.7.4.0" gives 81740 and takes this branch,
    // while "9.2.0.1.0" gives 92010 and does not. connect must have run before, since both the
    // version and m_instanceName come from it.
    if (m_dbVersion < 90000) {
        // Releases before 9 name the file after the server process and the identifier.
        char folder[512] = {};
        getDbSingleValue(folder, "SELECT value  FROM v$parameter WHERE name = 'user_dump_dest'",
                         I18NMessage::Message(7097));
        // Joining with an empty name leaves the folder ending in a separator, which the file name
        // appended below relies on.
        std::string path = moccl::FilenameHelper::join(folder, "");

        char spid[512] = {};
        getDbSingleValue(spid,
                         "SELECT p.spid  FROM v$session s, v$process p WHERE s.paddr = p.addr   "
                         "AND s.process LIKE '" +
                             std::to_string(::getpid()) + "%'",
                         std::string("Could not get the server PID for the current connection "
                                     "to Oracle."));
        // With instance ORCL and server process 4711 the name so far is "ORCL_ora_4711".
        path += m_instanceName + "_ora_" + spid;

        int identifierSet = 0;
        // One of the two halves of the UNION matches, giving 0 for an unset identifier and 1 for a
        // set one. The identifier itself is read only in the second case, which turns the example
        // into "ORCL_ora_4711_nightly.trc".
        getDbNumSingleValue(identifierSet,
                            "SELECT 0  FROM v$parameter WHERE name = 'tracefile_identifier'   AND "
                            "value IS NULL UNION SELECT 1  FROM v$parameter WHERE name = "
                            "'tracefile_identifier'   AND value IS NOT NULL",
                            std::string("Could not obtain TRACEFILE_IDENTIFIER for the current "
                                        "connection to Oracle."));
        if (identifierSet == 1) {
            char identifier[512] = {};
            getDbSingleValue(identifier,
                             "SELECT value  FROM v$parameter WHERE name = 'tracefile_identifier'",
                             I18NMessage::Message(7102));
            path += std::string("_") + identifier;
        }
        return path + ".trc";
    }
    // The whole path comes back as one concatenated expression, so the buffer has room for the
    // longest such text; a value that does not fit would raise ORA-01406.
    std::vector<char> path(kExpressionBytes, '\0');
    // The session finds itself by its audit id and its server process by address. NVL2 adds the
    // underscore and the trace identifier only when there is one. This name starts with db_name,
    // whereas the branch above uses the instance name.
    getDbSingleValue(
        path,
        "SELECT u_dump.value   ||        '/' ||       db_name.value  || '_ora_' ||       "
        "v$process.spid ||       NVL2(v$process.traceid,            '_' || v$process.traceid, "
        "NULL) ||       '.trc'  FROM v$parameter u_dump       CROSS JOIN v$parameter db_name     "
        "  CROSS JOIN v$process       CROSS JOIN v$session WHERE u_dump.name  = "
        "'user_dump_dest'   AND db_name.name = 'db_name'   AND v$session.audsid = "
        "sys_context('userenv', 'sessionid')   AND v$process.addr = v$session.paddr",
        I18NMessage::Message(6371));
    return path.data();
}

std::vector<std::string> OracleConnector::getControlFiles(const std::string& suffix) {
    std::vector<std::string> files;
    try {
        // The suffix becomes part of a file name: it must not lead out of the folder.
        if (!sql::is_file_name_word(suffix)) throw sql::unusable_name("the suffix", suffix);
        // The trace file is written before its path is worked out, and the path is needed below as
        // the fallback folder for the copy.
        direct_exec("ALTER DATABASE BACKUP CONTROLFILE TO TRACE");
        files.push_back(traceFilePath());
    } catch (const otl_exception& error) {
        // A refused suffix is thrown as the same exception type and arrives here too, so it is
        // kept in m_lastError and raised with message 6372.
        m_lastError = error;
        logOtlException(I18NMessage::Message(6372), error);
    }

    try {
        m_oracleHome = oracleHomeBySID(m_instanceName);
        // Without a home for this instance the copy goes beside the trace file: an empty file part
        // cuts the trace file's path down to its folder.
        if (m_oracleHome.empty()) m_oracleHome = withFilePart(files.front(), "");
        // The join comes first so that the folder ends in a separator; otherwise its last
        // component would count as the file part and be replaced. From here on m_oracleHome holds
        // the path of the copy, not a folder. Each call looks the home up afresh, so names do not
        // pile up.
        m_oracleHome = withFilePart(moccl::FilenameHelper::join(m_oracleHome, ""),
                                    "BACKUP_" + m_instanceName + "_CONTROLFILE_" + suffix + ".CTL");
        // DDL takes no bind variables, so the path has to stand in the statement as a quoted
        // literal. REUSE lets a copy with the same name be overwritten.
        direct_exec("ALTER DATABASE      BACKUP CONTROLFILE      TO '" +
                    sql::literal_text(m_oracleHome) + "'      REUSE");
        // Added only once the copy exists. If the statement fails, the method raises and the trace
        // file from the first step stays on disk.
        files.push_back(m_oracleHome);
    } catch (const otl_exception& error) {
        m_lastError = error;
        logOtlException(I18NMessage::Message(6372), error);
    }
    return files;
}

}  // namespace OraclePlugin
