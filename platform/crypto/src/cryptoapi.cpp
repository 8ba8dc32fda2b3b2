// The CryptoAPI subset over OpenSSL 3. Every object (provider, key, hash)
// lives in one table keyed by a counter, so a handle is never an address: a
// stale or made-up handle is looked up, not followed. Calls hold a shared
// reference to their object while they work, so another thread destroying
// the handle cannot free it under them.
//
// RSA blocks cross this seam reversed: CryptoAPI writes the big-endian
// integers of PKCS #1 least significant byte first.
#include "cryptoapi.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

namespace
{
// putWord stores the low byte first, so the blob shows the letters in reading order: 0x52 'R',
// 0x53 'S', 0x41 'A', 0x31 '1'.
constexpr uint32_t kRsaMagicPublic = 0x31415352; // "RSA1"
// Together with the 12 bytes of the next constant this puts the modulus at offset 20, which the
// export and import code use as a plain number.
constexpr DWORD kBlobHeaderSize = 8;
constexpr DWORD kRsaPubKeySize = 12;
// At 512 bits a block has 64 bytes, so the subtraction of 11 in CryptEncrypt cannot wrap below
// zero.
constexpr DWORD kMinBits = 512;
// Also sizes the stack buffer in CryptEncrypt: 16384 / 8 = 2048 bytes. Raising it makes that
// buffer larger.
constexpr DWORD kMaxBits = 16384;

// Holds no state; it exists so that a provider handle has a type of its own in the table and
// cannot pass for a key or a hash.
struct Provider
{
};

// Owns its OpenSSL objects. The destructor runs when the last shared reference goes, which may be
// at the end of a call that was still working when the handle was destroyed.
struct Key
{
    ~Key()
    {
        EVP_PKEY_CTX_free(encryptContext);
        EVP_PKEY_free(pkey);
    }
    EVP_PKEY* pkey = nullptr;
    // Set up once for PKCS #1 v1.5 encryption and reused: the set-up looks
    // the algorithm up again each time, which costs as much as the block.
    std::mutex encryptLock;
    // Null until the first CryptEncrypt that reaches the cipher, and still null after a failed
    // set-up, so the next call tries again. Touch it only under encryptLock.
    EVP_PKEY_CTX* encryptContext = nullptr;
    ALG_ID algorithm = CALG_RSA_KEYX;
    // False for imported keys, which carry the public half alone; CryptDecrypt checks it before
    // doing any work.
    bool hasPrivate = false;
    DWORD bits = 0;
};

// Takes data in ctx until its value is first read, then serves the stored value. Unlike Key it has
// no lock, so calls on one hash must not overlap.
struct Hash
{
    ~Hash()
    {
        EVP_MD_CTX_free(ctx);
        OPENSSL_cleanse(value, sizeof value); // the inner hash of an HMAC
    }
    EVP_MD_CTX* ctx = nullptr;
    ALG_ID algorithm = 0;
    // Set by the first successful read of HP_HASHVAL. From then on CryptHashData refuses data and
    // later reads copy value instead of finalising ctx again.
    bool finished = false;
    unsigned char value[EVP_MAX_MD_SIZE] = {};
    unsigned size = 0;
};

using Object = std::variant<std::shared_ptr<Provider>, std::shared_ptr<Key>, std::shared_ptr<Hash>>;

// Maps handles to objects of the three types. Each access takes the lock only for the lookup; the
// work on an object happens afterwards through the shared reference.
class Table
{
public:
    uintptr_t add(Object object)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Counting up before use makes the first handle 1, which leaves 0 free to mean "no
        // handle". A removed number is not handed out again, so a stale handle does not hit a
        // newer object.
        const uintptr_t handle = ++m_next;
        m_objects.emplace(handle, std::move(object));
        return handle;
    }

    template <class T> std::shared_ptr<T> get(uintptr_t handle)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        auto it = m_objects.find(handle);
        if (it == m_objects.end())
            return nullptr;
        // A handle of another type gives null just like an unknown one, so callers report
        // ERROR_INVALID_HANDLE for both.
        if (auto* p = std::get_if<std::shared_ptr<T>>(&it->second))
            return *p;
        return nullptr;
    }

    template <class T> bool remove(uintptr_t handle)
    {
        // The order of these two declarations matters: locals die in reverse, so the lock is
        // released before this reference is dropped and a Key or Hash destructor may run.
        Object gone; // freed outside the lock
        std::lock_guard<std::mutex> lock(m_lock);
        auto it = m_objects.find(handle);
        // The type is checked before anything is erased, so a hash handle given to
        // CryptReleaseContext stays valid.
        if (it == m_objects.end() || !std::holds_alternative<std::shared_ptr<T>>(it->second))
            return false;
        gone = std::move(it->second);
        m_objects.erase(it);
        return true;
    }

private:
    std::mutex m_lock;
    uintptr_t m_next = 0;
    std::unordered_map<uintptr_t, Object> m_objects;
};

Table& table()
{
    static Table* t = new Table; // handles may be released from static destructors
    return *t;
}

BOOL fail(DWORD code)
{
    SetLastError(code);
    return FALSE;
}

// Clears the last error as well, so a code left by an earlier failed call is not read after a
// success.
BOOL ok()
{
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// Low byte first whatever the machine's byte order: 1024 (0x400) becomes 00 04 00 00.
void putWord(BYTE* at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<BYTE>(v >> (8 * i));
}

uint32_t getWord(const BYTE* at)
{
    // The casts come before the shifts because a byte is promoted to int, where shifting 0x80 or
    // more by 24 would reach the sign bit.
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
           static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

bool rsaAlgorithm(ALG_ID a)
{
    return a == CALG_RSA_KEYX || a == CALG_RSA_SIGN;
}

DWORD keyBytes(const Key& k)
{
    return (k.bits + 7) / 8;
}

// The modulus and exponent of a key; false when OpenSSL does not give them.
bool publicNumbers(const Key& k, BIGNUM*& n, BIGNUM*& e)
{
    // Null tells OpenSSL to allocate the number itself. On success the caller must free both.
    n = nullptr;
    e = nullptr;
    if (EVP_PKEY_get_bn_param(k.pkey, OSSL_PKEY_PARAM_RSA_N, &n) != 1 ||
        EVP_PKEY_get_bn_param(k.pkey, OSSL_PKEY_PARAM_RSA_E, &e) != 1)
    {
        // The modulus may already be allocated when the exponent fails; BN_free accepts null for
        // the one that is not.
        BN_free(n);
        BN_free(e);
        return false;
    }
    return true;
}

// The handle of a new key object that owns pkey.
HCRYPTKEY addKey(EVP_PKEY* pkey, ALG_ID algorithm, DWORD bits, bool hasPrivate)
{
    auto k = std::make_shared<Key>();
    k->pkey = pkey;
    k->algorithm = algorithm;
    k->hasPrivate = hasPrivate;
    k->bits = bits;
    return table().add(std::move(k));
}

// The key of a block call (no hash, no flags); null with the error else.
std::shared_ptr<Key> blockKey(HCRYPTKEY key, HCRYPTHASH hash, DWORD flags, DWORD& error)
{
    std::shared_ptr<Key> k = table().get<Key>(key);
    // The first mismatch wins: a bad handle is reported before a hash, and a hash before flags.
    error = !k ? ERROR_INVALID_HANDLE : hash ? NTE_BAD_HASH : flags ? NTE_BAD_FLAGS : ERROR_SUCCESS;
    return error == ERROR_SUCCESS ? k : nullptr;
}

// Null for an algorithm outside the two below, which CryptCreateHash reports as NTE_BAD_ALGID. The
// fetched digests are kept for the life of the process, so callers must not free them.
const EVP_MD* digestFor(ALG_ID algorithm)
{
    // Fetched once: an implicit fetch on every hash would cost more than
    // the hash of a one-time code itself.
    static EVP_MD* sha1 = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    static EVP_MD* md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
    switch (algorithm)
    {
    case CALG_SHA1:
        return sha1;
    case CALG_MD5:
        return md5;
    default:
        return nullptr;
    }
}
} // namespace

BOOL CryptAcquireContextA(HCRYPTPROV* provider, const char* container, const char* providerName, DWORD type,
                          DWORD flags)
{
    if (!provider)
        return fail(ERROR_INVALID_PARAMETER);
    *provider = 0;
    // A null name is accepted as the default provider; otherwise one of the three names must match
    // exactly, including case.
    if (providerName && std::string_view(providerName) != MS_ENHANCED_PROV_A &&
        std::string_view(providerName) != MS_DEF_PROV_A && std::string_view(providerName) != MS_STRONG_PROV_A)
        return fail(NTE_KEYSET_NOT_DEF);
    if (type != PROV_RSA_FULL)
        return fail(NTE_PROV_TYPE_NOT_DEF);
    // CRYPT_NEWKEYSET and CRYPT_SILENT are accepted but change nothing.
    if (flags & ~(CRYPT_VERIFYCONTEXT | CRYPT_NEWKEYSET | CRYPT_SILENT))
        return fail(NTE_BAD_FLAGS);
    // Stored containers would keep private keys on disk: none exist here.
    if ((flags & CRYPT_VERIFYCONTEXT) != CRYPT_VERIFYCONTEXT || (container && *container))
        return fail(NTE_BAD_KEYSET);
    *provider = table().add(std::make_shared<Provider>());
    return ok();
}

// Keys and hashes hold no reference to their provider, so those already made stay usable after
// this; only making or importing new ones needs a live provider.
BOOL CryptReleaseContext(HCRYPTPROV provider, DWORD flags)
{
    if (flags)
        return fail(NTE_BAD_FLAGS);
    if (!table().remove<Provider>(provider))
        return fail(ERROR_INVALID_HANDLE);
    return ok();
}

BOOL CryptGenKey(HCRYPTPROV provider, ALG_ID algorithm, DWORD flags, HCRYPTKEY* key)
{
    if (!key)
        return fail(ERROR_INVALID_PARAMETER);
    *key = 0;
    if (!table().get<Provider>(provider))
        return fail(ERROR_INVALID_HANDLE);
    if (algorithm == AT_KEYEXCHANGE)
        algorithm = CALG_RSA_KEYX;
    else if (algorithm == AT_SIGNATURE)
        algorithm = CALG_RSA_SIGN;
    if (!rsaAlgorithm(algorithm))
        return fail(NTE_BAD_ALGID);
    // The upper half of flags carries the modulus size: 0x04000000 >> 16 = 1024. Zero there means
    // the default.
    DWORD bits = flags >> 16;
    if (bits == 0)
        bits = 1024;
    // Whole bytes only, so that the modulus fills its blob field and its top bit is the top bit of
    // the last byte, as CryptImportKey demands. 1001 leaves a remainder of 1 and is refused.
    if (bits < kMinBits || bits > kMaxBits || bits % 8)
        return fail(NTE_BAD_FLAGS);
    // CRYPT_EXPORTABLE is accepted but not recorded, since CryptExportKey gives out just the
    // public half.
    if (flags & 0xFFFFu & ~CRYPT_EXPORTABLE)
        return fail(NTE_BAD_FLAGS);

    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    EVP_PKEY* pkey = nullptr;
    // Each step runs only if the one before succeeded, so the clean-up below has to cope with a
    // null context and a null key; both free calls do.
    const bool made = ctx && EVP_PKEY_keygen_init(ctx) == 1 &&
                      EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, static_cast<int>(bits)) == 1 &&
                      EVP_PKEY_generate(ctx, &pkey) == 1;
    EVP_PKEY_CTX_free(ctx);
    if (!made)
    {
        EVP_PKEY_free(pkey);
        return fail(NTE_FAIL);
    }
    *key = addKey(pkey, algorithm, bits, true);
    return ok();
}

BOOL CryptDestroyKey(HCRYPTKEY key)
{
    if (!table().remove<Key>(key))
        return fail(ERROR_INVALID_HANDLE);
    return ok();
}

BOOL CryptExportKey(HCRYPTKEY key, HCRYPTKEY exchangeKey, DWORD blobType, DWORD flags, BYTE* data,
                    DWORD* length)
{
    if (!length)
        return fail(ERROR_INVALID_PARAMETER);
    std::shared_ptr<Key> k = table().get<Key>(key);
    if (!k)
        return fail(ERROR_INVALID_HANDLE);
    if (exchangeKey)
        return fail(NTE_BAD_KEY);
    if (blobType != PUBLICKEYBLOB)
        return fail(NTE_BAD_TYPE);
    // CRYPT_OAEP has no meaning for a public-key blob and is ignored, as
    // callers pass it.
    if (flags & ~CRYPT_OAEP)
        return fail(NTE_BAD_FLAGS);
    const DWORD modulusBytes = keyBytes(*k);
    // For 1024 bits this is 8 + 12 + 128 = 148 bytes.
    const DWORD need = kBlobHeaderSize + kRsaPubKeySize + modulusBytes;
    if (!data)
    {
        *length = need;
        return ok();
    }
    // The needed size is written back on this failure too, so the caller can retry with a larger
    // buffer.
    if (*length < need)
    {
        *length = need;
        return fail(ERROR_MORE_DATA);
    }
    BIGNUM *n = nullptr, *e = nullptr;
    if (!publicNumbers(*k, n, e))
        return fail(NTE_BAD_KEY);
    // Built aside so that the caller's buffer stays untouched when a number does not fit. The zero
    // fill also supplies bytes 2 and 3, which CryptImportKey requires to be zero.
    std::vector<BYTE> blob(need, 0);
    // The exponent field has four bytes. BN_bn2lebinpad pads to the width given and returns -1
    // when the number is wider, so comparing its result catches a modulus that does not fit.
    const bool fits =
        BN_num_bytes(e) <= 4 &&
        BN_bn2lebinpad(n, blob.data() + 20, static_cast<int>(modulusBytes)) == static_cast<int>(modulusBytes);
    // Low byte first like the words around it: 65537 becomes 01 00 01 00.
    BYTE exponent[4] = {};
    if (fits)
        BN_bn2lebinpad(e, exponent, 4);
    BN_free(n);
    BN_free(e);
    if (!fits)
        return fail(NTE_BAD_KEY);
    blob[0] = PUBLICKEYBLOB;
    blob[1] = CUR_BLOB_VERSION;
    // Fixed offsets: algorithm at 4, magic at 8, bit count at 12, exponent at 16, modulus from 20.
    // CryptImportKey reads the same ones.
    putWord(blob.data() + 4, k->algorithm);
    putWord(blob.data() + 8, kRsaMagicPublic);
    putWord(blob.data() + 12, k->bits);
    std::memcpy(blob.data() + 16, exponent, 4);
    std::memcpy(data, blob.data(), need);
    *length = need;
    return ok();
}

BOOL CryptImportKey(HCRYPTPROV provider, const BYTE* data, DWORD length, HCRYPTKEY exchangeKey, DWORD flags,
                    HCRYPTKEY* key)
{
    if (!key || !data)
        return fail(ERROR_INVALID_PARAMETER);
    *key = 0;
    if (!table().get<Provider>(provider))
        return fail(ERROR_INVALID_HANDLE);
    if (exchangeKey)
        return fail(NTE_BAD_KEY);
    if (flags & ~(CRYPT_OAEP | CRYPT_EXPORTABLE))
        return fail(NTE_BAD_FLAGS);
    // Covers the fixed 20 bytes read below. The modulus length is known only after the bit count
    // is read, so it gets a second check.
    if (length < kBlobHeaderSize + kRsaPubKeySize)
        return fail(NTE_BAD_LEN);
    if (data[0] != PUBLICKEYBLOB)
        return fail(NTE_BAD_TYPE);
    if (data[1] != CUR_BLOB_VERSION || data[2] || data[3])
        return fail(NTE_BAD_DATA);
    const ALG_ID algorithm = getWord(data + 4);
    if (!rsaAlgorithm(algorithm))
        return fail(NTE_BAD_ALGID);
    if (getWord(data + 8) != kRsaMagicPublic)
        return fail(NTE_BAD_DATA);
    const DWORD bits = getWord(data + 12);
    const uint32_t exponent = getWord(data + 16);
    // Must come before the bit count is used as a size: it limits modulusBytes to 2048, so the sum
    // in the next length check cannot overflow.
    if (bits < kMinBits || bits > kMaxBits || bits % 8)
        return fail(NTE_BAD_DATA);
    const DWORD modulusBytes = bits / 8;
    // Only a shorter blob is refused; bytes after the modulus are ignored.
    if (length < kBlobHeaderSize + kRsaPubKeySize + modulusBytes)
        return fail(NTE_BAD_LEN);
    // Least significant byte first, so the parity bit sits in the first byte and the top bit in
    // the last, at index 127 for 1024 bits.
    const BYTE* modulus = data + 20;
    // The modulus must have exactly the bits the blob says, be odd, and the
    // exponent odd and above 1: anything else is no RSA key.
    if (!(modulus[modulusBytes - 1] & 0x80) || !(modulus[0] & 1) || exponent < 3 || !(exponent & 1))
        return fail(NTE_BAD_DATA);

    BIGNUM* n = BN_lebin2bn(modulus, static_cast<int>(modulusBytes), nullptr);
    BIGNUM* e = BN_new();
    OSSL_PARAM_BLD* build = OSSL_PARAM_BLD_new();
    OSSL_PARAM* params = nullptr;
    EVP_PKEY_CTX* ctx = nullptr;
    EVP_PKEY* pkey = nullptr;
    // The builder keeps pointers to n and e until OSSL_PARAM_BLD_to_param copies them out, so they
    // must not be freed earlier. Only the public numbers are pushed, hence EVP_PKEY_PUBLIC_KEY.
    bool made = n && e && build && BN_set_word(e, exponent) == 1 &&
                OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_N, n) == 1 &&
                OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_E, e) == 1 &&
                (params = OSSL_PARAM_BLD_to_param(build)) != nullptr &&
                (ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr)) != nullptr &&
                EVP_PKEY_fromdata_init(ctx) == 1 &&
                EVP_PKEY_fromdata(ctx, &pkey, EVP_PKEY_PUBLIC_KEY, params) == 1;
    // Runs on success and failure alike; whatever was not reached is null, which these calls
    // accept.
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(build);
    EVP_PKEY_CTX_free(ctx);
    BN_free(n);
    BN_free(e);
    if (!made)
    {
        EVP_PKEY_free(pkey);
        return fail(NTE_BAD_DATA);
    }
    *key = addKey(pkey, algorithm, bits, false);
    return ok();
}

// Works in place: data holds *length bytes of plain text on entry and one whole block on return,
// so capacity must cover the block and not just the text.
BOOL CryptEncrypt(HCRYPTKEY key, HCRYPTHASH hash, BOOL final, DWORD flags, BYTE* data, DWORD* length,
                  DWORD capacity)
{
    (void) final; // every RSA block stands alone
    // The error for a null length, when blockKey is not called to set another.
    DWORD error = ERROR_INVALID_PARAMETER;
    std::shared_ptr<Key> k = length ? blockKey(key, hash, flags, error) : nullptr;
    if (!k)
        return fail(error);
    const DWORD block = keyBytes(*k);
    // PKCS #1 v1.5 padding takes at least 11 bytes, so a 128-byte block carries up to 117. This
    // comes before the size query, which therefore needs a fitting length too.
    if (*length > block - 11)
        return fail(NTE_BAD_LEN);
    if (!data)
    {
        *length = block;
        return ok();
    }
    if (capacity < block)
    {
        *length = block;
        return fail(ERROR_MORE_DATA);
    }
    BYTE out[kMaxBits / 8];
    size_t outLength = block;
    bool done;
    {
        // Held through the encryption and not just the set-up, because callers with the same key
        // share one context. Different keys do not wait for each other.
        std::lock_guard<std::mutex> lock(k->encryptLock);
        if (!k->encryptContext)
        {
            EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, k->pkey, nullptr);
            if (ctx && EVP_PKEY_encrypt_init(ctx) == 1 &&
                EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1)
                k->encryptContext = ctx;
            else
                EVP_PKEY_CTX_free(ctx);
        }
        // outLength goes in as the room available and comes back as the bytes written.
        done = k->encryptContext &&
               EVP_PKEY_encrypt(k->encryptContext, out, &outLength, data, *length) == 1 && outLength == block;
    }
    if (!done)
        return fail(NTE_FAIL);
    // Turns OpenSSL's big-endian block into the CryptoAPI order. reverse_copy needs ranges that do
    // not overlap, which is why the result was written to out first.
    std::reverse_copy(out, out + block, data);
    *length = block;
    return ok();
}

BOOL CryptDecrypt(HCRYPTKEY key, HCRYPTHASH hash, BOOL final, DWORD flags, BYTE* data, DWORD* length)
{
    (void) final;
    DWORD error = ERROR_INVALID_PARAMETER;
    // Unlike CryptEncrypt there is no size query: null data is an invalid parameter.
    std::shared_ptr<Key> k = length && data ? blockKey(key, hash, flags, error) : nullptr;
    if (!k)
        return fail(error);
    if (!k->hasPrivate)
        return fail(NTE_NO_KEY);
    const DWORD block = keyBytes(*k);
    if (*length != block)
        return fail(NTE_BAD_LEN);
    std::vector<BYTE> in(block), out(block);
    std::reverse_copy(data, data + block, in.begin());
    size_t outLength = block;
    // A context of its own for each call, so decryption needs no lock.
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, k->pkey, nullptr);
    const bool done = ctx && EVP_PKEY_decrypt_init(ctx) == 1 &&
                      EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
                      EVP_PKEY_decrypt(ctx, out.data(), &outLength, in.data(), in.size()) == 1;
    EVP_PKEY_CTX_free(ctx);
    if (done)
    {
        // The plain text is shorter than the block, so it fits where the block was. On failure
        // data and *length keep what the caller passed.
        std::memcpy(data, out.data(), outLength);
        *length = static_cast<DWORD>(outLength);
    }
    // out may hold plain text; it is wiped on both paths before the vector gives its memory back.
    OPENSSL_cleanse(out.data(), out.size());
    OPENSSL_cleanse(in.data(), in.size());
    return done ? ok() : fail(NTE_BAD_DATA);
}

BOOL CryptCreateHash(HCRYPTPROV provider, ALG_ID algorithm, HCRYPTKEY key, DWORD flags, HCRYPTHASH* hash)
{
    if (!hash)
        return fail(ERROR_INVALID_PARAMETER);
    *hash = 0;
    if (!table().get<Provider>(provider))
        return fail(ERROR_INVALID_HANDLE);
    // Keyed hashes are not offered; Hotp builds its HMAC from two plain ones.
    if (key)
        return fail(NTE_BAD_KEY);
    if (flags)
        return fail(NTE_BAD_FLAGS);
    const EVP_MD* md = digestFor(algorithm);
    if (!md)
        return fail(NTE_BAD_ALGID);
    auto h = std::make_shared<Hash>();
    h->ctx = EVP_MD_CTX_new();
    h->algorithm = algorithm;
    // On failure h goes out of scope here and its destructor frees the context.
    if (!h->ctx || EVP_DigestInit_ex(h->ctx, md, nullptr) != 1)
        return fail(NTE_NO_MEMORY);
    *hash = table().add(std::move(h));
    return ok();
}

BOOL CryptHashData(HCRYPTHASH hash, const BYTE* data, DWORD length, DWORD flags)
{
    std::shared_ptr<Hash> h = table().get<Hash>(hash);
    if (!h)
        return fail(ERROR_INVALID_HANDLE);
    if (flags)
        return fail(NTE_BAD_FLAGS);
    // Null with length 0 is allowed and adds nothing; the update below is skipped for it.
    if (!data && length)
        return fail(ERROR_INVALID_PARAMETER);
    if (h->finished)
        return fail(NTE_BAD_HASH_STATE);
    if (length && EVP_DigestUpdate(h->ctx, data, length) != 1)
        return fail(NTE_FAIL);
    return ok();
}

BOOL CryptGetHashParam(HCRYPTHASH hash, DWORD parameter, BYTE* data, DWORD* length, DWORD flags)
{
    if (!length)
        return fail(ERROR_INVALID_PARAMETER);
    std::shared_ptr<Hash> h = table().get<Hash>(hash);
    if (!h)
        return fail(ERROR_INVALID_HANDLE);
    if (flags)
        return fail(NTE_BAD_FLAGS);
    // Taken from the digest in use: 20 for SHA-1, 16 for MD5.
    const DWORD size = static_cast<DWORD>(EVP_MD_get_size(EVP_MD_CTX_get0_md(h->ctx)));
    BYTE word[4];
    const BYTE* value = word;
    DWORD need = 4;
    switch (parameter)
    {
    case HP_ALGID:
        putWord(word, h->algorithm);
        break;
    case HP_HASHSIZE:
        putWord(word, size);
        break;
    case HP_HASHVAL:
        need = size;
        // Finalise only when the value can really be delivered. A size query or a short buffer
        // leaves the hash open, so more data may still follow.
        if (data && *length >= size && !h->finished)
        {
            if (EVP_DigestFinal_ex(h->ctx, h->value, &h->size) != 1)
                return fail(NTE_FAIL);
            h->finished = true;
        }
        value = h->value;
        break;
    default:
        return fail(NTE_BAD_TYPE);
    }
    if (!data)
    {
        *length = need;
        return ok();
    }
    if (*length < need)
    {
        *length = need;
        return fail(ERROR_MORE_DATA);
    }
    std::memcpy(data, value, need);
    *length = need;
    return ok();
}

BOOL CryptDestroyHash(HCRYPTHASH hash)
{
    if (!table().remove<Hash>(hash))
        return fail(ERROR_INVALID_HANDLE);
    return ok();
}
