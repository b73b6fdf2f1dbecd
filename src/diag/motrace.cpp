// Trace records and the process-wide trace policies.
#include "diag/motrace.h"

#include "core/precondition.h"

namespace csl {

Plugins::ITrace* MoTrace::m_logPolicy = nullptr;
std::unique_ptr<ITraceFormat> MoTrace::m_formatPolicy;
std::string MoTrace::m_traceModuleName;
MoTrace::ModuleType MoTrace::m_moduleType = MoTrace::MODULE_PLUGIN;

MoTrace::MoTrace(int recordLimit) : m_recordLimit(recordLimit) {}

MoTrace::~MoTrace() {
    // A record must never escape its destructor as an exception; a record that cannot be
    // written is lost.
    try {
        print();
    } catch (...) {
    }
}

std::ostream& MoTrace::Message(const char* file, const char* func, unsigned line) {
    if (m_recordCount == m_recordLimit) print();
    // A record begun without a format policy is dropped: its text goes to the stream but
    // the count stays 0, so print() has nothing to write.
    if (m_formatPolicy) {
        m_stream << m_formatPolicy->LineHead(file, func, line);
        ++m_recordCount;
    }
    return m_stream;
}

void MoTrace::print() {
    if (m_recordCount == 0) {
        m_stream.str(std::string());
        return;
    }
    if (m_formatPolicy && m_logPolicy) {
        m_stream << m_formatPolicy->LineTail();
        m_logPolicy->TraceLog(m_stream.str().c_str());
    }
    m_stream.str(std::string());
    m_recordCount = 0;
}

void MoTrace::SetOutputPolicy(Plugins::ITrace* policy) {
    qk::require(m_logPolicy == nullptr, "m_logPolicy == 0");
    m_logPolicy = policy;
}

Plugins::ITrace* MoTrace::GetOutputPolicy() { return m_logPolicy; }

void MoTrace::SetFormatPolicy(std::unique_ptr<ITraceFormat> policy) {
    qk::require(m_formatPolicy == nullptr, "m_formatPolicy.get() == 0");
    m_formatPolicy = std::move(policy);
    if (m_formatPolicy) m_formatPolicy->SetModuleName(m_traceModuleName.c_str());
}

void MoTrace::TraceModuleName(const char* name) {
    m_traceModuleName = name != nullptr ? name : "";
    if (m_formatPolicy) m_formatPolicy->SetModuleName(m_traceModuleName.c_str());
}

std::string MoTrace::TraceModuleName() { return m_traceModuleName; }

void MoTrace::SetApplicationModuleType() {
    qk::require(m_moduleType != MODULE_APPLICATION, "m_moduleType != MODULE_APPLICATION");
    m_moduleType = MODULE_APPLICATION;
}

MoTrace::ModuleType MoTrace::GetModuleType() { return m_moduleType; }

void MoTrace::ReleaseTraceResources() {
    ReleaseOutputPolicy();
    ReleaseFormatPolicy();
}

void MoTrace::ReleaseOutputPolicy() {
    // Forget the policy before destroying it, so nothing that the destruction traces can
    // reach a half-destroyed writer.
    Plugins::ITrace* policy = m_logPolicy;
    m_logPolicy = nullptr;
    if (m_moduleType == MODULE_APPLICATION) std::unique_ptr<Plugins::ITrace> owned(policy);
    m_moduleType = MODULE_PLUGIN;
}

void MoTrace::ReleaseFormatPolicy() { m_formatPolicy.reset(); }

}  // namespace csl
