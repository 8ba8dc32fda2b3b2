#include "valuemembers.h"

// ---- MusicCtrl ----

MusicCtrl::MusicCtrl(const MusicCtrl& other) : Item(), m_channels(other.m_channels) {}

MusicCtrl& MusicCtrl::operator=(const MusicCtrl& other)
{
    if (this != &other)
        m_channels = other.m_channels;
    return *this;
}
