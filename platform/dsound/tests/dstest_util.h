/*
 * Gives each sound test a fresh DirectSound device whose output the test itself pulls, so mixed
 * samples can be compared exactly. SetUp picks the null output before it creates the device; a
 * test then makes and fills buffers, plays them, and calls Advance to move time on and get the
 * mixed frames. Buffers and queried interfaces share one list that owns their references, and
 * TearDown empties it before it lets the device go. Logged events share a lock, so events
 * signalled on different threads can record their order in a common log.
 */
#pragma once
// A device on the null output, and helpers to make, fill and hear buffers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

#include "dsoutput.h"

namespace dstest
{
inline WAVEFORMATEX Pcm(uint16_t channels, uint32_t rate, uint16_t bits)
{
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = bits;
    // Bytes per frame: 2 channels of 16 bits give 2 * 16 / 8 = 4, so 44100 Hz makes 176400 bytes a
    // second.
    f.nBlockAlign = uint16_t(channels * bits / 8);
    f.nAvgBytesPerSec = f.nBlockAlign * rate;
    return f;
}

inline HWND FakeWindow()
{
    return reinterpret_cast<HWND>(uintptr_t(0x1000));
}

// An event that records, process-wide, the order it was set in.
class LoggedEvent : public DSEvent
{
public:
    LoggedEvent(std::vector<int>* log, int id) : m_log(log), m_id(id) {}
    void Set() override
    {
        {
            // The lock is static because several events may share one log. The id goes in before
            // the base class signals, so a thread woken by the event already finds it there.
            std::lock_guard<std::mutex> guard(m_lock);
            m_log->push_back(m_id);
        }
        DSEvent::Set();
    }

private:
    static inline std::mutex m_lock;
    std::vector<int>* m_log;
    int m_id;
};

class NullDevice : public ::testing::Test
{
protected:
    void SetUp() override
    {
        DSoundSetOutput(DSOUND_OUTPUT_NULL);
        ASSERT_EQ(DS_OK, DirectSoundCreate8(nullptr, &ds, nullptr));
        ASSERT_EQ(DS_OK, ds->SetCooperativeLevel(FakeWindow(), DSSCL_PRIORITY));
    }
    void TearDown() override
    {
        for (IUnknown* u : m_held)
            u->Release();
        if (ds)
            ds->Release();
    }

    // A secondary buffer whose bytes are fill(byte offset) pieces written
    // through Lock/Unlock; released at tear-down.
    IDirectSoundBuffer8* MakeBuffer(const WAVEFORMATEX& f, DWORD bytes, DWORD flags,
                                    const std::function<void(uint8_t*, DWORD)>& fill = nullptr,
                                    HRESULT expect = DS_OK)
    {
        WAVEFORMATEX fmt = f;
        DSBUFFERDESC d{};
        d.dwSize = sizeof(d);
        d.dwFlags = flags;
        d.dwBufferBytes = bytes;
        d.lpwfxFormat = &fmt;
        IDirectSoundBuffer* b = nullptr;
        HRESULT hr = ds->CreateSoundBuffer(&d, &b, nullptr);
        EXPECT_EQ(expect, hr);
        if (FAILED(hr) || !b)
            return nullptr;
        IDirectSoundBuffer8* b8 = nullptr;
        EXPECT_EQ(S_OK, b->QueryInterface(IID_IDirectSoundBuffer8, reinterpret_cast<void**>(&b8)));
        // The query added a reference of its own; the first is dropped and m_held owns the one
        // left.
        b->Release();
        m_held.push_back(b8);
        if (fill)
            Fill(b8, fill);
        return b8;
    }

    static void Fill(IDirectSoundBuffer* b, const std::function<void(uint8_t*, DWORD)>& fill)
    {
        void* p1 = nullptr;
        DWORD n1 = 0;
        ASSERT_EQ(DS_OK, b->Lock(0, 0, &p1, &n1, nullptr, nullptr, DSBLOCK_ENTIREBUFFER));
        fill(static_cast<uint8_t*>(p1), n1);
        ASSERT_EQ(DS_OK, b->Unlock(p1, n1, nullptr, 0));
    }

    // 16-bit samples all of one value.
    static std::function<void(uint8_t*, DWORD)> Constant16(int16_t v)
    {
        return [v](uint8_t* p, DWORD n)
        {
            // A trailing odd byte stays untouched: n = 5 writes at 0 and 2 only.
            for (DWORD i = 0; i + 1 < n; i += 2)
                std::memcpy(p + i, &v, 2);
        };
    }

    // Mixes frames and returns them (interleaved stereo).
    std::vector<int16_t> Advance(DWORD frames)
    {
        std::vector<int16_t> out(size_t(frames) * 2);
        EXPECT_EQ(DS_OK, DSoundNullAdvance(ds, frames, out.data()));
        return out;
    }

    DWORD Status(IDirectSoundBuffer* b)
    {
        // Starts non-zero, so a call that writes nothing is not mistaken for a stopped buffer,
        // whose status is 0.
        DWORD s = 0xFFFF;
        EXPECT_EQ(DS_OK, b->GetStatus(&s));
        return s;
    }

    DWORD PlayCursor(IDirectSoundBuffer* b)
    {
        DWORD play = 0xFFFFFFFF, write = 0;
        EXPECT_EQ(DS_OK, b->GetCurrentPosition(&play, &write));
        return play;
    }

    template <class T> T* Query(IUnknown* from, REFIID iid)
    {
        T* out = nullptr;
        EXPECT_EQ(S_OK, from->QueryInterface(iid, reinterpret_cast<void**>(&out)));
        if (out)
            m_held.push_back(out);
        return out;
    }

    IDirectSound8* ds = nullptr;

private:
    std::vector<IUnknown*> m_held;
};
} // namespace dstest
