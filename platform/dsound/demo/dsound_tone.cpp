// Plays a 440 Hz tone through the sound card for a few seconds, sweeping
// it from the left to the right: a check by ear that the SDL2 output, the
// mixer, looping and pan work on a desktop. See README.md beside.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "dsoutput.h"

int main(int argc, char** argv)
{
    int seconds = argc > 1 ? std::atoi(argv[1]) : 4;
    if (seconds < 1)
        seconds = 1;
    DSoundSetOutput(DSOUND_OUTPUT_SDL);

    IDirectSound8* ds = nullptr;
    HRESULT hr = DirectSoundCreate8(nullptr, &ds, nullptr);
    if (FAILED(hr))
    {
        std::fprintf(stderr, "no sound card could be opened (0x%08X)\n", unsigned(hr));
        return 1;
    }
    // Any non-null window will do: the layer records it only.
    ds->SetCooperativeLevel(reinterpret_cast<HWND>(1), DSSCL_PRIORITY);

    // One second of a 440 Hz sine, 16-bit mono at 44.1 kHz, played looping.
    WAVEFORMATEX fmt{WAVE_FORMAT_PCM, 1, 44100, 88200, 2, 16, 0};
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof(desc);
    desc.dwFlags = DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_GETCURRENTPOSITION2;
    desc.dwBufferBytes = fmt.nAvgBytesPerSec;
    desc.lpwfxFormat = &fmt;
    IDirectSoundBuffer* buffer = nullptr;
    if (FAILED(ds->CreateSoundBuffer(&desc, &buffer, nullptr)))
    {
        std::fprintf(stderr, "the buffer could not be made\n");
        ds->Release();
        return 1;
    }
    void* p1 = nullptr;
    DWORD n1 = 0;
    buffer->Lock(0, desc.dwBufferBytes, &p1, &n1, nullptr, nullptr, 0);
    auto* samples = static_cast<int16_t*>(p1);
    for (DWORD i = 0; i < n1 / 2; ++i)
        samples[i] = int16_t(std::lround(std::sin(2 * M_PI * 440.0 * i / 44100.0) * 12000));
    buffer->Unlock(p1, n1, nullptr, 0);

    std::printf("playing a 440 Hz tone for %d s, left to right\n", seconds);
    buffer->Play(0, 0, DSBPLAY_LOOPING);
    const int steps = seconds * 20;
    for (int i = 0; i <= steps; ++i)
    {
        buffer->SetPan(LONG(-3000 + 6000 * i / steps));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    buffer->Stop();
    buffer->Release();
    ds->Release();
    return 0;
}
