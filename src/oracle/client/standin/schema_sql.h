// The schema of stand-in databases (data/oracle-standin/schema.sql), compiled in so that
// every database the stand-in builds matches the code that reads it.
#pragma once

#include <string_view>

namespace qk::oracle_standin {

std::string_view standin_schema_sql();

}  // namespace qk::oracle_standin
