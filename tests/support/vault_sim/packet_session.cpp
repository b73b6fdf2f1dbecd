// The vault's side of the packet protocol in the simulator.
#include "tests/support/vault_sim/packet_session.h"

#include <algorithm>

namespace qk::test::vault {

namespace {
constexpr std::int32_t kException = -1;
constexpr std::int32_t kSendSynch = -2;
constexpr std::int32_t kRecvSynch = -3;
constexpr std::int32_t kAckRequest = 1;
constexpr std::int32_t kAck = 2;
constexpr std::int32_t kRelease = 3;
constexpr auto kIdle = std::chrono::seconds(30);
constexpr int kWindowThirds = 3;  // the window is three times the acknowledgement threshold
constexpr auto kStreamPoll = std::chrono::milliseconds(20);
}  // namespace

// Replaces the whole fault set under the lock. Changing the faults mid-session leaves the counters
// alone: the sets tested in sendData and onData are matched against running totals in stats_, so
// an ordinal already passed no longer fires.
void PacketSession::setFaults(Faults faults) {
    std::lock_guard guard(lock_);
    faults_ = std::move(faults);
}

SessionStats PacketSession::stats() const {
    std::lock_guard guard(lock_);
    return stats_;
}

// Returns a copy of the counters whether `done` came true or the backstop ran out, so the caller
// has to check the result itself. The predicate runs while lock_ is held and should look only at
// the counters it is handed.
SessionStats PacketSession::waitStats(const std::function<bool(const SessionStats&)>& done,
                                       std::chrono::milliseconds backstop) const {
    std::unique_lock hold(lock_);
    changed_.wait_for(hold, backstop, [&] { return done(stats_); });
    return stats_;
}

void PacketSession::problem(const std::string& what) {
    Update guard(*this);
    stats_.problems.push_back(what);
}

// Forgets the packet sequence in both directions but keeps the statistics and faults. It takes no
// lock, and serve() uses the same fields without one, so it must not run while a connection is
// being served.
void PacketSession::restart() {
    recvTop_ = 0;
    sendTop_ = 0;
    kept_.clear();
    pending_.clear();
    ackRequested_ = false;
    recovery_ = Recovery::None;
}

// Recognises the opening packet of a reconnection: number -1 with exactly four bytes of data, the
// connection id that reconnect() compares. An undecodable message simply answers false.
bool PacketSession::isReconnection(const std::string& message) {
    const std::optional<SimPacket> p = decode(message, nullptr);
    return p && p->number == kException && p->data.size() == 4;
}

// Runs one connection until it closes, goes idle or breaks the protocol. The sequence numbers and
// kept replies are members, so they outlast the call and a later connection can resume from them.
// A message the caller has already read is handled before anything is read here.
void PacketSession::serve(SimConnection& conn, std::optional<std::string> firstMessage) {
    bool first = true;
    while (conn.open()) {
        std::optional<std::string> message;
        if (firstMessage) {
            message = std::move(firstMessage);
            // A moved-from optional still holds a value, so without the reset the next pass would
            // take the emptied message again.
            firstMessage.reset();
        } else {
            message = nextMessage(conn);
        }
        if (!message) return;
        std::string why;
        const std::optional<SimPacket> p = decode(*message, &why);
        if (!p) {
            {
                Update guard(*this);
                ++stats_.badPackets;
            }
            // problem() opens an Update of its own, so the one above is closed first.
            problem("bad packet: " + why);
            conn.close();
            return;
        }
        // Only a connection's first packet may be a reconnection; later, number -1 is a step of
        // the resynchronisation below.
        if (first) {
            first = false;
            if (p->number == kException && p->data.size() == 4) {
                if (!reconnect(conn, *p)) return;
                continue;
            }
        }
        if (p->number == kSendSynch || p->number == kRecvSynch) {
            recovery_ = p->number == kSendSynch ? Recovery::AfterSendFail : Recovery::AwaitResendOrResume;
            std::optional<int> old;
            {
                Update guard(*this);
                old = faults_.reportOldNumber;
            }
            SimPacket answer;
            // The answer names the last data packet received in sequence, for example 7 when 1 to
            // 7 have arrived. Before any has arrived it is -1, since 0 is not a number this loop
            // accepts.
            answer.number = old ? *old : recvTop_ > 0 ? recvTop_ : kException;
            answer.headerOnly = true;
            writePacket(conn, answer);
        } else if (p->number == kException) {
            if (recovery_ == Recovery::AwaitResendOrResume) {
                recovery_ = Recovery::AwaitEcho;  // its last received packet follows
            } else if (recovery_ == Recovery::AwaitEcho) {
                recovery_ = Recovery::None;  // it has none of ours
                // Every kept number is above 0, so this sends again everything not yet
                // acknowledged.
                resendAfter(conn, 0);
            } else {
                recovery_ = Recovery::None;
            }
        } else if (p->number > 0) {
            // Here a positive number is the client's report of the last packet it received, not
            // new data. It selects where the resend starts and must not reach onData, hence the
            // `continue`.
            if (recovery_ == Recovery::AwaitEcho) {
                recovery_ = Recovery::None;
                bool refuse = false;
                {
                    Update guard(*this);
                    refuse = faults_.refuseResend;
                }
                if (refuse) {
                    SimPacket no;
                    no.number = kException;
                    no.headerOnly = true;
                    writePacket(conn, no);
                } else {
                    resendAfter(conn, p->number);
                }
                continue;
            }
            if (recovery_ == Recovery::AwaitResendOrResume) resendAfter(conn, 0);  // it drops what it has
            recovery_ = Recovery::None;
            if (p->headerOnly)
                onEntries(conn, *p);
            else
                onData(conn, *p);
        } else {
            problem("unexpected packet number " + std::to_string(p->number));
        }
    }
}

// Without a streamer this is a plain read. With one, it sends stream packets between polls for a
// client message, and the idle limit starts afresh after each packet sent. An empty result ends
// serve().
std::optional<std::string> PacketSession::nextMessage(SimConnection& conn) {
    if (!streamer_) return conn.readMessage(kIdle);
    auto idleUntil = std::chrono::steady_clock::now() + kIdle;
    while (conn.open()) {
        // The client's messages go ahead of the stream, so an acknowledgement that reopens the
        // window is read before more is sent.
        if (conn.readable(std::chrono::milliseconds(0))) return conn.readMessage(kIdle);
        // The stream waits while the client resynchronises or holds a full window.
        if (recovery_ == Recovery::None && static_cast<int>(kept_.size()) < kWindowThirds * ackRequestAt_) {
            if (std::optional<std::string> reply = streamer_()) {
                sendData(conn, std::move(*reply));
                idleUntil = std::chrono::steady_clock::now() + kIdle;
                continue;
            }
        }
        if (std::chrono::steady_clock::now() > idleUntil) return std::nullopt;
        conn.readable(kStreamPoll);
    }
    return std::nullopt;
}

// Accepts or refuses a client that returns on a new connection. recvTop_, sendTop_ and kept_ are
// left untouched because the resynchronisation that follows reports and resends from them; only
// half-finished acknowledgement state is dropped.
bool PacketSession::reconnect(SimConnection& conn, const SimPacket& first) {
    bool refuse = false;
    {
        Update guard(*this);
        ++stats_.reconnections;
        if (faults_.refuseReconnections > 0) {
            --faults_.refuseReconnections;
            refuse = true;
        }
        // Checked even when a fault already refuses, so a wrong id is still reported; the refusal
        // is counted once either way.
        if (static_cast<std::int32_t>(get_be32(first.data, 0)) != connectionId_) {
            refuse = true;
            stats_.problems.push_back("reconnection names another session");
        }
        if (refuse) ++stats_.refused;
    }
    if (refuse) {
        conn.close();
        return false;
    }
    pending_.clear();
    ackRequested_ = false;
    recovery_ = Recovery::AwaitSynch;
    SimPacket answer;
    answer.number = kException;
    answer.data = be32(static_cast<std::uint32_t>(connectionId_));
    return conn.write(encode(answer));
}

// Accepts data strictly in order. With recvTop_ at 5, packet 6 is taken, 5 is counted as a
// duplicate and ignored together with its entries, and 7 closes the connection.
void PacketSession::onData(SimConnection& conn, const SimPacket& p) {
    if (p.number <= recvTop_) {
        Update guard(*this);
        ++stats_.duplicates;
        return;
    }
    if (p.number != recvTop_ + 1) {
        problem("packet " + std::to_string(p.number) + " out of sequence after " + std::to_string(recvTop_));
        conn.close();
        return;
    }
    recvTop_ = p.number;
    bool closeNow = false;
    {
        Update guard(*this);
        ++stats_.dataReceived;
        stats_.lastReceived = recvTop_;
        // Matched against the count of accepted packets, in which duplicates have no part.
        closeNow = faults_.closeAfterReceived.count(stats_.dataReceived) != 0;
    }
    // Entries come before the handler, so a release owed for an acknowledgement in this packet can
    // travel on the first reply.
    onEntries(conn, p);
    const std::vector<std::string> replies = handler_ ? handler_(p.data) : std::vector<std::string>{};
    // The handler has already run, so its replies are numbered and kept below, and a reconnecting
    // client can fetch them by resynchronising.
    if (closeNow) conn.close();
    for (const std::string& reply : replies) {
        // Once the connection is gone the replies are kept, as if written into it.
        if (conn.open())
            sendData(conn, reply);
        else
            kept_[++sendTop_] = std::make_shared<const std::string>(reply);
    }
    // A client's data packet that acknowledges waits for the vault's answer, the release:
    // with no reply to carry it, it goes at once in a packet of entries alone. (Not while a
    // request of the vault's own is on its way: the client keeps the entries of the last
    // packet it received, and the release would take the request's place.)
    const bool acknowledged = std::any_of(p.entries.begin(), p.entries.end(),
                                          [](const auto& entry) { return entry.first == kAck; });
    if (replies.empty() && acknowledged && !ackRequested_) sendPendingAnswers(conn);
}

// Sends the owed entries in a header-only packet. It repeats sendTop_ instead of taking a new
// number, so the data sequence has no gap.
void PacketSession::sendPendingAnswers(SimConnection& conn) {
    if (pending_.empty() || !conn.open()) return;
    SimPacket answer;
    answer.number = sendTop_;
    answer.headerOnly = true;
    answer.entries = std::move(pending_);
    pending_.clear();
    writePacket(conn, answer);
}

void PacketSession::onEntries(SimConnection& conn, const SimPacket& p) {
    for (const auto& [type, value] : p.entries) {
        if (type == kAckRequest) {
            SimPacket answer;
            answer.number = sendTop_;
            answer.headerOnly = true;
            answer.entries.emplace_back(kAck, recvTop_);
            {
                Update guard(*this);
                ++stats_.ackRequestsAnswered;
            }
            writePacket(conn, answer);
        } else if (type == kAck) {
            // An acknowledgement covers everything up to its value: with 3 to 6 kept, a value of 5
            // leaves only 6. This is also what reopens the stream's window.
            kept_.erase(kept_.begin(), kept_.upper_bound(value));
            if (pending_.size() < 2) pending_.emplace_back(kRelease, 0);
            ackRequested_ = false;
            Update guard(*this);
            ++stats_.acksReceived;
        } else if (type == kRelease) {
            Update guard(*this);
            ++stats_.releasesReceived;
        }
    }
}

// Numbers a reply, keeps it for resending, attaches owed entries and then plays the faults due for
// it. The reply is kept before any fault or write, so one that is dropped or fails to go out can
// still be resent.
bool PacketSession::sendData(SimConnection& conn, std::string data) {
    const std::int32_t number = ++sendTop_;
    std::vector<std::pair<std::int32_t, std::int32_t>> entries = std::move(pending_);
    pending_.clear();
    const auto kept = std::make_shared<const std::string>(std::move(data));
    kept_[number] = kept;
    // The new packet is already counted in kept_. With a threshold of 4, the fourth unacknowledged
    // packet carries the request, and the stream pauses at 12. One request is outstanding at a
    // time, and it needs a free place among the two entries.
    if (!ackRequested_ && static_cast<int>(kept_.size()) >= ackRequestAt_ && entries.size() < 2) {
        entries.emplace_back(kAckRequest, sendTop_);
        ackRequested_ = true;
        Update guard(*this);
        ++stats_.ownAckRequests;
    }
    bool drop = false;
    bool corrupt = false;
    bool closeAfter = false;
    std::chrono::milliseconds hold{0};
    {
        Update guard(*this);
        // Faults go by this running count of sends, starting at 1, not by packet number. Resends
        // bypass this function and do not advance it.
        const long n = ++stats_.sent;
        drop = faults_.dropReply.count(n) != 0;
        corrupt = faults_.corruptCrc.count(n) != 0;
        closeAfter = faults_.closeAfterSent.count(n) != 0;
        if (const auto held = faults_.holdBefore.find(n); held != faults_.holdBefore.end()) {
            hold = held->second;
            ++stats_.holds;
        }
    }
    if (hold.count() > 0 && !conn.pause(hold)) return false;
    // Reports success although nothing was written, so the session carries on and the client meets
    // a gap in the numbers.
    if (drop) return true;
    const bool written = writePacket(conn, number, entries, *kept, corrupt);
    if (closeAfter) {
        conn.close();
        return false;
    }
    return written;
}

bool PacketSession::writePacket(SimConnection& conn, const SimPacket& p, bool corrupt) {
    return writePacket(conn, p.number, p.entries, p.data, corrupt);
}

bool PacketSession::writePacket(SimConnection& conn, std::int32_t number,
                                const std::vector<std::pair<std::int32_t, std::int32_t>>& entries,
                                std::string_view data, bool corrupt) {
    {
        Update guard(*this);
        // corruptAll also reaches header-only answers and resends, since they pass through here,
        // but not the reconnection answer, which is written directly.
        corrupt = corrupt || faults_.corruptAll;
    }
    return conn.write(encode(number, entries, data, corrupt));
}

// Resends in ascending order the kept packets numbered above `after`: with 4, 5 and 6 kept, 4
// sends 5 and 6. They go without entries and stay kept until acknowledged. A failed write stops
// the run, leaving the rest for a later resynchronisation.
void PacketSession::resendAfter(SimConnection& conn, std::int32_t after) {
    for (auto at = kept_.upper_bound(after); at != kept_.end(); ++at) {
        if (!writePacket(conn, at->first, {}, *at->second)) return;
        Update guard(*this);
        ++stats_.resent;
    }
}

}  // namespace qk::test::vault
