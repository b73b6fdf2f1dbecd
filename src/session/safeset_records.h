// The safeset service's records that carry the session's own records: the device options,
// the retention options, the open request and reply, and the selection lists with the
// selectors record. Filters follow net/xdr.h: 1 or 0, the stream's `vers` decides the fields.
#pragma once

#include <cstdint>

#include "net/vault_records.h"
#include "records/request_options.h"
#include "selection/selection_list.h"

struct filelst;

// flags, block size, buffer size, expiration time and the volume-set label (at most 64
// characters). The bar code does not travel.
inline constexpr unsigned kVolumeSetLabelMax = 64;
int xdr_devopt(xdr* x, devopt* d);
// The six retention words in declaration order.
int xdr_retopt(xdr* x, retopt* r);

// Procedure 7: the safeset's name, then below version 3 the device options, from 3 the
// file-set header.
struct openinp {
    char* name = nullptr;
    devopt* options = nullptr;
    fset_hdr* header = nullptr;
};
int xdr_openinp(xdr* x, openinp* in);
// Its reply: the result, then below version 3 the device options, from 3 a text (at most
// 512 characters) and the file-set header.
inline constexpr unsigned kOpenReplyTextMax = 512;
struct openret {
    std::int32_t result = 0;
    devopt* options = nullptr;
    char* text = nullptr;
    fset_hdr* header = nullptr;
};
int xdr_openret(xdr* x, openret* r);

// The selection type, then the pattern.
int xdr_VSelectionItem(xdr* x, VSelectionItem* item);
// A count (at most RPC_MAX_MESSAGE) and the items. A decode adds each item through the
// list's own add (descending order, merged), so the list keeps its own ordering rules.
int xdr_VSelectionList(xdr* x, VSelectionList* list);

// Procedure 11. From version 3000 the selection list alone (a decode first frees the raw
// lists); below 3000 three raw lists, each a count (at most RPC_MAX_MESSAGE) and that many
// names (at most 512 characters). A decode makes each array anew with count + 1 entries
// (array new); the free operation frees the three arrays.
inline constexpr unsigned kRawSelectionNameMax = 512;
struct selectors {
    VSelectionList* list = nullptr;  // not owned
    std::int32_t counts[3] = {};
    filelst* lists[3] = {};
};
int xdr_selectors(xdr* x, selectors* s);
