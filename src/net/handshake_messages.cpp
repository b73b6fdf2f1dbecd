// The handshake messages and their encoding.
#include "net/handshake_messages.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "core/random_generator.h"
#include "net/transport.h"
#include "net/wire_words.h"

namespace {

using qk::net::get_word;
using qk::net::put_word;

// Copies a text into a field of `room` bytes; false (the field emptied) when it does not fit.
bool copy_text(char* field, unsigned room, const char* text) {
    // Emptied before anything else, so a null text and a text that does not fit both leave an
    // empty, terminated field.
    field[0] = '\0';
    if (text == nullptr) return true;
    const std::size_t n = std::strlen(text);
    // The terminator needs a byte too: a room of 51 takes at most 50 characters.
    if (n + 1 > room) return false;
    std::memcpy(field, text, n + 1);
    return true;
}

// A counted string from a field; false when the field's text overruns its room.
bool put_field(MessageSerializer& s, const char* field, unsigned room) {
    // The search for the terminator stops at the room, so an unterminated field is refused here,
    // before `putString` would run `strlen` past its end.
    if (::strnlen(field, room) >= room) return false;
    return s.putString(field, -1);
}

// The first four characters of the "%04u" text of a number, as a fixed field.
bool put_number4(MessageSerializer& s, unsigned number) {
    char text[16];
    // The width is only a minimum, and the cut to four is made by `putString`: 2 travels as
    // "0002", 61234 as "6123" and 120000 as "1200".
    std::snprintf(text, sizeof text, "%04u", number);
    return s.putString(text, 4);
}

// A fixed 4-character decimal field; false when the bytes are not there.
bool get_number4(MessageSerializer& s, int* number) {
    char text[5];
    // Only missing bytes fail. Four characters that hold no number read as 0 and still count as
    // success, and a number cut by `put_number4` comes back cut: 61234 as 6123.
    if (!s.getString(text, 4, sizeof text)) return false;
    *number = static_cast<int>(std::strtoul(text, nullptr, 10));
    return true;
}

// Fills a field with `count` random bytes (1..255) and terminates it.
void random_text(char* field, int count, RandomGenerator& random) {
    // The field needs `count` + 1 bytes. No random byte may be 0, since the texts are later
    // measured with `strlen` and `strnlen`.
    random.randomString(field, count);
    field[count] = '\0';
}

}  // namespace

// ---- MessageSerializer ------------------------------------------------------------------------

MessageSerializer::MessageSerializer(signed char* buf, bool writing, unsigned capacity)
    : m_start(buf), m_cursor(buf != nullptr ? buf + 4 : nullptr), m_lengthWord(buf),
      m_writing(writing), m_capacity(capacity) {
    // The length word counts its own four bytes, so an empty message has length 4. When reading,
    // the word that arrived is left alone, because `available` takes the end of the message from
    // it.
    if (writing && buf != nullptr && capacity >= 4) put_word(buf, 4);
}

// The length lives only in the first word of the buffer, in wire form, so the buffer is ready to
// send after each put.
unsigned MessageSerializer::getLength() const {
    return m_lengthWord != nullptr ? get_word(m_lengthWord) : 0;
}

void MessageSerializer::setLength(unsigned length) {
    if (m_lengthWord != nullptr) put_word(m_lengthWord, length);
}

void MessageSerializer::incrementLength(unsigned n) { setLength(getLength() + n); }

// Writing is bounded by the capacity, reading by the smaller of the capacity and the message's
// length word, so a word larger than the buffer cannot stretch the reading. With a length word of
// 38 and the cursor just behind it, 34 bytes are left.
unsigned MessageSerializer::available() const {
    if (m_start == nullptr) return 0;
    unsigned end = m_capacity;
    if (!m_writing && getLength() < end) end = getLength();
    // A length word below the cursor's offset gives 0; the plain unsigned subtraction would wrap
    // to a huge count.
    return offset() < end ? end - offset() : 0;
}

bool MessageSerializer::putUINT(unsigned value) {
    if (!m_writing || m_start == nullptr || available() < 4) return false;
    put_word(m_cursor, value);
    m_cursor += 4;
    incrementLength(4);
    return true;
}

// A negative `len` writes a counted string: a length word, then the characters without terminator.
// Otherwise exactly `len` bytes are written, a longer text cut and a shorter one filled with
// zeros. On false neither cursor nor length has moved.
bool MessageSerializer::putString(const char* s, int len) {
    if (!m_writing || m_start == nullptr) return false;
    if (len < 0) {
        const unsigned n = s != nullptr ? static_cast<unsigned>(std::strlen(s)) : 0;
        // The test for 4 comes first so that the subtraction cannot wrap, and `n` is compared
        // alone so that no sum can overflow.
        if (available() < 4 || available() - 4 < n) return false;
        put_word(m_cursor, n);
        if (n > 0) std::memcpy(m_cursor + 4, s, n);
        m_cursor += 4 + n;
        incrementLength(4 + n);
        return true;
    }
    const unsigned n = static_cast<unsigned>(len);
    if (available() < n) return false;
    // The text is looked at for at most `n` characters, so it needs no terminator within them. A
    // null text gives a field of zeros.
    const std::size_t have = s != nullptr ? ::strnlen(s, n) : 0;
    if (have > 0) std::memcpy(m_cursor, s, have);
    std::memset(m_cursor + have, 0, n - have);
    m_cursor += n;
    incrementLength(n);
    return true;
}

bool MessageSerializer::getUINT(unsigned* value) {
    if (m_writing || m_start == nullptr || value == nullptr || available() < 4) return false;
    *value = get_word(m_cursor);
    m_cursor += 4;
    return true;
}

// Reads what `putString` wrote under the same sign of `len`. A refusal leaves the cursor where it
// was, and `out` is empty unless the call was refused before `out` was touched.
bool MessageSerializer::getString(char* out, int len, unsigned room) {
    if (m_writing || m_start == nullptr || out == nullptr || room == 0) return false;
    out[0] = '\0';
    unsigned skip = 0;
    unsigned n = 0;
    if (len < 0) {
        if (available() < 4) return false;
        n = get_word(m_cursor);
        skip = 4;
    } else {
        n = static_cast<unsigned>(len);
    }
    // `skip` is 4 only once four bytes are known to be there, so the subtraction cannot wrap. The
    // order matters as well: a count of 0xFFFFFFFF would make `n + 1` zero and pass the room test,
    // but the first test has already refused it.
    if (available() - skip < n || n + 1 > room) return false;
    const signed char* from = m_cursor + skip;
    // The text ends at its first zero byte, which drops the filling of a fixed field. The cursor
    // still moves over all `n` bytes, so the next field is read from its proper place.
    const std::size_t copy = ::strnlen(reinterpret_cast<const char*>(from), n);
    std::memcpy(out, from, copy);
    out[copy] = '\0';
    m_cursor += skip + n;
    return true;
}

bool MessageSerializer::getString(std::string& out, int len) {
    out.clear();
    if (m_writing || m_start == nullptr) return false;
    unsigned skip = 0;
    unsigned n = 0;
    if (len < 0) {
        if (available() < 4) return false;
        n = get_word(m_cursor);
        skip = 4;
    } else {
        n = static_cast<unsigned>(len);
    }
    // Bounded by the bytes of the message, like the fixed-room form.
    if (available() - skip < n) return false;
    const char* from = reinterpret_cast<const char*>(m_cursor + skip);
    out.assign(from, ::strnlen(from, n));
    m_cursor += skip + n;
    return true;
}

// ---- Version ----------------------------------------------------------------------------------

void Version::parse(const char* text) {
    // Parsing stops at the first part that does not match and keeps what was read before it: "4.5"
    // gives 4 and 5 with an empty rest.
    major = minor = secondMinor = 0;
    rest.clear();
    if (text == nullptr) return;
    // "%d.%d.%s": each number may follow blanks; the rest is one blank-free word.
    char* end = nullptr;
    const long a = std::strtol(text, &end, 10);
    if (end == text) return;
    major = static_cast<int>(a);
    if (*end != '.') return;
    const char* p = end + 1;
    const long b = std::strtol(p, &end, 10);
    if (end == p) return;
    minor = static_cast<int>(b);
    // A minor number of two digits is split: "6.73.3141" gives major 6, minor 7, second minor 3
    // and the rest "3141".
    if (minor > 9) {
        secondMinor = minor % 10;
        minor /= 10;
    }
    if (*end != '.') return;
    p = end + 1;
    while (*p != '\0' && std::isspace(static_cast<unsigned char>(*p))) ++p;
    const char* q = p;
    while (*q != '\0' && !std::isspace(static_cast<unsigned char>(*q))) ++q;
    rest.assign(p, q);
}

int Version::Compare(const Version& other) const {
    if (major != other.major) return major > other.major ? 1 : -1;
    if (minor != other.minor) return minor > other.minor ? 1 : -1;
    if (this == &other) return 0;
    // The rest is compared as text, not as a number: "10" comes before "9". The result may be any
    // integer, here '1' - '9' = -8, so only its sign has a meaning.
    const unsigned char a = rest.empty() ? 0 : static_cast<unsigned char>(rest[0]);
    const unsigned char b = other.rest.empty() ? 0 : static_cast<unsigned char>(other.rest[0]);
    if (a != b) return int{a} - int{b};
    return std::strcmp(rest.c_str(), other.rest.c_str());
}

// ---- SecretKey --------------------------------------------------------------------------------

SecretKey::SecretKey(const char* text) {
    // At most 30 characters of the text; m_source keeps its last byte for the terminator.
    if (text != nullptr) std::memcpy(m_source, text, ::strnlen(text, sizeof m_source - 1));
    // The terminator is copied along with the key text; `strncat` below looks for it to find where
    // to append.
    std::memcpy(m_key, kHandshakeKeyText, sizeof kHandshakeKeyText);
    // Positions 9 to 20 of the source (0-based 8 to 19), as far as it reaches.
    const std::size_t length = std::strlen(m_source);
    // A source of 30 characters adds 12, one of 10 adds 2, and one of 8 or fewer leaves the
    // handshake key text alone.
    if (length > 8) std::strncat(m_key, m_source + 8, 12);
}

// ---- messages ---------------------------------------------------------------------------------

void DataBlock::setEncryptionKey(const char* key) {
    m_key[0] = '\0';
    // `strncpy` writes no terminator when the key fills the field, hence the explicit one below. A
    // longer key is cut.
    if (key != nullptr) std::strncpy(m_key, key, sizeof m_key - 1);
    m_key[sizeof m_key - 1] = '\0';
}

void Message1::initialize(const char* version, RandomGenerator& random) {
    // Without a version the message keeps what it held and no random bytes are drawn.
    if (version == nullptr || *version == '\0') return;
    m_version = version;
    random_text(m_random, 30, random);
}

int Message1::serialize(signed char* buf) {
    // Characters 1, 3-4 and 6-9 of "d.dd.dddd" over the first 7 random bytes. A version
    // text too short to give them, or random bytes not drawn, cannot make the message.
    if (m_version.size() < 9 || std::strlen(m_random) != 30) return -1;
    // "6.73.3141" gives "6" + "73" + "3141" = "6733141"; characters after the ninth are ignored.
    const std::string digits = m_version.substr(0, 1) + m_version.substr(2, 2) +
                               m_version.substr(5, 4);
    if (digits.find('\0') != std::string::npos) return -1;
    // The digits go into the member itself, so `m_random` afterwards equals the text sent.
    // Characters 9 to 20, which `SecretKey` takes, lie behind these seven and stay random.
    std::memcpy(m_random, digits.data(), 7);
    MessageSerializer s(buf, true, getMaxBufferLength());
    if (!put_field(s, m_random, sizeof m_random)) return -1;
    return static_cast<int>(s.getLength());
}

bool Message1::deserialize(signed char* buf) {
    MessageSerializer s(buf, false, getMaxBufferLength());
    if (!s.getString(m_random, -1, sizeof m_random)) return false;
    // The version now holds the bare digits without points, at most 7 characters, so `serialize`
    // refuses a received message until `initialize` gives it a full version text.
    m_version.assign(m_random, ::strnlen(m_random, 7));
    return true;
}

void Message2::initialize(const char* text) { copy_text(m_text, sizeof m_text, text); }

int Message2::serialize(signed char* buf) {
    MessageSerializer s(buf, true, getMaxBufferLength());
    if (!put_field(s, m_text, sizeof m_text)) return -1;
    return static_cast<int>(s.getLength());
}

bool Message2::deserialize(signed char* buf) {
    MessageSerializer s(buf, false, getMaxBufferLength());
    return s.getString(m_text, -1, sizeof m_text);
}

void Message3::initialize(const char* version_, const char* address_, const char* account_,
                          const char* user_, const char* password_, int mode_,
                          RandomGenerator& rng) {
    (void)password_;  // the password never travels
    // A text over its room makes serialize refuse the message instead of sending it cut.
    m_tooLong = false;
    for (auto [field, text] : {std::pair<char*, const char*>{version, version_},
                               {address, address_}, {account, account_}, {user, user_}})
        if (!copy_text(field, 51, text)) m_tooLong = true;
    // The eight asterisks keep the password's place in the layout, which the reader expects
    // between user and random text.
    copy_text(password, sizeof password, "********");
    random_text(random, rng.randomInt(10, 30), rng);
    number = rng.randomInt(60000, 120000);
    mode = mode_;
}

int Message3::serialize(signed char* buf) {
    if (m_tooLong) return -1;
    MessageSerializer s(buf, true, getMaxBufferLength());
    char modeText[16];
    // Unlike the number before it, the mode travels as a counted string: mode 2 is a length word
    // of 4 followed by "0002".
    std::snprintf(modeText, sizeof modeText, "%04u", static_cast<unsigned>(mode));
    if (!put_field(s, version, sizeof version) || !put_field(s, address, sizeof address) ||
        !put_field(s, account, sizeof account) || !put_field(s, user, sizeof user) ||
        !put_field(s, password, sizeof password) || !put_field(s, random, sizeof random) ||
        !put_number4(s, static_cast<unsigned>(number)) || !s.putString(modeText, -1))
        return -1;
    return static_cast<int>(s.getLength());
}

bool Message3::deserialize(signed char* buf) {
    MessageSerializer s(buf, false, getMaxBufferLength());
    if (!s.getString(version, -1, sizeof version) || !s.getString(address, -1, sizeof address) ||
        !s.getString(account, -1, sizeof account) || !s.getString(user, -1, sizeof user) ||
        !s.getString(password, -1, sizeof password) || !s.getString(random, -1, sizeof random))
        return false;
    // A missing number is replaced here, whereas Message4 refuses it. Fewer than four bytes are
    // then left, so a sender whose version requires the mode is still refused below.
    if (!get_number4(s, &number)) number = 120000;
    mode = 1;
    // Only a version above 4.5 carries a mode; others keep 1. "6.73.3141" has the higher major and
    // "4.5.1" a rest that sorts after the empty one, so both are read, while "4.5" itself compares
    // equal and is not.
    if (Version("4.5").Compare(Version(version)) < 0) {
        char modeText[16];
        if (!s.getString(modeText, -1, sizeof modeText)) return false;
        mode = static_cast<int>(std::strtoul(modeText, nullptr, 10));
    }
    return true;
}

void Message4::initialize(RandomGenerator& rng) {
    number = rng.randomInt(60000, 120000);
    random_text(random, rng.randomInt(10, 30), rng);
    // The 50 random characters need a field of 51 bytes.
    random_text(sessionKey, 50, rng);
}

int Message4::serialize(signed char* buf) {
    MessageSerializer s(buf, true, getMaxBufferLength());
    if (!put_field(s, random, sizeof random) || !put_field(s, sessionKey, sizeof sessionKey) ||
        !put_number4(s, static_cast<unsigned>(number)))
        return -1;
    return static_cast<int>(s.getLength());
}

// Fields are read in the order `serialize` writes them. An empty session key is accepted at this
// level, since a count of 0 is a valid string.
bool Message4::deserialize(signed char* buf) {
    MessageSerializer s(buf, false, getMaxBufferLength());
    if (!s.getString(random, -1, sizeof random) ||
        !s.getString(sessionKey, -1, sizeof sessionKey))
        return false;
    if (!get_number4(s, &number)) {
        number = 120000;
        return false;
    }
    return true;
}

void Message5::initialize(const char* text) { copy_text(m_text, sizeof m_text, text); }

int Message5::serialize(signed char* buf) {
    MessageSerializer s(buf, true, getMaxBufferLength());
    if (!put_field(s, m_text, sizeof m_text)) return -1;
    return static_cast<int>(s.getLength());
}

bool Message5::deserialize(signed char* buf) {
    MessageSerializer s(buf, false, getMaxBufferLength());
    return s.getString(m_text, -1, sizeof m_text);
}

void Message6::initialize(int mode, const char* text) {
    m_mode = mode;
    m_text[0] = '\0';
    // A text over 30 characters is cut, not refused. `strncat` appends at the terminator, so the
    // field has to be emptied first.
    if (text != nullptr) std::strncat(m_text, text, 30);
}

int Message6::serialize(signed char* buf) {
    MessageSerializer s(buf, true, getMaxBufferLength());
    if (!put_field(s, m_text, sizeof m_text) || !put_number4(s, static_cast<unsigned>(m_mode)))
        return -1;
    return static_cast<int>(s.getLength());
}

bool Message6::deserialize(signed char* buf) {
    MessageSerializer s(buf, false, getMaxBufferLength());
    // The text itself is checked by the engine; a text over its room refuses the message.
    if (!s.getString(m_text, -1, sizeof m_text) || !get_number4(s, &m_mode)) {
        // A refused message leaves mode 0, whatever an earlier use had set.
        m_mode = 0;
        return false;
    }
    return true;
}

// ---- sending and receiving ------------------------------------------------------------------

NetTransport* DataBlock::getTransport() {
    HSContext* context = getContext();
    if (context == nullptr) return nullptr;
    if (!isEncrypted()) return context->baseTransport;
    // An enciphered message without its transport fails; it never falls back to the base transport
    // in clear.
    if (context->encryptedTransport == nullptr) return nullptr;
    // The messages share one enciphering transport but use different keys, so each sets its own
    // key every time before it sends or receives.
    context->encryptedTransport->setEncryptionKey(m_key);
    return context->encryptedTransport;
}

HSSendResultType DataBlock::send() {
    NetTransport* transport = getTransport();
    if (transport == nullptr) return HS_SEND_FAILED;
    std::vector<signed char> buf(getMaxBufferLength(), 0);
    const int len = serialize(buf.data());
    // A message that cannot be encoded fails before a byte reaches the transport.
    if (len < 0) return HS_SEND_FAILED;
    const int sent = transport->tcpSend(reinterpret_cast<char*>(buf.data()), static_cast<unsigned>(len));
    // A partial send counts as a failure; the remainder is not sent again.
    return sent == len ? HS_SEND_SUCCESS : HS_SEND_FAILED;
}

HSRecvResultType DataBlock::recv() {
    // Without a context or a transport nothing can arrive: a failure, not a success.
    NetTransport* transport = getTransport();
    if (transport == nullptr) return HS_RECV_FAILED;
    std::vector<signed char> buf(getMaxBufferLength(), 0);
    // The timeout is passed on divided by 1000, fractions dropped: 120000 becomes 120.
    const int got = transport->tcpRecv(reinterpret_cast<char*>(buf.data()), getMaxBufferLength(),
                                       static_cast<int>(getTimeout() / 1000));
    if (got < 1) return HS_RECV_FAILED;
    // Bytes that arrive but do not decode are a refusal, which `HSStep::receive` turns into 0;
    // nothing arriving is a failure and gives -1.
    return deserialize(buf.data()) ? HS_RECV_SUCCESS : HS_RECV_REFUSED;
}
