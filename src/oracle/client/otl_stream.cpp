// Statement streams over a back-end cursor, fetching in batches.
#include "oracle/client/otl_stream.h"

#include <cstring>
#include <stdexcept>
#include <utility>

#include "oracle/client/ora_error.h"

// Once the defaulted members are in place, all work is left to open(); when that throws, no stream
// object comes into being.
otl_stream::otl_stream(int buffer_size, std::string_view sql, otl_connect& db) {
    open(buffer_size, sql, db);
}

void otl_stream::open(int buffer_size, std::string_view sql, otl_connect& db) {
    if (buffer_size < 1) throw std::invalid_argument("otl_stream: buffer size must be at least 1");
    close();
    sql_ = std::string(sql);
    buffer_size_ = buffer_size;
    try {
        std::unique_ptr<otl_cur> cursor = db.session().open_cursor(sql);
        if (!cursor->columns().empty()) {
            batch_ = cursor->fetch(buffer_size_);
            // A batch shorter than asked for marks the end. 120 rows read 120 at a time fill the
            // first batch, so the end shows only when the next fetch comes back empty.
            data_ended_ = batch_.size() < static_cast<std::size_t>(buffer_size_);
        } else {
            data_ended_ = true;
        }
        // Stored last, so a failed open leaves the stream closed and good() false.
        cursor_ = std::move(cursor);
    } catch (otl_exception& error) {
        error.stm_text = sql_;
        throw;
    }
}

void otl_stream::close() {
    cursor_.reset();
    batch_.clear();
    row_ = 0;
    column_ = 0;
    data_ended_ = false;
}

std::span<const otl_column_desc> otl_stream::describe_select() const {
    if (!cursor_) return {};
    return cursor_->columns();
}

bool otl_stream::row_available() {
    if (row_ < batch_.size()) return true;
    if (data_ended_) return false;
    try {
        batch_ = cursor_->fetch(buffer_size_);
    } catch (otl_exception& error) {
        error.stm_text = sql_;
        throw;
    }
    // Reached only after a successful fetch. When the fetch throws, the position stays past the
    // old batch and the next call tries the fetch again.
    row_ = 0;
    data_ended_ = batch_.size() < static_cast<std::size_t>(buffer_size_);
    return !batch_.empty();
}

bool otl_stream::eof() {
    if (!cursor_) return true;
    if (column_ > 0) return false;  // in the middle of a row
    return !row_available();
}

// The reference points into batch_ and holds until a later read or eof() fetches again, or the
// stream is closed. Moving on changes just the two indices.
const otl_value& otl_stream::next_value() {
    if (!cursor_) raise(ora_error(1001, "invalid cursor"));
    if (!row_available()) raise(ora_error(1002, "fetch out of sequence"));
    const otl_row& row = batch_[row_];
    const otl_value& value = row[column_];
    if (++column_ == row.size()) {
        column_ = 0;
        ++row_;
    }
    return value;
}

void otl_stream::raise(otl_exception error) const {
    error.stm_text = sql_;
    throw std::move(error);
}

otl_stream& otl_stream::operator>>(std::string& value) {
    value = otl_value_text(next_value());
    return *this;
}

otl_stream& otl_stream::operator>>(std::span<char> buffer) {
    std::string text = otl_value_text(next_value());
    // The value has been passed over by now, so after this error the next read takes the following
    // column. "ORCL" needs five chars.
    if (text.size() + 1 > buffer.size())
        raise(ora_error(1406, "fetched column value was truncated"));
    std::memcpy(buffer.data(), text.data(), text.size());
    buffer[text.size()] = '\0';
    return *this;
}

otl_stream& otl_stream::operator>>(int& value) {
    const otl_value& fetched = next_value();
    try {
        value = otl_value_int(fetched);
    } catch (otl_exception& error) {
        // Conversion errors arise without a statement; raise() fills it in.
        raise(std::move(error));
    }
    return *this;
}
