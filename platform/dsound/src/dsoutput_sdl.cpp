// SDL2 audio: the sound card pulls the device's mix from SDL's audio
// thread. Never used by tests.
#include <SDL.h>
#include <dlfcn.h>

#include <cstdio>
#include <mutex>

#include "dsengine.h"
#include "dsoutputs.h"

namespace dsound_impl
{
namespace
{
void quietAlsa(const char*, int, const char*, int, const char*, ...) {}

// ALSA prints every failed step of opening a card to standard error; a
// machine without one is not an error worth eight lines. The library SDL
// loads is the one whose reporter goes quiet (nothing when it is absent).
void silenceAlsaErrors()
{
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
                       if (!alsa)
                           return;
                       if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler")))
                           set(&quietAlsa);
                   });
}
} // namespace

namespace
{
class SdlOutput final : public Output
{
public:
    explicit SdlOutput(int driverIndex) : m_driverIndex(driverIndex) {}
    ~SdlOutput() override { Stop(); }

    bool Start(Engine* engine, uint32_t rate) override
    {
        Stop();
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
            return false;
        m_subsystem = true;
        m_engine = engine;
        SDL_AudioSpec want{};
        want.freq = int(rate);
        want.format = AUDIO_S16SYS;
        want.channels = 2;
        want.samples = 512;
        want.callback = &SdlOutput::Pull;
        want.userdata = this;
        // Driver 0 is the primary (default) driver; the others are SDL's
        // devices in its order.
        const char* name = m_driverIndex > 0 ? SDL_GetAudioDeviceName(m_driverIndex - 1, 0) : nullptr;
        SDL_AudioSpec have{};
        m_device = SDL_OpenAudioDevice(name, 0, &want, &have, 0);
        if (!m_device)
        {
            Stop();
            return false;
        }
        SDL_PauseAudioDevice(m_device, 0);
        return true;
    }

    void Stop() override
    {
        if (m_device)
        {
            // Waits for a running callback to return.
            SDL_CloseAudioDevice(m_device);
            m_device = 0;
        }
        if (m_subsystem)
        {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            m_subsystem = false;
        }
    }

private:
    static void Pull(void* self, Uint8* stream, int len)
    {
        auto* out = static_cast<SdlOutput*>(self);
        out->m_engine->Mix(reinterpret_cast<int16_t*>(stream), uint32_t(len) / 4);
    }

    int m_driverIndex;
    Engine* m_engine = nullptr;
    SDL_AudioDeviceID m_device = 0;
    bool m_subsystem = false;
};
} // namespace

std::unique_ptr<Output> MakeSdlOutput(int driverIndex)
{
    return std::make_unique<SdlOutput>(driverIndex);
}

std::vector<std::string> SdlDriverNames()
{
    silenceAlsaErrors();
    std::vector<std::string> names;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return names;
    int n = SDL_GetNumAudioDevices(0);
    for (int i = 0; i < n; ++i)
    {
        const char* name = SDL_GetAudioDeviceName(i, 0);
        names.push_back(name ? name : "");
    }
    // Some back-ends cannot list devices but open a default one.
    if (names.empty())
        names.push_back("SDL default output");
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return names;
}


void SayNoAudio()
{
    static std::once_flag once;
    std::call_once(once, [] { std::fputs("no audio device: sound is off\n", stderr); });
}

bool SdlAvailable()
{
    silenceAlsaErrors();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return false;
    SDL_AudioSpec want{};
    want.freq = 44100;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 512;
    SDL_AudioSpec have{};
    // Opened paused and closed at once: only whether a card answers.
    SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (dev)
        SDL_CloseAudioDevice(dev);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return dev != 0;
}
} // namespace dsound_impl
