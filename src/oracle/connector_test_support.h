// Test support of the connector: stand-in databases in a temporary folder (the client layer's
// StandinTest), connectors logged on to them, a logger that keeps what the connector logs,
// and the raising of an OracleException caught for inspection.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "diag/message.h"
#include "diag/message_logger.h"
#include "oracle/client/standin/standin_test_support.h"
#include "oracle/oracle_connector.h"
#include "oracle/oracle_exception.h"

namespace OraclePlugin::testing {

using qk::oracle_standin::testing::kScottPassword;
using qk::oracle_standin::testing::kSysPassword;

// Keeps the XML text of every message logged while it is the default logger.
class CapturingLogger : public I18NMessage::Logger {
  public:
    CapturingLogger() {
        previous_ = I18NMessage::Message::s_defaultLogger;
        previousEnabled_ = s_loggingEnabled;
        I18NMessage::Message::s_defaultLogger = this;
        s_loggingEnabled = true;
    }
    ~CapturingLogger() override {
        I18NMessage::Message::s_defaultLogger = previous_;
        s_loggingEnabled = previousEnabled_;
    }
    CapturingLogger(const CapturingLogger&) = delete;
    CapturingLogger& operator=(const CapturingLogger&) = delete;

    int Log(std::string* text, const I18NMessage::MessageSeverity severity) override {
        texts.push_back(*text);
        severities.push_back(severity);
        return 1;
    }

    // The logged messages whose id is `id`.
    int count(int id) const {
        std::string mark = "ID=\"" + std::to_string(id) + "\"";
        int n = 0;
        for (const std::string& text : texts) n += text.find(mark) != std::string::npos ? 1 : 0;
        return n;
    }

    std::vector<std::string> texts;
    std::vector<I18NMessage::MessageSeverity> severities;

  private:
    I18NMessage::Logger* previous_;
    bool previousEnabled_;
};

class ConnectorTest : public qk::oracle_standin::testing::StandinTest {
  protected:
    // A connector logged on as SYS (SYSDBA) to //localhost/ORCL and past its discovery.
    std::unique_ptr<OracleConnector> connected(std::string_view alias = "//localhost/ORCL") {
        auto connector = std::make_unique<OracleConnector>();
        connector->connect(std::string("sys"), kSysPassword, std::string(alias), eOraPrivSysdba);
        return connector;
    }

    // Sends `sql` to the built database behind the client's back.
    void execRaw(const std::string& sql) {
        qk::oracle_standin::SqliteDb db = open_raw();
        qk::oracle_standin::exec_script(db.get(), sql);
    }

    // The first column of `sql`'s rows, read behind the client's back.
    std::vector<std::string> rawRows(const std::string& sql) {
        qk::oracle_standin::SqliteDb db = open_raw();
        qk::oracle_standin::SqliteStatement statement(db.get(), sql);
        std::vector<std::string> values;
        while (statement.step()) values.push_back(statement.text(0));
        return values;
    }

    // Makes `sql` fail with ORA-`code` when the client sends it.
    void injectFailure(const std::string& sql, int code, const std::string& message) {
        qk::oracle_standin::SqliteDb db = open_raw();
        qk::oracle_standin::SqliteStatement(
            db.get(), "INSERT INTO standin_failures (statement, code, message) VALUES (?, ?, ?)")
            .bind(1, sql)
            .bind(2, std::int64_t{code})
            .bind(3, message)
            .run();
    }
};

// Runs `action` and returns the OracleException it raises; fails the test when it raises none.
template <class Action>
OracleException oracleErrorOf(Action&& action) {
    try {
        action();
    } catch (const OracleException& error) {
        return error;
    }
    ADD_FAILURE() << "no OracleException was raised";
    return OracleException(std::string(), std::string(), std::string(), std::string(),
                           OracleException::eError);
}

}  // namespace OraclePlugin::testing
