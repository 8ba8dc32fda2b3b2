// logSocket: the login servers' fall-back (logsocket.h).
#include "logsocket.h"

#include "ixprobe.h"
#include "qfxhelper.h"
#include "qfxmodule.h"
#include "system.h"
#include "toolset.h"
#include "winprofile.h"

namespace
{
std::string& programFolderForTest()
{
    static std::string folder;
    return folder;
}
} // namespace

void logSocket::SetProgramFolderForTest(const char* folder)
{
    programFolderForTest() = folder ? folder : "";
}

std::string logSocket::PatchIniPath()
{
    std::string folder = programFolderForTest().empty() ? qfxGetProgramFolder() : programFolderForTest();
    // The folder without its last separator, then "\..\patch.ini"; the
    // ".." step is resolved here and the file's letter case is matched on
    // opening.
    if (!folder.empty() && (folder.back() == '/' || folder.back() == '\\'))
        folder.pop_back();
    folder += "\\..\\patch.ini";
    return std::string(static_cast<const char*>(_qfxFileFixupPathKeepCase(folder.c_str())));
}

void logSocket::armRetry()
{
    m_attempting = false;
    m_retryTime = System::currentTimeMillis() + kRetryDelay;
    ixprobe::getInstance()->traceLevel(300, "logSocket 连接失败, %d毫秒后换登录服务器[%d]\n",
                                       int(kRetryDelay), m_serverIndex);
}

void logSocket::open(const char* url)
{
    m_attempting = false;
    XIo::open(url);
    if (!m_isclient)
        return;
    // An address the transport refused ends the attempt at once.
    if (!m_plug)
        armRetry();
    else
        m_attempting = true;
}

void logSocket::OnConnected()
{
    XIo::OnConnected();
    m_attempting = false;
    m_retryTime = -1;
}

void logSocket::OnDisConnected()
{
    XIo::OnDisConnected();
}

void logSocket::disConnected()
{
    // The transport ends an attempt with the connection still held; a
    // script's close has let go of it first and arms nothing.
    const bool ended = m_attempting && m_plug != nullptr;
    XIo::disConnected();
    if (ended && !isDestroyed())
        armRetry();
    m_attempting = false;
}

void logSocket::OnUpdate(unsigned long tick)
{
    if (m_retryTime > 0 && currentTimeMillis() > m_retryTime)
        SwitchToNextServer();
    XIo::OnUpdate(tick);
}

void logSocket::SwitchToNextServer()
{
    m_retryTime = -1;
    const std::string path = PatchIniPath();
    const std::string key = std::string("LoginServerIP") + Toolset::_ITOA_(m_serverIndex);
    char value[64] = {};
    GetPrivateProfileStringA("Info", key.c_str(), "0", value, sizeof value, path.c_str());
    ixprobe::getInstance()->traceLevel(300, "logSocket 换登录服务器[%s][%s]\n", key.c_str(), value);
    if (value[0] == '0')
        return;
    ++m_serverIndex;
    script::VREFT<logSocket> hold(this);
    m_attempting = false;
    close();
    this->open(value);
}
