#pragma once
// The RC4 layer of the chat stream. The server sends a key in the clear at
// the start of every connection; from then on each direction runs its own RC4
// state over every block. The key is a secret of the session: it is never
// traced, and its contexts are wiped when dropped.
#include "xmpp/tikochat_api.h"
#include <cstdint>

#include "streamencrypt.h"
#include "xlumo.h"

class TIKOCHAT_API xlumoplugcallback_tiko : public xlumoplugcallback
{
public:
    ~xlumoplugcallback_tiko() override;

    // The transport's cipher calls.
    char* encryptOut(int word, char* buf, uint16_t* size) override { return Encrypt(word, buf, size); }
    char* decryptIn(int word, char* buf, uint16_t* size) override { return Decrypt(word, buf, size); }

    // RC4 in place over *size bytes with context 1 (outgoing) / 0 (incoming);
    // unchanged while no key is installed. Answers buf.
    virtual char* Encrypt(int word, char* buf, uint16_t* size);
    virtual char* Decrypt(int word, char* buf, uint16_t* size);
    // Called after every InstallKey, usable key or not.
    virtual void OnKeyReady() {}

    void CreateKey();
    void DeleteKey();
    // Context 0 deciphers, 1 enciphers; null while no key is installed.
    Ctx_ARC4_t* GetKeyCtx(uint32_t index);
    // Drops the old key, installs this one when it is 40 to 256 bytes (a
    // non-empty key of another length is reported as a failed check), then
    // calls OnKeyReady in every case.
    void InstallKey(const unsigned char* key, uint32_t length);

private:
    Ctx_ARC4_t* m_pctxKey = nullptr; // two contexts, or none
};
