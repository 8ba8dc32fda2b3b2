// The Sound item: one sound of the process-wide manager, its volume as a
// script property, stopped with the item.
#include "sounditem.h"

#include <cmath>

#include "soundmgr.h"
#include "window.h"

Sound::Sound()
{
    enableClip(false);
}

Sound::~Sound() = default;

// The item keeps a handle, not a pointer, because the manager may let the sound go. A handle that
// no longer finds a sound is cleared, so later calls return early.
SX_Sound* Sound::checkedSound()
{
    if (!m_sound)
        return nullptr;
    SX_Sound* sound = g_SoundMgr ? LM3D_SoundMgr::instance().FindSnd(m_sound) : nullptr;
    if (!sound)
        m_sound = 0;
    return sound;
}

bool Sound::del()
{
    // The sound is stopped only when the base class reports the item as deleted.
    const bool deleted = ItemActive::del();
    if (deleted)
        close();
    return deleted;
}

void Sound::setSrc(const char* text)
{
    if (!g_SoundMgr)
        return;
    Window* window = getWindow();
    g_SoundMgr->GetSndParam()->hWnd = window ? window->getHWnd() : nullptr;
    m_sound = g_SoundMgr->PlaySnd(text, this, nullptr);
}

// The sixth root maps volume to hundredths of a decibel: 1 gives 0, 0.5 gives about -1091 and 0
// gives -10000.
void Sound::setVolume(float volume)
{
    if (SX_Sound* sound = checkedSound())
        sound->SetVolume(static_cast<LONG>(
            std::trunc(std::pow(static_cast<double>(volume), 1.0 / 6.0) * 10000.0 - 10000.0)));
}

// The inverse of setVolume: a stored -5000 reads back as 0.5 to the sixth power, 0.015625. Without
// a live sound the answer is 0.
double Sound::getVolume()
{
    SX_Sound* sound = checkedSound();
    if (!sound)
        return 0.0;
    return std::pow((static_cast<double>(sound->get_Volume()) + 10000.0) / 10000.0, 6.0);
}

void Sound::close()
{
    if (SX_Sound* sound = checkedSound())
        sound->Stop();
    m_sound = 0;
}

const script::MemberTable& Sound::scriptMemberTable()
{
    using M = script::Members<Sound>;
    static const script::MemberTable t = script::MemberTable::make<Sound, Item>({
        M::getter("volume", [](Sound& s) { return script::Ret::real(s.getVolume()); })
            .doc("the sound's volume, 0 to 1"),
        M::setter("volume",
                  [](Sound& s, script::MemberArgs& a)
                  {
                      s.setVolume(static_cast<float>(a.toDouble(0)));
                      return true;
                  })
            .doc("(volume) the sound's volume, 0 to 1"),
    });
    return t;
}
