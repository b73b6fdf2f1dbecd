// The check tool's own parsers: connect strings as given on its command line (the Easy
// Connect form and the aliases tried for it), the oratab file that names an instance's
// Oracle home, and the names and values the connector puts into statements. An Easy Connect
// string reads back as the parts it was made of; a name or value that goes into a statement
// comes out quoted so that it cannot end the quotes early.
//
// Input: a byte choosing the surface, then its text (fields separated by line feeds).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "oracle/oracle_connector.h"
#include "oracle/oracle_host_helpers.h"
#include "oracle/sql_names.h"

namespace {

using OraclePlugin::OracleConnector;
using qk::fuzz::check;

void connect_strings(qk::fuzz::Input& in) {
    static OracleConnector connector;
    const std::string service(in.until('\n'));
    const std::string host(in.until('\n'));
    const std::string port(in.rest());
    std::vector<std::string> aliases;
    connector.getAliases(service, aliases);
    check(!aliases.empty(), "no alias for a connect string", service);
    OracleConnector::ConnectString(service);

    const std::string uri = OracleConnector::EasyConnectURI(service, host, port);
    const bool plain = host.find_first_of(":/") == std::string::npos &&
                       port.find_first_of(":/") == std::string::npos &&
                       service.find('/') == std::string::npos && !host.empty();
    if (plain) {
        connector.getAliases(uri, aliases);
        check(!aliases.empty() && aliases[0] == uri, "an Easy Connect string reads back differently",
              uri + " -> " + (aliases.empty() ? std::string() : aliases[0]));
    }
}

void oratab(qk::fuzz::Input& in) {
    const std::string sid(in.until('\n'));
    OraclePlugin::setOratabPath(qk::fuzz::write_scratch_file("oratab", in.rest()));
    const std::string home = OraclePlugin::oracleHomeBySID(sid);
    check(home.find_first_of("#\n") == std::string::npos, "a home holds a comment or a line end",
          home);
    OraclePlugin::setOratabPath("");
}

void statement_names(qk::fuzz::Input& in) {
    namespace sql = OraclePlugin::sql;
    const std::string text(in.rest());

    // A literal's inside has every quote doubled: undoubling gives the value back.
    const std::string literal = sql::literal_text(text);
    std::string undone;
    for (std::size_t i = 0; i < literal.size(); ++i) {
        undone += literal[i];
        if (literal[i] == '\'') {
            check(i + 1 < literal.size() && literal[i + 1] == '\'', "a lone quote in a literal",
                  literal);
            ++i;
        }
    }
    check(undone == text, "a literal does not give its value back", text);

    if (auto id = sql::stored_name_identifier(text)) {
        check(*id == text || *id == "\"" + text + "\"", "an identifier is not the name", *id);
        check(text.find_first_of(std::string("\"\0", 2)) == std::string::npos,
              "an identifier made of a name with a quote or NUL", text);
    }
    if (auto ref = sql::object_name_reference(text))
        check(ref->find('\0') == std::string::npos, "a reference holds a NUL", text);
    if (sql::is_unsigned_number(text))
        check(!text.empty() && text.find_first_not_of("0123456789") == std::string::npos,
              "a number that is not digits", text);
    if (sql::is_file_name_word(text))
        check(text.find_first_of(std::string_view("/.\\'\" \0", 7)) == std::string::npos, "a file name word with a path or quote",
              text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qk::fuzz::Input in(data, size);
    switch (in.byte() % 3) {
        case 0: connect_strings(in); break;
        case 1: oratab(in); break;
        default: statement_names(in); break;
    }
    return 0;
}
