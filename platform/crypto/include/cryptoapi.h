#pragma once
// The CryptoAPI subset the game's one-time-password module calls: RSA key
// exchange pairs in throw-away providers, PUBLICKEYBLOB export and import,
// PKCS #1 v1.5 encryption in blocks, and SHA-1/MD5 hashes. Behind it is
// OpenSSL 3.
//
// Handles are numbers of this library's own table, checked on every call; a
// handle that was destroyed or never given fails with ERROR_INVALID_HANDLE.
// Failures set the calling thread's last error (GetLastError of the window
// layer) to the Windows numbers below.
//
// Byte orders are CryptoAPI's: the modulus in a PUBLICKEYBLOB, the output of
// CryptEncrypt and the input of CryptDecrypt are least significant byte
// first, the reverse of the PKCS #1 octet strings.
//
// A private key never leaves its key object: there is no private-key export,
// and the buffers a decryption passes through are wiped before they are
// freed. Providers are "verify context" ones only: key containers are not
// kept on disk here.
#include <cstdint>

#include "winerror.h"
#include "wintypes.h"

typedef uintptr_t HCRYPTPROV;
typedef uintptr_t HCRYPTKEY;
typedef uintptr_t HCRYPTHASH;
typedef unsigned int ALG_ID;

#define MS_DEF_PROV_A "Microsoft Base Cryptographic Provider v1.0"
#define MS_ENHANCED_PROV_A "Microsoft Enhanced Cryptographic Provider v1.0"
#define MS_STRONG_PROV_A "Microsoft Strong Cryptographic Provider"
#define PROV_RSA_FULL 1u

#define CRYPT_VERIFYCONTEXT 0xF0000000u
#define CRYPT_NEWKEYSET 0x00000008u
#define CRYPT_DELETEKEYSET 0x00000010u
#define CRYPT_SILENT 0x00000040u

#define AT_KEYEXCHANGE 1u
#define AT_SIGNATURE 2u
#define CALG_RSA_KEYX 0x0000A400u
#define CALG_RSA_SIGN 0x00002400u
#define CALG_MD5 0x00008003u
#define CALG_SHA1 0x00008004u

#define CRYPT_EXPORTABLE 0x00000001u
#define CRYPT_OAEP 0x00000040u

#define PUBLICKEYBLOB 0x6u
#define PRIVATEKEYBLOB 0x7u
#define CUR_BLOB_VERSION 2u

#define HP_ALGID 0x0001u
#define HP_HASHVAL 0x0002u
#define HP_HASHSIZE 0x0004u

#ifndef ERROR_MORE_DATA
#define ERROR_MORE_DATA 234u
#endif
#define NTE_BAD_UID 0x80090001u
#define NTE_BAD_HASH 0x80090002u
#define NTE_BAD_KEY 0x80090003u
#define NTE_BAD_LEN 0x80090004u
#define NTE_BAD_DATA 0x80090005u
#define NTE_BAD_ALGID 0x80090008u
#define NTE_BAD_FLAGS 0x80090009u
#define NTE_BAD_TYPE 0x8009000Au
#define NTE_BAD_HASH_STATE 0x8009000Cu
#define NTE_NO_KEY 0x8009000Du
#define NTE_NO_MEMORY 0x8009000Eu
#define NTE_BAD_KEYSET 0x80090016u
#define NTE_PROV_TYPE_NOT_DEF 0x80090017u
#define NTE_KEYSET_NOT_DEF 0x80090019u
#define NTE_FAIL 0x80090020u

// A provider: the name may be null or one of the three RSA provider names,
// the type PROV_RSA_FULL. Only CRYPT_VERIFYCONTEXT providers exist (with or
// without CRYPT_NEWKEYSET, CRYPT_SILENT); asking for a stored container
// fails with NTE_BAD_KEYSET.
BOOL CryptAcquireContextA(HCRYPTPROV* provider, const char* container, const char* providerName, DWORD type,
                          DWORD flags);
BOOL CryptReleaseContext(HCRYPTPROV provider, DWORD flags);

// An RSA key pair (CALG_RSA_KEYX, AT_KEYEXCHANGE, CALG_RSA_SIGN,
// AT_SIGNATURE); the size in bits is the high word of flags (0: 1024),
// 512 to 16384 in steps of 8.
BOOL CryptGenKey(HCRYPTPROV provider, ALG_ID algorithm, DWORD flags, HCRYPTKEY* key);
BOOL CryptDestroyKey(HCRYPTKEY key);

// PUBLICKEYBLOB only: BLOBHEADER {type 6, version 2, reserved 0, algorithm},
// RSAPUBKEY {"RSA1", bit length, public exponent}, the modulus. A null data
// pointer asks for the length.
BOOL CryptExportKey(HCRYPTKEY key, HCRYPTKEY exchangeKey, DWORD blobType, DWORD flags, BYTE* data,
                    DWORD* length);
BOOL CryptImportKey(HCRYPTPROV provider, const BYTE* data, DWORD length, HCRYPTKEY exchangeKey, DWORD flags,
                    HCRYPTKEY* key);

// One RSA block with PKCS #1 v1.5 type 2 padding. The plain text
// (*length bytes, at most key bytes - 11) is replaced by the block (key
// bytes) when capacity allows; a null data pointer asks for the length.
BOOL CryptEncrypt(HCRYPTKEY key, HCRYPTHASH hash, BOOL final, DWORD flags, BYTE* data, DWORD* length,
                  DWORD capacity);
// One block of exactly key bytes, with the key's private half; the plain
// text replaces its start and *length becomes its length.
BOOL CryptDecrypt(HCRYPTKEY key, HCRYPTHASH hash, BOOL final, DWORD flags, BYTE* data, DWORD* length);

BOOL CryptCreateHash(HCRYPTPROV provider, ALG_ID algorithm, HCRYPTKEY key, DWORD flags, HCRYPTHASH* hash);
BOOL CryptHashData(HCRYPTHASH hash, const BYTE* data, DWORD length, DWORD flags);
// HP_HASHVAL finishes the hash (no more data afterwards); HP_HASHSIZE and
// HP_ALGID are 4-byte values. A null data pointer asks for the length.
BOOL CryptGetHashParam(HCRYPTHASH hash, DWORD parameter, BYTE* data, DWORD* length, DWORD flags);
BOOL CryptDestroyHash(HCRYPTHASH hash);
