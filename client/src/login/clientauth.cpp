// The one-time-password module. Two locks: the key store's (own pair,
// providers, peer keys) held for a whole key operation, and the code
// provider's held while a code is computed. The token record is not locked:
// only the main thread's connections touch it.
//
// Secrets are wiped before their memory goes: the token record, decrypted
// plain text on its way through, the HMAC pads (inside Hotp).
#include "clientauth.h"

#include <algorithm>
#include <cstring>
#include <new>

#include <openssl/crypto.h>

#include "cryptodigest.h"
#include "cryptohotp.h"
#include "winmsgbox.h"

namespace
{
// The record's fixed part before the token bytes, 12 bytes: the length at offset 0, the counter at
// 4. SetToken, GetCounter, GenerateOtp, GetToken and StepCounter all rely on these offsets.
constexpr size_t kTokenHeader = 4 + 8; // length, counter

// Verify-context providers hold their keys in memory only, so a pair made through one ends with
// it. On failure the handle is set to 0, which release() takes as nothing to free.
bool acquire(HCRYPTPROV& provider, bool retryNewKeyset)
{
    if (CryptAcquireContextA(&provider, nullptr, MS_ENHANCED_PROV_A, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT))
        return true;
    if (retryNewKeyset && GetLastError() == NTE_BAD_KEYSET &&
        CryptAcquireContextA(&provider, nullptr, MS_ENHANCED_PROV_A, PROV_RSA_FULL,
                             CRYPT_VERIFYCONTEXT | CRYPT_NEWKEYSET))
        return true;
    provider = 0;
    return false;
}

// Sets the handle to 0 after freeing it, so a second call on the same handle does nothing. Release
// followed by the destructor depends on that.
void release(HCRYPTPROV& provider)
{
    if (provider)
        CryptReleaseContext(provider, 0);
    provider = 0;
}

bool validKeyBits(int bits)
{
    // A power of two has a single bit set, so clearing its lowest bit leaves 0: 2048 & 2047 is 0,
    // while 1536 & 1535 is 1024 and is refused.
    return bits >= 1024 && bits <= 16384 && (bits & (bits - 1)) == 0;
}

void otpBox(const char* text)
{
    MessageBoxA(nullptr, text, "OTP模块", MB_OK);
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // The terminating zero also ends up here, so ParseFingerprints notices the end of its text
    // without a separate test.
    return -1;
}
} // namespace

ClientAuthControl::ClientAuthControl() = default;

ClientAuthControl::~ClientAuthControl()
{
    wipeToken();
    {
        std::lock_guard<std::mutex> lock(m_keyLock);
        releaseKeyStore();
    }
    std::lock_guard<std::mutex> lock(m_codeLock);
    release(m_codeProvider);
}

// May be called again on a working module: an existing pair is kept whatever keyBits says, and
// only the digit count changes. m_digits is set last, so a failed call keeps the earlier value.
BOOL ClientAuthControl::Init(int keyBits, int digits)
{
    if (digits < 5 || digits > 8)
        return FALSE;
    {
        std::lock_guard<std::mutex> lock(m_keyLock);
        // A new pair needs a good size before anything is acquired, so that
        // a refused Init leaves the module as it was.
        if (!m_keyProvider && !validKeyBits(keyBits))
            return FALSE;
    }
    // Remembers whether this very call acquired the code provider. If the key pair then fails,
    // only such a provider is given back; one from an earlier Init stays.
    bool acquiredCode = false;
    {
        std::lock_guard<std::mutex> lock(m_codeLock);
        if (!m_codeProvider)
        {
            if (!acquire(m_codeProvider, false))
                return FALSE;
            acquiredCode = true;
        }
    }
    if (!generateKeyPair(keyBits))
    {
        if (acquiredCode)
        {
            std::lock_guard<std::mutex> lock(m_codeLock);
            release(m_codeProvider);
        }
        return FALSE;
    }
    m_digits = digits;
    return TRUE;
}

bool ClientAuthControl::generateKeyPair(int keyBits)
{
    std::lock_guard<std::mutex> lock(m_keyLock);
    if (m_keyProvider)
        return true;
    if (!validKeyBits(keyBits))
        return false;
    // Works on local handles until both providers and the pair exist, so a failure halfway leaves
    // the members at 0 and IsReady false.
    HCRYPTPROV keyProvider = 0, importProvider = 0;
    HCRYPTKEY pair = 0;
    // The upper 16 bits of the flags carry the key size: 2048 << 16 is 0x08000000. Evaluation
    // stops at the first failure, and release() copes with handles that are still 0.
    if (!acquire(keyProvider, true) || !acquire(importProvider, false) ||
        !CryptGenKey(keyProvider, CALG_RSA_KEYX, static_cast<DWORD>(keyBits) << 16 | CRYPT_EXPORTABLE, &pair))
    {
        release(keyProvider);
        release(importProvider);
        return false;
    }
    m_keyProvider = keyProvider;
    m_importProvider = importProvider;
    m_keyPair = pair;
    m_keyBits = static_cast<DWORD>(keyBits);
    // The largest piece one RSA block can carry, since PKCS #1 v1.5 padding takes at least 11
    // bytes: a 1024-bit key gives 128 - 11 = 117.
    m_blockSize = m_keyBits / 8 - 11;
    return true;
}

BOOL ClientAuthControl::IsReady()
{
    // The one place that holds both locks together. The other methods take them one after the
    // other, so this order cannot deadlock against them; a new method that nests them must keep
    // it.
    std::lock_guard<std::mutex> codeLock(m_codeLock);
    std::lock_guard<std::mutex> keyLock(m_keyLock);
    return m_codeProvider && m_keyProvider ? TRUE : FALSE;
}

// Gives up the providers and keys but leaves the token record, so after another Init the same
// token and counter go on producing codes.
void ClientAuthControl::Release()
{
    {
        std::lock_guard<std::mutex> lock(m_codeLock);
        release(m_codeProvider);
    }
    std::lock_guard<std::mutex> lock(m_keyLock);
    releaseKeyStore();
}

// The caller must already hold m_keyLock. Taking it here again would deadlock, as std::mutex is
// not recursive.
void ClientAuthControl::releaseKeyStore()
{
    if (m_keyPair)
        CryptDestroyKey(m_keyPair);
    m_keyPair = 0;
    release(m_keyProvider);
    release(m_importProvider);
    for (auto& [id, key] : m_peerKeys)
        wipePeerKey(key);
    m_peerKeys.clear();
}

void ClientAuthControl::wipePeerKey(PeerKey& key)
{
    if (key.imported)
        CryptDestroyKey(key.imported);
    key.imported = 0;
    if (!key.blob.empty())
        OPENSSL_cleanse(key.blob.data(), key.blob.size());
}

// On entry *length is the capacity of out, on success the bytes written. A caller can therefore
// ask with a null buffer first, then allocate and call again.
BOOL ClientAuthControl::ExportPublicKey(BYTE* out, DWORD* length)
{
    std::lock_guard<std::mutex> lock(m_keyLock);
    if (!m_keyProvider || !length)
        return FALSE;
    DWORD need = 0;
    if (!CryptExportKey(m_keyPair, 0, PUBLICKEYBLOB, CRYPT_OAEP, nullptr, &need))
        return FALSE;
    if (!out || *length < need)
    {
        *length = need;
        return FALSE;
    }
    // The export works on a copy of the capacity, so *length still holds the caller's value if
    // this second call fails.
    DWORD written = *length;
    if (!CryptExportKey(m_keyPair, 0, PUBLICKEYBLOB, CRYPT_OAEP, out, &written))
        return FALSE;
    *length = written;
    return TRUE;
}

BOOL ClientAuthControl::StorePeerKey(int id, const BYTE* blob, DWORD length, DWORD importFlags)
{
    // The id becomes the current peer before any check. Storing an id that is already kept thus
    // returns false but still selects that key for EncryptForPeer and RemovePeerKey.
    m_peerKeyId = id;
    std::lock_guard<std::mutex> lock(m_keyLock);
    if (!m_keyProvider || !blob || length == 0)
        return FALSE;
    // A stored key is not replaced in place; RemovePeerKey has to drop it first.
    if (m_peerKeys.count(id))
        return FALSE;
    if (!m_acceptedKeys.empty() && std::find(m_acceptedKeys.begin(), m_acceptedKeys.end(),
                                             FingerprintOf(blob, length)) == m_acceptedKeys.end())
        return FALSE;
    try
    {
        // The blob is only copied here. CryptImportKey runs at the first EncryptForPeer, so a
        // malformed blob shows up there and not as a failure of this call.
        PeerKey key;
        key.blob.assign(blob, blob + length);
        key.importFlags = importFlags;
        key.id = id;
        m_peerKeys.emplace(id, std::move(key));
    }
    catch (const std::bad_alloc&)
    {
        return FALSE;
    }
    return TRUE;
}

BOOL ClientAuthControl::RemovePeerKey()
{
    std::lock_guard<std::mutex> lock(m_keyLock);
    auto it = m_peerKeys.find(m_peerKeyId);
    if (it == m_peerKeys.end())
        return FALSE;
    // PeerKey has no destructor of its own, so erasing the record without this call would leak the
    // imported key handle.
    wipePeerKey(it->second);
    m_peerKeys.erase(it);
    return TRUE;
}

// plain and out must be separate buffers: each piece grows to a full block in out and would run
// over plain text not yet read.
BOOL ClientAuthControl::EncryptForPeer(const BYTE* plain, DWORD plainLength, BYTE* out, DWORD* outLength)
{
    std::lock_guard<std::mutex> lock(m_keyLock);
    if (!m_keyProvider || !plain || !out || !outLength || plainLength == 0)
        return FALSE;
    // Rounds up to whole blocks. With a 1024-bit key, 200 bytes need (200 + 116) / 117 = 2 blocks,
    // so 2 * 128 = 256 bytes of output.
    const uint64_t blocks = (static_cast<uint64_t>(plainLength) + m_blockSize - 1) / m_blockSize;
    const uint64_t need = blocks * (m_blockSize + 11);
    // The sum is done in 64 bits because padding can push the need past what the DWORD length can
    // report.
    if (need > 0xFFFFFFFFu)
        return FALSE;
    if (*outLength < need)
    {
        *outLength = static_cast<DWORD>(need);
        return FALSE;
    }
    auto it = m_peerKeys.find(m_peerKeyId);
    if (it == m_peerKeys.end())
        return FALSE;
    PeerKey& record = it->second;
    if (!record.imported &&
        !CryptImportKey(m_importProvider, record.blob.data(), static_cast<DWORD>(record.blob.size()), 0,
                        record.importFlags, &record.imported))
        return FALSE;
    const HCRYPTKEY peer = record.imported;
    DWORD written = 0;
    bool done = true;
    for (DWORD at = 0; at < plainLength && done;)
    {
        const DWORD chunk = std::min(m_blockSize, plainLength - at);
        // A peer key longer than ours would need more room than was asked
        // for: the capacity stops it at the end of the output.
        const DWORD room = *outLength - written;
        if (room < chunk)
        {
            done = false;
            break;
        }
        std::memcpy(out + written, plain + at, chunk);
        DWORD size = chunk;
        at += chunk;
        // CryptEncrypt works in place: size goes in as the plain length and comes back as the
        // block length. at has already moved past this piece, so the final flag is true just for
        // the last one.
        done = CryptEncrypt(peer, 0, at >= plainLength, 0, out + written, &size, room);
        if (done)
            written += size;
    }
    if (!done)
        return FALSE;
    *outLength = written;
    return TRUE;
}

// An empty buffer succeeds with length 0. On failure both buffer and *length are as the caller
// passed them, because the result is copied back only after the last block.
BOOL ClientAuthControl::DecryptOwn(BYTE* buffer, DWORD* length)
{
    std::lock_guard<std::mutex> lock(m_keyLock);
    if (!m_keyProvider || !buffer || !length)
        return FALSE;
    // The provider check above also ensures that m_keyBits is set, so the remainder below does not
    // divide by zero.
    const DWORD block = m_keyBits / 8;
    if (*length % block)
        return FALSE;
    std::vector<BYTE> plain;
    // Plain text is shorter than its cipher text, so this room is enough for all of it. Without
    // the reserve a growing vector would free old storage with plain text still in it.
    plain.reserve(*length);
    std::vector<BYTE> piece(block);
    bool done = true;
    for (DWORD at = 0; at < *length && done; at += block)
    {
        // Each block is decrypted in a scratch copy, which keeps the caller's cipher text intact
        // if a later block fails.
        std::memcpy(piece.data(), buffer + at, block);
        DWORD size = block;
        done = CryptDecrypt(m_keyPair, 0, at + block >= *length, 0, piece.data(), &size);
        if (done)
            plain.insert(plain.end(), piece.begin(), piece.begin() + size);
    }
    if (done)
    {
        std::copy(plain.begin(), plain.end(), buffer);
        *length = static_cast<DWORD>(plain.size());
    }
    // Runs after success and failure alike, since the blocks before a failing one have already
    // been decrypted.
    OPENSSL_cleanse(piece.data(), piece.size());
    if (!plain.empty())
        OPENSSL_cleanse(plain.data(), plain.size());
    return done ? TRUE : FALSE;
}

void ClientAuthControl::wipeToken()
{
    // OPENSSL_cleanse is not optimised away as a memset before a free may be. m_tokenSize covers
    // the header and the closing zero as well as the token.
    if (m_token)
        OPENSSL_cleanse(m_token.get(), m_tokenSize);
    m_token.reset();
    m_tokenSize = 0;
}

void ClientAuthControl::DropTokenForTest()
{
    wipeToken();
}

BOOL ClientAuthControl::SetToken(BYTE* token, DWORD length, uint64_t* counter)
{
    // A counter of 0 is refused. As a successful call sets the caller's counter to 0, repeating
    // the call with the same variable fails and leaves the stored token alone.
    if (!token || length == 0 || !counter || *counter == 0)
        return FALSE;
    // From here the old token is gone, even if the allocation below fails. token must not be the
    // pointer from GetToken, whose memory is freed by this call.
    wipeToken();
    // A 20-byte token makes a record of 12 + 20 + 1 = 33 bytes.
    const size_t size = kTokenHeader + length + 1;
    uint8_t* record = new (std::nothrow) uint8_t[size];
    if (!record)
        return FALSE;
    const uint32_t length32 = length;
    // Copied bytewise because the counter at offset 4 is not aligned for a 64-bit access; the
    // readers use memcpy for the same reason.
    std::memcpy(record, &length32, 4);
    std::memcpy(record + 4, counter, 8);
    std::memcpy(record + kTokenHeader, token, length);
    // Lets GetToken hand the bytes out as a C string. GenerateOtp uses the stored length instead,
    // so a zero inside the token does not shorten the HOTP key.
    record[kTokenHeader + length] = 0;
    m_token.reset(record);
    m_tokenSize = size;
    OPENSSL_cleanse(token, length);
    *counter = 0;
    return TRUE;
}

uint64_t ClientAuthControl::GetCounter() const
{
    // Without a token the result is 0, a value SetToken does not accept as a start.
    uint64_t counter = 0;
    if (m_token)
        std::memcpy(&counter, m_token.get() + 4, 8);
    return counter;
}

// Does not move the counter: repeated calls give the same code until StepCounter is called. Each
// failure returns 0.
uint32_t ClientAuthControl::GenerateOtp()
{
    // IsReady takes m_codeLock itself, so it has to be called before the lock below and not under
    // it.
    if (!IsReady())
    {
        otpBox("OTP模块没有初始化");
        return 0;
    }
    if (!m_token)
        return 0;
    uint32_t length = 0;
    std::memcpy(&length, m_token.get(), 4);
    uint32_t code = 0;
    bool done;
    {
        std::lock_guard<std::mutex> lock(m_codeLock);
        done = platform_crypto::Hotp(m_codeProvider, m_token.get() + kTokenHeader, length, GetCounter(),
                                     m_digits, code);
    }
    if (!done)
    {
        otpBox("产生OTP运算失败");
        return 0;
    }
    return code;
}

// The pointer goes into the token record and is valid only until the token is replaced or wiped.
const char* ClientAuthControl::GetToken()
{
    return m_token ? reinterpret_cast<const char*>(m_token.get() + kTokenHeader) : nullptr;
}

BOOL ClientAuthControl::StepCounter()
{
    if (!IsReady() || !m_token)
        return FALSE;
    const uint64_t next = GetCounter() + 1;
    std::memcpy(m_token.get() + 4, &next, 8);
    return TRUE;
}

// Applies to later StorePeerKey calls; peer keys already stored are not checked again.
void ClientAuthControl::SetAcceptedPeerKeys(std::vector<Fingerprint> fingerprints)
{
    std::lock_guard<std::mutex> lock(m_keyLock);
    m_acceptedKeys = std::move(fingerprints);
}

ClientAuthControl::Fingerprint ClientAuthControl::FingerprintOf(const BYTE* blob, DWORD length)
{
    return platform_crypto::Sha256Of(blob, length);
}

bool ClientAuthControl::ParseFingerprints(const char* text, std::vector<Fingerprint>& out)
{
    // Collected aside so that out changes only when the whole text is good. Null or blank text
    // succeeds with an empty list.
    std::vector<Fingerprint> found;
    const char* p = text ? text : "";
    while (*p)
    {
        if (*p == ',' || *p == ' ' || *p == '\t' || *p == ';')
        {
            ++p;
            continue;
        }
        Fingerprint f{};
        for (size_t i = 0; i < f.size(); ++i)
        {
            const int hi = hexDigit(p[0]);
            // The second character is read only if the first was a digit, so a text of odd length
            // is not read past its end.
            const int lo = hi < 0 ? -1 : hexDigit(p[1]);
            if (lo < 0)
                return false;
            // Two digits make one byte: 'a' and 'b' give 10 << 4 | 11 = 171.
            f[i] = static_cast<uint8_t>(hi << 4 | lo);
            p += 2;
        }
        // After 64 digits a separator or the end must follow, so a 65th digit refuses the text
        // instead of starting another fingerprint.
        if (*p && *p != ',' && *p != ' ' && *p != '\t' && *p != ';')
            return false;
        found.push_back(f);
    }
    out = std::move(found);
    return true;
}

ClientAuthControl* GetClientAuthControl(int flag)
{
    if (flag == 0)
    {
        // Initialised once, even if two threads come here together. A failed first allocation is
        // kept too, so later calls with flag 0 also return null.
        static ClientAuthControl* shared = new (std::nothrow) ClientAuthControl;
        return shared;
    }
    return new (std::nothrow) ClientAuthControl;
}
