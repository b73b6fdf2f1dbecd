// Filters of the browsing, file, catalog, plug-in, mail-server, cipher, task and synch-list
// records.
#include "mgmt/vsmp_browse_records.h"

#include "mgmt/vsmp_xdr.h"
#include "net/vault_records.h"

using namespace qk::mgmt;

namespace {

// A list reply: the caller's list in place through `list`, then the result.
template <class List, class ListFilter>
int list_reply(xdr* x, List* list, std::int32_t* result, ListFilter filter) {
    // This check comes before the null test, so a call that has nothing to do succeeds even when
    // the reply carries no list pointer. The reply filters below that hand over to this helper
    // rely on it and make no such check themselves.
    if (vsmp_nothing_to_free(x)) return 1;
    // The reply only points at the list and nothing here allocates one, so the caller must set the
    // pointer before encoding or decoding. A null pointer fails the filter before any list data or
    // result is handled.
    if (list == nullptr) return 0;
    // The list goes first and the result second. The && stops at the first failure, so when the
    // list filter returns 0 the result is not touched and must not be read as an answer.
    return filter(x, list) && vsmp_long(x, result);
}

// Shared by the plain, server, path and encoded-path replies further down. Their types must
// therefore stay convertible to VSMPFileListReply, and a change to the layout used here changes
// all four replies at once.
int file_list_reply(xdr* x, VSMPFileListReply* r) { return list_reply(x, r->list, &r->result, xdr_VSMPFileList); }

// Gives vsmp_vstring the element-filter shape that vsmp_list expects, for lists whose entries are
// bare strings. Both mail-server name lists use it.
int vstring_entry(xdr* x, VString* s) { return vsmp_vstring(x, s); }

// The order of the calls is the order on the wire: three texts, then the number. The same chain
// runs for encoding and decoding, so reordering it breaks peers that still use the old order.
int flm_entry(xdr* x, _VSMPFLMEntry* e) {
    return vsmp_vstring(x, &e->text1) && vsmp_vstring(x, &e->text2) && vsmp_vstring(x, &e->text3) &&
           vsmp_u_int(x, &e->number);
}

// The time sits between the flag and the three big counts, and the plain number comes last. Names
// and times have their own filters here, so a field can't be moved to another filter without
// changing the wire form.
int catalog_entry(xdr* x, _VSMPCatalogEntry* e) {
    return xdr_VFileName(x, &e->name) && xdr_u_char(x, &e->flag) && xdr_isotime(x, &e->time) &&
           xdr_VBigInt(x, &e->count1) && xdr_VBigInt(x, &e->count2) && xdr_VBigInt(x, &e->count3) &&
           vsmp_u_int(x, &e->number);
}

int system_state_entry(xdr* x, _VSMPSystemStateEntry* e) {
    if (!vsmp_vstring(x, &e->name)) return 0;
    // Reads as "absent, or handled well". When vsmp_present says no, the left side is true, the
    // entry succeeds with the name alone and number keeps the value it had. When it says yes, the
    // result is that of vsmp_u_int.
    return !vsmp_present(x, kSystemStateNumberVersion) || vsmp_u_int(x, &e->number);
}

int object_entry(xdr* x, _VSMPObjectEntry* e) { return vsmp_vstring(x, &e->name) && vsmp_u_int(x, &e->number); }

int exchange_entry(xdr* x, _VSMPExchEntry* e) {
    return vsmp_vstring(x, &e->name) && vsmp_u_int(x, &e->number1) && vsmp_u_int(x, &e->number2);
}

// Differs from exchange_entry in the big size placed between the two numbers, so the two entry
// filters are not interchangeable.
int mail_store_entry(xdr* x, _VSMPExchMapiEntry* e) {
    return vsmp_vstring(x, &e->name) && vsmp_u_int(x, &e->number1) && xdr_VBigInt(x, &e->size) &&
           vsmp_u_int(x, &e->number2);
}

// Two texts followed by four numbers, with no version test: the six fields are handled for every
// peer.
int cipher_entry(xdr* x, _VSMPEncryptEntry* e) {
    return vsmp_vstring(x, &e->text1) && vsmp_vstring(x, &e->text2) && vsmp_u_int(x, &e->number1) &&
           vsmp_u_int(x, &e->number2) && vsmp_u_int(x, &e->number3) && vsmp_u_int(x, &e->number4);
}

int browse_entry(xdr* x, _VSMPBrowseEntry* e) {
    if (!xdr_VFileName(x, &e->name)) return 0;
    // The second name follows the same pattern as the number in system_state_entry: if it is
    // absent the entry still succeeds, and secondName is left as it was.
    return !vsmp_present(x, kBrowseSecondNameVersion) || xdr_VFileName(x, &e->secondName);
}

}  // namespace

// ---- lists ----------------------------------------------------------------------------------

int xdr_VSMPFileEntry(xdr* x, _VSMPFileEntry* e) {
    if (vsmp_nothing_to_free(x)) return 1;
    if (!xdr_VFileName(x, &e->name) || !vsmp_u_int(x, &e->number1)) return 0;
    // The optional number lies in the middle of the record, before the size and the two times.
    // Both ends must agree on vsmp_present for it; if only one side handled number2, the fields
    // after it would be read from the wrong place.
    if (vsmp_present(x, kFileEntryNumber2Version) && !vsmp_u_int(x, &e->number2)) return 0;
    return xdr_VBigInt(x, &e->size) && xdr_isotime(x, &e->time1) && xdr_isotime(x, &e->time2);
}

int xdr_VSMPFileList(xdr* x, _VSMPFileList* l) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPFileList", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    // vsmp_list gets the address of the count, the entry storage, a capacity and the filter to run
    // per entry. The capacity constant differs between the list types in this file, so check which
    // one applies when copying this line for a new list.
    return vsmp_list(x, &l->count, l->entries, kVsmpListCapacity, xdr_VSMPFileEntry);
}

int xdr_VSMPFLMList(xdr* x, _VSMPFLMList* l) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPFLMList", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    // Uses the short capacity, as do the catalog, synch and cipher lists.
    return vsmp_list(x, &l->count, l->entries, kVsmpShortListCapacity, flm_entry);
}

int xdr_VSMPCatalogList(xdr* x, _VSMPCatalogList* l) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPCatalogList", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    return vsmp_list(x, &l->count, l->entries, kVsmpShortListCapacity, catalog_entry);
}

int xdr_VSMPSystemStateList(xdr* x, _VSMPSystemStateList* l) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPSystemStateList", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    // Uses the long capacity, as do the object and browse lists. Since the entry filter tests the
    // version itself, the list filter needs no version logic.
    return vsmp_list(x, &l->count, l->entries, kVsmpLongListCapacity, system_state_entry);
}

int xdr_VSMPObjectList(xdr* x, _VSMPObjectList* l) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPObjectList", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    return vsmp_list(x, &l->count, l->entries, kVsmpLongListCapacity, object_entry);
}

int xdr_VSMPExchangeList(xdr* x, _VSMPExchList* l) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPExchangeList", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    return vsmp_list(x, &l->count, l->entries, kVsmpListCapacity, exchange_entry);
}

int xdr_VSMPExchangeServer(xdr* x, _VSMPExchServer* l) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPExchangeServer", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    return vsmp_list(x, &l->count, l->servers, kVsmpListCapacity, vstring_entry);
}

int xdr_VSMPExchangeMapiServer(xdr* x, _VSMPExchMapiServer* l) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPExchangeMapiServer", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    return vsmp_list(x, &l->count, l->servers, kVsmpListCapacity, vstring_entry);
}

int xdr_VSMPExchangeVersion(xdr* x, _VSMPExchInfo* i) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPExchangeVersion", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    // This record is a single string and not a list, but its filter has the same signature as the
    // list filters, so list_reply can carry it in the version reply.
    return vsmp_vstring(x, &i->version);
}

int xdr_VSMPExchangeFullVersion(xdr* x, _VSMPExchFullInfo* i) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPExchangeFullVersion", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    return vsmp_vstring(x, &i->text1) && vsmp_vstring(x, &i->text2);
}

int xdr_VSMPSynchList(xdr* x, _VSMPSynchList* l) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPSynchList", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    // The entry filter is not defined in this file, so a change to the synch entry's wire form is
    // made elsewhere.
    return vsmp_list(x, &l->count, l->entries, kVsmpShortListCapacity, xdr_VSynchEntry);
}

// ---- file and path lists --------------------------------------------------------------------

int xdr_VSMPFileListParam(xdr* x, VSMPFileListParam* p) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPFileListParam", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    return vsmp_u_int(x, &p->first) && vsmp_vstring(x, &p->second) && vsmp_vstring(x, &p->third);
}

int xdr_VSMPFileListReply(xdr* x, VSMPFileListReply* r) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPFileListReply", __LINE__);
    // Only the trace call is made here. The early exit, the null test and the order of list and
    // result come from file_list_reply through list_reply.
    return file_list_reply(x, r);
}

int xdr_VSMPServerFileListParam(xdr* x, VSMPServerFileListParam* p) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPServerFileListParam", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    // Starts with the same three fields as VSMPFileListParam and adds two texts at the end.
    return vsmp_u_int(x, &p->first) && vsmp_vstring(x, &p->second) && vsmp_vstring(x, &p->third) &&
           vsmp_vstring(x, &p->fourth) && vsmp_vstring(x, &p->fifth);
}

int xdr_VSMPServerFileListReply(xdr* x, VSMPServerFileListReply* r) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPServerFileListReply", __LINE__);
    return file_list_reply(x, r);
}

int xdr_VSMPPathListParam(xdr* x, VSMPPathListParam* p) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPPathListParam", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    return vsmp_u_int(x, &p->first) && xdr_VFileName(x, &p->path);
}

int xdr_VSMPPathListReply(xdr* x, VSMPPathListReply* r) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPPathListReply", __LINE__);
    return file_list_reply(x, r);
}

// Maps the enum to fixed wire words, so the enum's own numeric values can change without changing
// the protocol: 0 is the default page, 1 is ANSI and 2 is UTF-8.
bool xdr_moccl_encoding_codepage(xdr* x, moccl::Encoding::CodePages_e* codePage) {
    using moccl::Encoding;
    switch (x->op) {
    case XDR_ENCODE: {
        // Zero stands for the default page and also for any value other than the two tested below.
        // For example, CodePageUtf8 fails the first test, passes the second and is sent as 2.
        std::int32_t word = 0;
        if (*codePage == Encoding::CodePageAnsi) word = 1;
        if (*codePage == Encoding::CodePageUtf8) word = 2;
        return x_putlong(x, &word) == 1;
    }
    case XDR_DECODE: {
        std::int32_t word = 0;
        // A failed read returns before the enum is written, so the caller's code page stays as it
        // was.
        if (x_getlong(x, &word) != 1) return false;
        // The three tests mirror the encoding side: a received 2 becomes CodePageUtf8 again. Any
        // word outside 0 to 2 matches none of them, leaves the code page unchanged and still
        // returns true, so the caller should set a starting value before decoding.
        if (word == 0) *codePage = Encoding::CodePageDefault;
        if (word == 1) *codePage = Encoding::CodePageAnsi;
        if (word == 2) *codePage = Encoding::CodePageUtf8;
        return true;
    }
    case XDR_FREE:
        // The enum owns no memory, so there is nothing to release.
        return true;
    }
    // Reached only for an operation other than encode, decode or free, which counts as a failure.
    return false;
}

int xdr_VSMPPathListEncodedParam(xdr* x, VSMPPathListEncodedParam* p) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPPathListEncodedParam", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    // The path is a std::string here, unlike the VFileName in VSMPPathListParam, and its code page
    // follows directly after it. The first failing field ends the record.
    if (!vsmp_u_int(x, &p->first) || !xdr_std_string(x, &p->path) || !xdr_moccl_encoding_codepage(x, &p->codePage))
        return 0;
    // The texts share one version constant, so they belong to the protocol as a group. The loop
    // sends no count, which means both ends must hold the same number of texts.
    for (std::string& text : p->texts)
        if (!vsmp_text_from(x, kPathListEncodedTextsVersion, &text)) return 0;
    return 1;
}

int xdr_VSMPPathListEncodedReply(xdr* x, VSMPPathListEncodedReply* r) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPPathListEncodedReply", __LINE__);
    return file_list_reply(x, r);
}

// ---- catalogs, objects, plug-ins ------------------------------------------------------------

int xdr_VSMPFLMListParam(xdr* x, VSMPFLMListParam* p) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPFLMListParam", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    return vsmp_u_int(x, &p->first);
}

int xdr_VSMPFLMListReply(xdr* x, VSMPFLMListReply* r) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPFLMListReply", __LINE__);
    return list_reply(x, r->list, &r->result, xdr_VSMPFLMList);
}

int xdr_VSMPCatalogListParam(xdr* x, VSMPCatalogListParam* p) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPCatalogListParam", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    if (!vsmp_u_int(x, &p->first)) return 0;
    if (vsmp_present(x, kCatalogListSecondVersion)) {
        if (!vsmp_u_int(x, &p->second)) return 0;
    } else {
        // Without the field in the stream, second is set to 1, so later code sees a definite value
        // and not a leftover one. The assignment does not look at the operation, so it also
        // overwrites the caller's field when encoding for such a peer.
        p->second = 1;
    }
    // The extra text has its own version constant, while the last two texts share another. On the
    // wire part5 goes before part4; putting the calls in numeric order would swap the two values
    // for existing peers.
    return xdr_VFileName(x, &p->path) && vsmp_text_from(x, kCatalogListExtraVersion, &p->extra) &&
           vsmp_text_from(x, kCatalogListPartsVersion, &p->part5) &&
           vsmp_text_from(x, kCatalogListPartsVersion, &p->part4);
}

int xdr_VSMPCatalogListReply(xdr* x, VSMPCatalogListReply* r) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPCatalogListReply", __LINE__);
    return list_reply(x, r->list, &r->result, xdr_VSMPCatalogList);
}

int xdr_VSMPSystemStateListParam(xdr* x, VSMPSystemStateListParam* p) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPSystemStateListParam", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    return vsmp_u_int(x, &p->first);
}

int xdr_VSMPSystemStateListReply(xdr* x, VSMPSystemStateListReply* r) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPSystemStateListReply", __LINE__);
    return list_reply(x, r->list, &r->result, xdr_VSMPSystemStateList);
}

int xdr_VSMPObjectListParam(xdr* x, VSMPObjectListParam* p) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPObjectListParam", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    return vsmp_u_int(x, &p->first);
}

int xdr_VSMPObjectListReply(xdr* x, VSMPObjectListReply* r) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPObjectListReply", __LINE__);
    return list_reply(x, r->list, &r->result, xdr_VSMPObjectList);
}

int xdr_VSMPPluginInfoParam(xdr* x, VSMPPluginInfoParam* p) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPPluginInfoParam", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    return vsmp_vstring(x, &p->first) && vsmp_vstring(x, &p->second) &&
           vsmp_text_from(x, kPluginInfoTextVersion, &p->third);
}

int xdr_VSMPPluginInfoReply(xdr* x, VSMPPluginInfoReply* r) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPPluginInfoReply", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    // The info record is embedded in the reply and not reached through a pointer, so list_reply
    // and its null test are not needed. The result still comes last, as in the list replies.
    return vsmp_vstring(x, &r->info.text1) && vsmp_vstring(x, &r->info.text2) && vsmp_u_int(x, &r->info.number1) &&
           vsmp_u_int(x, &r->info.number2) && vsmp_long(x, &r->result);
}

// ---- mail servers and ciphers ---------------------------------------------------------------

int xdr_VSMPExchMapiVerifyProfileParam(xdr* x, VSMPExchMapiVerifyProfileParam* p) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPExchMapiVerifyProfileParam", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    // The texts go out in container order with no count in front, and the first failure ends the
    // record.
    for (VString& text : p->texts)
        if (!vsmp_vstring(x, &text)) return 0;
    return 1;
}

int xdr_VSMPExchMapiVerifyProfileReply(xdr* x, VSMPExchMapiVerifyProfileReply* r) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPExchMapiVerifyProfileReply", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    return vsmp_u_int(x, &r->verified) && vsmp_long(x, &r->result);
}

int xdr_VSMPExchangeListParam(xdr* x, VSMPExchangeListParam* p) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPExchangeListParam", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    return vsmp_u_int(x, &p->first) && vsmp_vstring(x, &p->second) && vsmp_vstring(x, &p->third);
}

int xdr_VSMPExchangeListReply(xdr* x, VSMPExchangeListReply* r) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPExchangeListReply", __LINE__);
    return list_reply(x, r->list, &r->result, xdr_VSMPExchangeList);
}

int xdr_VSMPExchangeServerParam(xdr* x, VSMPExchangeServerParam* p) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPExchangeServerParam", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    return vsmp_u_int(x, &p->first) && vsmp_text_from(x, kExchangeServerTextVersion, &p->second);
}

int xdr_VSMPExchangeServerReply(xdr* x, VSMPExchangeServerReply* r) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPExchangeServerReply", __LINE__);
    return list_reply(x, r->list, &r->result, xdr_VSMPExchangeServer);
}

int xdr_VSMPExchangeVersionParam(xdr* x, VSMPExchangeVersionParam* p) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPExchangeVersionParam", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    return vsmp_u_int(x, &p->first) && vsmp_vstring(x, &p->second);
}

int xdr_VSMPExchangeVersionReply(xdr* x, VSMPExchangeVersionReply* r) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPExchangeVersionReply", __LINE__);
    // The list_reply template works for any record reached by pointer. Here it carries the version
    // info, so a null info pointer fails just as a null list does.
    return list_reply(x, r->info, &r->result, xdr_VSMPExchangeVersion);
}

int xdr_VSMPExchangeFullVersionReply(xdr* x, VSMPExchangeFullVersionReply* r) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPExchangeFullVersionReply", __LINE__);
    return list_reply(x, r->info, &r->result, xdr_VSMPExchangeFullVersion);
}

int xdr_VSMPExchangeMapiServerParam(xdr* x, VSMPExchangeMapiServerParam* p) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPExchangeMapiServerParam", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    return vsmp_u_int(x, &p->first);
}

int xdr_VSMPExchangeMapiServerReply(xdr* x, VSMPExchangeMapiServerReply* r) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPExchangeMapiServerReply", __LINE__);
    return list_reply(x, r->list, &r->result, xdr_VSMPExchangeMapiServer);
}

int xdr_VSMPExchangeMapiListParam(xdr* x, VSMPExchangeMapiListParam* p) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPExchangeMapiListParam", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    return vsmp_u_int(x, &p->first) && vsmp_vstring(x, &p->second) && vsmp_vstring(x, &p->third);
}

int xdr_VSMPExchangeMapiListReply(xdr* x, VSMPExchangeMapiListReply* r) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPExchangeMapiListReply", __LINE__);
    // The lambda serves as the list filter. It needs no early exit of its own because list_reply
    // has already made that check before calling it.
    return list_reply(x, r->list, &r->result, [](xdr* s, _VSMPExchMapiList* l) {
        return vsmp_list(s, &l->count, l->entries, kVsmpListCapacity, mail_store_entry);
    });
}

int xdr_VSMPEncryptListParam(xdr* x, VSMPEncryptListParam* p) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPEncryptListParam", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    return vsmp_u_int(x, &p->first);
}

int xdr_VSMPEncryptListReply(xdr* x, VSMPEncryptListReply* r) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPEncryptListReply", __LINE__);
    // Built like the mail-store list above, but with the short capacity and the cipher entry
    // filter.
    return list_reply(x, r->list, &r->result, [](xdr* s, _VSMPEncryptList* l) {
        return vsmp_list(s, &l->count, l->entries, kVsmpShortListCapacity, cipher_entry);
    });
}

// ---- files through the agent ----------------------------------------------------------------

int xdr_VSMPFileLoadParam(xdr* x, VSMPFileLoadParam* p) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPFileLoadParam", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    return vsmp_vstring(x, &p->first) && vsmp_vstring(x, &p->second) && vsmp_u_int(x, &p->third) &&
           vsmp_int(x, &p->fourth) && vsmp_u_int(x, &p->size);
}

int xdr_VSMPFileLoadReply(xdr* x, VSMPFileLoadReply* r) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPFileLoadReply", __LINE__);
    // The whole reply is left to xdr_rawData, including the handling of a free operation, as no
    // early exit is made here.
    return xdr_rawData(x, r);
}

int xdr_VSMPFileSaveParam(xdr* x, VSMPFileSaveParam* p) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPFileSaveParam", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    // The bytes come last, after the names, size and time. The length is passed by address and the
    // capacity by value; the buffer belongs to the caller, who must set data and capacity before
    // the call.
    return vsmp_vstring(x, &p->first) && vsmp_vstring(x, &p->second) && xdr_VBigInt(x, &p->size) &&
           xdr_isotime(x, &p->time) && vsmp_caller_bytes(x, p->data, &p->length, p->capacity);
}

int xdr_VSMPFileSaveReply(xdr* x, VSMPFileSaveReply* r) {
    // There is no separate trace call here because the function name and line are passed on to
    // vsmp_result_reply, as in the other replies that hold just a result.
    return vsmp_result_reply(x, &r->result, gl_TraceSourceFile, "xdr_VSMPFileSaveReply", __LINE__);
}

// ---- tasks and synch lists ------------------------------------------------------------------

int xdr_VSMPCreateTaskParam(xdr* x, VSMPCreateTaskParam* p) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPCreateTaskParam", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    return vsmp_vstring(x, &p->taskName);
}

int xdr_VSMPCreateTaskReply(xdr* x, VSMPCreateTaskReply* r) {
    return vsmp_result_reply(x, &r->result, gl_TraceSourceFile, "xdr_VSMPCreateTaskReply", __LINE__);
}

int xdr_VSMPDeleteTaskParam(xdr* x, VSMPDeleteTaskParam* p) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPDeleteTaskParam", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    return vsmp_vstring(x, &p->taskName);
}

int xdr_VSMPDeleteTaskReply(xdr* x, VSMPDeleteTaskReply* r) {
    return vsmp_result_reply(x, &r->result, gl_TraceSourceFile, "xdr_VSMPDeleteTaskReply", __LINE__);
}

int xdr_VSMPLaunchTaskParam(xdr* x, VSMPLaunchTaskParam* p) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPLaunchTaskParam", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    if (!vsmp_u_int(x, &p->first) || !vsmp_vstring(x, &p->taskName)) return 0;
    // A peer that knows the argument vector gets all of it and the record ends here. The
    // single-text form below is an alternative to the vector and is not sent in addition to it.
    if (vsmp_present(x, kLaunchArgumentsVersion)) return xdr_std_stringvector(x, p->arguments);
    // An older agent takes one argument text.
    VString single;
    // Only the first argument fits the single-text form: with the arguments "a" and "b", just "a"
    // is sent. The empty test protects front(), which must not be called on an empty vector; in
    // that case the default-built text is sent, so the field is still present.
    if (x->op == XDR_ENCODE && !p->arguments.empty()) single = p->arguments.front();
    return vsmp_vstring(x, &single);
}

int xdr_VSMPLaunchTaskReply(xdr* x, VSMPLaunchTaskReply* r) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPLaunchTaskReply", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    if (vsmp_present(x, kLaunchNumberVersion)) {
        if (!vsmp_u_int(x, &r->launched)) return 0;
    } else {
        // When the peer's version has no such number, launched is set to 0, so a reader gets a
        // definite value. A 0 can therefore also mean that no number was sent; the result below
        // tells how the call went.
        r->launched = 0;
    }
    return vsmp_long(x, &r->result);
}

int xdr_VSMPSynchListParam(xdr* x, VSMPSynchListParam* p) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPSynchListParam", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    return vsmp_u_int(x, &p->first) && vsmp_vstring(x, &p->name);
}

int xdr_VSMPSynchListReply(xdr* x, VSMPSynchListReply* r) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPSynchListReply", __LINE__);
    return list_reply(x, r->list, &r->result, xdr_VSMPSynchList);
}

// ---- plug-in browsing -----------------------------------------------------------------------

int VSMPPluginBrowseInitParam::xdr_VSMPPluginBrowseInitParam(xdr* x, VSMPPluginBrowseInitParam* p) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPPluginBrowseInitParam", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    // The optional file name comes before the bytes, so both ends must agree on the version to
    // find where the bytes begin. If it is absent, taskFileName is not touched and the record
    // consists of the bytes alone.
    if (vsmp_present(x, kPluginBrowseFileNameVersion) && !xdr_std_string(x, &p->taskFileName)) return 0;
    return vsmp_caller_bytes(x, p->data, &p->length, p->capacity);
}

int VSMPPluginBrowseInitReply::xdr_VSMPPluginBrowseInitReply(xdr* x, VSMPPluginBrowseInitReply* r) {
    return vsmp_result_reply(x, &r->result, gl_TraceSourceFile, "xdr_VSMPPluginBrowseInitReply", __LINE__);
}

int VSMPPluginBrowseListParam::xdr_VSMPPluginBrowseListParam(xdr* x, VSMPPluginBrowseListParam* p) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPPluginBrowseListParam", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    return vsmp_u_int(x, &p->first) && xdr_VFileName(x, &p->path);
}

int _VSMPBrowseList::xdr_VSMPBrowseList(xdr* x, _VSMPBrowseList* l) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPBrowseList", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    // Uses the long capacity; the optional second name is settled entry by entry in browse_entry.
    return vsmp_list(x, &l->count, l->entries, kVsmpLongListCapacity, browse_entry);
}

int VSMPPluginBrowseListReply::xdr_VSMPPluginBrowseListReply(xdr* x, VSMPPluginBrowseListReply* r) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPPluginBrowseListReply", __LINE__);
    // The list filter is a class member but is passed like a free function, which works only while
    // it stays static.
    return list_reply(x, r->list, &r->result, _VSMPBrowseList::xdr_VSMPBrowseList);
}
