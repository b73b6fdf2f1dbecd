// The six messages of the handshake that opens a vault connection, their encoding and the
// pieces they are built from: the version text comparison, the client's data and the key
// of the first enciphered messages.
//
// A message on the wire is a big-endian length word counting itself, then its fields in
// order: counted strings (a big-endian length word and the bytes, no terminator, no
// padding) or fixed fields of exactly k bytes. A whole message is at most 500 bytes.
//
// Every text field has a fixed room (terminator included). A text longer than its room is
// never cut or copied past the room: building such a message fails (serialize gives -1)
// and a received one is refused (deserialize gives false).
//
// A message sends and receives itself over the transports of the handshake's context
// (net/handshake_context.h): in clear through the base transport when it has no key,
// otherwise through the enciphering transport keyed with its key.
#pragma once

#include <string>

#include "net/handshake_context.h"

class RandomGenerator;

// The largest handshake message, length word included.
inline constexpr unsigned kHandshakeMaxMessage = 500;
// The wait for each piece of a received message, in milliseconds.
inline constexpr unsigned kHandshakeTimeoutMs = 120000;

// The 20-character text that starts the key of the first enciphered messages (Message2
// and Message3). It is part of the protocol, not a secret: the vault builds the same key
// from the same text and the random bytes that travel in clear in Message1. This is its
// one definition; the test vault reads it from here.
inline constexpr char kHandshakeKeyText[] = "qoltik-handshake-k01";
static_assert(sizeof kHandshakeKeyText == 21, "the handshake key text has 20 characters");

// Writes or reads one message in a caller's buffer. A writer puts 4 into the first word at
// construction and adds what it writes; both start with the cursor after the first word.
// No operation moves past `capacity` bytes, and a reader none past the message's length.
class MessageSerializer {
  public:
    MessageSerializer(signed char* buf, bool writing, unsigned capacity = kHandshakeMaxMessage);
    virtual ~MessageSerializer() = default;

    // The value of the first word.
    unsigned getLength() const;
    // Writer only: one word.
    bool putUINT(unsigned value);
    // Writer only. len -1: a counted string (a null `s` writes the length 0); len >= 0:
    // exactly len bytes from `s`, NUL-padded when `s` is shorter, without a length word.
    bool putString(const char* s, int len);
    // Reader only.
    bool getUINT(unsigned* value);
    // Reader only: `out` is emptied first. len -1 reads a counted string; len >= 0 reads a
    // fixed field of len bytes. The copy stops early at a NUL byte and is terminated. Fails
    // without moving the cursor when the field runs past the message or does not fit `room`
    // bytes with its terminator.
    bool getString(char* out, int len, unsigned room);
    bool getString(std::string& out, int len);
    // Adds n to the length word.
    void incrementLength(unsigned n);

  private:
    unsigned offset() const { return static_cast<unsigned>(m_cursor - m_start); }
    // The bytes a reader may still read or a writer still write.
    unsigned available() const;
    void setLength(unsigned length);

    signed char* m_start;
    signed char* m_cursor;
    signed char* m_lengthWord;
    bool m_writing;
    unsigned m_capacity;
};

// A version text "major.minor.rest". A two-digit minor is split: "6.73.3141" gives major 6,
// minor 7, second minor digit 3 and rest "3141".
class Version {
  public:
    explicit Version(const char* text = nullptr) { parse(text); }
    void parse(const char* text);
    // 1 or -1 on the major, then on the minor; 0 for the same object; then the rests: the
    // difference of their first characters, else their string comparison. The second minor
    // digit takes no part.
    int Compare(const Version& other) const;

    int major = 0;
    int minor = 0;
    int secondMinor = 0;
    std::string rest;
};

// What the client tells the vault; the texts are the caller's (not owned).
struct ClientInfo {
    ClientInfo(const char* version, const char* address, const char* account, const char* user,
               const char* password, int mode)
        : version(version), address(address), account(account), user(user),
          password(password), mode(mode) {}
    const char* version;
    const char* address;
    const char* account;
    const char* user;
    const char* password;
    int mode;  // 2: the session is to be enciphered, else 0
};

// The key of Message2 and Message3: the handshake key text followed by the 12 characters at
// positions 9 to 20 (1-based) of the random text of Message1.
class SecretKey {
  public:
    explicit SecretKey(const char* text);
    const char* getKey() const { return m_key; }

  private:
    char m_source[31] = {};
    char m_key[101] = {};
};

// ---- messages ---------------------------------------------------------------------------------

// The results of sending and receiving a message.
enum HSSendResultType : int { HS_SEND_SUCCESS = 0, HS_SEND_FAILED = 2 };
enum HSRecvResultType : int { HS_RECV_SUCCESS = 0, HS_RECV_FAILED = 2, HS_RECV_REFUSED = 3 };

class NetTransport;

// The base of the six messages: the key under which it travels (empty: in clear).
class DataBlock : public ContextContainer {
  public:
    explicit DataBlock(HSContext* context = nullptr) : ContextContainer(context) {}
    virtual unsigned getMaxBufferLength() const { return kHandshakeMaxMessage; }
    virtual unsigned getTimeout() const { return kHandshakeTimeoutMs; }
    // Writes the message into `buf` (getMaxBufferLength() bytes); its length, or -1.
    virtual int serialize(signed char* buf) = 0;
    // Reads a received message from `buf`; false refuses it.
    virtual bool deserialize(signed char* buf) = 0;

    bool isEncrypted() const { return m_key[0] != '\0'; }
    // Copies the key (at most 100 characters); null clears it.
    void setEncryptionKey(const char* key);
    const char* getEncryptionKey() const { return m_key; }

    // Null without a context; with an empty key the context's base transport; otherwise
    // the context's enciphering transport after giving it the key (null when there is none).
    NetTransport* getTransport();
    // Serializes the message and sends it through getTransport().
    HSSendResultType send();
    // Receives one message (each wait getTimeout() / 1000 seconds) and deserializes it:
    // HS_RECV_FAILED when nothing arrived, HS_RECV_REFUSED when deserialize refused it. A
    // transport's failure (TransportError*) passes on to the caller.
    HSRecvResultType recv();

  private:
    char m_key[101] = {};
};

// Client, in clear: 30 bytes whose first 7 are the digits of the handshake version text and
// the rest random.
class Message1 : public DataBlock {
  public:
    explicit Message1(HSContext* context = nullptr) : DataBlock(context) {}
    // Nothing for a null or empty version; otherwise keeps it and draws 30 random bytes.
    void initialize(const char* version, RandomGenerator& random);
    int serialize(signed char* buf) override;
    bool deserialize(signed char* buf) override;
    const char* randomText() const { return m_random; }
    // The version text given, or after deserialize the 7 digits received.
    const std::string& version() const { return m_version; }

  private:
    char m_random[31] = {};
    std::string m_version;
};

// Vault, under the secret key: the vault's version text.
class Message2 : public DataBlock {
  public:
    explicit Message2(HSContext* context = nullptr) : DataBlock(context) {}
    void initialize(const char* text);
    int serialize(signed char* buf) override;
    bool deserialize(signed char* buf) override;
    const char* text() const { return m_text; }

  private:
    char m_text[51] = {};
};

// Client, under the secret key: who connects, a random text for the vault to send back, a
// number and the session mode asked for. The password never travels: its field is eight
// asterisks.
class Message3 : public DataBlock {
  public:
    explicit Message3(HSContext* context = nullptr) : DataBlock(context) {}
    void initialize(const char* version, const char* address, const char* account,
                    const char* user, const char* password, int mode, RandomGenerator& random);
    int serialize(signed char* buf) override;
    bool deserialize(signed char* buf) override;

    char version[51] = {};
    char address[51] = {};
    char account[51] = {};
    char user[51] = {};
    char password[51] = {};
    char random[31] = {};
    int mode = 0;
    int number = 0;

  private:
    bool m_tooLong = false;  // initialize was given a text over its room
};

// Vault, under the user's password: a random text for the client to send back, the session
// key and a number.
class Message4 : public DataBlock {
  public:
    explicit Message4(HSContext* context = nullptr) : DataBlock(context) {}
    void initialize(RandomGenerator& random);
    int serialize(signed char* buf) override;
    bool deserialize(signed char* buf) override;

    char random[31] = {};
    char sessionKey[51] = {};
    int number = 0;
};

// Client, under the session key: the random text of Message4 sent back.
class Message5 : public DataBlock {
  public:
    explicit Message5(HSContext* context = nullptr) : DataBlock(context) {}
    void initialize(const char* text);
    int serialize(signed char* buf) override;
    bool deserialize(signed char* buf) override;
    const char* text() const { return m_text; }

  private:
    char m_text[31] = {};
};

// Vault, under the session key: the random text of Message3 sent back and the session mode.
class Message6 : public DataBlock {
  public:
    explicit Message6(HSContext* context = nullptr) : DataBlock(context) {}
    void initialize(int mode, const char* text);
    int serialize(signed char* buf) override;
    bool deserialize(signed char* buf) override;
    const char* text() const { return m_text; }
    int sessionMode() const { return m_mode; }

  private:
    char m_text[31] = {};
    int m_mode = 0;
};
