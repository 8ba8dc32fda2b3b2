#pragma once
// The one-time-password module: the client's RSA key pair, the login
// servers' public keys, the token with its use counter and the HOTP codes
// that prove the token. Only the token login connection uses it; nothing of
// it is stored on disk.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cryptoapi.h"

class iClientAuthControl
{
public:
    virtual ~iClientAuthControl() = default;
    // Key size in bits (a power of two, 1024 to 16384) and code digits (5-8).
    virtual BOOL Init(int keyBits, int digits) = 0;
    virtual BOOL IsReady() = 0;
    virtual void Release() = 0;
    // The own public key as a PUBLICKEYBLOB; a null or short buffer gets the
    // needed length and false.
    virtual BOOL ExportPublicKey(BYTE* out, DWORD* length) = 0;
    virtual BOOL StorePeerKey(int id, const BYTE* blob, DWORD length, DWORD importFlags) = 0;
    virtual BOOL RemovePeerKey() = 0;
    // Blocks of the own key's size with the current peer key; a short output
    // gets the needed length and false.
    virtual BOOL EncryptForPeer(const BYTE* plain, DWORD plainLength, BYTE* out, DWORD* outLength) = 0;
    // Whole blocks of the own key, decrypted in place.
    virtual BOOL DecryptOwn(BYTE* buffer, DWORD* length) = 0;
    // Takes the token and counter and wipes the caller's copies.
    virtual BOOL SetToken(BYTE* token, DWORD length, uint64_t* counter) = 0;
    virtual uint32_t GenerateOtp() = 0;
    virtual const char* GetToken() = 0;
    virtual BOOL StepCounter() = 0;
};

class ClientAuthControl : public iClientAuthControl
{
public:
    ClientAuthControl();
    ~ClientAuthControl() override;
    ClientAuthControl(const ClientAuthControl&) = delete;
    ClientAuthControl& operator=(const ClientAuthControl&) = delete;

    BOOL Init(int keyBits, int digits) override;
    BOOL IsReady() override;
    void Release() override;
    BOOL ExportPublicKey(BYTE* out, DWORD* length) override;
    BOOL StorePeerKey(int id, const BYTE* blob, DWORD length, DWORD importFlags) override;
    BOOL RemovePeerKey() override;
    BOOL EncryptForPeer(const BYTE* plain, DWORD plainLength, BYTE* out, DWORD* outLength) override;
    BOOL DecryptOwn(BYTE* buffer, DWORD* length) override;
    BOOL SetToken(BYTE* token, DWORD length, uint64_t* counter) override;
    uint32_t GenerateOtp() override;
    const char* GetToken() override;
    BOOL StepCounter() override;

    // Ours: the SHA-256 fingerprints of the only peer keys StorePeerKey
    // accepts; empty accepts any key.
    using Fingerprint = std::array<uint8_t, 32>;
    void SetAcceptedPeerKeys(std::vector<Fingerprint> fingerprints);
    static Fingerprint FingerprintOf(const BYTE* blob, DWORD length);
    // "ab12…,…": comma- or space-separated hexadecimal fingerprints; false
    // (and nothing set) when one is not 64 hexadecimal digits.
    static bool ParseFingerprints(const char* text, std::vector<Fingerprint>& out);
    // The counter of the stored token (tests and the server side's checks).
    uint64_t GetCounter() const;
    int GetDigits() const { return m_digits; }
    // Tests: the process-wide module forgets its token, as a new process
    // starts without one.
    void DropTokenForTest();

private:
    struct PeerKey
    {
        std::vector<BYTE> blob;
        DWORD importFlags = 0;
        int id = 0;
        // The blob imported into the import provider on first use and kept
        // with the record: a fresh import per call would redo the key's
        // arithmetic set-up for every login block.
        HCRYPTKEY imported = 0;
    };

    bool generateKeyPair(int keyBits);
    void releaseKeyStore();
    void wipeToken();
    static void wipePeerKey(PeerKey& key);

    // Token record: 32-bit length, 64-bit counter, the bytes, a zero.
    std::unique_ptr<uint8_t[]> m_token;
    size_t m_tokenSize = 0;
    int m_digits = 6;
    int m_peerKeyId = -1;
    HCRYPTPROV m_codeProvider = 0;
    std::mutex m_codeLock;

    HCRYPTPROV m_keyProvider = 0;
    HCRYPTPROV m_importProvider = 0;
    HCRYPTKEY m_keyPair = 0;
    std::mutex m_keyLock;
    DWORD m_keyBits = 0;
    DWORD m_blockSize = 0;
    std::map<int, PeerKey> m_peerKeys;
    std::vector<Fingerprint> m_acceptedKeys;
};

// Flag 0: the process-wide module (made on first use, never destroyed);
// any other flag: a new module the caller owns. Null when allocation fails.
ClientAuthControl* GetClientAuthControl(int flag);
