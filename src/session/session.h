// ss: the safeset session record. Every operation of the safeset session client works on
// one: the connect makes it, the disconnect frees it. It holds the RPC client of a vault
// session, a copy of the connection definition that opened the session, the vault's status,
// the state of the open safeset and of its reader or writer thread, and the transport
// objects of the connection.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "diag/module_table.h"
#include "core/isotime.h"
#include "cipher/algorithm.h"
#include "job/job_log.h"
#include "net/rpc_client.h"
#include "net/vault_transport.h"
#include "net/vault_records.h"
#include "jobtable/bandwidth_manager.h"
#include "records/connection_definition.h"
#include "formats/catalog_stream.h"
#include "formats/synch_set.h"
#include "records/request_options.h"
#include "session/output_stream_manager.h"

struct sidf;

class VProgress;
class VSelectionList;
class VFileName;

// Messages of the session are of module 42 (source "SSET").

// Session types (ss::type).
inline constexpr std::int32_t kSessionNullDevice = 1;   // data is counted and dropped
inline constexpr std::int32_t kSessionLocalDevice = 2;  // disk or tape save set
inline constexpr std::int32_t kSessionVault = 4;
inline constexpr std::int32_t kSessionOutputStreamManager = 8;
inline constexpr std::int32_t kSessionVaultOneWay = 16;  // vault with one-way restore

// Call styles (ss::protocol), handed as the last argument of every RPC call.
inline constexpr std::int32_t kSessionNoRpc = 1;      // null device, local device, OSM
inline constexpr std::int32_t kSessionPacketRpc = 2;  // RPC carried by the packet protocol

// The thread block of a reader or writer thread and the ring of buffers it shares with
// the caller; the threads themselves fill it. Semaphores are -1 when not created.
struct info {
    long thread = -1;
    int hFullSemaphore = -1;
    int hEmptySemaphore = -1;
    int hNewVolumeSemaphore = -1;
    int hSuspendedSemaphore = -1;
    int hWriterShutdown = -1;
    int hWakeUp = -1;  // ends the reader's idle read-block waits when it is stopped (net/wake_up.h)
    std::uint8_t bCancel = 0;
    std::uint8_t bEOM = 0;
    std::uint8_t bStatusCall = 0;  // the thread is to make one status call (keep-alive)
    std::int32_t nBuffers = 0;
    std::int32_t fillIdx = 0;
    std::int32_t drainIdx = 0;
    std::int32_t errNum = 0;
    void* buffers[3] = {};
    std::uint8_t bStarted = 0;
    std::uint8_t bReader = 0;  // the thread reads (else it writes)
};

struct ss {
    ss() { init(); }
    ss(const ss&) = delete;
    ss& operator=(const ss&) = delete;

    // Resets the record to its initial values, deleting the transport chain, the bandwidth
    // throttle and the output stream manager it owns (the codec, the channel and its file
    // are only forgotten: _ss_cleanup releases them).
    void init();

    std::int32_t protocol = 0;  // kSessionNoRpc, kSessionPacketRpc, 0 after init
    ::client* client = nullptr; // the vault connection; null for other sessions
    std::int32_t rpcsts = 0;    // status of the last RPC call
    std::int32_t type = 0;      // kSession... above
    condef cd;                  // the connection definition that opened the session
    logopt log{};               // the caller's job-log options (zero when none)
    VProgress* progress = nullptr;  // not owned
    std::uint32_t sendsize = 0;
    std::uint32_t recvsize = 0;
    std::int32_t maxdata = 0;   // largest data block per write or read call
    statusdef status;           // the vault's status reply
    std::uint8_t statusvalid = 0;
    std::int32_t devmode = 0;
    void* dev = nullptr;        // the channel of the safeset's medium (local sessions)
    std::string workdir;
    char task[1025] = {};
    std::int32_t devclass = 0;
    std::int32_t devkind = 0;
    char devname[1025] = {};
    isotime voltime{};          // the volume-set time: volume 1's, in every volume header
    ::sidf* sidf = nullptr;     // the codec of the open safeset
    ::devopt devopt;
    void* fsearch = nullptr;    // the open file search on `dev`
    std::string name;           // the open safeset
    void* handle = nullptr;     // the safeset's open file on `dev`
    void* buf = nullptr;        // the session's stream buffer (buf_create)
    void* curbuf = nullptr;
    std::uint32_t volbytes = 0;
    // The system's reason the local disk refused the safeset being written: its folder could
    // not be made, or the disk took no more (ENOSPC, say); kept after its file is closed; 0:
    // none. Set by the writer, its thread too.
    std::atomic<int> mediumError{0};
    std::uint32_t volseq = 0;
    std::int32_t pendread = 0;
    info threadInfo;
    isotime ticklet{};          // earliest time of the next keep-alive
    std::unique_ptr<OStrmMgr> osm;  // collects the output of a type-8 session

    // The work folder's channel (ss_assign); released by ss_dassgn and when the session ends.
    void* wrkdev = nullptr;
    // A local listing kept open between query calls: the task's synch set and the next
    // entry to list, the search of the work folder's safeset files, the open catalog.
    std::unique_ptr<VSynchSet> syn;
    std::int32_t synidx = 0;
    void* dsearch = nullptr;
    std::unique_ptr<VCatalogStream> lcat;

    // The transport chain of a vault connection: the socket over the client's descriptor,
    // the TCP transport, the cipher and the enciphered transport (net/vault_transport.h).
    std::unique_ptr<VaultTransport> transport;

    // The selection a local read applies to full paths (not owned), and the caller's
    // selection callback.
    VSelectionList* pSelList = nullptr;
    int (*selcb)(VFileName) = nullptr;

    std::int64_t ticks = 0;     // processor-time figures of the writer, microseconds
    std::int64_t sendtime = 0;
    std::int64_t worktime = 0;
    std::unique_ptr<csl::BandwidthManager> bwmgr;
};

// A session of type 4 or 16.
bool ss_isvault(const ss* s);

// The largest data block per call for a client send buffer size: `sendsize` - 128, or
// `sendsize` - 512 above 4,095.
std::int32_t ss_maxdata(std::uint32_t sendsize);
