// The shared value filters and the status, login and disconnect records.
#include "net/vault_records.h"

#include <cstdlib>
#include <cstring>

#include "core/kp_helpers.h"
#include "core/password.h"
#include "net/rpc_client.h"

namespace {

// Cipher ids of the password scrambler.
constexpr int kCipherBeforeV3100 = 3;
constexpr int kCipherFromV3100 = 5;

// Overwrites a buffer that held a password in some form.
void wipe(void* p, std::size_t n) { explicit_bzero(p, n); }

}  // namespace

// ---- shared value types -------------------------------------------------------------------

int xdr_isotime(xdr* x, isotime* t) {
    if (x->op == XDR_FREE) return 1;
    isotime v = x->op == XDR_ENCODE ? *t : isotime{};
    // In memory the bias sits above the flags; on the wire the flags sit above the bias.
    unsigned short zone = 0;
    if (x->op == XDR_ENCODE)
        zone = static_cast<unsigned short>(((static_cast<unsigned>(v.flags) & 0xFu) << 12) |
                                           (static_cast<unsigned>(v.tzbias) & 0xFFFu));
    if (!xdr_u_short(x, &zone)) return 0;
    short year = v.year;
    if (!xdr_short(x, &year)) return 0;
    unsigned char bytes[8] = {v.month, v.day, v.hour, v.minute, v.second,
                              v.hundredths, v.tenthousandths, v.millionths};
    for (unsigned char& b : bytes)
        if (!xdr_u_char(x, &b)) return 0;
    unsigned last = v.reserved;
    if (!xdr_u_int(x, &last)) return 0;
    if (x->op == XDR_DECODE) {
        int bias = static_cast<int>(zone & 0xFFFu);
        if (bias & 0x800) bias -= 0x1000;  // the 12-bit bias is signed
        v.tzbias = static_cast<std::int16_t>(bias);
        v.flags = static_cast<std::uint16_t>((zone >> 12) & 0xFu);
        v.year = year;
        v.month = bytes[0];
        v.day = bytes[1];
        v.hour = bytes[2];
        v.minute = bytes[3];
        v.second = bytes[4];
        v.hundredths = bytes[5];
        v.tenthousandths = bytes[6];
        v.millionths = bytes[7];
        v.reserved = last;
        *t = v;
    }
    return 1;
}

int xdr_VString(xdr* x, VString* s) {
    switch (x->op) {
    case XDR_ENCODE: {
        unsigned length = static_cast<unsigned>(s->GetLength());
        const char* text = *s;
        return xdr_u_int(x, &length) && x_putbytes(x, text, length);
    }
    case XDR_DECODE: {
        unsigned length = 0;
        if (!xdr_u_int(x, &length)) return 0;
        if (length > RPC_MAX_MESSAGE) return 0;
        if (length > x->size || x_getpostn(x) > x->size - length) {
            x->error = XDR_OVERRUN;
            return 0;
        }
        VString value;
        if (length > 0) {
            char* buf = value.GetBuffer(static_cast<int>(length));
            if (!x_getbytes(x, buf, length)) return 0;
            value.ReleaseBuffer(static_cast<int>(length));
        }
        *s = value;
        return 1;
    }
    case XDR_FREE:
        return 0;
    }
    return 0;
}

int xdr_VBigInt(xdr* x, VBigInt* v) {
    unsigned low = v->GetLow();
    unsigned high = v->GetHigh();
    if (!xdr_u_int(x, &low) || !xdr_u_int(x, &high)) return 0;
    if (x->op == XDR_DECODE) *v = VBigInt(low, high);
    return 1;
}

int xdr_VFileName(xdr* x, VFileName* name) {
    VString text;
    if (x->op != XDR_DECODE) text = name->GetName();
    if (!xdr_VString(x, &text)) return 0;
    int nameSpace = x->op == XDR_DECODE ? 0 : name->GetNameSpace();
    if (!xdr_int(x, &nameSpace)) return 0;
    if (x->op == XDR_DECODE) *name = VFileName(text, nameSpace, false);
    return 1;
}

// ---- status ---------------------------------------------------------------------------------

int xdr_statusret(xdr* x, statusdef* s) {
    return xdr_u_int(x, &s->value1) && xdr_u_char(x, &s->flag) && xdr_u_int(x, &s->connid) &&
           xdr_u_int(x, &s->value2) && xdr_u_int(x, &s->xdrversion);
}

int xdr_statusexret(xdr* x, statusdefex* s) {
    if (x->vers < kStatusExMinVersion) return 0;
    return xdr_u_char(x, &s->value);
}

// ---- login ----------------------------------------------------------------------------------

int login_password_cipher(std::uint32_t version) {
    return version < 3100 ? kCipherBeforeV3100 : kCipherFromV3100;
}

namespace {

// The password field on a version-3 stream or later.
int scrambled_password(xdr* x, logininp* in) {
    const int cipher = login_password_cipher(x->vers);
    // The scrambling is keyed with the user name: a name longer than its key cannot carry a
    // scrambled password either way.
    if ((x->op == XDR_ENCODE || x->op == XDR_DECODE) && in->username != nullptr &&
        std::strlen(in->username) > kp_max_key_length)
        return 0;
    if (x->op == XDR_ENCODE) {
        signed char record[kLoginPasswordBytes];
        char hex[2 * kLoginPasswordBytes + 1];
        kp_encryptpassword(cipher, in->password != nullptr ? in->password : "", in->username,
                           kLoginPasswordBytes, record);
        kp_hexify(record, hex, kLoginPasswordBytes);
        char* text = hex;
        const int ok = xdr_string(x, &text, 0);
        wipe(record, sizeof record);
        wipe(hex, sizeof hex);
        return ok;
    }
    if (x->op == XDR_DECODE) {
        char* text = nullptr;
        if (!xdr_string(x, &text, 2 * kLoginPasswordBytes)) return 0;
        signed char record[kLoginPasswordBytes] = {};
        const bool hexOk =
            std::strlen(text) == 2 * kLoginPasswordBytes && kp_dehexify(text, record);
        wipe(text, std::strlen(text));
        std::free(text);
        if (!hexOk) return 0;
        char plain[kLoginPasswordBytes + 1] = {};
        kp_decryptpassword(cipher, record, in->username, -1, kLoginPasswordBytes, plain);
        plain[kLoginPasswordBytes] = '\0';
        wipe(record, sizeof record);
        char* copy = strdup(plain);
        wipe(plain, sizeof plain);
        if (copy == nullptr) return 0;
        std::free(in->password);
        in->password = copy;
        return 1;
    }
    return xdr_string(x, &in->password, 0);
}

}  // namespace

int xdr_logininp(xdr* x, logininp* in) {
    if (!xdr_string(x, &in->account, 0) || !xdr_string(x, &in->username, 0)) return 0;
    if (x->vers < 3) return xdr_string(x, &in->password, 0);
    if (!scrambled_password(x, in)) return 0;
    if (x->vers >= 22 && !xdr_string(x, &in->nodename, 0)) return 0;
    if (x->vers >= 23 && !xdr_string(x, &in->ifaddr, 0)) return 0;
    if (x->vers >= 3000 && !xdr_string(x, &in->clientversion, 0)) return 0;
    return 1;
}

int xdr_loginret(xdr* x, loginret_args* r) {
    if (x->op == XDR_FREE) return 1;
    return xdr_int(x, &r->result) && xdr_u_int(x, &r->value) && xdr_isotime(x, &r->time) &&
           xdr_std_string(x, &r->vaultid);
}

// ---- disconnect -----------------------------------------------------------------------------

int xdr_disconnectret(xdr* x, disconnectret* r) {
    return xdr_int(x, &r->result) && xdr_isotime(x, &r->time);
}
