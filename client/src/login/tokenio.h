#pragma once
// CTokenIo: the game's connection that logs in with a token. The first
// connection of a process sends the login data encrypted for the login
// server's key ("DES_TOO") and receives a token and a use counter; every
// later connection proves the token with a one-time code ("_Check") before
// the scripts' calls may go out. The secrets live in the one-time-password
// module (process-wide unless the connection is a robot).
//
// Ours: when the runtime setting "GameServerKeys" ([game] in lumo2.ini
// beside the program) lists SHA-256 fingerprints of public-key blobs, a
// "_PubKey" whose blob is not listed is refused (-1108) and no login data is
// encrypted for it.
#include <cstdint>
#include <memory>
#include <string>

#include "scrivomembers.h"
#include "xio.h"

class ClientAuthControl;

struct TokenClientOper
{
    int32_t robot = 0;
    ClientAuthControl* module = nullptr;
};

class CTokenStaticFun
{
};

class CTokenIo : public XIo, public CTokenStaticFun
{
    LUMO_SCRIPT_CLASS(CTokenIo, "CTokenIo", XIo, XIo)
    SCRIVO_MEMBER_TABLE(CTokenIo, XIo)

public:
    CTokenIo();
    ~CTokenIo() override;

    // Called just before "OnTokenOk" and "OnTokenMsg" are raised.
    virtual void OnTokenOkHook() {}
    virtual void OnTokenErrHook(int code) { (void)code; }

    long netFun(int id, const char* data, IOMSG* msg) override;
    using XIo::netFun;
    void OnConnected() override;

    bool IsIoReady() const { return m_verified != 0; }
    void IAmRobot() { m_token.robot = 1; }
    void CleanUpToken();
    // Asks for the server's key; the call goes out encrypted once it comes.
    void DES_TOO(const char* function, const char* text);
    void SetID(int32_t userId) { m_userId = userId; }
    int32_t GetID() const { return m_userId; }
    // The module this connection uses (made on first use).
    ClientAuthControl* module();

    // "_Check": the 40 token bytes and a zero, the code, the user id as 64
    // bits (sign-extended), little-endian: 53 bytes.
    static std::string CheckPayload(const std::string& token, uint32_t code, int32_t userId);

    // Tests: the accepted fingerprints in the setting's form; null reads
    // the setting again on the next "_PubKey".
    static void SetAcceptedServerKeys(const char* list);

protected:
    // Reports code: the hook, then "OnTokenMsg".
    void ReportError(int code);
    void RaiseTokenOk();

private:
    int setServerKey(const char* data, int length);
    int sendPending();
    void receiveToken(const char* data, int length);

    TokenClientOper m_token;
    uint8_t m_verified = 0;
    std::string m_tokenText;
    uint32_t m_code = 0;
    std::string m_pendingFunction;
    std::unique_ptr<char[]> m_pendingData;
    uint32_t m_pendingLength = 0;
    int32_t m_userId = 0;
};
