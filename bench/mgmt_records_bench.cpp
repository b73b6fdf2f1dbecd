// Records of the local agent service's protocol through the management client's filters: a
// server configuration reply at agent version 3000 (all thirty fields, ten to forty
// characters each) and a task list reply of 20 tasks at 6002 (every VMware field), each
// encoded into a memory stream and decoded again, many records per timed side. Beside each,
// the same records coded with libtirpc's XDR filters over xdrmem_create (bench/tirpc_records.cpp,
// written from the same field tables): the encoded bytes of both sides must be equal and each
// side's decoded record equal to what was encoded. Records per second of both sides are printed
// with the ratio (bench/paired.h).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "mgmt/vsmp_admin_records.h"
#include "mgmt/vsmp_agent_registration_records.h"
#include "net/xdr.h"
#include "paired.h"
#include "tirpc_records.h"

namespace {

// Each benchmark fills one record per side with the same values, then repeats an encode and decode
// trip over it, the project's side through its own filter and the other through the tirpc_ref
// functions. Both are driven by one template, run, which picks the fill and same overloads by
// record type and hands the two loops to qkbench::Paired. Only the last trip's buffers and decoded
// records are compared, which is enough because every trip codes the same record. Failed trips are
// remembered in flags that are never set back to true.
constexpr int kRecords = qkbench::sized(20000, 50);
constexpr std::uint32_t kConfigVersion = 3000;
constexpr std::uint32_t kTaskVersion = 6002;
// Bytes in each encoding buffer. The nine texts of 20 tasks hold at most 20 * 9 * 40 = 7,200
// characters, so a record fits with ample space; a new, larger record has to fit as well, since a
// trip that cannot encode returns 0 and fails the benchmark.
constexpr unsigned kRoom = 1 << 16;

// A text of 10 to 40 characters that differs per field.
std::string field_text(int field) {
    // The number in the prefix keeps texts distinct even where lengths or fill letters coincide.
    // Field 5 gets 10 + 35 % 31 = 14 characters: "value-5-" and six times "f".
    std::string s = "value-" + std::to_string(field) + "-";
    while (s.size() < static_cast<std::size_t>(10 + (field * 7) % 31)) s += static_cast<char>('a' + field % 26);
    return s;
}

// ---- the server configuration: the project's record and the reference's, same values ----

// The project's configuration members in wire order (declared places 1 2 3 4 6 5 7 ... 17 30).
std::vector<VString*> wire_texts(VSMPServerConfig& c) {
    // These 27 texts and the numbers field2, field14 and field15 make up the thirty fields. The
    // order departs from the member numbers in three places: 6 stands before 5, 13 after 23, and
    // 17 just before 30. Position i here must mean the same field as texts[i] of the reference
    // record, or the encoded bytes differ.
    return {&c.field1,  &c.field3,  &c.field4,  &c.field6,  &c.field5,  &c.field7,  &c.field8,
            &c.field9,  &c.field10, &c.field11, &c.field12, &c.field16, &c.field18, &c.field19,
            &c.field20, &c.field21, &c.field22, &c.field23, &c.field13, &c.field24, &c.field25,
            &c.field26, &c.field27, &c.field28, &c.field29, &c.field17, &c.field30};
}

void fill(VSMPGetServerConfigReply& ours, tirpc_ref::ServerConfigReply& theirs) {
    std::vector<VString*> texts = wire_texts(ours);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        theirs.texts[i] = field_text(static_cast<int>(i));
        *texts[i] = VString(theirs.texts[i]);
    }
    ours.field2 = theirs.field2 = 2;
    // The two records number their members differently: field14 here pairs with the reference's
    // field13, and field15 with its field14. All four bytes of this value differ, so a wrong byte
    // order shows up.
    ours.field14 = theirs.field13 = 0x01020304;
    ours.field15 = theirs.field14 = 77;
    ours.result = theirs.result = 1;
}

bool same(VSMPGetServerConfigReply& ours, const tirpc_ref::ServerConfigReply& theirs) {
    std::vector<VString*> texts = wire_texts(ours);
    for (std::size_t i = 0; i < texts.size(); ++i)
        if (theirs.texts[i] != static_cast<const char*>(*texts[i])) return false;
    return ours.field2 == theirs.field2 && ours.field14 == theirs.field13 && ours.field15 == theirs.field14 &&
           ours.result == theirs.result;
}

// ---- the task list ----

void fill(VSMPGetTaskListReply& ours, tirpc_ref::TaskListReply& theirs) {
    ours.result = theirs.result = 1;
    // The list is filled to capacity, so count covers every entry that the loop below sets.
    ours.tasks.count = theirs.count = kVsmpTaskListCapacity;
    ours.tasks.listExtra = theirs.listExtra = 5;
    for (std::uint32_t i = 0; i < kVsmpTaskListCapacity; ++i) {
        tirpc_ref::Task& t = theirs.entries[i];
        // Each task uses the numbers base to base + 8, so a step of 11 keeps texts from repeating
        // between tasks: task 0 takes 0 to 8, task 1 takes 11 to 19.
        const int base = static_cast<int>(i) * 11;
        t.taskIdString = field_text(base);
        t.computerIdString = field_text(base + 1);
        t.vaultIdString = field_text(base + 2);
        t.taskName = field_text(base + 3);
        t.backupDestination = field_text(base + 4);
        // Alternates 0 and 1, so both values of the flag are coded within one record.
        t.vmwareUseVcenterFlag = i % 2;
        t.vmwareDomainOfUser = field_text(base + 5);
        t.vmwareUsername = field_text(base + 6);
        t.vmwarePassword = field_text(base + 7);
        t.vmwareHost = field_text(base + 8);
        t.vmwareHttpsFlag = 1;
        _VSMPTaskData& o = ours.tasks.entries[i];
        o.taskIdString = t.taskIdString;
        o.computerIdString = t.computerIdString;
        o.vaultIdString = t.vaultIdString;
        o.taskName = t.taskName;
        o.backupDestination = t.backupDestination;
        o.vmwareUseVcenterFlag = t.vmwareUseVcenterFlag;
        o.vmwareDomainOfUser = t.vmwareDomainOfUser;
        o.vmwareUsername = t.vmwareUsername;
        o.vmwarePassword = t.vmwarePassword;
        o.vmwareHost = t.vmwareHost;
        o.vmwareHttpsFlag = t.vmwareHttpsFlag;
    }
}

bool same(VSMPGetTaskListReply& ours, const tirpc_ref::TaskListReply& theirs) {
    // The counts are compared first, so the loop below can use either one as its bound.
    if (ours.result != theirs.result || ours.tasks.count != theirs.count || ours.tasks.listExtra != theirs.listExtra)
        return false;
    for (std::uint32_t i = 0; i < theirs.count; ++i) {
        const _VSMPTaskData& o = ours.tasks.entries[i];
        const tirpc_ref::Task& t = theirs.entries[i];
        if (o.taskIdString != t.taskIdString || o.computerIdString != t.computerIdString ||
            o.vaultIdString != t.vaultIdString || o.taskName != t.taskName ||
            o.backupDestination != t.backupDestination || o.vmwareUseVcenterFlag != t.vmwareUseVcenterFlag ||
            o.vmwareDomainOfUser != t.vmwareDomainOfUser || o.vmwareUsername != t.vmwareUsername ||
            o.vmwarePassword != t.vmwarePassword || o.vmwareHost != t.vmwareHost ||
            o.vmwareHttpsFlag != t.vmwareHttpsFlag)
            return false;
    }
    return true;
}

// One record through the project's filter: encoded, then decoded into `back`. The bytes
// written, or 0.
template <class Record, class Filter>
unsigned project_trip(Record& record, Record& back, std::uint32_t vers, char* buffer, Filter filter) {
    xdr out;
    xdrmem_create(&out, buffer, kRoom, XDR_ENCODE);
    // The version has to be set before the filter runs, on this stream and on the decoding one, so
    // that both directions work at the same version.
    out.vers = vers;
    if (filter(&out, &record) != 1) return 0;
    const unsigned n = x_getpostn(&out);
    xdr in;
    // The decoding stream ends after the n bytes just written, not at kRoom, so a decoder that
    // wants more than was encoded runs out of data instead of reading leftovers in the buffer.
    xdrmem_create(&in, buffer, n, XDR_DECODE);
    in.vers = vers;
    return filter(&in, &back) == 1 ? n : 0;
}

template <class Reference>
unsigned reference_trip(const Reference& record, Reference& back, std::uint32_t vers, char* buffer) {
    const unsigned n = tirpc_ref::encode(record, vers, buffer, kRoom);
    // Decoding is tried only after a successful encode; 0 stands for failure of either step, as in
    // project_trip.
    return n != 0 && tirpc_ref::decode(back, vers, buffer, n) ? n : 0;
}

template <class Record, class Reference, class Filter>
void run(benchmark::State& state, std::uint32_t vers, Filter filter, const char* what) {
    // Being static in a template, these exist once per combination of types, and the decoded
    // records are reused from trip to trip.
    static Record record, back;
    static Reference reference, referenceBack;
    fill(record, reference);
    std::vector<char> ours(kRoom), theirs(kRoom);
    unsigned oursBytes = 0, theirsBytes = 0;
    bool oursOk = true, theirsOk = true;
    qkbench::Paired(
        state, "libtirpc XDR filters over xdrmem_create, same records and bytes",
        [&] {
            for (int i = 0; i < kRecords; ++i) {
                oursBytes = project_trip(record, back, vers, ours.data(), filter);
                oursOk &= oursBytes != 0;
            }
        },
        [&] {
            for (int i = 0; i < kRecords; ++i) {
                theirsBytes = reference_trip(reference, referenceBack, vers, theirs.data());
                theirsOk &= theirsBytes != 0;
            }
        },
        [&] {
            // The lengths must match before memcmp may use oursBytes for both buffers. Comparing
            // back with referenceBack and with reference ties both decoded records to the values
            // that fill stored.
            return oursOk && theirsOk && oursBytes == theirsBytes &&
                   std::memcmp(ours.data(), theirs.data(), oursBytes) == 0 && same(back, referenceBack) &&
                   same(back, reference);
        });
    // Paired sets these counters only after at least one timed pair agreed, so a failed warm-up
    // prints no rates. The times are milliseconds for kRecords trips: 20,000 records in 50 ms give
    // 400,000 per second.
    if (state.counters.count("project_ms") && state.counters["project_ms"] > 0) {
        state.counters["records_per_s"] = kRecords / (state.counters["project_ms"] / 1e3);
        state.counters["tirpc_per_s"] = kRecords / (state.counters["reference_ms"] / 1e3);
        std::printf("%s (%u bytes): %.0f records/s, libtirpc: %.0f/s, ratio %.2f\n", what, oursBytes,
                    static_cast<double>(state.counters["records_per_s"]),
                    static_cast<double>(state.counters["tirpc_per_s"]), static_cast<double>(state.counters["ratio"]));
    }
}

void BM_ServerConfigReply3000(benchmark::State& state) {
    // Record and Reference appear in no parameter of run and must be named here; the filter's type
    // is deduced.
    run<VSMPGetServerConfigReply, tirpc_ref::ServerConfigReply>(state, kConfigVersion, xdr_VSMPGetServerConfigReply,
                                                                "server configuration reply at 3000");
}

void BM_TaskList20At6002(benchmark::State& state) {
    run<VSMPGetTaskListReply, tirpc_ref::TaskListReply>(state, kTaskVersion, xdr_VSMPGetTaskListReply,
                                                        "task list of 20 at 6002");
}

}  // namespace

BENCHMARK(BM_ServerConfigReply3000)->Apply(qkbench::Pairs);
BENCHMARK(BM_TaskList20At6002)->Apply(qkbench::Pairs);

int main(int argc, char** argv) { return qkbench::Main(argc, argv); }
