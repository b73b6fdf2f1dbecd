// OracleConnector: aliases of a connect string, logon, discovery and disconnect.
#include "oracle/oracle_connector.h"

#include <charconv>
#include <utility>

#include "diag/message_parameter.h"
#include "diag/module_table.h"
#include "oracle/client/oci_initialize.h"
#include "oracle/oracle_host_helpers.h"
#include "oracle/oracle_trace.h"

namespace OraclePlugin {

namespace {

using trace::oracle_trace;
using trace::Record;

// The version text without its dots, read as a decimal number (0 when it holds none).
std::int32_t versionNumber(const std::string& dotless) {
    // from_chars stops at the first character that is no digit and leaves value untouched on
    // failure, so text without leading digits, or a number too large for 32 bits, gives 0.
    // "8.1.7.4.0" reaches this as "81740" and "19.0.0.0.0" as "190000"; traceFilePath compares the
    // result with 90000.
    std::int32_t value = 0;
    std::from_chars(dotless.data(), dotless.data() + dotless.size(), value);
    return value;
}

}  // namespace

std::string OracleConnector::EasyConnectURI(const std::string& service, const std::string& host,
                                            const std::string& port) {
    std::string uri = "//" + (host.empty() ? std::string("localhost") : host);
    // The colon goes in only together with a port, so service "ORCL" with an empty host and port
    // becomes "//localhost/ORCL", and with port "1521" it becomes "//localhost:1521/ORCL".
    if (!port.empty()) uri += ":" + port;
    return uri + "/" + service;
}

std::string OracleConnector::ConnectString(std::string service) {
    std::string host = "//localhost";
    std::size_t colon = service.find(':');
    if (colon != std::string::npos) {
        // The port, colon included, must be copied before resize cuts it off the service.
        // "ORCL:1521" adds ":1521" to the host, leaves "ORCL" as the service and ends as
        // "//localhost:1521/ORCL"; without a colon the text is the service alone.
        host += service.substr(colon);
        service.resize(colon);
    }
    host += "/" + service;
    oracle_trace(Record::Exit, gl_TraceSourceFile, "ConnectString", __LINE__,
                 [&](std::ostream& out) { out << " host[" << host << "]"; });
    return host;
}

void OracleConnector::getAliases(const std::string& connectString,
                                 std::vector<std::string>& aliases) {
    std::string rest = connectString.starts_with("//") ? connectString.substr(2)
                       : connectString.empty()         ? std::string()
                                                       : connectString.substr(1);
    std::string host;
    std::string port;
    std::string service;
    // The first colon and the last slash split the rest into host, port and service. For
    // "db1:1521/ORCL" they are at 3 and 8, so the port is the 8 - 3 - 1 = 4 characters from
    // position 4, "1521", and the service is "ORCL".
    std::size_t colon = rest.find(':');
    std::size_t slash = rest.rfind('/');
    // A ":" after the last "/" belongs to the service, not to the listener.
    if (colon != std::string::npos && slash != std::string::npos && slash < colon) {
        // Dropping the colon sends text such as "db1/ORCL:x" to the branch that knows only a
        // slash: host "db1", service "ORCL:x", no port.
        colon = std::string::npos;
    }
    if (colon != std::string::npos && slash != std::string::npos) {
        host = rest.substr(0, colon);
        port = rest.substr(colon + 1, slash - colon - 1);
        service = rest.substr(slash + 1);
    } else if (colon != std::string::npos) {
        host = rest.substr(0, colon);
        port = rest.substr(colon + 1);
    } else if (slash != std::string::npos) {
        host = rest.substr(0, slash);
        service = rest.substr(slash + 1);
    } else {
        host = rest;
    }

    aliases.clear();
    // The requested host is added without any condition, so the list has at least one entry and
    // login tries that host before the local addresses.
    aliases.push_back(EasyConnectURI(service, host, port));
    for (const std::string& address : host_addresses()) {
        // The comparison is by text. A host given by name is therefore not matched with its own
        // address, and that address is still added as a further alias.
        if (address == host) continue;
        std::string alias = EasyConnectURI(service, address, port);
        oracle_trace(Record::Detail, gl_TraceSourceFile, "getAliases", __LINE__,
                     [&](std::ostream& out) { out << "Alias: tmpalias[" << alias << "]"; });
        // The move empties alias, so it has to come after the trace that prints it.
        aliases.push_back(std::move(alias));
    }
}

bool OracleConnector::login(const std::string& user, const std::string& password,
                            const std::string& connectString, _eOraPriv priv) {
    // The password is never traced.
    oracle_trace(Record::Enter, gl_TraceSourceFile, "login", __LINE__, [&](std::ostream& out) {
        out << " user[" << user << "] alias[" << connectString << "]";
    });
    // Cleared first, so that only a session begun by this call can make the result true.
    m_loggedIn = false;
    try {
        std::vector<std::string> aliases;
        getAliases(connectString, aliases);
        OCIInitialize(OCI_DEFAULT, nullptr, nullptr, nullptr, nullptr);

        bool attached = false;
        // Attaching and beginning the session are separate steps. Only a failed attach moves on to
        // the next alias; once one has attached, a refused user or password ends the attempt
        // without trying the others.
        for (auto ii = aliases.begin(); ii != aliases.end() && !attached; ++ii) {
            oracle_trace(Record::Detail, gl_TraceSourceFile, "login", __LINE__,
                         [&](std::ostream& out) {
                             out << "login connecting to (*ii).c_str()[" << *ii << "]";
                         });
            try {
                server_attach(*ii);
                attached = true;
                oracle_trace(Record::Detail, gl_TraceSourceFile, "login", __LINE__,
                             [](std::ostream& out) { out << "login attach successful"; });
            } catch (const otl_exception& error) {
                // Each failed alias overwrites the error of the one before, so after the loop the
                // last failure remains. It stays in m_lastError even when a later alias attaches,
                // so the return value decides, not m_lastError.
                m_lastError = error;
                // The caller's connect string and user replace the texts of the client error, so
                // that a report names what was asked for and not the alias derived from it.
                m_lastError.stm_text = connectString;
                m_lastError.var_info = user;
            }
        }
        if (attached) {
            try {
                session_begin(user, password, 0,
                              priv == eOraPrivSysdba ? otl_session_sysdba : otl_session_default);
                m_loggedIn = true;
                oracle_trace(Record::Detail, gl_TraceSourceFile, "login", __LINE__,
                             [](std::ostream& out) { out << "login session begin successfully"; });
            } catch (const otl_exception& error) {
                // The error is saved before logoff runs; an error of logoff itself is dropped, so
                // the reason for the refused session is what the caller finds.
                m_lastError = error;
                // Leave the server again, so that a later logon can attach afresh.
                try {
                    logoff();
                } catch (const otl_exception&) {
                }
            }
        }
    } catch (...) {
        // Whatever the inner handlers do not take, such as a failure while the aliases are built,
        // ends here as a false result.
        m_loggedIn = false;
    }
    oracle_trace(Record::Exit, gl_TraceSourceFile, "login", __LINE__,
                 [&](std::ostream& out) { out << " m_loggedIn[" << (m_loggedIn ? 1 : 0) << "]"; });
    return m_loggedIn;
}

bool OracleConnector::connect(const std::string& user, const std::string& password,
                              const std::string& connectString, _eOraPriv priv) {
    // Passing the char pointers selects the other overload; passing the strings themselves would
    // call this one again without end.
    return connect(user.c_str(), password.c_str(), connectString.c_str(), priv);
}

bool OracleConnector::connect(const char* user, const char* password, const char* connectString,
                              _eOraPriv priv) {
    oracle_trace(Record::Enter, gl_TraceSourceFile, "connect", __LINE__,
                 [&](std::ostream& out) { out << " user[" << user << "]"; });
    try {
        // With a session already open the logon is skipped and only the database's properties are
        // read again. The pointers must not be null when login is called, since it takes them as
        // std::string.
        if (!m_loggedIn) {
            oracle_trace(Record::Detail, gl_TraceSourceFile, "connect", __LINE__,
                         [](std::ostream& out) { out << "connect not logged in"; });
            if (!login(user, password, connectString, priv)) {
                oracle_trace(Record::Detail, gl_TraceSourceFile, "connect", __LINE__,
                             [&](std::ostream& out) {
                                 out << "connect login failed alias[" << connectString << "] user["
                                     << user << "]";
                             });
                // The handler at the end of this function catches this and turns it into an
                // OracleException with message 6364, the same path as for other client errors
                // raised here.
                throw m_lastError;
            }
        }

        char value[512] = {};
        getDbSingleValue(value, "SELECT version FROM v$instance", I18NMessage::Message(6362));
        std::string version;
        // The dots are removed because versionNumber would stop at the first one: "9.2.0.1.0"
        // would give 9 instead of 92010.
        for (const char* c = value; *c != '\0'; ++c) {
            if (*c != '.') version += *c;
        }
        m_dbVersion = versionNumber(version);
        I18NMessage::Message::LogMsg(8898, msg_mod2str(kMessageModule), I18NMessage::SeverityInfo,
                                     I18NMessage::Parameter(version));
        oracle_trace(
            Record::Detail, gl_TraceSourceFile, "connect", __LINE__,
            [&](std::ostream& out) { out << "connect dbversion: version[" << version << "]"; });

        char instance[512] = {};
        getDbSingleValue(instance, "SELECT instance_name FROM v$instance",
                         I18NMessage::Message(6361));
        m_instanceName = instance;
        I18NMessage::Message::LogMsg(8899, msg_mod2str(kMessageModule), I18NMessage::SeverityInfo,
                                     I18NMessage::Parameter(m_instanceName));

        char openMode[512] = {};
        getDbSingleValue(openMode, "SELECT open_mode  FROM v$database", I18NMessage::Message(6363));
        oracle_trace(
            Record::Detail, gl_TraceSourceFile, "connect", __LINE__,
            [&](std::ostream& out) { out << "connect open mode: openMode[" << openMode << "]"; });
        // string_view ends at the terminating zero, so the unused rest of the buffer plays no part
        // in the comparison. The flag makes switchArchiveLog return without sending a statement.
        if (std::string_view(openMode) == "READ ONLY") m_readOnly = true;

        // Set last, so the flag is raised only after the logon and the three queries have
        // succeeded. m_loggedIn can be true while this one is still false.
        m_connected = true;
    } catch (const otl_exception& error) {
        m_lastError = error;
        // logOtlException does not return, so the exit trace and the true result below are reached
        // on success only.
        logOtlException(I18NMessage::Message(6364), error);
    }
    oracle_trace(Record::Exit, gl_TraceSourceFile, "connect", __LINE__,
                 [](std::ostream& out) { out << " retVal[1]"; });
    return true;
}

void OracleConnector::disconnect() {
    oracle_trace(Record::Enter, gl_TraceSourceFile, "disconnect", __LINE__, [](std::ostream&) {});
    // The client frees its handles whether or not the session end succeeds.
    m_loggedIn = false;
    m_connected = false;
    // An error from logoff leaves this method and skips the exit trace. The flags are already down
    // by then, so the next connect logs on again.
    logoff();
    oracle_trace(Record::Exit, gl_TraceSourceFile, "disconnect", __LINE__, [](std::ostream&) {});
}

}  // namespace OraclePlugin
