// What the tests of local safeset media share: a session on the fake tape (or on a disk
// save-set channel) with its codec, the session's clock fixed, the device layer's waits
// skipped, operator requests answered in remote operator mode from a script and recorded,
// a progress object that records its status messages and cancels on demand, and volume
// labels coded by the SIDF codec for media the tests put in the drive.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "device/device_channel.h"
#include "device/tape_channel.h"
#include "formats/sidf_codec.h"
#include "jobtable/vprogress.h"
#include "os/operator_request.h"
#include "session/disconnect.h"
#include "session/local_media.h"
#include "session/session.h"
#include "session/session_clock.h"
#include "tests/support/fake_tape.h"
#include "tests/support/shipped_text.h"

namespace qk::session::media_test {

// Seconds since 1970 of the fixed clock: 2026-03-01 10:00:00 UTC.
inline constexpr std::int64_t kNow = 1772359200;
inline constexpr std::uint32_t kBufSize = 8192;

inline isotime local_time(std::int64_t seconds) {
    isotime t = NULL_ISOTIME;
    dat_seconds2iso(&t, seconds);
    return t;
}

inline bool same_time(const isotime& a, const isotime& b) { return dat_compare(a, b) == 0; }

// Records the ids of its status messages; cancelled from the start with `cancelled`, or once
// the status `cancelAt` has been shown.
class StatusProgress : public VProgress {
  public:
    bool IsCancelled() override {
        return cancelled || (cancelAt != 0 && std::find(shown.begin(), shown.end(), cancelAt) != shown.end());
    }
    void I18N_SetStatusMsg(int id, bool) override { shown.push_back(id); }
    void I18N_SetStatusMsg(int id, I18NMessage::Parameter, bool) override { shown.push_back(id); }
    // The statuses of the media steps (5512 to 5516), without the device layer's countdowns.
    std::vector<int> steps() const {
        std::vector<int> out;
        for (int id : shown)
            if (id >= 5512 && id <= 5516) out.push_back(id);
        return out;
    }
    void AddSafesetBytes(unsigned n) override { safesetBytes += n; }
    bool cancelled = false;
    int cancelAt = 0;
    std::uint64_t safesetBytes = 0;
    std::vector<int> shown;
};

// One operator request as the agent service would have seen it.
struct Asked {
    unsigned type;
    std::string prompt;
    std::string options;
    unsigned defaultIndex;
    // The message id of an XML prompt, or -1 for a plain text.
    int id() const {
        const auto at = prompt.find("ID=\"");
        return at == std::string::npos ? -1 : std::stoi(prompt.substr(at + 4));
    }
};

// A prompt or message XML text as the shipped English language file reads it.
inline std::string translated(const std::string& xml) { return qk::test::shipped_text(xml); }

// Remote operator mode for the test's life: each request takes the next scripted answer (an
// option in upper case, or a text that is no option to make the request fail); an
// unscripted request fails the test and is answered "CANCEL".
class OperatorScript {
  public:
    OperatorScript() : previousMode_(gbOperatorMode) {
        sys_SetOperatorMode(1);
        sys_setRemoteOperatorExchange([this](const OperatorRequest& r, std::string& answer) {
            asked.push_back({r.type, r.prompt, r.options, r.defaultIndex});
            if (answers.empty()) {
                ADD_FAILURE() << "unexpected operator request: " << r.prompt;
                answer = "CANCEL";
                return true;
            }
            answer = answers.front();
            answers.pop_front();
            return true;
        });
    }
    ~OperatorScript() {
        sys_setRemoteOperatorExchange(nullptr);
        sys_SetOperatorMode(previousMode_);
    }
    OperatorScript(const OperatorScript&) = delete;
    OperatorScript& operator=(const OperatorScript&) = delete;

    std::deque<std::string> answers;
    std::vector<Asked> asked;

  private:
    unsigned previousMode_;
};

// A volume label as a medium carries it: the codec's volume header alone in a buffer,
// padded to the buffer size.
struct LabelFields {
    std::string setLabel = "SET-A";
    std::uint16_t sequence = 1;
    isotime setTime = local_time(kNow - 86400);
    std::string volumeLabel;
    isotime expiry = local_time(kNow - 3600);
};

inline std::string coded_label(const LabelFields& f, std::uint32_t size = kBufSize) {
    sidf* codec = sidf_create(false);
    vol_hdr& h = codec->volhdr;
    h.format_name = 0x53494446;
    h.format_version = 0x00051000;
    h.sector_size = size;
    h.volume_set_time = f.setTime;
    h.volume_time = f.setTime;
    std::snprintf(h.volume_set_label, sizeof h.volume_set_label, "%s", f.setLabel.c_str());
    std::snprintf(h.volume_label, sizeof h.volume_label, "%s", f.volumeLabel.c_str());
    h.volume_set_sequence = f.sequence;
    h.file_mark_usage = 1;
    h.expiration_time = f.expiry;
    std::string bytes(size, '\0');
    sidf_set_buffer(codec, bytes.data(), size);
    unsigned used = 0;
    EXPECT_EQ(sidf_put_fldtbl(codec, SIDF_VOLUME_HEADER, &used), 1);
    sidf_destroy(codec);
    return bytes;
}

// Decodes the table at the start of `bytes` with a codec of its own; the id, 0 on failure.
// The codec's records stay readable through `codec` until the next call.
class Decoder {
  public:
    Decoder() : codec(sidf_create(false)) {}
    ~Decoder() { sidf_destroy(codec); }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
    unsigned decode(std::string bytes) {
        sidf_set_buffer(codec, bytes.data(), static_cast<unsigned>(bytes.size()));
        unsigned id = 0;
        unsigned used = 0;
        const int result = sidf_get_fldtbl(codec, &id, &used);
        sidf_set_buffer(codec, nullptr, 0);
        return result == 1 ? id : 0;
    }
    sidf* codec;
};

// A local session writing or reading on the fake tape "/dev/fake0": the channel assigned,
// device class and kind read from it as the ready operation does, a codec, the buffer size
// kBufSize, the volume-set label "SET-A". The device layer neither sleeps nor asks through
// its own prompt: its "OK,Cancel" requests take `mountAnswers` (OK when empty) and are
// counted.
class TapeSession : public ::testing::Test {
  protected:
    void SetUp() override {
        ss_set_clock([] { return kNow; });
        unixtape_set_driver(&tape);
        dev_set_sleeper([](int) {});
        dev_set_operator_request([this](const char* prompt, const char*) {
            ++mountPrompts;
            mountPrompt = prompt;
            if (mountAnswers.empty()) return 0;
            const int answer = mountAnswers.front();
            mountAnswers.pop_front();
            return answer;
        });
        s = new ss;
        s->type = kSessionLocalDevice;
        s->progress = &progress;
        s->sidf = sidf_create(false);
        s->devopt.bufsize = kBufSize;
        std::strcpy(s->devopt.label, "SET-A");
        std::strcpy(s->devname, "/dev/fake0");
        s->name = "/dev/fake0";
    }
    void TearDown() override {
        _ss_cleanup(s);
        dev_set_operator_request(nullptr);
        dev_set_sleeper(nullptr);
        unixtape_set_driver(nullptr);
        ss_set_clock(nullptr);
    }
    // Opens the tape channel and takes its class and kind.
    void assign() {
        s->dev = dev_assign("/dev/fake0", 0);
        ASSERT_NE(s->dev, nullptr);
        ASSERT_EQ(dev_getinfo(s->dev, 5, &s->devclass), 1);
        ASSERT_EQ(dev_getinfo(s->dev, 10, &s->devkind), 1);
    }
    // How many requests of this operation the drive received.
    int count_ops(std::int16_t op) const {
        int n = 0;
        for (const auto& o : tape.ops) n += o.first == op ? 1 : 0;
        return n;
    }

    qk::test::FakeTape tape;
    StatusProgress progress;
    std::deque<int> mountAnswers;
    int mountPrompts = 0;
    std::string mountPrompt;  // the last one
    ss* s = nullptr;
};

}  // namespace qk::session::media_test
