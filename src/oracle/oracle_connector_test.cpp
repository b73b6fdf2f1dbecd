// Tests of the connector's aliases, logon, discovery and disconnect on stand-in databases.
#include "oracle/oracle_connector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "oracle/connector_test_support.h"
#include "oracle/oracle_host_helpers.h"

namespace OraclePlugin {
namespace {

using testing::CapturingLogger;
using testing::ConnectorTest;
using testing::kScottPassword;
using testing::kSysPassword;
using testing::oracleErrorOf;

// The machine's host name as the connector adds it to the aliases.
std::string hostName() {
    // The second entry of the address list is taken as the host name. With fewer than two entries
    // the result is empty, which the alias test checks before it uses the name.
    std::vector<std::string> addresses = host_addresses();
    return addresses.size() > 1 ? addresses[1] : std::string();
}

// An empty host becomes localhost, an empty port disappears together with its colon, and an empty
// service leaves the closing slash in place. ConnectString takes the short form, service first and
// then an optional port, so ORCL:1522 becomes //localhost:1522/ORCL.
TEST(EasyConnect, UriAndConnectStringForms) {
    EXPECT_EQ(OracleConnector::EasyConnectURI("ORCL", "", "1522"), "//localhost:1522/ORCL");
    EXPECT_EQ(OracleConnector::EasyConnectURI("ORCL", "", ""), "//localhost/ORCL");
    EXPECT_EQ(OracleConnector::EasyConnectURI("", "db7", ""), "//db7/");
    EXPECT_EQ(OracleConnector::ConnectString("ORCL:1522"), "//localhost:1522/ORCL");
    EXPECT_EQ(OracleConnector::ConnectString("ORCL"), "//localhost/ORCL");
}

TEST(Aliases, OwnHostFirstThenEachOtherLocalAddress) {
    const std::string host = hostName();
    // The expected lists need a host name that is neither empty nor localhost. Otherwise entries
    // would coincide, and the failures would say nothing about the code.
    ASSERT_FALSE(host.empty());
    ASSERT_NE(host, "localhost");
    struct Case {
        std::string connectString;
        std::vector<std::string> aliases;
    };
    // The given address comes first, then localhost, then the machine's own name, all with the
    // same port and service. An alias is left out when its host equals the given one, so such a
    // list has two entries instead of three.
    const std::vector<Case> cases = {
        {"//db7:1522/ORCL",
         {"//db7:1522/ORCL", "//localhost:1522/ORCL", "//" + host + ":1522/ORCL"}},
        {"//localhost/ORCL", {"//localhost/ORCL", "//" + host + "/ORCL"}},
        {"//" + host + "/ORCL", {"//" + host + "/ORCL", "//localhost/ORCL"}},
        // Without "//" the first character is dropped: host "RCL", no service.
        {"ORCL", {"//RCL/", "//localhost/", "//" + host + "/"}},
        {"@ORCL", {"//ORCL/", "//localhost/", "//" + host + "/"}},
        // An empty host differs from "localhost", which is added again.
        {"//:1522/ORCL",
         {"//localhost:1522/ORCL", "//localhost:1522/ORCL", "//" + host + ":1522/ORCL"}},
        // Only a port.
        {"//db7:1522", {"//db7:1522/", "//localhost:1522/", "//" + host + ":1522/"}},
        // A ":" after the last "/" belongs to the service.
        {"//db7/OR:CL", {"//db7/OR:CL", "//localhost/OR:CL", "//" + host + "/OR:CL"}},
    };
    OracleConnector connector;
    for (const Case& c : cases) {
        // Preset to show that getAliases replaces the contents, unlike getList, which appends.
        std::vector<std::string> aliases = {"stale"};
        connector.getAliases(c.connectString, aliases);
        EXPECT_EQ(aliases, c.aliases) << c.connectString;
    }
}

// For //localhost/ORCL the aliases are that address and the one with the machine's name. The
// database is built under the machine's name only, so a successful login proves that the second
// was tried.
TEST_F(ConnectorTest, LogonTriesTheAliasesInTurn) {
    // No listener "localhost": the first alias fails, the host-name alias succeeds.
    build({}, hostName());
    OracleConnector connector;
    EXPECT_TRUE(connector.login("sys", kSysPassword, "//localhost/ORCL", eOraPrivSysdba));
    // Success does not clear the last error, so a nonzero code there does not mean that the login
    // failed. Use the return value or isLoggedIn() for that.
    EXPECT_TRUE(connector.isLoggedIn());
    // The failed attach stays the last error, named after the connect string and the user.
    EXPECT_EQ(connector.lastError().code, 12541);
    EXPECT_EQ(connector.lastError().stm_text, "//localhost/ORCL");
    EXPECT_EQ(connector.lastError().var_info, "sys");
    // connect() is accepted on a connector that login() has already attached, and the instance
    // name is available afterwards.
    connector.connect("sys", kSysPassword, "//localhost/ORCL", eOraPrivSysdba);
    EXPECT_EQ(connector.instanceName(), "ORCL");
}

// login() reports a refusal by returning false and keeping the Oracle error, whereas connect()
// raises an exception.
TEST_F(ConnectorTest, FailedLogonsKeepTheLastOracleError) {
    build();
    struct Case {
        const char* user;
        const char* password;
        const char* connectString;
        _eOraPriv priv;
        int code;
    };
    // Three different reasons: a wrong password, a right password for an account without the
    // SYSDBA right, and a port where nothing listens. Each has its own code, so they cannot be
    // mistaken for one another.
    const Case cases[] = {
        {"sys", "wrong", "//localhost/ORCL", eOraPrivSysdba, 1017},
        {"scott", kScottPassword, "//localhost/ORCL", eOraPrivSysdba, 1031},
        {"sys", kSysPassword, "//localhost:1599/ORCL", eOraPrivSysdba, 12541},
    };
    for (const Case& c : cases) {
        // A new connector for each case, so that the code checked cannot be left over from the one
        // before.
        OracleConnector connector;
        EXPECT_FALSE(connector.login(c.user, c.password, c.connectString, c.priv));
        EXPECT_FALSE(connector.isLoggedIn());
        EXPECT_EQ(connector.lastError().code, c.code) << c.user << " " << c.connectString;
        // Neither the error nor anything else the connector keeps holds the password.
        EXPECT_EQ(connector.lastError().msg.find(c.password), std::string::npos);
        // A later logon with good credentials works on the same connector.
        if (c.code == 1017) {
            EXPECT_TRUE(connector.login("sys", kSysPassword, "//localhost/ORCL", eOraPrivSysdba));
        }
    }
}

// The same account and password are refused with 1031 when SYSDBA is requested, so the requested
// privilege alone makes the difference.
TEST_F(ConnectorTest, NormalLogonNeedsNoSysdbaRight) {
    build();
    OracleConnector connector;
    EXPECT_TRUE(connector.login("scott", kScottPassword, "//localhost/ORCL", eOraPrivNormal));
}

TEST_F(ConnectorTest, DiscoveryReadsVersionInstanceAndOpenMode) {
    build();
    // Created before connecting, because the messages are logged while the connection is being
    // made.
    CapturingLogger logger;
    std::unique_ptr<OracleConnector> connector = connected();
    EXPECT_TRUE(connector->isConnected());
    EXPECT_EQ(connector->dbVersion(), 112040);
    EXPECT_EQ(connector->instanceName(), "ORCL");
    EXPECT_FALSE(connector->isReadOnly());
    // ASSERT, not EXPECT: the lines below index the first two captured texts, which must exist.
    // The version is reported before the instance name.
    ASSERT_EQ(logger.count(8898), 1);
    ASSERT_EQ(logger.count(8899), 1);
    EXPECT_NE(logger.texts[0].find("112040"), std::string::npos);
    EXPECT_NE(logger.texts[0].find("C=\"PLGN\""), std::string::npos);
    EXPECT_NE(logger.texts[1].find("ORCL"), std::string::npos);
    EXPECT_EQ(logger.severities[0], I18NMessage::SeverityInfo);
}

TEST_F(ConnectorTest, VersionNumbersAroundRelease9AndOpenModes) {
    struct Case {
        const char* version;
        const char* openMode;
        int number;
        bool readOnly;
    };
    const Case cases[] = {
        {"8.1.7.4.0", "READ WRITE", 81740, false},
        {"9.2.0.1.0", "READ ONLY", 92010, true},
        {"19.0.0.0.0", "MOUNTED", 190000, false},
    };
    for (const Case& c : cases) {
        // Both values are changed before connecting, since the connector picks them up during
        // discovery.
        build(std::string("UPDATE v$instance SET version = '") + c.version +
              "'; UPDATE v$database SET open_mode = '" + c.openMode + "';");
        std::unique_ptr<OracleConnector> connector = connected();
        EXPECT_EQ(connector->dbVersion(), c.number) << c.version;
        EXPECT_EQ(connector->isReadOnly(), c.readOnly) << c.openMode;
        EXPECT_EQ(connector->dbVersion() < 90000, std::string(c.version).starts_with("8."));
    }
}

TEST_F(ConnectorTest, ConnectRaisesWhatALogonOrADiscoveryQueryMeets) {
    build();
    OracleException logon = oracleErrorOf([] {
        OracleConnector connector;
        connector.connect("sys", "wrong", "//localhost/ORCL", eOraPrivSysdba);
    });
    // A failed logon has no statement, so the text ends after the error line without a SQL part.
    EXPECT_EQ(logon.getExMessage(), " OERR: ORA-01017: invalid username/password; logon denied\n");
    // The message itself is 6390, while its text also contains 6364, so the two checks look at
    // different parts.
    EXPECT_EQ(logon.getI18NExMessage().m_id, 6390);
    EXPECT_NE(logon.getI18NExMessage().GetString().find("ID=\"6364\""), std::string::npos);

    // This logon succeeds, and the failure comes from a query of the discovery that follows. The
    // text therefore names the statement, and the context is a different one.
    injectFailure("SELECT instance_name FROM v$instance", 942, "table or view does not exist");
    OracleException query = oracleErrorOf([&] { connected(); });
    EXPECT_EQ(query.getExMessage(),
              " OERR: ORA-00942: table or view does not exist\n SQL: SELECT instance_name FROM "
              "v$instance");
    EXPECT_NE(query.getI18NExMessage().GetString().find("ID=\"6361\""), std::string::npos);
}

TEST_F(ConnectorTest, DisconnectEndsTheSessionAndAllowsANewLogon) {
    build();
    std::unique_ptr<OracleConnector> connector = connected();
    // Exactly one session for SYS before, and none after the disconnect, so the session really
    // ends on the server and not just in the connector's flags.
    EXPECT_EQ(rawRows("SELECT username FROM v$session WHERE username = 'SYS'").size(), 1u);
    connector->disconnect();
    EXPECT_FALSE(connector->isLoggedIn());
    EXPECT_FALSE(connector->isConnected());
    EXPECT_TRUE(rawRows("SELECT username FROM v$session WHERE username = 'SYS'").empty());
    // A second disconnect has no server to leave.
    EXPECT_THROW(connector->disconnect(), otl_exception);
    // Even after the failed second disconnect, the same connector can log on again.
    EXPECT_TRUE(connector->login("sys", kSysPassword, "//localhost/ORCL", eOraPrivSysdba));
}

}  // namespace
}  // namespace OraclePlugin
