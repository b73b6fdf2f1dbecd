// The older numbered messages and the process-wide cancel flag.
#include "diag/legacy_message.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include "diag/job_services.h"
#include "diag/module_table.h"
#include "os/message_texts.h"

// Turns numbered templates into lines for a person and holds the flag that stops batch jobs.
// msg_id2str and msg_show both get their template from fetch_template, which also settles the
// severity letter. For a line with a head they try VStringFormat and fall back to format_template
// when the template has fewer than two "%s". msg_id2str hands the line back; msg_show passes it to
// the job services, which must be registered by then. msg_status combines the flag, a plain bool
// without a lock, with the job layer's answer.
bool bOperationCancelled = false;

namespace {

constexpr const char* kNullText = "(null)";

// sprintf of a template whose conversions take `args` in order: "%s" a text (null:
// "(null)"), a numeric conversion the low 32 bits of the pointer value. The output is
// sized to fit, so it is what sprintf would write without its fixed buffer; a conversion
// without an argument left stays as it is written.
std::string format_template(const char* templ, std::initializer_list<const void*> args) {
    std::string out;
    auto next = args.begin();
    const char* p = templ;
    while (*p != '\0') {
        if (*p != '%') {
            out += *p++;
            continue;
        }
        if (p[1] == '%') {
            out += '%';
            p += 2;
            continue;
        }
        // One conversion: flags, width, precision, length, conversion letter.
        const char* start = p++;
        // The conversion is rebuilt here without its length letters, so that "%ld" becomes "%d"
        // and matches the 32-bit value passed to snprintf below.
        std::string spec = "%";
        while (*p != '\0' && std::strchr("-+ #0", *p) != nullptr) spec += *p++;
        while (*p >= '0' && *p <= '9') spec += *p++;
        if (*p == '.') {
            spec += *p++;
            while (*p >= '0' && *p <= '9') spec += *p++;
        }
        while (*p == 'h' || *p == 'l') ++p;  // every number is read as 32 bits
        const char conversion = *p;
        // The end of the template is tested first because strchr also finds the terminating NUL,
        // which would then pass as a known letter.
        if (conversion == '\0' || next == args.end() ||
            std::strchr("sdiuxXoc", conversion) == nullptr) {
            // Copies the conversion as written and uses up no argument. With two arguments, the
            // third "%s" of "%s %s %s" stays "%s".
            out.append(start, conversion == '\0' ? p : p + 1);
            if (conversion != '\0') ++p;
            continue;
        }
        ++p;
        spec += conversion;
        const void* arg = *next++;
        // Keeps the low 32 bits of the pointer value. A caller's -7 arrives as 0xFFFFFFF9 and the
        // signed cast below makes it -7 again.
        const auto word = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(arg));
        int n = 0;
        char small[64];
        switch (conversion) {
            case 's': {
                const char* text = arg != nullptr ? static_cast<const char*>(arg) : kNullText;
                // The first call only measures. The second needs one more byte for the NUL, which
                // is then cut off so that it does not end up inside the output.
                n = std::snprintf(nullptr, 0, spec.c_str(), text);
                if (n > 0) {
                    std::string piece(static_cast<std::size_t>(n) + 1, '\0');
                    std::snprintf(piece.data(), piece.size(), spec.c_str(), text);
                    piece.resize(static_cast<std::size_t>(n));
                    out += piece;
                }
                // Continues the outer while loop, not the switch, and so skips the append from
                // `small`, which a text does not use.
                continue;
            }
            case 'd':
            case 'i':
                n = std::snprintf(small, sizeof small, spec.c_str(), static_cast<std::int32_t>(word));
                break;
            case 'c':
                n = std::snprintf(small, sizeof small, spec.c_str(), static_cast<int>(word & 0xFF));
                break;
            default:
                n = std::snprintf(small, sizeof small, spec.c_str(), static_cast<unsigned>(word));
                break;
        }
        // snprintf returns the length it wanted, not what fitted; the limit of 63 keeps the append
        // inside `small`.
        if (n > 0) out.append(small, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof small - 1));
    }
    return out;
}

// Fetches template `msgId` into a buffer of `size` bytes and exchanges the severity letter.
std::string fetch_template(int msgId, unsigned size, char* severity) {
    std::string buffer(size, '\0');
    sys_getstr(static_cast<unsigned long>(msgId), buffer.data(), size);
    // Cuts the buffer at the first NUL; without this the padding would count as part of the
    // template.
    buffer.resize(std::strlen(buffer.c_str()));
    if (severity != nullptr) {
        // In "%s-E-0005" the letter is at index 3. The size test keeps a template of just "%s-"
        // from counting as headed, since it has no letter there.
        const bool headed = buffer.compare(0, 3, "%s-") == 0 && buffer.size() > 3;
        const char letter = *severity;
        // With 'W', "%s-E-0003" becomes "%s-W-0003" and the caller's letter stays. With 'S' the
        // template stays and the caller gets 'E' back. Lower case letters count as unknown.
        if (letter == 'E' || letter == 'F' || letter == 'I' || letter == 'W') {
            if (headed) {
                buffer[3] = letter;
            } else {
                *severity = '\0';
            }
        } else {
            *severity = headed ? buffer[3] : '\0';
        }
    }
    return buffer;
}

}  // namespace

bool VStringFormat(VString& s, const char* code, const char* text) {
    const std::string templ(static_cast<const char*>(s));
    const std::size_t first = templ.find("%s");
    // Starts two characters on, past the first "%s", so that it cannot find the same one again.
    const std::size_t second = first == std::string::npos ? first : templ.find("%s", first + 2);
    if (second == std::string::npos) return false;
    // Only the part before the second "%s" is formatted: "%s-E-0005 O/S message: " with "BSTR"
    // gives "BSTR-E-0005 O/S message: ". The caller's text is appended afterwards, so a "%d"
    // inside it is not taken for a conversion.
    std::string line = format_template(templ.substr(0, second).c_str(), {code});
    line += text != nullptr ? text : kNullText;
    line.append(templ, second + 2);
    s = line;
    return true;
}

int msg_id2str(VString& out, int module, int msgId, const void* text, char* severity) {
    const std::string templ = fetch_template(msgId, 512, severity);
    const char* code = msg_mod2str(module);
    if (text == nullptr) text = kNullText;
    out = templ;
    // With fewer than two "%s" this returns false before it looks at the text. That matters for
    // templates with "%d", whose callers pass a number in place of the pointer: it must not be
    // read as a string.
    if (!VStringFormat(out, code, static_cast<const char*>(text))) {
        out = format_template(templ.c_str(), {code, text});
    }
    return out.GetLength();
}

void msg_show(unsigned long handle, int module, int msgId, const void* text, char* severity) {
    const std::string templ = fetch_template(msgId, 128, severity);
    std::string line;
    if (module != 0) {
        const char* code = msg_mod2str(module);
        VString formatted(templ);
        if (VStringFormat(formatted, code, static_cast<const char*>(text))) {
            line = static_cast<const char*>(formatted);
        } else {
            line = format_template(templ.c_str(), {code, text});
        }
    } else {
        // Without a module the head (code, letter and number) is left out.
        const std::size_t blank = templ.find(' ');
        // Without a blank the body is empty, and an empty line is still shown.
        const std::string body = blank == std::string::npos ? std::string() : templ.substr(blank + 1);
        // The text is the first argument here, because the "%s" for the code went away with the
        // head: "O/S message: %s" is all that remains.
        line = format_template(body.c_str(), {text});
    }
    diag::job_gui_show(handle, line.c_str());
}

void msg_cancel() { bOperationCancelled = true; }

int msg_status(unsigned long handle, int value, const void* data) {
    // Handle 0 is answered from the flag alone, so this case works even without registered job
    // services.
    if (handle == 0) return bOperationCancelled ? 0 : 1;
    const int r = diag::job_gui_status(handle, value, const_cast<void*>(data));
    // Zero and negative answers go back as they are, even after a cancel: -2 stays -2, while 5
    // becomes 0.
    if (r <= 0) return r;
    return bOperationCancelled ? 0 : r;
}
