// The errors of the restore pipeline, thrown by value: csl::StreamError (a message of the
// "UTIL" module, fatal), csl::StreamQueueError (a push or pop on a stopped queue) and
// csl::StreamWriteError (a stage of a pipeline thread reported failure).
#pragma once

#include <cstdint>

#include "diag/i18n_error.h"

namespace csl {

// Module number of the pipeline's messages ("UTIL").
inline constexpr long kStreamErrorModule = 60;
inline constexpr int kStreamQueueErrorMessage = 8266;
inline constexpr int kStreamWriteErrorMessage = 8268;
inline constexpr int kRecordBeyondBufferMessage = 8269;

class StreamError : public VI18NError {
  public:
    StreamError();  // an empty error: no message
    explicit StreamError(int msgId);
    StreamError(int msgId, I18NMessage::Parameter p1);
    StreamError(int msgId, I18NMessage::Parameter p1, I18NMessage::Parameter p2);
    StreamError(int msgId, I18NMessage::Parameter p1, I18NMessage::Parameter p2,
                I18NMessage::Parameter p3);
};

// Logs why a stream record is refused: its `recordSize` bytes do not fit the pipeline's
// buffer of `bufferSize` bytes.
void log_record_beyond_buffer(std::uint32_t recordSize, std::uint32_t bufferSize);

class StreamQueueError : public StreamError {
  public:
    StreamQueueError();
};

class StreamWriteError : public StreamError {
  public:
    StreamWriteError();
};

}  // namespace csl
