#pragma once
// Sound: the script class "Sound", an invisible item that plays one sound
// file through the process-wide sound manager when its source is set, shows
// that sound's volume as the script property "volume", and stops the sound
// when it is deleted.
#include <cstdint>

#include "item.h"

class SX_Sound;

class LUMO2_API Sound : public Item
{
    LUMO_SCRIPT_CLASS(Sound, "Sound", Item, Item)
    SCRIVO_MEMBER_TABLE(Sound, Item)

public:
    Sound();
    ~Sound() override;

    // Deletes the item; when that succeeded, stops its sound.
    bool del() override;
    // Plays the file with the manager's settings and keeps the new sound;
    // a sound that was playing goes on playing.
    void setSrc(const char* text) override;
    // Draws nothing.
    void paint(Graphics* g) override { (void)g; }

    // Operation Sound adds after Item's: the volume as a factor 0 to 1.
    virtual void setVolume(float volume);

    // ((attenuation + 10000) / 10000)^6 of the sound; 0 without one.
    double getVolume();
    // Stops the sound and forgets it.
    void close();
    // The sound's handle, 0 when there is none.
    int64_t getSoundId() const { return m_sound; }

private:
    // The sound while the manager still knows it; forgets it otherwise.
    SX_Sound* checkedSound();

    // The manager's handle of the sound started last.
    int64_t m_sound = 0;
};
