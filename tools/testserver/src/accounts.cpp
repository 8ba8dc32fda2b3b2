// Accounts with salted PBKDF2-HMAC-SHA256 hashes, the login call's and the
// developer login's records, random passwords.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "testgameserver.h"

namespace testserver
{
namespace
{
// Writes the high half of a byte first, so 0x3a becomes "3a", the order bytesOf reads back. Taking
// each byte as unsigned keeps values from 0x80 up from indexing before the digit table.
std::string hexOf(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes)
    {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// An odd length is refused before out is touched, but a bad pair later on leaves out partly
// filled, so callers must drop it on false, as Load does.
bool bytesOf(const std::string& hex, std::string& out)
{
    if (hex.size() % 2)
        return false;
    out.clear();
    for (size_t i = 0; i < hex.size(); i += 2)
    {
        unsigned v = 0;
        if (std::sscanf(hex.c_str() + i, "%2x", &v) != 1)
            return false;
        out.push_back(static_cast<char>(v));
    }
    return true;
}

// Add and Check both hash through here, and the same password, salt and count must give the same
// 32 bytes. Changing the digest or the length makes every saved hash unmatchable.
std::string derive(const std::string& password, const std::string& salt, int iterations)
{
    std::string out(32, '\0');
    PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                      reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                      iterations, EVP_sha256(), 32, reinterpret_cast<unsigned char*>(out.data()));
    return out;
}

bool usableName(const std::string& name)
{
    // Tab and line ends separate the fields and records Save writes, so a name holding one would
    // break the file. The explicit length 4 keeps the zero in the set; without it the string would
    // end before it.
    return !name.empty() && name.find_first_of(std::string("\t\r\n\0", 4)) == std::string::npos;
}
} // namespace

// An existing name is overwritten with a new salt and hash. The change lives in memory until Save
// is called, and a failure leaves the map as it was.
bool Accounts::Add(const std::string& name, int64_t userId, const std::string& password)
{
    if (!usableName(name))
        return false;
    Account a;
    a.userId = userId;
    a.salt.assign(16, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(a.salt.data()), 16) != 1)
        return false;
    a.hash = derive(password, a.salt, a.iterations);
    m_accounts[name] = std::move(a);
    return true;
}

std::optional<int64_t> Accounts::Check(const std::string& name, const std::string& password) const
{
    auto it = m_accounts.find(name);
    if (it == m_accounts.end())
    {
        // The same work for an unknown name as for a wrong password.
        derive(password, std::string(16, 'x'), kIterations);
        return std::nullopt;
    }
    // The account's own iteration count is used, so a hash loaded with another count still
    // verifies.
    const std::string hash = derive(password, it->second.salt, it->second.iterations);
    // The sizes are compared first because CRYPTO_memcmp reads hash.size() bytes from both sides;
    // its time does not tell where the first difference lies.
    if (hash.size() != it->second.hash.size() ||
        CRYPTO_memcmp(hash.data(), it->second.hash.data(), hash.size()) != 0)
        return std::nullopt;
    return it->second.userId;
}

bool Accounts::Has(const std::string& name) const
{
    return m_accounts.count(name) != 0;
}

bool Accounts::Load(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    // Records gather here and replace m_accounts only after the last line has parsed, so a bad
    // line leaves the present accounts untouched. A name that occurs twice keeps its last record.
    std::map<std::string, Account> loaded;
    std::string line;
    while (std::getline(in, line))
    {
        if (line.empty())
            continue;
        std::istringstream fields(line);
        std::string name, id, iterations, salt, hash;
        if (!std::getline(fields, name, '\t') || !std::getline(fields, id, '\t') ||
            !std::getline(fields, iterations, '\t') || !std::getline(fields, salt, '\t') ||
            !std::getline(fields, hash) || !usableName(name))
            return false;
        Account a;
        char* end = nullptr;
        a.userId = std::strtoll(id.c_str(), &end, 10);
        // Refuses an id without digits as well as one with a tail, such as "12x".
        if (end == id.c_str() || *end)
            return false;
        a.iterations = std::atoi(iterations.c_str());
        // atoi gives 0 for text that is no number, which the lower bound then refuses. The 32 is
        // the length derive produces.
        if (a.iterations < 1000 || !bytesOf(salt, a.salt) || !bytesOf(hash, a.hash) || a.hash.size() != 32)
            return false;
        loaded[name] = std::move(a);
    }
    m_accounts = std::move(loaded);
    return true;
}

// Writes a neighbouring temporary file and renames it over the old one, so a reader finds either
// the old list or the new one whole, and a failed write leaves the old file in place.
bool Accounts::Save(const std::string& path) const
{
    const std::string temp = path + ".new";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return false;
    std::string text;
    for (const auto& [name, a] : m_accounts)
        text += name + "\t" + std::to_string(a.userId) + "\t" + std::to_string(a.iterations) + "\t" +
                hexOf(a.salt) + "\t" + hexOf(a.hash) + "\n";
    // A short write counts as failure too, since renaming it would replace a full list with a cut
    // one.
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || std::rename(temp.c_str(), path.c_str()) != 0)
    {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

// Returns an empty string when the random source fails, which main tests for before using the
// result.
std::string RandomPassword(size_t length)
{
    static const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    constexpr unsigned kCount = sizeof alphabet - 1; // 57
    std::string out;
    while (out.size() < length)
    {
        unsigned char b = 0;
        if (RAND_bytes(&b, 1) != 1)
            return {};
        // 256 % 57 is 28, so bytes from 228 up are thrown away and drawn again. The 228 left cover
        // each letter exactly four times.
        if (b < 256 - 256 % kCount) // no bias toward the first letters
            out.push_back(alphabet[b % kCount]);
    }
    return out;
}

// Layout: a little-endian 32-bit blob length, the blob, then "user<tab>password" ended by a zero.
// out is written only after every check has passed.
bool ParseLoginCall(const uint8_t* plain, size_t length, LoginCall& out)
{
    if (!plain || length < 4)
        return false;
    const uint32_t blobLength = static_cast<uint32_t>(plain[0]) | static_cast<uint32_t>(plain[1]) << 8 |
                                static_cast<uint32_t>(plain[2]) << 16 | static_cast<uint32_t>(plain[3]) << 24;
    // Subtracting from length, known to be at least 4, cannot wrap, whereas adding 4 to a huge
    // blobLength could. With length 20 and a blob of 6, textRoom below is 10.
    if (blobLength == 0 || blobLength > length - 4)
        return false;
    const char* text = reinterpret_cast<const char*>(plain + 4 + blobLength);
    const size_t textRoom = length - 4 - blobLength;
    const void* zero = std::memchr(text, 0, textRoom);
    if (!zero)
        return false;
    const std::string call(text, static_cast<const char*>(zero) - text);
    const size_t tab = call.find('\t');
    // The user may not be empty, but the password may, and it keeps any further tabs because only
    // the first one splits.
    if (tab == std::string::npos || tab == 0)
        return false;
    out.clientBlob.assign(reinterpret_cast<const char*>(plain + 4), blobLength);
    out.user = call.substr(0, tab);
    out.password = call.substr(tab + 1);
    return true;
}

// Fixed offsets: id at 0, nickname in bytes 4 to 33, three words from 36 on. Bytes 34 and 35 are
// skipped, and anything past 48 is ignored.
bool ParseDevLogin(const char* data, size_t length, DevLogin& out)
{
    if (!data || length < 48)
        return false;
    auto word = [&](size_t at)
    {
        return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint8_t>(data[at])) |
                                    static_cast<uint32_t>(static_cast<uint8_t>(data[at + 1])) << 8 |
                                    static_cast<uint32_t>(static_cast<uint8_t>(data[at + 2])) << 16 |
                                    static_cast<uint32_t>(static_cast<uint8_t>(data[at + 3])) << 24);
    };
    out.userId = word(0);
    const void* zero = std::memchr(data + 4, 0, 30);
    // A nickname that fills all 30 bytes has no zero, so the field's width ends it.
    out.nickname.assign(data + 4, zero ? static_cast<const char*>(zero) - (data + 4) : 30);
    out.map = word(36);
    out.role1 = word(40);
    out.role2 = word(44);
    return true;
}
} // namespace testserver
