// The errors of the restore pipeline.
#include "restore/stream_error.h"

namespace csl {

// Passes no module, number or severity to the base, so IsEmpty() holds for it.
StreamError::StreamError() = default;

StreamError::StreamError(int msgId)
    : VI18NError(kStreamErrorModule, msgId, I18NMessage::SeverityFatal) {}

StreamError::StreamError(int msgId, I18NMessage::Parameter p1)
    : VI18NError(kStreamErrorModule, msgId, I18NMessage::SeverityFatal, p1) {}

StreamError::StreamError(int msgId, I18NMessage::Parameter p1, I18NMessage::Parameter p2)
    : VI18NError(kStreamErrorModule, msgId, I18NMessage::SeverityFatal, p1, p2) {}

StreamError::StreamError(int msgId, I18NMessage::Parameter p1, I18NMessage::Parameter p2,
                         I18NMessage::Parameter p3)
    : VI18NError(kStreamErrorModule, msgId, I18NMessage::SeverityFatal, p1, p2, p3) {}

// The error is a temporary, built for its text and logged but not thrown: rst_readstreamdata calls
// this and then returns -1 itself, before any byte of the record is read.
void log_record_beyond_buffer(std::uint32_t recordSize, std::uint32_t bufferSize) {
    StreamError(kRecordBeyondBufferMessage, I18NMessage::Parameter(recordSize),
                I18NMessage::Parameter(bufferSize))
        .LogShow();
}

// The number is fixed here, so a handler that catches by base class can still tell the kinds apart
// by MessageId().
StreamQueueError::StreamQueueError() : StreamError(kStreamQueueErrorMessage) {}

StreamWriteError::StreamWriteError() : StreamError(kStreamWriteErrorMessage) {}

}  // namespace csl
