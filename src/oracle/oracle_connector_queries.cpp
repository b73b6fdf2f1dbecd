// OracleConnector: the query primitives, the reports of the check tool, backup mode of
// tablespaces, and the conversion of the client's errors into OracleException.
#include <utility>

#include "diag/message_parameter.h"
#include "oracle/oracle_connector.h"
#include "oracle/oracle_trace.h"
#include "oracle/sql_names.h"

namespace OraclePlugin {

namespace {

using trace::oracle_trace;
using trace::Record;

// Joins each data file to its backup status and counts the ACTIVE ones. The text ends inside its
// WHERE clause so that isTablespaceLocked can append a further AND condition, while
// isAnyTablespaceLocked sends it as it stands. A clause such as ORDER BY or GROUP BY added at the
// end would break that appending.
constexpr const char* kLockedCount =
    "SELECT COUNT(*)  FROM dba_data_files d, v$backup b WHERE b.file# = d.file_id   AND b.status "
    "= 'ACTIVE'";

// The caller passes its own name and __LINE__, because __LINE__ written in here would put this
// helper's position into every record.
void traceReturned(const char* func, unsigned line, bool result) {
    oracle_trace(Record::Exit, gl_TraceSourceFile, func, line, [&](std::ostream& out) {
        out << (result ? " returned true" : " returned false");
    });
}

}  // namespace

// ---- errors ------------------------------------------------------------------------------

void OracleConnector::logOtlException(const char* context, const otl_exception& error) {
    // A null context becomes an empty string, since building a std::string from a null pointer is
    // undefined.
    logOtlException(std::string(context != nullptr ? context : ""), error);
}

// Despite the name, this always leaves by throwing. Callers rely on that: code after the call in
// their catch blocks is not reached, so anything to be kept, such as m_lastError, must be stored
// before calling.
void OracleConnector::logOtlException(const std::string& context, const otl_exception& error) {
    throw OracleException(context, error.msg, error.stm_text, error.var_info,
                          OracleException::eError);
}

// Same conversion for a translatable context. The message is taken by value and moved on, so a
// caller that has finished with its own can move it in.
void OracleConnector::logOtlException(I18NMessage::Message context, const otl_exception& error) {
    throw OracleException(std::move(context), error.msg, error.stm_text, error.var_info,
                          OracleException::eError);
}

// ---- primitives --------------------------------------------------------------------------

int OracleConnector::getOtlElementSize(otl_stream* stream, int column) {
    // Zero is the answer for a null stream, a column below 1 and a column past the last one.
    // Columns count from 1, so column 1 reads columns[0].
    int size = 0;
    if (stream != nullptr && column > 0) {
        std::span<const otl_column_desc> columns = stream->describe_select();
        // The cast is sound only because column > 0 was tested first; a negative number would turn
        // into a huge unsigned one.
        if (static_cast<std::size_t>(column) <= columns.size())
            size = columns[column - 1].elem_size;
    }
    oracle_trace(Record::Detail, gl_TraceSourceFile, "getOtlElementSize", __LINE__,
                 [&](std::ostream& out) { out << "lSize[" << size << "]"; });
    return size;
}

// Leaves the caller's pointer null, so a second call on it returns at once. That lets the catch
// blocks call it without knowing whether the stream was ever created or has been closed already.
void OracleConnector::otlClose(std::unique_ptr<otl_stream>& stream) {
    if (!stream) return;
    // A stream that does not report good() is destroyed without an explicit close().
    if (stream->good()) stream->close();
    stream.reset();
}

// Shared body of the four single-value getters. A non-null number selects an integer read and text
// is then ignored; otherwise the value goes into text. The result is true whenever the call
// returns, with or without a row, so a caller that must notice a missing row has to preset its
// variable.
template <class Context>
bool OracleConnector::singleValue(const std::string& sql, Context context, bool keepError,
                                  std::span<char> text, int* number) {
    // Declared outside the try so that the catch block can still reach and close it. If the
    // constructor throws, it is still null there.
    std::unique_ptr<otl_stream> stream;
    try {
        stream = std::make_unique<otl_stream>(kStreamBufferRows, sql, *this);
        // No row leaves the caller's value as it was.
        if (!stream->eof()) {
            if (number != nullptr) {
                *stream >> *number;
            } else {
                *stream >> text;
            }
        }
        // Closing within the try gives an error raised by the close the same conversion as one
        // raised by the query.
        otlClose(stream);
    } catch (const otl_exception& error) {
        otlClose(stream);
        // Must come before logOtlException, which throws. Only the text-context overloads pass
        // keepError as true.
        if (keepError) m_lastError = error;
        // The type of Context picks the overload: a std::string becomes the exception's text, a
        // Message its translatable part.
        logOtlException(std::move(context), error);
    }
    return true;
}

// The text-context form, which records a failure in m_lastError. The value is traced as a C
// string, and without a row the buffer is unchanged, so the caller should pass one that already
// holds a terminated string.
bool OracleConnector::getDbSingleValue(std::span<char> value, const std::string& sql,
                                       const std::string& context) {
    oracle_trace(Record::Enter, gl_TraceSourceFile, "getDbSingleValue", __LINE__,
                 [&](std::ostream& out) { out << " sql[" << sql << "]"; });
    bool result = singleValue(sql, context, true, value, nullptr);
    oracle_trace(Record::Detail, gl_TraceSourceFile, "getDbSingleValue", __LINE__,
                 [&](std::ostream& out) { out << "Value: value[" << value.data() << "]"; });
    oracle_trace(Record::Exit, gl_TraceSourceFile, "getDbSingleValue", __LINE__,
                 [&](std::ostream& out) { out << " retVal[" << result << "]"; });
    return result;
}

// The message-context form: it leaves m_lastError alone on failure and does not trace the value
// read.
bool OracleConnector::getDbSingleValue(std::span<char> value, const std::string& sql,
                                       I18NMessage::Message context) {
    oracle_trace(Record::Enter, gl_TraceSourceFile, "getDbSingleValue", __LINE__,
                 [&](std::ostream& out) { out << " sql[" << sql << "]"; });
    bool result = singleValue(sql, std::move(context), false, value, nullptr);
    oracle_trace(Record::Exit, gl_TraceSourceFile, "getDbSingleValue", __LINE__,
                 [&](std::ostream& out) { out << " retVal[" << result << "]"; });
    return result;
}

bool OracleConnector::getDbNumSingleValue(int& value, const std::string& sql,
                                          const std::string& context) {
    oracle_trace(Record::Enter, gl_TraceSourceFile, "getDbNumSingleValue", __LINE__,
                 [&](std::ostream& out) { out << " sql[" << sql << "]"; });
    // The empty span is never written to, because the non-null &value selects the integer read.
    bool result = singleValue(sql, context, true, {}, &value);
    oracle_trace(Record::Exit, gl_TraceSourceFile, "getDbNumSingleValue", __LINE__,
                 [&](std::ostream& out) { out << " retVal[" << result << "]"; });
    return result;
}

bool OracleConnector::getDbNumSingleValue(int& value, const std::string& sql,
                                          I18NMessage::Message context) {
    oracle_trace(Record::Enter, gl_TraceSourceFile, "getDbNumSingleValue", __LINE__,
                 [&](std::ostream& out) { out << " sql[" << sql << "]"; });
    bool result = singleValue(sql, std::move(context), false, {}, &value);
    oracle_trace(Record::Exit, gl_TraceSourceFile, "getDbNumSingleValue", __LINE__,
                 [&](std::ostream& out) { out << " retVal[" << result << "]"; });
    return result;
}

// Hands the value of each row to take. The pointer refers to one buffer that the next row
// overwrites, so take must copy what it wants to keep.
void OracleConnector::readFirstColumn(const std::string& sql,
                                      const std::function<void(const char*)>& take) {
    std::unique_ptr<otl_stream> stream;
    try {
        stream = std::make_unique<otl_stream>(kStreamBufferRows, sql, *this);
        // One byte more than the described size of column 1, so a size of 31 gives 32 bytes. The
        // stream has to be open first, because the size comes from its description.
        std::vector<char> buffer(static_cast<std::size_t>(getOtlElementSize(stream.get(), 1)) + 1,
                                 '\0');
        while (!stream->eof()) {
            *stream >> std::span<char>(buffer);
            take(buffer.data());
        }
        otlClose(stream);
    } catch (const otl_exception&) {
        otlClose(stream);
        // Passed on unconverted, because the context for the message is known only to the caller.
        throw;
    }
}

// Appends to values without clearing it. If the query fails midway, the rows already read stay in
// the vector although the call throws.
template <class Context>
bool OracleConnector::list(std::vector<std::string>& values, const std::string& sql,
                           Context context, bool keepError) {
    oracle_trace(Record::Enter, gl_TraceSourceFile, "getList", __LINE__,
                 [&](std::ostream& out) { out << " sql[" << sql << "]"; });
    try {
        readFirstColumn(sql, [&](const char* value) { values.emplace_back(value); });
    } catch (const otl_exception& error) {
        if (keepError) m_lastError = error;
        logOtlException(std::move(context), error);
    }
    // Looks at the whole vector, not at the rows just read: a vector that came in with one entry
    // gives true even when the query finds nothing.
    bool result = !values.empty();
    oracle_trace(Record::Exit, gl_TraceSourceFile, "getList", __LINE__,
                 [&](std::ostream& out) { out << " retVal[" << result << "]"; });
    return result;
}

bool OracleConnector::getList(std::vector<std::string>& values, const std::string& sql,
                              const std::string& context) {
    return list(values, sql, context, true);
}

bool OracleConnector::getList(std::vector<std::string>& values, const std::string& sql,
                              I18NMessage::Message context) {
    return list(values, sql, std::move(context), false);
}

// ---- reports -----------------------------------------------------------------------------

bool OracleConnector::isDbArchiveLogModeSet() {
    // The zeroed buffer makes a query without a row read as an empty mode, which gives false.
    char mode[512] = {};
    getDbSingleValue(mode, "SELECT log_mode  FROM v$database", I18NMessage::Message(6376));
    // The whole text is compared; a substring search would also accept NOARCHIVELOG.
    bool result = std::string_view(mode) == "ARCHIVELOG";
    traceReturned("isDbArchiveLogModeSet", __LINE__, result);
    return result;
}

bool OracleConnector::isAnyTablespaceLocked() {
    // Starts at 0 because singleValue does not touch it when there is no row.
    int count = 0;
    getDbNumSingleValue(count, kLockedCount, I18NMessage::Message(6373));
    bool result = count >= 1;
    traceReturned("isAnyTablespaceLocked", __LINE__, result);
    return result;
}

bool OracleConnector::isTablespaceLocked(const std::string& name) {
    int count = 0;
    // The std::string context selects the overload that keeps the error, so a failure here shows
    // up in m_lastError, unlike one in isAnyTablespaceLocked. The name passes through literal_text
    // because it lands between single quotes.
    getDbNumSingleValue(
        count,
        std::string(kLockedCount) + "   AND d.tablespace_name = '" + sql::literal_text(name) + "'",
        std::string("isTablespaceLocked: Unable to retrieve count of datafiles in backup mode"));
    bool result = count >= 1;
    traceReturned("isTablespaceLocked", __LINE__, result);
    return result;
}

std::vector<std::string> OracleConnector::getTablespaceList() {
    std::vector<std::string> names;
    // The result of getList can be ignored: names starts empty, so an empty list already says that
    // nothing was found.
    getList(names,
            "SELECT DISTINCT t.tablespace_name  FROM dba_tablespaces t WHERE t.contents <> "
            "'TEMPORARY' ORDER BY t.tablespace_name",
            I18NMessage::Message(6369));
    traceReturned("getTablespaceList", __LINE__, !names.empty());
    return names;
}

std::vector<std::string> OracleConnector::getDatafileList(const std::string& tablespace) {
    std::vector<std::string> names;
    // The views are joined on the tablespace number, and a name that matches nothing yields an
    // empty list, not an error.
    getList(
        names,
        "SELECT f.name  FROM v$tablespace t, v$datafile f WHERE t.ts# = f.ts#   AND t.name = '" +
            sql::literal_text(tablespace) + "'",
        I18NMessage::Message(6392, I18NMessage::Parameter(tablespace)));
    traceReturned("getDatafileList", __LINE__, !names.empty());
    return names;
}

// True for any status other than ONLINE, so an OFFLINE tablespace counts as well. An unknown or
// null name matches no row and gives false.
bool OracleConnector::isTablespaceReadonly(const char* name) {
    std::string text = name != nullptr ? name : "";
    int count = 0;
    getDbNumSingleValue(count,
                        "SELECT COUNT(*)  FROM dba_tablespaces WHERE tablespace_name = '" +
                            sql::literal_text(text) +
                            "'   AND (   (status = 'READ ONLY')        OR (status <> 'ONLINE'))",
                        I18NMessage::Message(6395, I18NMessage::Parameter(text)));
    bool result = count >= 1;
    traceReturned("isTablespaceReadonly", __LINE__, result);
    return result;
}

bool OracleConnector::setTablespaceBackupMode(const char* name) {
    return tablespaceBackupMode(name, true);
}

bool OracleConnector::resetTablespaceBackupMode(const char* name) {
    return tablespaceBackupMode(name, false);
}

// True means either that the ALTER was executed or that it was skipped as not applicable; a
// refusal by the database is thrown. The read-only flag is tested first, so a read-only database
// is not even queried. An error in the status query carries that query's own context, since it
// happens before the try.
bool OracleConnector::tablespaceBackupMode(const char* name, bool begin) {
    std::string text = name != nullptr ? name : "";
    oracle_trace(Record::Enter, gl_TraceSourceFile,
                 begin ? "setTablespaceBackupMode" : "resetTablespaceBackupMode", __LINE__,
                 [&](std::ostream& out) { out << " name[" << text << "]"; });
    // A database or tablespace that cannot be written is left alone.
    if (m_readOnly || isTablespaceReadonly(text.c_str())) return true;

    I18NMessage::Message context(begin ? 6393 : 6394, I18NMessage::Parameter(text));
    try {
        // The name must match the stored one exactly, so it is turned into an identifier first:
        // SYSTEM goes in bare, while a lower-case name needs quotes. No identifier means that no
        // statement is sent.
        std::optional<std::string> identifier = sql::stored_name_identifier(text);
        if (!identifier) throw sql::unusable_name("the tablespace", text);
        direct_exec("ALTER TABLESPACE " + *identifier + (begin ? " BEGIN BACKUP" : " END BACKUP"));
    } catch (const otl_exception& error) {
        // Kept here by hand although the context is a Message; the primitives with such a context
        // do not keep it.
        m_lastError = error;
        logOtlException(std::move(context), error);
    }
    return true;
}

}  // namespace OraclePlugin
