// The end of a session and what it leaves to others: freeing a local session while a vault
// session is connected keeps the vault's connection working.
#include "session/disconnect.h"

#include <gtest/gtest.h>

#include "net/clnt_conn_mgr.h"
#include "session/session_status.h"
#include "session/session_test_support.h"

namespace {

using qk::session::test::ConnectedSessionTest;

class SessionEnd : public ConnectedSessionTest {};

TEST_F(SessionEnd, FreeingALocalSessionKeepsTheVaultConnection) {
    NetTransport* const before = ClntConnMgr::Instance()->transport();
    ASSERT_NE(before, nullptr);
    ss* local = new ss;
    local->type = kSessionLocalDevice;
    EXPECT_EQ(_ss_cleanup(local), 1);
    EXPECT_EQ(ClntConnMgr::Instance()->transport(), before);
    statusdef status;
    EXPECT_EQ(ss_status(s, &status, false), 1);  // the vault still answers
}

}  // namespace
