// The fixed waits of the packet layer and the seam through which tests shorten them.
//
// Waits for a socket (the 120-second receive, the 10-second re-receive after a
// reconnection) go through the network layer's bounded poll (net/poll_wait.h). The sleeps
// (the sender's pause when the vault lags behind, the waits before reconnection attempts)
// and the 120-second bound of a packet send go through the functions here, which count in
// seconds of the length set_packet_second gives; production never calls it.
#pragma once

#include <chrono>
#include <functional>

namespace qk::net {

inline constexpr int kPacketSendLimitSeconds = 120;     // one packet send
inline constexpr int kPacketReceiveLimitSeconds = 120;  // each wait for a packet's bytes
inline constexpr int kRereceiveWaitSeconds = 10;        // silence that ends a re-receive

// Sleeps `seconds` whole seconds (nothing for 0 or less).
void packet_sleep(int seconds);
// How long `seconds` seconds of the packet layer last.
std::chrono::milliseconds packet_seconds(int seconds);
// For tests: a second of the packet layer lasts `length`; zero puts the real second back.
void set_packet_second(std::chrono::milliseconds length);
// For tests: sleeps go to `sleep` instead; an empty function puts the real sleep back.
void set_packet_sleep(std::function<void(int seconds)> sleep);

}  // namespace qk::net
