// The encryption wrapper: external ids, VEncrypt, VEncryptList and the enc_ functions.
//
// Every function writes entry and exit records under the encryption trace switch (or the
// entry and exit switches). The key given to SetKey and enc_setkey is a secret: nothing
// here may write it to a trace, log or message; the entry record of SetKey carries its
// length instead.
#include "crypt/encryption_wrapper.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>
#include <source_location>

#include "diag/motrace.h"
#include "diag/traceswitches.h"

namespace {

using Encryption::Algorithm;

struct IdEntry {
    Algorithm::Type type;
    int id;
};

// In the order GetId compares them.
constexpr IdEntry kIds[] = {
    {Algorithm::eDES, 1},       {Algorithm::eAES, 8},        {Algorithm::eAES256, 9},
    {Algorithm::eQwik, 2},      {Algorithm::eVCrypt1, 3},    {Algorithm::eBlowfish128, 4},
    {Algorithm::eTripleDES, 5}, {Algorithm::eBlowfish56, 6},
};

// A broken caller contract stops the program, in every build.
void require(bool condition, const char* text,
             std::source_location where = std::source_location::current()) {
    if (condition) return;
    std::fprintf(stderr, "%s:%u: %s: Assertion `%s' failed.\n", where.file_name(),
                 static_cast<unsigned>(where.line()), where.function_name(), text);
    std::abort();
}

// Entry and exit records: written when the encryption switch is on, entry records also
// under the entry switch and exit records under the exit switch. `write` adds the traced
// values, each as " name [value]", after the leading word.
enum class Edge { Enter, Exit };

template <class Write>
void trace(Edge edge, const char* func, std::source_location at, Write&& write) {
    const bool enter = edge == Edge::Enter;
    if (!motrace::tENC && !(enter ? motrace::tENTER : motrace::tEXIT)) return;
    csl::MoTrace record(1);
    std::ostream& out = record.Message(gl_TraceSourceFile, func, at.line());
    out << (enter ? csl::gl_MOTRACE_ENTRY_NAME : csl::gl_MOTRACE_EXIT_NAME);
    write(out);
}

void trace_enter(const char* func, std::source_location at = std::source_location::current()) {
    trace(Edge::Enter, func, at, [](std::ostream&) {});
}

void trace_exit(const char* func, std::source_location at = std::source_location::current()) {
    trace(Edge::Exit, func, at, [](std::ostream&) {});
}

// The exit record with the result as "retval"; returns the result.
int trace_exit_retval(const char* func, int retval,
                      std::source_location at = std::source_location::current()) {
    trace(Edge::Exit, func, at, [&](std::ostream& out) { out << " retval [" << retval << "]"; });
    return retval;
}

}  // namespace

VEncrypt::VEncrypt() = default;

VEncrypt::~VEncrypt() {
    trace_enter("~VEncrypt");
    m_pAlgorithm.reset();
    trace_exit("~VEncrypt");
}

int VEncrypt::SetKey(const char* key, int mode) {
    // The key is a secret: its length stands in for it.
    trace(Edge::Enter, "SetKey", std::source_location::current(), [&](std::ostream& out) {
        out << " keylength [";
        if (key != nullptr)
            out << std::strlen(key);
        else
            out << "(null)";
        out << "] mode [" << mode << "]";
    });
    require(m_pAlgorithm.get() != nullptr, "m_pAlgorithm.get() != NULL");
    return trace_exit_retval("SetKey", m_pAlgorithm->setKey(mode == 1, key));
}

int VEncrypt::Crypt(char* buffer, unsigned length) {
    trace_enter("Crypt");
    require(m_pAlgorithm.get() != nullptr, "m_pAlgorithm.get() != NULL");
    return trace_exit_retval("Crypt",
                             m_pAlgorithm->crypt(reinterpret_cast<signed char*>(buffer), length));
}

int VEncrypt::GetId() const {
    trace_enter("GetId");
    int id = 0;
    if (m_pAlgorithm) {
        const Algorithm::Type type = m_pAlgorithm->getType();
        for (const auto& entry : kIds) {
            if (entry.type == type) {
                id = entry.id;
                break;
            }
        }
    }
    return trace_exit_retval("GetId", id);
}

std::string VEncrypt::GetName() const {
    return m_pAlgorithm ? m_pAlgorithm->getName() : std::string();
}

VEncryptList::VEncryptList() : m_types(Algorithm::enumerate()), m_cursor(m_types.begin()) {
    trace_enter("VEncryptList");
    trace_exit("VEncryptList");
}

VEncryptList::~VEncryptList() {
    trace_enter("~VEncryptList");
    trace_exit("~VEncryptList");
}

bool VEncryptList::GetNextEncrypt(VEncrypt& target) {
    trace_enter("GetNextEncrypt");
    const bool more = m_cursor != m_types.end();
    if (more) {
        target.m_pAlgorithm = Algorithm::create(*m_cursor);
        ++m_cursor;
    }
    trace(Edge::Exit, "GetNextEncrypt", std::source_location::current(),
          [&](std::ostream& out) { out << (more ? " true [1]" : " false [0]"); });
    return more;
}

void* enc_open(int id, const char*) {
    trace_enter("enc_open");
    void* cipher = nullptr;
    for (const auto& entry : kIds) {
        if (entry.id == id) {
            cipher = Algorithm::create(entry.type).release();
            break;
        }
    }
    trace_exit("enc_open");
    return cipher;
}

int enc_setkey(void* handle, const char* key, int mode) {
    trace_enter("enc_setkey");
    int result = 0;
    if (handle != nullptr && key != nullptr && *key != '\0')
        result = static_cast<VEncrypt*>(handle)->SetKey(key, mode);
    return trace_exit_retval("enc_setkey", result);
}

namespace {

// enc_encrypt and enc_decrypt alike: the direction comes from the key's mode.
int crypt_handle(const char* func, void* handle, char* buffer, unsigned length) {
    trace_enter(func);
    auto* ve = static_cast<VEncrypt*>(handle);
    require(ve != nullptr, "ve != NULL");
    return trace_exit_retval(func, ve->Crypt(buffer, length));
}

}  // namespace

int enc_encrypt(void* handle, char* buffer, unsigned length) {
    return crypt_handle("enc_encrypt", handle, buffer, length);
}

int enc_decrypt(void* handle, char* buffer, unsigned length) {
    return crypt_handle("enc_decrypt", handle, buffer, length);
}

int enc_close(void* handle) {
    trace_enter("enc_close");
    { std::unique_ptr<VEncrypt> owned(static_cast<VEncrypt*>(handle)); }  // cipher and holder
    trace_exit("enc_close");
    return 0;
}
