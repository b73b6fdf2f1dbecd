// Password scrambling: the salted record of a stored password, enciphered with a cipher of
// the family. Nothing here traces or logs a password, a key or a record.
#include "core/password.h"

#include <cstring>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/isotime.h"
#include "core/precondition.h"
#include "cipher/algorithm.h"
#include "os/host_settings.h"

namespace {

constexpr char kKeySetting[] = "PasswordScramblingKey";
constexpr char kDefaultKey[] = "Xv7#qL2@wN9$kP4&zR6*mT1^bH8!cJ3%";
static_assert(sizeof kDefaultKey == 33, "the built-in key has 32 characters");

constexpr int kDefaultCipherId = 3;
constexpr int kCurrentVersion = 3;
constexpr std::size_t kKeyBufferSize = kp_max_key_length + 1;

// The key work buffer, wiped when it goes out of scope.
class KeyBuffer {
public:
    explicit KeyBuffer(const char* key)
    {
        std::string builtIn;
        if (key == nullptr) {
            sys_getconfigstr(kKeySetting, builtIn, kDefaultKey);
            if (builtIn.empty() || builtIn.size() >= kKeyBufferSize)
                throw std::runtime_error(
                    "the host setting PasswordScramblingKey must hold 1 to 79 characters");
            key = builtIn.c_str();
        }
        qk::require(std::strlen(key) < kKeyBufferSize, "strlen(key) < 80");
        std::strcpy(bytes_, key);
        wipe(builtIn.data(), builtIn.size());
    }
    ~KeyBuffer() { wipe(bytes_, sizeof bytes_); }
    KeyBuffer(const KeyBuffer&) = delete;
    KeyBuffer& operator=(const KeyBuffer&) = delete;

    // XORs every character up to the NUL with the salt; the key then ends at its first NUL,
    // so a character equal to the salt cuts it short.
    void salt(unsigned char salt)
    {
        for (char* c = bytes_; *c != '\0'; ++c)
            *c = static_cast<char>(*c ^ salt);
    }
    const char* text() const { return bytes_; }
    unsigned char at(std::size_t i) const { return static_cast<unsigned char>(bytes_[i]); }

private:
    static void wipe(void* p, std::size_t n) { explicit_bzero(p, n); }

    char bytes_[kKeyBufferSize] = {};
};

// The cipher of an external cipher id: ids 1, 2, 3, 4, 5, 6, 8 and 9 are the types 0 to 7.
std::unique_ptr<Encryption::Algorithm> open_cipher(int cipherId)
{
    static constexpr int kIds[] = {1, 2, 3, 4, 5, 6, 8, 9};
    for (int type = 0; type < 8; ++type) {
        if (kIds[type] == cipherId)
            return Encryption::Algorithm::create(static_cast<Encryption::Algorithm::Type>(type));
    }
    throw std::invalid_argument("no cipher has the id " + std::to_string(cipherId));
}

// A salt byte from the processor time used so far and the current local time.
unsigned char new_salt()
{
    isotime now{};
    dat_lcltime(&now);
    const auto ticks = static_cast<unsigned long>(std::clock());
    return static_cast<unsigned char>(ticks + now.minute + unsigned{now.day} * now.second);
}

}  // namespace

void kp_encryptpassword(const char* password, const char* key, unsigned length,
                        signed char* output)
{
    kp_encryptpassword(kDefaultCipherId, password, key, length, output);
}

void kp_encryptpassword(int cipherId, const char* password, const char* key, unsigned length,
                        signed char* output)
{
    qk::require(length >= 1, "length >= 1");
    KeyBuffer work(key);
    const unsigned fill = length - 1;

    // The password and its NUL, repeated over the fill.
    const std::size_t cycle = std::strlen(password) + 1;
    for (unsigned i = 0; i < fill; ++i)
        output[i] = static_cast<signed char>(password[i % cycle]);

    unsigned char salt = new_salt();
    while (salt == work.at(0) || salt == work.at(1))
        ++salt;
    output[fill] = static_cast<signed char>(salt);
    work.salt(salt);

    const auto cipher = open_cipher(cipherId);
    cipher->setKey(true, work.text());
    cipher->crypt(output, fill);
}

void kp_decryptpassword(const signed char* record, const char* key, int version,
                        unsigned length, char* output)
{
    kp_decryptpassword(kDefaultCipherId, record, key, version, length, output);
}

void kp_decryptpassword(int cipherId, const signed char* record, const char* key, int version,
                        unsigned length, char* output)
{
    qk::require(length >= 1, "length >= 1");
    KeyBuffer work(key);
    if (version == -1)
        version = kCurrentVersion;
    const bool salted = version >= 2;
    if (salted)
        work.salt(static_cast<unsigned char>(record[length - 1]));

    std::memcpy(output, record, length);
    const auto cipher = open_cipher(cipherId);
    cipher->setKey(false, work.text());
    cipher->crypt(reinterpret_cast<signed char*>(output), salted ? length - 1 : length);
    output[length - 1] = '\0';
}
