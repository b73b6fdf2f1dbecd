// The session record's media fields: reset by ss::init, released by _ss_cleanup.
#include <gtest/gtest.h>

#include <cstring>

#include "device/device_channel.h"
#include "device/tape_channel.h"
#include "formats/sidf_codec.h"
#include "session/disconnect.h"
#include "session/output_stream_manager.h"
#include "session/session.h"
#include "tests/support/fake_tape.h"

namespace {

struct TapeDriverInstalled {
    explicit TapeDriverInstalled(qk::test::FakeTape& tape) { unixtape_set_driver(&tape); }
    ~TapeDriverInstalled() { unixtape_set_driver(nullptr); }
};

// A session holding each of its media resources: a tape channel with a file created on the
// mounted medium and a file search, a codec and an output stream manager. Freeing it must
// close, end and release all of them; the sanitizer's leak check sees what was not freed.
TEST(SessionMediaRecord, CleanupReleasesChannelFileSearchCodecAndManager) {
    qk::test::FakeTape tape;
    tape.items = {{false, "label"}, {true, {}}, {false, "data"}};
    TapeDriverInstalled installed(tape);
    ss* s = new ss;
    s->type = kSessionLocalDevice;
    s->dev = dev_assign("/dev/fake0", 0);
    ASSERT_NE(s->dev, nullptr);
    const int slot = *static_cast<int*>(static_cast<chan*>(s->dev)->context);
    char first[64];
    ASSERT_EQ(dev_mount(s->dev, "", first, sizeof first, true, false, false, nullptr), 1);
    std::string found;
    s->fsearch = dev_fsearch(s->dev, nullptr, "set", &found, static_cast<req*>(nullptr));
    ASSERT_NE(s->fsearch, nullptr);
    s->handle = dev_create(s->dev, "set", 0, nullptr);
    ASSERT_NE(s->handle, nullptr);
    s->sidf = sidf_create(false);
    s->osm = std::make_unique<OStrmMgr>(s, nullptr, 0);
    ASSERT_EQ(s->osm->write("abc", 3), 3);
    ASSERT_TRUE(unixtape_slots()[slot].inUse);

    EXPECT_EQ(_ss_cleanup(s), 1);
    EXPECT_FALSE(unixtape_slots()[slot].inUse);
}

// init forgets what the fields held and deletes the manager it owns.
TEST(SessionMediaRecord, InitClearsMediaFieldsAndDevopt) {
    ss s;
    int token = 0;
    s.dev = &token;
    s.handle = &token;
    s.fsearch = &token;
    s.sidf = reinterpret_cast<sidf*>(&token);
    s.osm = std::make_unique<OStrmMgr>(&s, nullptr, 1);
    s.devopt.bufsize = 512;
    s.devopt.exptime.year = 2030;
    std::strcpy(s.devopt.barcode.third, "07");
    s.init();
    EXPECT_EQ(s.dev, nullptr);
    EXPECT_EQ(s.handle, nullptr);
    EXPECT_EQ(s.fsearch, nullptr);
    EXPECT_EQ(s.sidf, nullptr);
    EXPECT_EQ(s.osm, nullptr);
    EXPECT_EQ(s.devopt.bufsize, 0u);
    EXPECT_EQ(s.devopt.exptime.year, 0);
    EXPECT_EQ(s.devopt.barcode.third[0], '\0');
}

}  // namespace
