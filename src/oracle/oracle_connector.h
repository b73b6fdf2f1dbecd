// OraclePlugin::OracleConnector: one session with one Oracle database over the Oracle client
// layer (oracle/client). It turns a connect string into Easy Connect aliases tried in turn,
// logs on (normally or as SYSDBA), learns the database's version, instance name and open
// mode, answers the check tool's questions (archive-log mode, tablespaces in backup mode,
// tablespaces and datafiles), takes tablespaces in and out of backup mode, and serves an
// online backup (log lists, log switch, control-file copy). Every Oracle error it cannot
// handle itself leaves it as an OracleException.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "diag/message.h"
#include "oracle/client/otl_connect.h"
#include "oracle/client/otl_exception.h"
#include "oracle/client/otl_stream.h"
#include "oracle/oracle_exception.h"

namespace OraclePlugin {

// Constants of the plug-in's selection syntax; nothing in the check tool reads them.
inline constexpr const char* ORA_PATTERN = "$ORA$";
inline constexpr const char* ORA_SQLPREFIX = "$ORA$:";
inline constexpr const char* SELECTION_DELIMITER = ",";
inline constexpr const char* SELECTION_QUOTE = "\"";
inline constexpr const char* SELECTION_SKIP = " \r\n";

// The privilege of a logon.
enum _eOraPriv : std::int32_t { eOraPrivNormal = 0, eOraPrivSysdba = 1 };

class OracleConnector : public otl_connect {
  public:
    OracleConnector() = default;
    OracleConnector(const OracleConnector&) = delete;
    OracleConnector& operator=(const OracleConnector&) = delete;

    // ---- connection (oracle_connector.cpp) -----------------------------------------------

    // "//" host [":" port] "/" service, "localhost" for an empty host.
    static std::string EasyConnectURI(const std::string& service, const std::string& host,
                                      const std::string& port);
    // "SERVICE[:port]" as an Easy Connect string on the local host.
    static std::string ConnectString(std::string service);

    // Replaces `aliases` by the Easy Connect strings to try for `connectString`: the string's
    // own host first, then each local address that differs from it.
    void getAliases(const std::string& connectString, std::vector<std::string>& aliases);

    // Opens the session through the first alias that attaches; SYSDBA for eOraPrivSysdba.
    // Raises nothing: an Oracle error is kept in m_lastError and the result is false.
    bool login(const std::string& user, const std::string& password,
               const std::string& connectString, _eOraPriv priv);

    // Logs on when no session is open, then reads version, instance name and open mode.
    // Returns true; failures raise OracleException.
    bool connect(const char* user, const char* password, const char* connectString, _eOraPriv priv);
    bool connect(const std::string& user, const std::string& password,
                 const std::string& connectString, _eOraPriv priv);

    // Ends the session, leaves the server and frees the client's handles. Raises the client's
    // otl_exception when the session end fails or no server is attached.
    void disconnect();

    bool isSysdbaPrivGranted() const { return true; }

    // ---- queries and reports (oracle_connector_queries.cpp) ------------------------------

    // The first column of the first row as text into `value`, which must hold it and its
    // terminating zero (a longer value raises ORA-01406 through the context). Returns true
    // or raises. The text-context form also keeps the error in m_lastError.
    bool getDbSingleValue(std::span<char> value, const std::string& sql,
                          const std::string& context);
    bool getDbSingleValue(std::span<char> value, const std::string& sql,
                          I18NMessage::Message context);
    // The same for an integer column.
    bool getDbNumSingleValue(int& value, const std::string& sql, const std::string& context);
    bool getDbNumSingleValue(int& value, const std::string& sql, I18NMessage::Message context);
    // Appends the first column of every row to `values`; true when `values` is not empty
    // afterwards.
    bool getList(std::vector<std::string>& values, const std::string& sql,
                 const std::string& context);
    bool getList(std::vector<std::string>& values, const std::string& sql,
                 I18NMessage::Message context);

    // Bytes the client sets aside for select-list column `column` (from 1) of an open stream;
    // 0 for no stream, column 0, or no select list.
    static int getOtlElementSize(otl_stream* stream, int column);
    // Closes and frees the stream, if any.
    static void otlClose(std::unique_ptr<otl_stream>& stream);

    bool isDbArchiveLogModeSet();
    bool isAnyTablespaceLocked();
    bool isTablespaceLocked(const std::string& name);
    std::vector<std::string> getTablespaceList();
    std::vector<std::string> getDatafileList(const std::string& tablespace);
    // The tablespace is read-only or not online.
    bool isTablespaceReadonly(const char* name);
    // BEGIN / END BACKUP of a tablespace; nothing on a read-only database or tablespace.
    bool setTablespaceBackupMode(const char* name);
    bool resetTablespaceBackupMode(const char* name);

    // Raise OracleException(context, the error's message, statement and variable texts, 1).
    [[noreturn]] void logOtlException(const char* context, const otl_exception& error);
    [[noreturn]] void logOtlException(const std::string& context, const otl_exception& error);
    [[noreturn]] void logOtlException(I18NMessage::Message context, const otl_exception& error);

    // ---- backup support (oracle_connector_backup.cpp) ------------------------------------

    bool getDbName(std::string& name);
    // The object `name` can be read and holds at least one row.
    bool isObjectVisible(const char* name);
    // The lowest sequence number of an inactive online log, "1" when there is none.
    std::string getLowestArchiveSequence();
    // Appends the non-empty values of the first column of `sql`'s rows; logs message 8277
    // once when empty values were met. True.
    bool getLogList(std::vector<std::string>& names, const std::string& sql);
    // Archived logs from sequence `sequence` (a decimal number) on.
    bool getArchiveLogList(std::vector<std::string>& names, const std::string& sequence);
    // Members of the current online log group.
    bool getOnlineLogList(std::vector<std::string>& names);
    // Three log switches; nothing on a read-only database.
    bool switchArchiveLog();
    // Writes the control file's script to the session's trace file and a copy of the control
    // file named BACKUP_<instance>_CONTROLFILE_<suffix>.CTL into the Oracle home (else beside
    // the trace file). Returns the trace file's path, then the copy's.
    std::vector<std::string> getControlFiles(const std::string& suffix);

    // ---- state ---------------------------------------------------------------------------

    std::int32_t dbVersion() const { return m_dbVersion; }
    bool isReadOnly() const { return m_readOnly; }
    bool isConnected() const { return m_connected; }
    bool isLoggedIn() const { return m_loggedIn; }
    const otl_exception& lastError() const { return m_lastError; }
    const std::string& instanceName() const { return m_instanceName; }
    const std::string& oracleHome() const { return m_oracleHome; }

  private:
    // Rows fetched at a time by every stream of the connector.
    static constexpr int kStreamBufferRows = 50;
    // Module number of the connector's own log messages.
    static constexpr int kMessageModule = 86;

    // Runs `sql` and hands the first column of each row, as text (NULL as empty text), to
    // `take`; the stream is closed before a client error leaves.
    void readFirstColumn(const std::string& sql, const std::function<void(const char*)>& take);
    // Reads the first value of `sql` into `text` or `number`; errors raise with `context`,
    // after being kept in m_lastError when `keepError`.
    template <class Context>
    bool singleValue(const std::string& sql, Context context, bool keepError, std::span<char> text,
                     int* number);
    template <class Context>
    bool list(std::vector<std::string>& values, const std::string& sql, Context context,
              bool keepError);
    // The ALTER TABLESPACE statement of the backup-mode operations.
    bool tablespaceBackupMode(const char* name, bool begin);
    // The trace file's path (step 2 of getControlFiles).
    std::string traceFilePath();

    std::int32_t m_dbVersion = 0;
    bool m_readOnly = false;
    bool m_connected = false;
    bool m_loggedIn = false;
    otl_exception m_lastError;
    std::string m_instanceName;
    std::string m_oracleHome;
};

}  // namespace OraclePlugin
