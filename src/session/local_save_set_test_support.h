// A safeset on a disk save set in a test's folder, as a backup writes one and a restore
// reads it: written through a local session's write path, read by the safeset input
// interpreter over a local session of its own. Header-only, for the tests of the session
// and of the libraries above it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "core/kp_helpers.h"
#include "formats/sidf_codec.h"
#include "session/assign.h"
#include "session/disconnect.h"
#include "session/local_media.h"
#include "session/ready.h"
#include "session/safeset_input.h"
#include "session/safeset_open_close.h"
#include "session/session.h"

namespace qk::session::test {

// A local session on `folder` (with its trailing "/"), as the connect makes one for a disk.
inline ss* local_session(const std::string& folder) {
    ss* s = new ss;
    s->type = kSessionLocalDevice;
    s->devmode = 2;
    kp_strcpy(s->devname, folder.c_str(), sizeof s->devname);
    return s;
}

// Writes the safeset `name` in `folder` in buffers of `blockSize` bytes under file-set id
// `fileSetId`: `body` puts its tables and data through the open write session.
inline void write_local_safeset(const std::string& folder, const std::string& name,
                                std::uint32_t blockSize, std::uint32_t fileSetId,
                                const std::function<void(ss*)>& body) {
    ss* s = local_session(folder);
    ASSERT_EQ(ss_assign(s, folder.c_str(), static_cast<int>(SIDF_LCL_NS)), 1);
    s->sidf = sidf_create(false);
    devopt options;
    options.flags = kDevoptWrite;
    options.bufsize = blockSize;
    options.blksize = blockSize;
    std::string spec = folder + name;
    ASSERT_EQ(ss_ready(s, s->sidf, &options, spec), 1);
    fset_hdr header;
    header.file_set_id = fileSetId;
    ASSERT_EQ(ss_open(s, spec.c_str(), nullptr, &header), 1);
    body(s);
    ASSERT_EQ(ss_close(s, 0, false, true), 1);
    isotime ended{};
    EXPECT_EQ(ss_disconnect(s, &ended, nullptr, nullptr), nullptr);
}

// Starts the interpreter `in` (made on a local session of `folder`) on the safeset `name`:
// the answer of ssi_init. A disk save set does not record its block size: the reader is
// told it.
inline int start_local_input(ssi* in, const std::string& folder, const std::string& name,
                             std::uint32_t blockSize, std::uint32_t optionWord = 0) {
    devopt options;
    options.flags = kDevoptRead;
    options.bufsize = blockSize;
    options.blksize = blockSize;
    return ssi_init(in, nullptr, (folder + name).c_str(), nullptr, &options, optionWord, nullptr,
                    nullptr, folder.c_str(), nullptr, nullptr);
}

}  // namespace qk::session::test
