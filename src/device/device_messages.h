// The message numbers that several sources of the device folder raise, one name for each
// (the module a message is raised under is the raising source's own). Numbers that only
// one source raises stay in that source.
#pragma once

inline constexpr int kMsgNoMemory = 4109;     // allocating {0} bytes failed
inline constexpr int kMsgOpenRead = 4144;     // a file could not be opened for reading
inline constexpr int kMsgOpenWrite = 4145;    // a file could not be opened for writing
inline constexpr int kMsgClose = 4148;        // a file could not be closed
inline constexpr int kMsgSeek = 4150;         // positioning in a file failed
inline constexpr int kMsgFileRead = 4151;     // reading a file failed
inline constexpr int kMsgFileWrite = 4152;    // writing a file failed
inline constexpr int kMsgCloseStream = 4342;  // a sub-stream could not be closed
inline constexpr int kMsgPathTooLong = 4798;  // a path longer than the length supported
inline constexpr int kMsgBadOrigin = 4799;    // a seek origin that is not valid
