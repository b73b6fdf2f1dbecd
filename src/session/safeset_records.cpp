// The safeset service's records over the session's own records.
#include "session/safeset_records.h"

#include <cstdlib>
#include <cstring>

#include "names/raw_selection_list.h"
#include "net/rpc_client.h"

// Encodes, decodes and frees the safeset records with one filter per record, the stream's
// operation choosing the direction. The open request and reply build on the device options filter,
// the selectors record on the selection list or on the raw lists. A free is answered before the
// options or header pointers are looked at, so these may be null then. The device options pass
// through a copy: a decode that fails part way leaves the caller's record as it was, and a label
// too long to encode is refused before any field is written.
int xdr_devopt(xdr* x, devopt* d) {
    if (x->op == XDR_FREE) return 1;
    devopt v = *d;
    std::size_t blksize = v.blksize;
    std::size_t bufsize = v.bufsize;
    if (x->op == XDR_ENCODE && std::strlen(v.label) > kVolumeSetLabelMax) return 0;
    if (!(xdr_u_int(x, &v.flags) && xdr_sizet(x, &blksize) && xdr_sizet(x, &bufsize) &&
          xdr_isotime(x, &v.exptime) && xdr_fixed_text(x, v.label, kVolumeSetLabelMax + 1)))
        return 0;
    if (x->op == XDR_DECODE) {
        v.blksize = static_cast<std::uint32_t>(blksize);
        v.bufsize = static_cast<std::uint32_t>(bufsize);
        *d = v;
    }
    return 1;
}

int xdr_retopt(xdr* x, retopt* r) {
    for (std::int32_t* w : {&r->retentionId, &r->onlineCopies, &r->onlineDays,
                            &r->nearlineCopies, &r->nearlineDays, &r->archiveDays})
        if (!xdr_int(x, w)) return 0;
    return 1;
}

int xdr_openinp(xdr* x, openinp* in) {
    // The name is filtered ahead of the free check because it is the one member a free has to
    // release; options and header stay with the caller.
    if (!xdr_text(x, &in->name, 0)) return 0;
    if (x->op == XDR_FREE) return 1;
    if (x->vers < 3) return in->options != nullptr && xdr_devopt(x, in->options);
    return in->header != nullptr && xdr_fset_hdr(x, in->header);
}

int xdr_openret(xdr* x, openret* r) {
    if (x->op == XDR_FREE) return xdr_text(x, &r->text, 0);
    if (!xdr_int(x, &r->result)) return 0;
    if (x->vers < 3) return r->options != nullptr && xdr_devopt(x, r->options);
    return xdr_text(x, &r->text, kOpenReplyTextMax) && r->header != nullptr &&
           xdr_fset_hdr(x, r->header);
}

// A decode rebuilds the item from the type and pattern received and carries over its qualifier and
// user-added flag, which do not travel.
int xdr_VSelectionItem(xdr* x, VSelectionItem* item) {
    if (x->op == XDR_FREE) return 1;
    int type = item->GetSelType();
    VFileName name = item->GetSelName();
    if (!xdr_int(x, &type) || !xdr_VFileName(x, &name)) return 0;
    if (x->op == XDR_DECODE)
        *item = VSelectionItem(static_cast<VSelectionItem::SelType>(type), name,
                               item->GetQualifier(), item->GetIsUserAdded());
    return 1;
}

int xdr_VSelectionList(xdr* x, VSelectionList* list) {
    if (x->op == XDR_FREE) return 1;
    int count = static_cast<int>(list->GetSize());
    if (!xdr_int(x, &count)) return 0;
    if (count < 0 || static_cast<unsigned>(count) > RPC_MAX_MESSAGE) return 0;
    if (x->op == XDR_ENCODE) {
        for (const VSelectionItem& item : list->GetItems())
            if (!xdr_VSelectionItem(x, const_cast<VSelectionItem*>(&item))) return 0;
        return 1;
    }
    for (int i = 0; i < count; ++i) {
        VSelectionItem item(VSelectionItem::SelInclude, VFileName(), 0, false);
        if (!xdr_VSelectionItem(x, &item)) return 0;
        // Adding may merge items, so the list can end up shorter than the count received.
        list->Add(item, VSORT_DESCENDING, true);
    }
    return 1;
}

namespace {

// Clearing pointers and counts together lets this run again on the same record, since deleting a
// null array does nothing.
void free_raw(selectors* s) {
    for (int i = 0; i < 3; ++i) {
        delete[] s->lists[i];
        s->lists[i] = nullptr;
        s->counts[i] = 0;
    }
}

int xdr_raw_list(xdr* x, std::int32_t* count, filelst** list) {
    if (!xdr_int(x, count)) return 0;
    // A refused count is set to 0 on decode, so it never describes entries that were not made.
    if (*count < 0 || static_cast<unsigned>(*count) > RPC_MAX_MESSAGE) {
        if (x->op == XDR_DECODE) *count = 0;
        return 0;
    }
    if (x->op == XDR_DECODE) {
        // Every name takes at least its count word: a count past the stream makes nothing.
        if (static_cast<std::uint64_t>(*count) * 4 > x->size - x_getpostn(x)) {
            // With 1,000,000 received and no bytes left, 4,000,000 would be needed; the 64-bit
            // product cannot wrap past the test.
            x->error = XDR_OVERRUN;
            *count = 0;
            return 0;
        }
        delete[] *list;
        *list = new filelst[static_cast<std::size_t>(*count) + 1];
    } else if (*count > 0 && *list == nullptr) {
        // An empty list may have a null array, as the loop below then does not run.
        return 0;
    }
    for (int i = 0; i < *count; ++i) {
        filelst& entry = (*list)[i];
        if (x->op == XDR_ENCODE) {
            char* text = entry.name.data();
            if (!xdr_string(x, &text, 0)) return 0;
            continue;
        }
        char* text = nullptr;
        // The decoded text is a separate allocation: it is copied into the entry and then released
        // with free, not delete.
        if (!xdr_text(x, &text, kRawSelectionNameMax)) return 0;
        entry.name = text;
        std::free(text);
    }
    return 1;
}

}  // namespace

int xdr_selectors(xdr* x, selectors* s) {
    if (x->op == XDR_FREE) {
        free_raw(s);
        return 1;
    }
    if (x->vers >= 3000) {
        if (x->op == XDR_DECODE) free_raw(s);
        return s->list != nullptr && xdr_VSelectionList(x, s->list);
    }
    for (int i = 0; i < 3; ++i)
        if (!xdr_raw_list(x, &s->counts[i], &s->lists[i])) return 0;
    return 1;
}
