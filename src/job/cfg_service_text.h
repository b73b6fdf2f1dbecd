// The buffer convention of the configuration services' text getters (job/cfg_service.h),
// shared by the host's and the agent's service.
#pragma once

#include <string>

namespace job::cfg {

// With a buffer of size *length of at least 1: the text cut to the size minus one, always
// terminated. In every case *length (when given) becomes the text's length plus one.
void CopyText(const std::string& text, char* buffer, int* length);

// With a buffer of size *length of at least 1: the empty text, and *length becomes 1.
void EmptyText(char* buffer, int* length);

}  // namespace job::cfg
