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

namespace {

// A retention word travels as a signed word; the synch file keeps it unsigned.
int xdr_retention_word(xdr* x, std::uint32_t* w) {
    int v = static_cast<int>(*w);
    if (!xdr_int(x, &v)) return 0;
    *w = static_cast<std::uint32_t>(v);
    return 1;
}

// The location below version 3: a bare text, read back as a local name.
int xdr_old_location(xdr* x, VFileName* location) {
    if (x->op == XDR_ENCODE) {
        char* text = const_cast<char*>(static_cast<const char*>(location->GetName()));
        return xdr_string(x, &text, kSynchEntryOldLocationMax);
    }
    char* text = nullptr;
    if (!xdr_string(x, &text, kSynchEntryOldLocationMax)) return 0;
    *location = VFileName(text, -1, false);
    std::free(text);
    return 1;
}

}  // namespace

int xdr_VSynchEntry(xdr* x, VSynchEntry* e) {
    if (x->op == XDR_FREE) return 1;
    const bool decoding = x->op == XDR_DECODE;
    // A decode fills a copy, so a failure part-way leaves the caller's entry whole.
    VSynchEntry v = *e;
    if (!xdr_u_int(x, &v.m_synchnum) || !xdr_u_int(x, &v.m_parentSynchnum)) return 0;
    if (x->vers >= 3) {
        if (!xdr_u_int(x, &v.m_serialNumber)) return 0;
    } else if (decoding) {
        v.m_serialNumber = 1;
    }
    if (!xdr_u_int(x, &v.m_flags) || !xdr_isotime(x, &v.m_backupTime)) return 0;
    for (std::uint32_t& w : v.m_retention.words)
        if (!xdr_retention_word(x, &w)) return 0;
    if (x->vers >= 3) {
        if (!xdr_VBigInt(x, &v.m_storageBytes)) return 0;
    } else {
        unsigned low = v.m_storageBytes.GetLow();
        if (!xdr_u_int(x, &low)) return 0;
        if (decoding) v.m_storageBytes = VBigInt(low, 0u);
    }
    if (x->vers >= 20) {
        if (!xdr_VBigInt(x, &v.m_originalBytes) || !xdr_VBigInt(x, &v.m_totalCompressedBytes) ||
            !xdr_VBigInt(x, &v.m_deltaCompressedBytes))
            return 0;
    } else if (decoding) {
        v.m_originalBytes = v.m_storageBytes;
        v.m_totalCompressedBytes = v.m_storageBytes;
        v.m_deltaCompressedBytes = v.m_storageBytes;
    }
    if (!xdr_u_int(x, &v.m_peripheral)) return 0;
    if (!(x->vers >= 3 ? xdr_VFileName(x, &v.m_location) : xdr_old_location(x, &v.m_location)))
        return 0;
    if (decoding) *e = v;
    return 1;
}

int xdr_VVacsAcnt(xdr* x, VVacsAcnt* a) {
    if (x->op == XDR_FREE) return 1;
    VVacsAcnt v = *a;
    for (VString* s : {&v.name, &v.column7, &v.column1, &v.column3, &v.column4, &v.column5,
                       &v.column6})
        if (!xdr_VString(x, s)) return 0;
    if (x->op == XDR_DECODE) *a = v;
    return 1;
}

int xdr_VVacsUser(xdr* x, VVacsUser* u) {
    if (x->op == XDR_FREE) return 1;
    VVacsUser v = *u;
    for (VString* s : {&v.name, &v.column8, &v.column2})
        if (!xdr_VString(x, s)) return 0;
    for (VString* s : {&v.column3, &v.column4, &v.column5, &v.column6}) {
        if (x->vers >= 11) {
            if (!xdr_VString(x, s)) return 0;
        } else {
            *s = VString();
        }
    }
    if (x->vers >= 24) {
        if (!xdr_VString(x, &v.column7)) return 0;
    } else {
        v.column7 = VString();
    }
    if (x->op == XDR_DECODE) *u = v;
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
