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
    // The value holds no memory of its own, so there is nothing to release.
    if (x->op == XDR_FREE) return 1;
    // A decode starts from zero and does not read the caller's value, which may be unset. `*t` is
    // written only after the last item has arrived.
    isotime v = x->op == XDR_ENCODE ? *t : isotime{};
    // In memory the bias sits above the flags; on the wire the flags sit above the bias.
    unsigned short zone = 0;
    // Only the low 4 flag bits and the low 12 bias bits travel. With flags 1 and a bias of -60,
    // the bias gives 0xFC4 and the word is 0x1FC4. A bias outside -2048 to 2047 would not come
    // back the same.
    if (x->op == XDR_ENCODE)
        zone = static_cast<unsigned short>(((static_cast<unsigned>(v.flags) & 0xFu) << 12) |
                                           (static_cast<unsigned>(v.tzbias) & 0xFFFu));
    if (!xdr_u_short(x, &zone)) return 0;
    short year = v.year;
    if (!xdr_short(x, &year)) return 0;
    unsigned char bytes[8] = {v.month, v.day, v.hour, v.minute, v.second,
                              v.hundredths, v.tenthousandths, v.millionths};
    // Taken by reference, so that a decode stores into the array. The array's order is the wire
    // order, and the assignments below must match it.
    for (unsigned char& b : bytes)
        if (!xdr_u_char(x, &b)) return 0;
    unsigned last = v.reserved;
    if (!xdr_u_int(x, &last)) return 0;
    if (x->op == XDR_DECODE) {
        int bias = static_cast<int>(zone & 0xFFFu);
        // For 0xFC4, which is 4036, bit 0x800 is set, and 4036 - 4096 gives back -60.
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
        // The length goes first and then exactly that many bytes; no closing zero is sent.
        unsigned length = static_cast<unsigned>(s->GetLength());
        const char* text = *s;
        return xdr_u_int(x, &length) && x_putbytes(x, text, length);
    }
    case XDR_DECODE: {
        unsigned length = 0;
        if (!xdr_u_int(x, &length)) return 0;
        if (length > RPC_MAX_MESSAGE) return 0;
        // Testing `length` against the size first keeps the subtraction from wrapping. With a size
        // of 100 and the position at 90, a length of 20 is refused because 90 > 80. This happens
        // before GetBuffer, so a false length costs no memory.
        if (length > x->size || x_getpostn(x) > x->size - length) {
            x->error = XDR_OVERRUN;
            return 0;
        }
        VString value;
        // An empty text needs no buffer: `value` is already empty. A failed read returns before
        // the assignment below, so the caller's text stays as it was.
        if (length > 0) {
            char* buf = value.GetBuffer(static_cast<int>(length));
            if (!x_getbytes(x, buf, length)) return 0;
            value.ReleaseBuffer(static_cast<int>(length));
        }
        *s = value;
        return 1;
    }
    // A free through this filter reports failure. Record filters such as xdr_VSynchEntry and
    // xdr_VVacsAcnt therefore answer XDR_FREE themselves before they get here.
    case XDR_FREE:
        return 0;
    }
    return 0;
}

int xdr_VBigInt(xdr* x, VBigInt* v) {
    // The low word travels before the high one. Both go through locals, and a decode joins them
    // only when both have arrived.
    unsigned low = v->GetLow();
    unsigned high = v->GetHigh();
    if (!xdr_u_int(x, &low) || !xdr_u_int(x, &high)) return 0;
    if (x->op == XDR_DECODE) *v = VBigInt(low, high);
    return 1;
}

// The text travels first and its name space second, but a name is built from both. A decode
// therefore collects them in locals and assigns once at the end, so a failure in between leaves
// `*name` alone.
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
    // The casts keep the bit pattern: 0xFFFFFFFF travels as -1 and comes back as 0xFFFFFFFF.
    int v = static_cast<int>(*w);
    if (!xdr_int(x, &v)) return 0;
    *w = static_cast<std::uint32_t>(v);
    return 1;
}

// The location below version 3: a bare text, read back as a local name.
int xdr_old_location(xdr* x, VFileName* location) {
    // xdr_string wants a pointer to a writable pointer for all its operations; an encode only
    // reads the text, which still belongs to the name.
    if (x->op == XDR_ENCODE) {
        char* text = const_cast<char*>(static_cast<const char*>(location->GetName()));
        return xdr_string(x, &text, kSynchEntryOldLocationMax);
    }
    // A null pointer makes xdr_text allocate, so the text is released here once the name has been
    // built. When xdr_text fails it has already freed what it allocated.
    char* text = nullptr;
    if (!xdr_text(x, &text, kSynchEntryOldLocationMax)) return 0;
    *location = VFileName(text, -1, false);
    std::free(text);
    return 1;
}

}  // namespace

// The stream's version decides the layout. From version 3 it carries the serial number, a two-word
// storage size and a location with its name space; from version 20 also three further sizes. A
// decode gives whatever an older stream lacks a definite value, so nothing from the caller's
// former entry shows through in those fields. A new field needs the same two branches.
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
        // Below version 3 only the low word has a place on the wire, so a size has to stay under 4
        // GiB to come back unchanged; a decode sets the high word to 0.
        unsigned low = v.m_storageBytes.GetLow();
        if (!xdr_u_int(x, &low)) return 0;
        if (decoding) v.m_storageBytes = VBigInt(low, 0u);
    }
    if (x->vers >= 20) {
        if (!xdr_VBigInt(x, &v.m_originalBytes) || !xdr_VBigInt(x, &v.m_totalCompressedBytes) ||
            !xdr_VBigInt(x, &v.m_deltaCompressedBytes))
            return 0;
    } else if (decoding) {
        // An older sender gives one size only, and it stands for all three. This has to come after
        // the storage size has been read.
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
    // The order of this list is the wire order, and it does not follow the column numbers: column7
    // comes directly after the name. Sorting it would break the exchange with the other side.
    for (VString* s : {&v.name, &v.column7, &v.column1, &v.column3, &v.column4, &v.column5,
                       &v.column6})
        if (!xdr_VString(x, s)) return 0;
    if (x->op == XDR_DECODE) *a = v;
    return 1;
}

int xdr_VVacsUser(xdr* x, VVacsUser* u) {
    if (x->op == XDR_FREE) return 1;
    VVacsUser v = *u;
    // These three are in every version, with column8 ahead of column2.
    for (VString* s : {&v.name, &v.column8, &v.column2})
        if (!xdr_VString(x, s)) return 0;
    // Columns 3 to 6 travel from version 11 and column7 from version 24. Below that they are
    // emptied, so a decode does not keep old texts. On an encode this touches only the copy `v`,
    // not the caller's record.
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
    // Items are coded straight into the caller's record, in the order written, and the chain stops
    // at the first that fails. After a failed decode the earlier fields may already be new.
    return xdr_u_int(x, &s->value1) && xdr_u_char(x, &s->flag) && xdr_u_int(x, &s->connid) &&
           xdr_u_int(x, &s->value2) && xdr_u_int(x, &s->xdrversion);
}

int xdr_statusexret(xdr* x, statusdefex* s) {
    // Refused before any byte moves, so an older stream keeps its position.
    if (x->vers < kStatusExMinVersion) return 0;
    return xdr_u_char(x, &s->value);
}

// ---- login ----------------------------------------------------------------------------------

int login_password_cipher(std::uint32_t version) {
    // Depends on the version alone, so both ends of a stream arrive at the same cipher: 3099 gives
    // 3 and 3100 gives 5.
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
        // The scrambled record has a fixed size and travels as hexadecimal text, two digits for
        // each byte, hence twice the size plus the closing zero.
        signed char record[kLoginPasswordBytes];
        char hex[2 * kLoginPasswordBytes + 1];
        // A missing password is scrambled as an empty one, so the field on the wire has the same
        // length either way.
        kp_encryptpassword(cipher, in->password != nullptr ? in->password : "", in->username,
                           kLoginPasswordBytes, record);
        kp_hexify(record, hex, kLoginPasswordBytes);
        char* text = hex;
        // The result is kept first so that both buffers are wiped whether or not the text was
        // written.
        const int ok = xdr_string(x, &text, 0);
        wipe(record, sizeof record);
        wipe(hex, sizeof hex);
        return ok;
    }
    if (x->op == XDR_DECODE) {
        // Null makes xdr_string allocate the text, which is wiped and freed below on the good path
        // and on the refused one.
        char* text = nullptr;
        if (!xdr_string(x, &text, 2 * kLoginPasswordBytes)) return 0;
        signed char record[kLoginPasswordBytes] = {};
        // The length is compared first, so kp_dehexify is called only for a text whose digits fill
        // `record` exactly. A shorter text is refused as well.
        const bool hexOk =
            std::strlen(text) == 2 * kLoginPasswordBytes && kp_dehexify(text, record);
        wipe(text, std::strlen(text));
        std::free(text);
        if (!hexOk) return 0;
        // One byte more than the record, for the closing zero. It is set again after the call, so
        // strdup finds an end even when the plain text fills all kLoginPasswordBytes.
        char plain[kLoginPasswordBytes + 1] = {};
        kp_decryptpassword(cipher, record, in->username, -1, kLoginPasswordBytes, plain);
        plain[kLoginPasswordBytes] = '\0';
        wipe(record, sizeof record);
        char* copy = strdup(plain);
        wipe(plain, sizeof plain);
        if (copy == nullptr) return 0;
        // The old password is released only once the new copy exists, so running out of memory
        // leaves the record as it was. The field must be null or come from malloc, because it is
        // released with free.
        std::free(in->password);
        in->password = copy;
        return 1;
    }
    // Only a free gets this far; it releases the text that an earlier decode stored.
    return xdr_string(x, &in->password, 0);
}

}  // namespace

int xdr_logininp(xdr* x, logininp* in) {
    // The user name has to come before the password: a decode needs it as the key when
    // scrambled_password runs.
    if (!xdr_string(x, &in->account, 0) || !xdr_string(x, &in->username, 0)) return 0;
    // Below version 3 the password is an ordinary string and the last item of the record.
    if (x->vers < 3) return xdr_string(x, &in->password, 0);
    if (!scrambled_password(x, in)) return 0;
    // Each later field is added at the end from its own version on, so a version 22 stream stops
    // after `nodename`. A decode leaves the fields its stream lacks untouched; the caller should
    // set them beforehand.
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

// Encoding and freeing are left to xdr_string. A decode fills the buffer `*pp` points at, or
// allocates one if it is null. A caller's buffer must hold `max` + 1 bytes, since its real size is
// not known here, and a `max` of 0 means RPC_MAX_MESSAGE.
int xdr_text(xdr* x, char** pp, unsigned max) {
    if (x->op != XDR_DECODE) return xdr_string(x, pp, max);
    unsigned length = 0;
    if (!xdr_u_int(x, &length)) return 0;
    // Compared with what is left in the stream before anything is allocated: with 10 bytes left, a
    // length of 4000 sets the overrun code and costs no memory. A text over `max` fails without
    // setting a code.
    if (length > x->size - x_getpostn(x)) {
        x->error = XDR_OVERRUN;
        return 0;
    }
    if (length > (max != 0 ? max : RPC_MAX_MESSAGE)) return 0;
    char* text = *pp != nullptr ? *pp : static_cast<char*>(std::malloc(std::size_t{length} + 1));
    if (text == nullptr) return 0;
    if (!x_getbytes(x, text, length)) {
        // `*pp` is still null if the buffer was made here, so the comparison frees only that one
        // and leaves a caller's buffer alone.
        if (text != *pp) std::free(text);
        return 0;
    }
    text[length] = '\0';
    *pp = text;
    return 1;
}

int xdr_fixed_text(xdr* x, char* buf, unsigned size) {
    if (x->op == XDR_FREE) return 1;
    // The stream's filter reports an overrun only through the error code.
    const std::int32_t before = x->error;
    // Clearing the code first means that an overrun seen after the call was raised by this call.
    // Otherwise the former code is put back, so an earlier error is neither blamed on this text
    // nor lost.
    x->error = 0;
    int ok = xdr_char_string(x, buf, size);
    if (x->error == XDR_OVERRUN) ok = 0;
    else x->error = before;
    return ok;
}

// ---- catalog entries ------------------------------------------------------------------------

int xdr_VCatalogEntry(xdr* x, VCatalogEntry* e) {
    if (x->op == XDR_FREE) return 1;
    const bool decoding = x->op == XDR_DECODE;
    // A decode starts from a default entry and not from the caller's. The compressed and delta
    // sizes, which a stream below version 3 does not carry, then keep their defaults rather than
    // old values.
    VCatalogEntry v;
    if (!decoding) v = *e;
    // The two layouts differ in order as well as in width: from version 3 the name comes first,
    // below it the name comes last, behind sizes, attributes, time, name space and type.
    if (x->vers >= 3) {
        if (!xdr_VFileName(x, &v.m_name) || !xdr_u_char(x, &v.m_fileType) ||
            !xdr_isotime(x, &v.m_modified) || !xdr_VBigInt(x, &v.m_originalSize) ||
            !xdr_VBigInt(x, &v.m_streamSize) || !xdr_VBigInt(x, &v.m_compressedSize) ||
            !xdr_VBigInt(x, &v.m_deltaSize) || !xdr_u_int(x, &v.m_attributes))
            return 0;
    } else {
        unsigned original = v.m_originalSize.GetLow();
        unsigned stream = v.m_streamSize.GetLow();
        if (!xdr_u_int(x, &original) || !xdr_u_int(x, &stream) ||
            !xdr_u_int(x, &v.m_attributes) || !xdr_isotime(x, &v.m_modified))
            return 0;
        // An encode sends this value as it stands, which is why the name is converted to the local
        // name space further down. A decode replaces it with the sender's.
        unsigned char nameSpace = static_cast<unsigned char>(VFileName::kLocalNameSpace);
        if (!xdr_u_char(x, &nameSpace) || !xdr_u_char(x, &v.m_fileType)) return 0;
        if (decoding) {
            char* text = nullptr;
            if (!xdr_text(x, &text, kCatalogEntryOldNameMax)) return 0;
            v.m_name = VFileName(text, nameSpace, false);
            std::free(text);
            // The listing's names are kept in the mixed name space, whatever the sender's.
            if (!v.m_name.Convert(NAM_NS_MIXED)) return 0;
            // Only low words came over the wire, so the high words are 0.
            v.m_originalSize = VBigInt(original, 0u);
            v.m_streamSize = VBigInt(stream, 0u);
        } else {
            // The conversion works on a copy, and the caller's entry keeps its own name space. A
            // name that cannot be converted fails the encode after the earlier items have been
            // written, so the stream is not usable for this record then.
            VFileName local = v.m_name;
            if (local.GetNameSpace() != VFileName::kLocalNameSpace &&
                !local.Convert(VFileName::kLocalNameSpace))
                return 0;
            // Points into `local`, which lives until the end of this block, so it must not be
            // freed.
            char* text = const_cast<char*>(static_cast<const char*>(local.GetName()));
            if (!xdr_string(x, &text, kCatalogEntryOldNameMax)) return 0;
        }
    }
    if (decoding) *e = v;
    return 1;
}

// ---- SIDF tables ------------------------------------------------------------------------------

namespace {

int fixed_text(xdr* x, char* buf, unsigned size) { return xdr_fixed_text(x, buf, size); }

// The size comes from the array's type, so calls need not repeat it. The overload above serves
// fields that state their size outright, as volume_label does with 65.
template <std::size_t N>
int fixed_text(xdr* x, char (&buf)[N]) {
    return xdr_fixed_text(x, buf, static_cast<unsigned>(N));
}

int u16(xdr* x, std::uint16_t* v) { return xdr_u_short(x, v); }
int u32(xdr* x, std::uint32_t* v) { return xdr_u_int(x, v); }
// For words that travel through the signed filter although the record keeps them unsigned; the
// bits are the same on both sides.
int i32(xdr* x, std::uint32_t* v) {
    int w = static_cast<int>(*v);
    if (!xdr_int(x, &w)) return 0;
    *v = static_cast<std::uint32_t>(w);
    return 1;
}

int xdr_vol_hdr(xdr* x, vol_hdr* r) {
    // The terms run from left to right and stop at the first failure, so their order is the wire
    // order. A field put in the middle would shift all that follow it for the other side.
    return u16(x, &r->media_type) && u32(x, &r->format_name) && u32(x, &r->format_version) &&
           u32(x, &r->sector_size) && u16(x, &r->prior_media_type) &&
           xdr_isotime(x, &r->volume_set_time) && xdr_isotime(x, &r->volume_time) &&
           fixed_text(x, r->volume_set_label) && u16(x, &r->volume_set_sequence) &&
           fixed_text(x, r->volume_label, 65) && u32(x, &r->partition_number) &&
           u32(x, &r->volume_size) && xdr_u_char(x, &r->file_mark_usage) &&
           u32(x, &r->file_mark_interval) && u16(x, &r->volume_write_count) &&
           xdr_isotime(x, &r->expiration_time) && fixed_text(x, r->extra_text) &&
           fixed_text(x, r->authentication);
}

}  // namespace

int xdr_fset_hdr(xdr* x, fset_hdr* r) {
    if (!(u32(x, &r->prev_object_location) && u32(x, &r->next_object_location) &&
          u32(x, &r->file_set_id) && xdr_isotime(x, &r->file_set_time) &&
          xdr_u_char(x, &r->file_set_index_present) && fixed_text(x, r->file_set_label) &&
          u32(x, &r->buffer_size) && u32(x, &r->source_name_type) &&
          fixed_text(x, r->source_name) && fixed_text(x, r->source_name_alias) &&
          u32(x, &r->source_os) && fixed_text(x, r->source_os_version) &&
          u32(x, &r->resource_name_space) && fixed_text(x, r->resource_name) &&
          u32(x, &r->resource_type) && fixed_text(x, r->software_name) &&
          fixed_text(x, r->software_type) && fixed_text(x, r->software_version) &&
          u32(x, &r->format_version) && fixed_text(x, r->authentication) &&
          fixed_text(x, r->file_set_comment)))
        return 0;
    // An older stream ends here. A decode then leaves the remaining fields as the record had them.
    if (x->vers < 3) return 1;
    // The order of this list is the wire order of the words.
    for (std::uint32_t* w : {&r->synchnum, &r->synchcmp, &r->category, &r->serialnum,
                             &r->on_generation, &r->on_retention, &r->nr_generation,
                             &r->nr_retention, &r->of_generation, &r->of_retention,
                             &r->peripheral})
        if (!u32(x, w)) return 0;
    return xdr_isotime(x, &r->backuptime) && xdr_u_char(x, &r->file_enc_type) &&
           fixed_text(x, r->file_enc_key) && fixed_text(x, r->task_name);
}

namespace {

// The short text the trailer holds by pointer: at most 12 characters.
constexpr unsigned kTrailerShortText = 12;

int xdr_fset_tlr(xdr* x, fset_tlr* r) {
    if (!(u32(x, &r->value_80802a) && u32(x, &r->value_808029) && u32(x, &r->value_808039) &&
          u32(x, &r->file_set_id) && xdr_isotime(x, &r->file_set_time) &&
          fixed_text(x, r->file_set_label) && u32(x, &r->source_name_type)))
        return 0;
    // The trailer keeps this text as a string, but it travels as a fixed field. The buffer has 13
    // bytes: 12 characters and the closing zero.
    char name[kTrailerShortText + 1] = {};
    if (x->op == XDR_ENCODE) {
        // Refused before the copy below, which would otherwise run past `name`. A text of exactly
        // 12 characters still leaves the last byte 0.
        if (r->source_name.size() > kTrailerShortText) return 0;
        std::memcpy(name, r->source_name.data(), r->source_name.size());
    }
    if (!fixed_text(x, name)) return 0;
    if (x->op == XDR_DECODE) r->source_name = name;
    return u32(x, &r->source_os) && fixed_text(x, r->source_os_version) &&
           u32(x, &r->resource_name_space) && fixed_text(x, r->resource_name) &&
           u32(x, &r->resource_type) && fixed_text(x, r->software_name) &&
           fixed_text(x, r->software_type) && fixed_text(x, r->software_version);
}

// Directory and file trailers: words 0, 1, 2, 10, 11, 12, 14, 15, 16, 17 and 13 of the CRC
// slots, then from version 3 word 19 (the post-processing CRC).
int xdr_sdir_tlr(xdr* x, sdir_tlr* r) {
    // Slot 13 travels last, out of numerical order. Slots not listed, such as 3 to 9, are not
    // sent, and a decode leaves them alone.
    for (int k : {0, 1, 2, 10, 11, 12, 14, 15, 16, 17, 13})
        if (!u32(x, &r->stream_crc[k])) return 0;
    return x->vers < 3 || u32(x, &r->post_proc_crc);
}

// Sixteen values of two bytes fill the 32 spare bytes exactly.
constexpr int kFnsblkValues = 16;

// `count` 16-bit values of a name block kept in its spare bytes, most significant first.
int xdr_block_values(xdr* x, std::uint32_t* count, std::uint8_t (&bytes)[32]) {
    // Held as a signed number so that a negative count from the wire is seen as such and refused
    // before it can index `bytes`. A refused decode also sets the count to 0, so nobody walks the
    // bytes by it.
    int n = static_cast<int>(*count);
    if (!xdr_int(x, &n)) return 0;
    if (n < 0 || n > kFnsblkValues) {
        if (x->op == XDR_DECODE) *count = 0;
        return 0;
    }
    for (int i = 0; i < n; ++i) {
        // Bytes 0x12 and 0x34 make 0x1234, whatever the machine's byte order. A decode replaces
        // `v` and splits it again below; an encode writes the same two bytes back.
        unsigned short v = static_cast<unsigned short>((bytes[2 * i] << 8) | bytes[2 * i + 1]);
        if (!xdr_u_short(x, &v)) return 0;
        bytes[2 * i] = static_cast<std::uint8_t>(v >> 8);
        bytes[2 * i + 1] = static_cast<std::uint8_t>(v);
    }
    *count = static_cast<std::uint32_t>(n);
    return 1;
}

int xdr_fnsblk(xdr* x, fnsblk* b) {
    if (!u32(x, &b->name_space) || !xdr_block_values(x, &b->spare_word_1, b->spare_bytes_1) ||
        !xdr_block_values(x, &b->spare_word_2, b->spare_bytes_2))
        return 0;
    if (x->op == XDR_ENCODE) {
        // Points at the string's own storage, so nothing is to be freed on this path.
        char* text = b->path_name.data();
        return xdr_string(x, &text, 0);
    }
    // Null lets xdr_text allocate a buffer of the right length; it is freed once `path_name` has
    // taken the text.
    char* text = nullptr;
    if (!xdr_text(x, &text, RPC_MAX_MESSAGE)) return 0;
    b->path_name = text;
    std::free(text);
    return 1;
}

int xdr_full_pth(xdr* x, full_pth* r) {
    if (!xdr_u_char(x, &r->fully_qualified)) return 0;
    // Below version 3 no count travels, so a decode makes exactly one block and reads into it.
    if (x->vers < 3) {
        if (x->op == XDR_DECODE) {
            r->fnsent.assign(1, fnsblk{});
            return xdr_fnsblk(x, &r->fnsent[0]);
        }
        for (fnsblk& b : r->fnsent)
            if (!xdr_fnsblk(x, &b)) return 0;
        return 1;
    }
    int count = static_cast<int>(r->fnsent.size());
    if (!xdr_int(x, &count)) return 0;
    if (count < 0 || static_cast<unsigned>(count) > RPC_MAX_MESSAGE) return 0;
    // Each block takes at least 16 bytes on the wire: a count beyond the stream is refused
    // before anything is made for it.
    if (x->op == XDR_DECODE) {
        // The 16 bytes are four words: the name space, the two value counts and the length of the
        // path. A count of 100 thus needs at least 1600 bytes left. The product is taken in 64
        // bits so that it cannot wrap to a small number.
        if (static_cast<std::uint64_t>(count) * 16 > x->size - x_getpostn(x)) {
            x->error = XDR_OVERRUN;
            return 0;
        }
        r->fnsent.assign(static_cast<std::size_t>(count), fnsblk{});
    }
    for (fnsblk& b : r->fnsent)
        if (!xdr_fnsblk(x, &b)) return 0;
    return 1;
}

int xdr_nfs_char(xdr* x, nfs_char* r) {
    return u32(x, &r->mode) && u32(x, &r->rdev) && u32(x, &r->nfs_size_low) &&
           u32(x, &r->nfs_size_high) && u32(x, &r->group_id) && u32(x, &r->owner_id) &&
           xdr_isotime(x, &r->access_time) && xdr_isotime(x, &r->modify_time);
}

int xdr_as400_char(xdr* x, as400_char* r) {
    // The record begins with the same fields as the nfs one, so that filter codes them through the
    // base type, and one 16-bit word follows.
    return xdr_nfs_char(x, r) && u16(x, &r->ccsid);
}

int xdr_nwfs_char(xdr* x, nwfs_char* r) {
    if (!(u32(x, &r->attributes) && xdr_isotime(x, &r->modify_time) && i32(x, &r->size_low) &&
          i32(x, &r->size_high) && u16(x, &r->value_8151) && u16(x, &r->value_8159) &&
          xdr_isotime(x, &r->create_time) && xdr_isotime(x, &r->access_time) &&
          xdr_isotime(x, &r->archive_time) && i32(x, &r->value_8162) &&
          u32(x, &r->value_816a) && u32(x, &r->value_8172) && u16(x, &r->value_8179) &&
          xdr_u_char(x, &r->value_8101)))
        return 0;
    // The three texts travel from version 2200. Below it the record ends here and a decode leaves
    // them as they were.
    return x->vers < 2200 || (fixed_text(x, r->text_8119) && fixed_text(x, r->text_8120) &&
                              fixed_text(x, r->text_8117));
}

int xdr_fat_char(xdr* x, fat_char* r) {
    return xdr_isotime(x, &r->modify_time) && xdr_u_char(x, &r->attributes) &&
           u32(x, &r->size);
}

int xdr_hpfs_char(xdr* x, hpfs_char* r) {
    return xdr_isotime(x, &r->modify_time) && xdr_isotime(x, &r->access_time) &&
           xdr_isotime(x, &r->create_time) && xdr_u_char(x, &r->attributes) &&
           u32(x, &r->size) && u32(x, &r->second_size);
}

constexpr unsigned kWin32ShortName = 14;

int xdr_win32_char(xdr* x, win32_char* r) {
    if (!(u32(x, &r->attributes) && xdr_isotime(x, &r->create_time) &&
          xdr_isotime(x, &r->access_time) && xdr_isotime(x, &r->modify_time) &&
          u32(x, &r->size_low)))
        return 0;
    // Before version 4 only the low half of the size travels, and a decode does not touch the high
    // half.
    if (x->vers >= 4 && !u32(x, &r->size_high)) return 0;
    // The pointer is not null, so xdr_bytes decodes into the record's own array instead of
    // allocating. No closing zero is added; the length stored below tells where the name ends.
    char* name = r->short_name;
    unsigned length = r->short_name_length;
    if (x->op == XDR_ENCODE && length > kWin32ShortName) return 0;
    if (!xdr_bytes(x, &name, &length, kWin32ShortName)) return 0;
    r->short_name_length = length;
    return 1;
}

int xdr_strm_tlr(xdr* x, strm_tlr* r) {
    return u32(x, &r->stream_invalid) && u32(x, &r->stream_crc);
}

int bits_set(std::uint32_t v) {
    int n = 0;
    // `v & (v - 1)` clears the lowest set bit, so the loop runs once for each: 1011 becomes 1010,
    // then 1000, then 0, which counts 3.
    for (; v != 0; v &= v - 1) ++n;
    return n;
}

int xdr_block_lengths(xdr* x, strm_hdr* r) {
    // The number of lengths is not taken from the wire but from the block map, one for each set
    // bit. The map must therefore be coded before this runs. A map of 0x0B means three lengths, or
    // 6 bytes.
    const int n = bits_set(r->block_map);
    const unsigned bytes = 2u * static_cast<unsigned>(n);
    if (x->size - x_getpostn(x) < bytes) {
        x->error = XDR_OVERRUN;
        return 0;
    }
    if (x->vers >= 3000) {
        for (int i = 0; i < n; ++i)
            if (!u16(x, &r->block_lengths[i])) return 0;
    } else {
        // Below version 3000 the lengths travel as one counted byte string, most significant byte
        // first: 0x0200 goes as 02 00.
        char wire[2 * SIDF_MAX_BLOCKS];
        for (int i = 0; i < n; ++i) {
            wire[2 * i] = static_cast<char>(r->block_lengths[i] >> 8);
            wire[2 * i + 1] = static_cast<char>(r->block_lengths[i]);
        }
        // Pointing at `wire` makes a decode fill that array rather than allocate.
        char* p = wire;
        unsigned length = bytes;
        if (!xdr_bytes(x, &p, &length, 2 * SIDF_MAX_BLOCKS)) return 0;
        if (x->op == XDR_DECODE) {
            // The string brings its own count, which must agree with the block map. With a shorter
            // one the loop below would read bytes of `wire` that were never set.
            if (length != bytes) return 0;
            for (int i = 0; i < n; ++i)
                r->block_lengths[i] = static_cast<std::uint16_t>(
                    (static_cast<unsigned char>(wire[2 * i]) << 8) |
                    static_cast<unsigned char>(wire[2 * i + 1]));
        }
    }
    // A zero closes the list when it has room. With all SIDF_MAX_BLOCKS entries in use there is no
    // closing zero, so a reader must also stop at that count.
    if (x->op == XDR_DECODE && n < SIDF_MAX_BLOCKS) r->block_lengths[n] = 0;
    return 1;
}

}  // namespace

int xdr_strm_hdr(xdr* x, strm_hdr* r) {
    if (x->op == XDR_FREE) return 1;
    if (!(u16(x, &r->stream_type) && u16(x, &r->stream_format)))
        return 0;
    if (x->vers >= 3) {
        if (!u32(x, &r->stream_type_sequence)) return 0;
    } else {
        // Below version 3 the sequence is a 16-bit item. It goes through a local of that width,
        // because the field in the record is a wider word and must be set as a whole.
        std::uint16_t sequence = static_cast<std::uint16_t>(r->stream_type_sequence);
        if (!u16(x, &sequence)) return 0;
        r->stream_type_sequence = sequence;
    }
    if (!(u32(x, &r->stream_size) && xdr_u_char(x, &r->stream_compression) &&
          u32(x, &r->stream_expanded_size) && u16(x, &r->block_size) &&
          u32(x, &r->block_map) && u32(x, &r->extended_attr_key)))
        return 0;
    // The older record closes with two words of its own and has neither a stream name nor block
    // lengths.
    if (x->vers < 3) return u32(x, &r->value_800a) && u32(x, &r->value_800b);
    // The block lengths come last, and `block_map` above must already hold the decoded value, as
    // it fixes how many there are.
    return u32(x, &r->stream_original_size) && xdr_std_string(x, &r->stream_name) &&
           xdr_VBigInt(x, &r->stream_length) && xdr_block_lengths(x, r);
}

namespace {

// Codes the record of `id` in `s` (a copy on decode, put in place by the caller).
template <class Record>
int coded(xdr* x, Record& record, int (*filter)(xdr*, Record*)) {
    // An encode reads the record directly. A decode works on a copy that begins with the record's
    // present values: fields the version lacks keep them, and a failure part-way leaves the record
    // whole.
    if (x->op != XDR_DECODE) return filter(x, &record);
    Record copy = record;
    if (!filter(x, &copy)) return 0;
    record = copy;
    return 1;
}

int fldtbl_record(xdr* x, std::uint32_t id, ::sidf* s) {
    switch (id) {
    // These ids carry no record, so they succeed ahead of the null check and need no `sidf` at
    // all.
    case kFldtblNoRecord1:
    case kFldtblNoRecord2:
        return 1;
    }
    if (s == nullptr) return 0;
    switch (id) {
    case SIDF_VOLUME_HEADER: return coded(x, s->volhdr, xdr_vol_hdr);
    case SIDF_VOLUME_TRAILER:
        // The record type is named outright because it cannot be deduced from a lambda; once it is
        // fixed, the lambda converts to the plain function pointer.
        return coded<vol_tlr>(x, s->voltlr, [](xdr* y, vol_tlr* r) {
            return xdr_isotime(y, &r->trailer_time);
        });
    case SIDF_FILE_SET_HEADER: return coded(x, s->fsethdr, xdr_fset_hdr);
    case SIDF_FILE_SET_TRAILER: return coded(x, s->fsettlr, xdr_fset_tlr);
    case SIDF_SOURCE_DIRECTORY_HEADER:
        return coded<sdir_hdr>(x, s->sdirhdr, [](xdr* y, sdir_hdr* r) {
            return u16(y, &r->exclusion_options);
        });
    case SIDF_SOURCE_DIRECTORY_TRAILER: return coded(x, s->sdirtlr, xdr_sdir_tlr);
    case SIDF_SOURCE_FILE_HEADER:
        return coded<sdir_hdr>(x, s->sfilhdr, [](xdr* y, sdir_hdr* r) {
            return u16(y, &r->exclusion_options);
        });
    case SIDF_SOURCE_FILE_TRAILER: return coded<sdir_tlr>(x, s->sfiltlr, xdr_sdir_tlr);
    case SIDF_FULL_PATHS: return coded(x, s->flp, xdr_full_pth);
    case SIDF_CHARACTERISTICS: return coded(x, s->nfs, xdr_nfs_char);
    case SIDF_STREAM_HEADER: return coded(x, s->smh, xdr_strm_hdr);
    case SIDF_STREAM_TRAILER: return coded(x, s->smt, xdr_strm_tlr);
    case SIDF_NWFS_CHAR: return coded(x, s->nwfschar, xdr_nwfs_char);
    case SIDF_FAT_CHAR: return coded(x, s->fatchar, xdr_fat_char);
    case SIDF_HPFS_CHAR: return coded(x, s->hpfschar, xdr_hpfs_char);
    case SIDF_WIN32_CHAR: return coded(x, s->win32char, xdr_win32_char);
    case SIDF_AS400_CHAR: return coded(x, s->as400char, xdr_as400_char);
    }
    // An unknown id fails the whole table. The wire gives no length for a record, so there would
    // be no way to step over it to the next item.
    return 0;
}

}  // namespace

int xdr_fldtbl(xdr* x, fldtbl* t) {
    if (x->op == XDR_FREE) return 1;
    // From version 3 a result stands ahead of the id. When it reports a failure, the id and its
    // record are still coded after it.
    if (x->vers >= 3 && !xdr_int(x, &t->result)) return 0;
    // On a decode the id has just been read and picks the record to fill. `sidf` does not travel:
    // the receiver has to point it at its own tables beforehand.
    return xdr_u_int(x, &t->id) && fldtbl_record(x, t->id, t->sidf);
}

// ---- requests and replies of the safeset procedures -----------------------------------------

int xdr_assigninp(xdr* x, assigninp* in) {
    // The 0 sets the bound to RPC_MAX_MESSAGE. Before a decode `name` should be null, so that the
    // text is allocated, or point at room for a text of that size.
    return xdr_int(x, &in->mode) && xdr_text(x, &in->name, 0);
}

int xdr_synchinp(xdr* x, synchinp* in) {
    return xdr_u_int(x, &in->categoryMask) && xdr_text(x, &in->task, 0);
}

int xdr_synchret(xdr* x, synchret* r) {
    // The entry is not part of the reply's own storage, so the caller supplies it, for encoding
    // and decoding alike. Without one the filter fails before it touches the stream.
    if (r->entry == nullptr) return 0;
    return xdr_VSynchEntry(x, r->entry) && xdr_int(x, &r->result);
}

int xdr_listinp(xdr* x, listinp* in) {
    return xdr_int(x, &in->nameSpace) && xdr_text(x, &in->name, 0);
}

int xdr_safent(xdr* x, safent* e) {
    // The name lies inside the record, so a free must stop here and not pass the array on to be
    // released.
    if (x->op == XDR_FREE) return 1;
    // Not null, so xdr_text decodes in place. The array needs kSafesetNameMax + 1 bytes, the last
    // for the closing zero.
    char* p = e->name;
    return xdr_text(x, &p, kSafesetNameMax);
}

namespace {

// A counted array of `capacity` entries; a refused count reads back as 0.
template <class Entry>
int counted_entries(xdr* x, std::int32_t* count, Entry* entries, int capacity,
                    int (*filter)(xdr*, Entry*)) {
    if (x->op == XDR_FREE) return 1;
    if (!xdr_int(x, count)) return 0;
    // Checked before the first entry is coded, since `entries` has room for `capacity` and no
    // more. An encode with too many fails too, but keeps its count.
    if (*count > capacity) {
        if (x->op == XDR_DECODE) *count = 0;
        return 0;
    }
    for (int i = 0; i < *count; ++i)
        if (!filter(x, &entries[i])) {
            // Entries ahead of the failing one have already been filled; the count of 0 tells the
            // caller to use none of them.
            if (x->op == XDR_DECODE) *count = 0;
            return 0;
        }
    return 1;
}

}  // namespace

int xdr_saferet(xdr* x, saferet_args* r) {
    return counted_entries(x, &r->count, r->entries, kSaferetCapacity, xdr_safent);
}

int xdr_catgret(xdr* x, catgret_args* r) {
    return counted_entries(x, &r->count, r->entries, kCatgretCapacity, xdr_VSynchEntry);
}

int fileret_capacity(std::uint32_t vers) {
    // 3300 still has the old capacity and 3301 the new one. Whoever fills a reply has to keep to
    // the value for the stream's version, or xdr_fileret refuses to encode it.
    return vers < 3301 ? kFileretCapacityOld : kFileretCapacity;
}

int xdr_fileret(xdr* x, fileret_args* r) {
    return counted_entries(x, &r->count, r->entries, fileret_capacity(x->vers),
                           xdr_VCatalogEntry);
}

int xdr_commitinp(xdr* x, commitinp* in) {
    // If the entry fails to decode, the name read before it stays in the record, and the caller
    // releases it with a free.
    return xdr_text(x, &in->name, 0) && xdr_VSynchEntry(x, &in->entry);
}

int xdr_requestinp(xdr* x, requestinp* in) {
    // Every text the record holds is released, whatever version the freeing stream names:
    // a record decoded at version 4 or later may hold all eight.
    if (x->op == XDR_FREE) {
        // Runs over the whole array and ignores `count`, which a refused decode may have set to 0
        // while texts are still held.
        for (char*& t : in->texts) xdr_text(x, &t, 0);
        return 1;
    }
    if (x->vers < 4) {
        // Below version 4 the number of texts is fixed and no count travels, so `count` keeps
        // whatever value it had.
        for (int i = 0; i < kRequestTextsOld; ++i)
            if (!xdr_text(x, &in->texts[i], 0)) return 0;
        return 1;
    }
    if (!xdr_int(x, &in->count)) return 0;
    // Tested before any text is coded, because the count indexes an array of kRequestTexts
    // pointers.
    if (in->count > kRequestTexts) {
        if (x->op == XDR_DECODE) in->count = 0;
        return 0;
    }
    for (int i = 0; i < in->count; ++i)
        if (!xdr_text(x, &in->texts[i], 0)) return 0;
    return 1;
}

int xdr_searchret(xdr* x, searchret_args* r) {
    if (x->op == XDR_FREE) return 1;
    return xdr_int(x, &r->result) && xdr_std_string(x, &r->name);
}

int xdr_write(xdr* x, write_args* w) {
    if (!xdr_bytes(x, &w->data, &w->length, RPC_MAX_MESSAGE)) return 0;
    // The flag follows the data from version 2 on. A free has finished once the bytes are
    // released, as the flag holds no memory.
    return x->op == XDR_FREE || x->vers < 2 || xdr_int(x, &w->flag);
}

int xdr_readret(xdr* x, readret* r) {
    if (x->op == XDR_FREE) {
        // A capacity of 0 means that the bytes were allocated by a decode and are released here.
        // Any other capacity marks a buffer lent by the caller, which stays the caller's.
        if (r->capacity == 0) xdr_bytes(x, &r->data, &r->length, 0);
        return 1;
    }
    if (x->vers >= 3 && !xdr_int(x, &r->result)) return 0;
    // When the caller lent a buffer, its capacity is the limit, so a longer reply fails instead of
    // running past the end. With null data xdr_bytes allocates, up to RPC_MAX_MESSAGE.
    const unsigned bound = x->op == XDR_DECODE && r->data != nullptr ? r->capacity
                                                                     : RPC_MAX_MESSAGE;
    return xdr_bytes(x, &r->data, &r->length, bound);
}

int xdr_onewayrst(xdr* x, onewayrst* r) { return xdr_int(x, &r->result); }

int xdr_timeconfig(xdr* x, timeconfig* t) {
    return xdr_int(x, &t->retries) && xdr_int(x, &t->timeoutms);
}

int xdr_npauth(xdr* x, npauth* a) {
    return xdr_u_int(x, &a->words[0]) && xdr_u_int(x, &a->words[1]) &&
           xdr_u_int(x, &a->words[2]);
}
