#include "valuemembers.h"

#include <algorithm>
#include <cstring>

// ---- LM2WebCtrl ----

namespace
{
std::vector<LM2WebCtrl*>& webList()
{
    static std::vector<LM2WebCtrl*> list;
    return list;
}
} // namespace

LM2WebCtrl::LM2WebCtrl()
{
    webList().push_back(this);
}

LM2WebCtrl::LM2WebCtrl(const LM2WebCtrl& other)
    : Item(), m_browser(other.m_browser), m_webWnd(other.m_webWnd), m_newWindowMode(other.m_newWindowMode)
{
    std::memcpy(m_lastAddress, other.m_lastAddress, sizeof m_lastAddress);
    std::memcpy(m_title, other.m_title, sizeof m_title);
    std::memcpy(m_newWindowClass, other.m_newWindowClass, sizeof m_newWindowClass);
}

LM2WebCtrl& LM2WebCtrl::operator=(const LM2WebCtrl& other)
{
    if (this == &other)
        return *this;
    m_browser = other.m_browser;
    m_webWnd = other.m_webWnd;
    std::memcpy(m_lastAddress, other.m_lastAddress, sizeof m_lastAddress);
    std::memcpy(m_title, other.m_title, sizeof m_title);
    m_newWindowMode = other.m_newWindowMode;
    std::memcpy(m_newWindowClass, other.m_newWindowClass, sizeof m_newWindowClass);
    return *this;
}

LM2WebCtrl::~LM2WebCtrl()
{
    std::vector<LM2WebCtrl*>& list = webList();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

const std::vector<LM2WebCtrl*>& LM2WebCtrl::webCtrls()
{
    return webList();
}

// ---- MusicCtrl ----

MusicCtrl::MusicCtrl(const MusicCtrl& other) : Item(), m_channels(other.m_channels) {}

MusicCtrl& MusicCtrl::operator=(const MusicCtrl& other)
{
    if (this != &other)
        m_channels = other.m_channels;
    return *this;
}
