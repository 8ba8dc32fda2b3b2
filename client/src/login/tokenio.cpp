// CTokenIo: the connection check, the login-data exchange, the token's
// arrival, and the refusal of scripts' calls before the token is verified.
// Traces give lengths and results, never a token, a code or login data.
#include "tokenio.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include <openssl/crypto.h>

#include "clientauth.h"
#include "logintrace.h"
#include "system.h"
#include "tokenreceive.h"
#include "winmsgbox.h"
#include "winprofile.h"
#include "qfxmodule.h"

namespace
{
using M = script::Members<CTokenIo>;
using script::MemberArgs;
using script::Ret;

constexpr int kServerKeyId = 165;
constexpr DWORD kImportFlags = 0x40;
// The two stack buffers in sendPending have this size: one takes the exported public key, the
// other the encrypted message.
constexpr size_t kCallBuffer = 1024;

using ksc::trace;

// Guards the override alone. acceptedServerKeys copies the text under the lock and reads the ini
// file only after letting it go, so a slow disk read holds nobody up.
std::mutex g_keysLock;
std::optional<std::string> g_keysOverride;

// The accepted server keys: the test override, else the runtime setting.
std::string acceptedServerKeys()
{
    {
        std::lock_guard<std::mutex> g(g_keysLock);
        if (g_keysOverride)
            return *g_keysOverride;
    }
    const std::string ini = qfxGetProgramFolder() + "lumo2.ini";
    // GetPrivateProfileStringA cuts a longer setting to 4095 characters and a closing zero, so the
    // whole list of fingerprints has to fit in that.
    char value[4096] = {};
    GetPrivateProfileStringA("game", "GameServerKeys", "", value, sizeof value, ini.c_str());
    return value;
}

// These are compile-time constants because netFun uses them as case labels. Two names with one id
// would stop the build there as a duplicate case.
constexpr int kPubKey = script::idOf("_PubKey");
constexpr int kSetToken = script::idOf("_SetToken");
constexpr int kCheckOk = script::idOf("_CheckOK");
constexpr int kTokenErrMsg = script::idOf("_TokenErrMsg");
} // namespace

CTokenIo::CTokenIo() = default;

CTokenIo::~CTokenIo()
{
    // A robot's module is its own; the shared one stays with the process.
    if (m_token.robot && m_token.module && m_token.module != GetClientAuthControl(0))
        delete m_token.module;
    // The wipe belongs in this body, because the unique_ptr member frees the bytes right after it.
    if (m_pendingData)
        OPENSSL_cleanse(m_pendingData.get(), m_pendingLength);
}

void CTokenIo::SetAcceptedServerKeys(const char* list)
{
    std::lock_guard<std::mutex> g(g_keysLock);
    if (list)
        g_keysOverride = list;
    else
        g_keysOverride.reset();
}

// The choice between an own and the shared module is made once, at first use, and then kept.
// IAmRobot therefore has to be called before anything that needs the module, such as OnConnected
// or CleanUpToken.
ClientAuthControl* CTokenIo::module()
{
    if (!m_token.module)
        m_token.module = GetClientAuthControl(m_token.robot);
    return m_token.module;
}

void CTokenIo::ReportError(int code)
{
    // The hook or the script's handler may drop the last reference to this connection; the local
    // hold keeps it alive until both have run.
    script::VREFT<CTokenIo> hold(this);
    OnTokenErrHook(code);
    scriptprc("OnTokenMsg", script::ARGS(code));
}

void CTokenIo::RaiseTokenOk()
{
    script::VREFT<CTokenIo> hold(this);
    OnTokenOkHook();
    scriptprc("OnTokenOk");
}

void CTokenIo::CleanUpToken()
{
    if (ClientAuthControl* m = module())
    {
        m->Release();
        m->Init(1024, 6);
    }
}

// A new connection starts unverified, so a reconnect has to prove its token again. With no token
// OnTokenOk is raised at once; with a good token and a user id "_Check" goes out and "_CheckOK" is
// awaited; a wrong length or a zero code is reported.
void CTokenIo::OnConnected()
{
    XIo::OnConnected();
    m_verified = 0;
    ClientAuthControl* m = module();
    if (!m)
        return;
    if (const char* token = m->GetToken())
        m_tokenText = token;
    if (!m->GetToken() && m_tokenText.empty())
    {
        // m_verified stays 0 here. The script learns that it may log in with DES_TOO, which sends
        // from C++, while its own "too" is still refused.
        RaiseTokenOk();
        return;
    }
    // CheckPayload takes 40 bytes at most, so a longer token would go out cut and a shorter one
    // padded with zeros.
    if (m_tokenText.size() != 40)
    {
        const int length = static_cast<int>(m_tokenText.size());
        trace("4#获取令牌出错[%d]\n", length);
        alert("令牌长度不对: %d (错误1118)", length);
        ReportError(-1118);
        return;
    }
    m_code = m->GenerateOtp();
    if (m_code == 0)
    {
        trace("4#获取唯一码出错\n");
        ReportError(-1119);
        return;
    }
    if (m_userId < 1)
    {
        trace("4#没有userid,不能验证令牌!");
        return;
    }
    std::string payload = CheckPayload(m_tokenText, m_code, m_userId);
    too("_Check", payload.data(), static_cast<int>(payload.size()), nullptr, 0);
    // The payload holds the token in clear and is wiped at once; this relies on too having taken
    // what it needs by the time it returns.
    OPENSSL_cleanse(payload.data(), payload.size());
}

// Bytes 0 to 39 are the token, 40 stays zero from the fill, 41 to 44 are the code and 45 to 52 the
// user id. Code 0x01020304 is stored as 04 03 02 01, and a user id of -1 as eight FF bytes.
std::string CTokenIo::CheckPayload(const std::string& token, uint32_t code, int32_t userId)
{
    std::string payload(53, '\0');
    std::memcpy(payload.data(), token.data(), std::min<size_t>(token.size(), 40));
    for (int i = 0; i < 4; ++i)
        payload[41 + static_cast<size_t>(i)] = static_cast<char>(code >> (8 * i));
    const int64_t user = userId;
    for (int i = 0; i < 8; ++i)
        payload[45 + static_cast<size_t>(i)] = static_cast<char>(static_cast<uint64_t>(user) >> (8 * i));
    return payload;
}

// One call can wait at a time. It is stored here and sent by netFun when "_PubKey" arrives; a
// second DES_TOO before that wipes and replaces the first.
void CTokenIo::DES_TOO(const char* function, const char* text)
{
    too("_GetKey", nullptr, -1, nullptr, 0);
    if (m_pendingData)
        OPENSSL_cleanse(m_pendingData.get(), m_pendingLength);
    m_pendingFunction = function ? function : "";
    // The closing zero is counted and sent: "abc" gives 4, and a null text gives 1, a lone zero
    // byte.
    const size_t length = (text ? std::strlen(text) : 0) + 1;
    m_pendingData.reset(new char[length]);
    if (text)
        std::memcpy(m_pendingData.get(), text, length);
    else
        m_pendingData[0] = 0;
    m_pendingLength = static_cast<uint32_t>(length);
}

int CTokenIo::setServerKey(const char* data, int length)
{
    ClientAuthControl* m = module();
    if (!m)
        return -1106;
    // The earlier peer key is removed before the new one is judged, so a refused key does not
    // leave the old one in use. The accepted list has to be set before StorePeerKey, whose failure
    // gives -1108.
    m->Release();
    m->RemovePeerKey();
    if (!m->Init(1024, 6))
    {
        trace("4#认证服务器初始化 失败\n");
        return -1106;
    }
    std::vector<ClientAuthControl::Fingerprint> accepted;
    const std::string keys = acceptedServerKeys();
    if (!ClientAuthControl::ParseFingerprints(keys.c_str(), accepted))
    {
        // A setting that cannot be read accepts no key rather than any.
        trace("4#GameServerKeys 设置无法读取\n");
        accepted.assign(1, ClientAuthControl::Fingerprint{});
    }
    m->SetAcceptedPeerKeys(std::move(accepted));
    if (length > 0 && m->StorePeerKey(kServerKeyId, reinterpret_cast<const BYTE*>(data),
                                      static_cast<DWORD>(length), kImportFlags))
    {
        trace("4#客户端保存认证服务器公钥 ok\n");
        return 0;
    }
    trace("4#客户端保存认证服务器公钥 失败\n");
    return -1108;
}

int CTokenIo::sendPending()
{
    ClientAuthControl* m = module();
    BYTE blob[kCallBuffer];
    DWORD blobLength = sizeof blob;
    if (!m || !m->ExportPublicKey(blob, &blobLength))
    {
        trace("4#客户端公钥失败\n");
        return -1110;
    }
    // Key and data together may reach 1019 bytes; with the 4-byte length in front that makes 1023,
    // still under kCallBuffer.
    if (m_pendingLength + blobLength >= 1020)
    {
        trace("4#要加密的数据过长\n");
        return -1111;
    }
    // Layout: the key's length in 4 little-endian bytes, the key, then the login data with its
    // zero. A key of 148 bytes and data of 20 give 172 bytes.
    std::vector<BYTE> plain(4 + blobLength + m_pendingLength);
    for (int i = 0; i < 4; ++i)
        plain[static_cast<size_t>(i)] = static_cast<BYTE>(blobLength >> (8 * i));
    std::memcpy(plain.data() + 4, blob, blobLength);
    std::memcpy(plain.data() + 4 + blobLength, m_pendingData.get(), m_pendingLength);
    BYTE out[kCallBuffer] = {};
    DWORD outLength = sizeof out;
    const bool sealed = m->EncryptForPeer(plain.data(), static_cast<DWORD>(plain.size()), out, &outLength) &&
                        outLength <= sizeof out;
    // Wiped before the result is looked at, so the failing path drops the plain login data too.
    OPENSSL_cleanse(plain.data(), plain.size());
    if (!sealed)
    {
        trace("4#客户端用认证服务器公钥将用户名密码加密 失败\n");
        return -1113;
    }
    trace("4#客户端用认证服务器公钥将用户名密码加密 ok\n");
    too(m_pendingFunction.c_str(), out, static_cast<int>(outLength), nullptr, 0);
    return 0;
}

void CTokenIo::receiveToken(const char* data, int length)
{
    ClientAuthControl* m = module();
    if (!m)
        return;
    const TokenReceipt r = ReceiveToken(*m, data, length);
    switch (r.result)
    {
    case -1114:
        trace("4#客户端将认证服务器发来的信息解密 太长\n");
        break;
    case -1115:
        trace("4#客户端将认证服务器发来的信息解密 失败\n");
        break;
    case -1116:
        trace("4#客户端将认证服务器发来的信息解密 数据长度有问题\n");
        break;
    default:
        break;
    }
    // Only these two results come after the token was read; the earlier errors leave tokenLength
    // at 0.
    if (r.result == 0 || r.result == -1117)
    {
        if (r.oddLength)
        {
            char text[96];
            std::snprintf(text, sizeof text, "令牌长度不对: %d\n继续工作", static_cast<int>(r.tokenLength));
            MessageBoxA(nullptr, text, "令牌", MB_OK);
        }
        trace("4#收到令牌, 长度%d\n", static_cast<int>(r.tokenLength));
    }
    if (r.result == -1117)
        trace("4#客户端将收到的令牌和计次数保存 失败\n");
    if (r.result)
    {
        ReportError(r.result);
        return;
    }
    // The code it returns is not used here. Afterwards scripts' calls are let through, but
    // OnTokenOk is not raised on this path.
    m->GenerateOtp();
    trace("4#已计算唯一码\n");
    m_verified = 1;
}

long CTokenIo::netFun(int id, const char* data, IOMSG* msg)
{
    // Null data counts as length 0 whatever msg says; without msg the data must end in a zero.
    const int length = data ? (msg ? msg->length : static_cast<int>(std::strlen(data))) : 0;
    switch (id)
    {
    case kPubKey:
    {
        // ReportError can run script code that lets go of the connection, and the members below
        // are still used after it.
        script::VREFT<CTokenIo> hold(this);
        const int result = setServerKey(data, length);
        if (result)
        {
            trace("4#设置服务器公钥错误\n");
            ReportError(result);
            return 1;
        }
        // A stored function name of three characters or fewer counts as nothing waiting and is not
        // sent.
        if (m_pendingFunction.size() > 3)
        {
            const int sent = sendPending();
            if (sent)
            {
                trace("4# 加密不成功!");
                ReportError(sent);
            }
            // Cleared after success and failure alike, so a failed login is not retried until
            // DES_TOO is called again.
            m_pendingFunction.clear();
            if (m_pendingData)
                OPENSSL_cleanse(m_pendingData.get(), m_pendingLength);
            m_pendingData.reset();
            m_pendingLength = 0;
        }
        return 1;
    }
    case kSetToken:
        receiveToken(data, length);
        return 1;
    case kCheckOk:
        if (ClientAuthControl* m = module())
            m->StepCounter();
        // Set before the event, so that a handler of OnTokenOk can call "too" straight away.
        m_verified = 1;
        RaiseTokenOk();
        return 1;
    case kTokenErrMsg:
        // A shorter message is ignored. The bytes A2 FB FF FF give 0xFFFFFBA2, which is -1118.
        if (length >= 4)
        {
            const auto* b = reinterpret_cast<const uint8_t*>(data);
            const int32_t code =
                static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                                     static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24);
            ReportError(code);
        }
        return 1;
    default:
        return XIo::netFun(id, data, msg);
    }
}

const script::MemberTable& CTokenIo::scriptMemberTable()
{
    static const script::MemberTable t = script::MemberTable::make<CTokenIo, XIo>({
        M::event("OnTokenOk", "() the token was verified: calls may go out"),
        M::event("OnTokenMsg", "(code) the token login failed, with the error code"),
        M::method("IsIoReady", [](CTokenIo& io, MemberArgs&) { return Ret::integer(io.IsIoReady() ? 1 : 0); }).doc("() 1 once the token is verified and calls may go out, else 0"),
        // Before the token is verified a script's call is refused and
        // reported; afterwards the item's own "too" sends it.
        M::method("too",
                  [](CTokenIo& io, MemberArgs&)
                  {
                      if (io.IsIoReady())
                          return Ret::norun();
                      io.ReportError(-1104);
                      return Ret::ok();
                  }).doc("(function, data) as the connection's too, refused and reported (-1104) until the token is verified"),
        M::method("IAmRobot",
                  [](CTokenIo& io, MemberArgs&)
                  {
                      io.IAmRobot();
                      return Ret::ok();
                  }).doc("() marks the connection as a robot: it keeps its own token, apart from the process's"),
        M::method("CleanUpToken",
                  [](CTokenIo& io, MemberArgs&)
                  {
                      io.CleanUpToken();
                      return Ret::ok();
                  }).doc("() a new key pair for the next login; the token and its counter stay"),
        M::method("DES_TOO",
                  [](CTokenIo& io, MemberArgs& a)
                  {
                      // The temporary strings live until the call ends, which is enough because
                      // DES_TOO copies both. With fewer than two arguments nothing is sent and no
                      // error is raised.
                      if (a.count() >= 2)
                          io.DES_TOO(std::string(a.text(0)).c_str(), std::string(a.text(1)).c_str());
                      return Ret::ok();
                  }).doc("(function, data) sends the login data encrypted for the login server's key (asked for first when not known)"),
        M::method("SetID",
                  [](CTokenIo& io, MemberArgs& a)
                  {
                      io.SetID(static_cast<int32_t>(a.toLong(0)));
                      return Ret::ok();
                  }).doc("(user) the user id the token is proved for: a connection that finds a token and has none waits, with no event"),
    });
    return t;
}
