// The conversion of plug-in exceptions at the host's boundary. The manager's operations: a
// plug-in's I18N exception becomes a VI18NError of its message, any other plug-in exception a
// VError* (6196, its text cut to 256 characters), anything else a VI18NError of message 5735
// naming the operation. A single call into a plug-in object (the raw streams): any plug-in
// exception becomes that VError*, anything else a VI18NError of message 4495 naming the
// manager operation followed by "()".
#pragma once

#include <ostream>
#include <string>

#include "diag/i18n_error.h"
#include "plugins/host_services.h"
#include "plugins/trace_records.h"

namespace plugins_detail {

inline const char* const gl_GuardSourceFile = __FILE__;

template <class Body>
auto guarded(const char* operation, Body&& body) -> decltype(body()) {
    try {
        return body();
    } catch (Plugins::I18NPluginException& e) {
        VI18NError error(e.GetErrorMessage());
        trace_detail(motrace::tTHROW, gl_GuardSourceFile, operation, __LINE__,
                     [&](std::ostream& out) { out << operation; });
        throw error;
    } catch (const Plugins::PluginException& e) {
        trace_detail(motrace::tTHROW, gl_GuardSourceFile, operation, __LINE__,
                     [&](std::ostream& out) {
                         out << "Catch PluginException: " << e.text().substr(0, kPluginTextLimit);
                     });
        throw ConvertError(e);
    } catch (VError* e) {
        delete e;  // already logged by whoever raised it
    } catch (...) {
    }
    throw csl::MoTrace::TraceObject(gl_GuardSourceFile, operation, __LINE__,
                                    VI18NError(kPluginModule, 5735,
                                               I18NMessage::Parameter(operation)));
}

template <class Body>
auto guarded_call(const char* operation, Body&& body) -> decltype(body()) {
    try {
        return body();
    } catch (const Plugins::PluginException& e) {
        trace_detail(motrace::tTHROW, gl_GuardSourceFile, operation, __LINE__,
                     [&](std::ostream& out) {
                         out << "Plugin exception caught: " << e.text().substr(0, kPluginTextLimit);
                     });
        throw ConvertError(e);
    } catch (VError* e) {
        delete e;
    } catch (...) {
    }
    throw csl::MoTrace::TraceObject(
        gl_GuardSourceFile, operation, __LINE__,
        VI18NError(kPluginModule, 4495, I18NMessage::Parameter(std::string(operation) + "()")));
}

}  // namespace plugins_detail
