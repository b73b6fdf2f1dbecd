// The vault's side of the packet protocol, as the simulator plays it. The session outlives
// its connections: a reconnection continues it. It checks each client packet (CRCs,
// numbering), drops duplicates, hands new data to the service (the handler) and sends the
// service's replies as numbered packets that it keeps until the client acknowledges them.
// Piggy-back entries: a client's acknowledgement request is answered at once by an
// entry-only packet; the simulator asks for acknowledgements itself when a third of its
// window is unacknowledged, and releases the client's store when its answer arrives.
//
// Replies the vault sends on its own (the stream after a one-way restore) come from the
// streamer: while one is set the session polls it whenever no client packet is waiting and
// fewer than its window of packets (three times the acknowledgement threshold) are
// unacknowledged, one reply at a time, so the client's packets are read between them.
//
// Reconnection exchange: a new connection whose first packet is number -1 with four data
// bytes names the session; the reply carries four bytes. A last-received request (-2 after
// a client send failure, -3 after a receive failure) is answered with the last number
// received (-1 for none). After -3 the client either sends packets again or a resume
// (-1) followed by its own last received packet (or -1): the simulator then sends again
// what the client has not got.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/support/vault_sim/sim_connection.h"
#include "tests/support/vault_sim/sim_packet.h"

namespace qk::test::vault {

// Faults to inject. Counts start at 1 and run over the whole session.
struct Faults {
    std::set<long> closeAfterReceived;  // close once this many new data packets have arrived
    std::set<long> closeAfterSent;      // close once this many data packets have been written
    std::set<long> dropReply;           // the n-th data packet sent is kept but never written
    std::set<long> corruptCrc;          // the n-th data packet sent carries a wrong data CRC
    // A stall: the n-th data packet is held this long before it is written, and meanwhile
    // the vault neither sends nor reads anything.
    std::map<long, std::chrono::milliseconds> holdBefore;
    int refuseReconnections = 0;        // close this many reconnections instead of answering
    std::optional<int> reportOldNumber; // answer last-received requests with this number
    bool refuseResend = false;          // answer a client's last received packet with -1
    // Every packet written from now on, sent again or answering a last-received request,
    // carries a wrong data CRC; only the answer to a reconnection stays sound.
    bool corruptAll = false;
};

struct SessionStats {
    long dataReceived = 0;  // new data packets
    long duplicates = 0;
    long badPackets = 0;
    long sent = 0;          // data packets sent (first time)
    long resent = 0;
    long reconnections = 0;
    long refused = 0;
    long ackRequestsAnswered = 0;
    long acksReceived = 0;
    long releasesReceived = 0;
    long ownAckRequests = 0;
    long holds = 0;         // stalls played (holdBefore)
    std::int32_t lastReceived = 0;
    std::vector<std::string> problems;  // what the simulator refused, in words
};

class PacketSession {
  public:
    // The service: the replies (data of new packets) to one new data packet.
    using Handler = std::function<std::vector<std::string>(const std::string& data)>;
    // The next reply the vault sends on its own, or none when it has nothing to send now.
    using Streamer = std::function<std::optional<std::string>()>;

    PacketSession(std::int32_t connectionId, int ackRequestAt, Handler handler)
        : connectionId_(connectionId), ackRequestAt_(ackRequestAt), handler_(std::move(handler)) {}

    // Serves one connection until it ends; `first` is its first message when the caller
    // has read it already.
    void serve(SimConnection& conn, std::optional<std::string> first = std::nullopt);
    // A new session (after a new handshake): numbering, kept packets and entries start over.
    void restart();
    // Whether a message is the reconnection packet that names a session.
    static bool isReconnection(const std::string& message);

    void setFaults(Faults faults);
    // Set before serving.
    void setStreamer(Streamer streamer) { streamer_ = std::move(streamer); }
    SessionStats stats() const;
    // Waits until the statistics satisfy `done` and returns them; the backstop only turns a
    // session that never gets there into a failing check instead of a hang.
    SessionStats waitStats(const std::function<bool(const SessionStats&)>& done,
                           std::chrono::milliseconds backstop = std::chrono::seconds(30)) const;

  private:
    // AwaitSynch: a reconnection was answered; the stream waits for the client's
    // last-received request, whose answer must not be taken for a streamed packet.
    enum class Recovery { None, AwaitSynch, AfterSendFail, AwaitResendOrResume, AwaitEcho };

    // The next client message; while a streamer is set, the stream's replies are sent
    // meanwhile.
    std::optional<std::string> nextMessage(SimConnection& conn);
    void onData(SimConnection& conn, const SimPacket& p);
    void onEntries(SimConnection& conn, const SimPacket& p);
    // The entries waiting for the next packet (the release that answers an acknowledgement),
    // at once in a packet of entries alone.
    void sendPendingAnswers(SimConnection& conn);
    // Sends the data as the next numbered packet; false when the connection was closed.
    bool sendData(SimConnection& conn, std::string data);
    bool writePacket(SimConnection& conn, const SimPacket& p, bool corrupt = false);
    bool writePacket(SimConnection& conn, std::int32_t number,
                     const std::vector<std::pair<std::int32_t, std::int32_t>>& entries, std::string_view data,
                     bool corrupt = false);
    // Sends again the kept packets numbered above `after`.
    void resendAfter(SimConnection& conn, std::int32_t after);
    bool reconnect(SimConnection& conn, const SimPacket& first);
    void problem(const std::string& what);

    const std::int32_t connectionId_;
    const int ackRequestAt_;
    Handler handler_;
    Streamer streamer_;

    mutable std::mutex lock_;  // guards faults_ and stats_ (read by the test's thread)
    mutable std::condition_variable changed_;  // the statistics may have changed
    // Holds lock_ while the statistics change; wakes the waiters once it is let go.
    class Update {
      public:
        explicit Update(PacketSession& session) : session_(session), hold_(session.lock_) {}
        ~Update() {
            hold_.unlock();
            session_.changed_.notify_all();
        }
        Update(const Update&) = delete;
        Update& operator=(const Update&) = delete;

      private:
        PacketSession& session_;
        std::unique_lock<std::mutex> hold_;
    };
    Faults faults_;
    SessionStats stats_;

    std::int32_t recvTop_ = 0;
    std::int32_t sendTop_ = 0;
    std::map<std::int32_t, std::shared_ptr<const std::string>> kept_;  // sent, not yet acknowledged
    std::vector<std::pair<std::int32_t, std::int32_t>> pending_;  // entries for the next packet
    bool ackRequested_ = false;
    Recovery recovery_ = Recovery::None;
};

}  // namespace qk::test::vault
