// Oracle error texts as the client gives them.
#include "oracle/client/ora_error.h"

#include <cstdio>

// Formats each error through ora_line, once for a single error and once per entry for a stack, so
// both have the same layout.
std::string ora_line(int code, std::string_view text) {
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "ORA-%05d: ", code);
    std::string line = prefix;
    line.append(text);
    line += '\n';
    return line;
}

otl_exception ora_error(int code, std::string_view text) {
    return otl_exception(code, ora_line(code, text));
}

otl_exception ora_error_stack(std::initializer_list<std::pair<int, std::string_view>> errors) {
    std::string msg;
    for (const auto& [code, text] : errors) msg += ora_line(code, text);
    // An empty stack has no first entry to read, so it gives code 0.
    return otl_exception(errors.size() == 0 ? 0 : errors.begin()->first, std::move(msg));
}
