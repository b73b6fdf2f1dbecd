// A statement read as a stream: opening it parses and executes the statement and fetches
// the first rows, in batches of the buffer size; each read takes the next column of the
// current row, row after row, until eof(). Every failure is raised as otl_exception with
// the statement in stm_text.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "oracle/client/otl_backend.h"
#include "oracle/client/otl_connect.h"

class otl_stream {
  public:
    // A closed stream.
    otl_stream() = default;
    // Opens `sql` on the open session of `db`, fetching `buffer_size` rows at a time.
    otl_stream(int buffer_size, std::string_view sql, otl_connect& db);
    ~otl_stream() = default;
    otl_stream(const otl_stream&) = delete;
    otl_stream& operator=(const otl_stream&) = delete;

    // Opens the stream (closing what it held before). `buffer_size` must be at least 1.
    // Raises ORA-03114 without a session and the statement's error.
    void open(int buffer_size, std::string_view sql, otl_connect& db);
    // Closes the stream; closing a closed stream does nothing.
    void close();
    // The stream is open.
    bool good() const { return cursor_ != nullptr; }

    // No value is left to read: all rows have been read (a closed stream has none). May
    // fetch the next batch of rows, and raise its error.
    bool eof();

    // The select list of the open statement, one entry per column; empty when the statement
    // has none or the stream is closed.
    std::span<const otl_column_desc> describe_select() const;

    // Reads the next value. Raises ORA-01001 on a closed stream and ORA-01002 past the
    // end of the data. NULL reads as empty text or 0.
    otl_stream& operator>>(std::string& value);
    // Reads the next value as text with its terminating zero into `buffer`; raises ORA-01406
    // when it does not fit, leaving the buffer unchanged.
    otl_stream& operator>>(std::span<char> buffer);
    // Reads the next value as an integer: ORA-01722 for text that is not a number,
    // ORA-01455 for a value outside int.
    otl_stream& operator>>(int& value);

  private:
    // Fetches the next batch when the current one is used up; false when the data has ended.
    bool row_available();
    // The next value, moving on by one column.
    const otl_value& next_value();
    // Raises `error` with this stream's statement.
    [[noreturn]] void raise(otl_exception error) const;

    std::string sql_;
    std::unique_ptr<otl_cur> cursor_;
    int buffer_size_ = 0;
    std::vector<otl_row> batch_;
    std::size_t row_ = 0;      // current row within batch_
    std::size_t column_ = 0;   // next column to read of the current row
    bool data_ended_ = false;  // the back end has no rows beyond batch_
};
