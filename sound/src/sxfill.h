#pragma once
// What static and stream sounds share in making and filling their buffers.
#include <cstdint>
#include <vector>

#include "sxsound.h"

// 3D buffers are mono: the buffer takes the left channel of a stereo reader.
inline void SX_MakeMono(WAVEFORMATEX& format)
{
    format.nChannels = 1;
    format.nBlockAlign = uint16_t(format.wBitsPerSample / 8);
    format.nAvgBytesPerSec = format.nBlockAlign * format.nSamplesPerSec;
}

// Where the reader's bytes for one locked region of a buffer go. With the
// channel counts equal, straight into the region; otherwise into a staging
// copy in the reader's layout, which Finish converts into the region.
class SX_ChannelStage
{
public:
    SX_ChannelStage(int bufferChannels, int readerChannels, int bits, void* region, uint32_t regionBytes)
        : m_bufferChannels(bufferChannels), m_readerChannels(readerChannels), m_bits(bits), m_region(region),
          m_regionBytes(regionBytes), m_target(static_cast<uint8_t*>(region)), m_targetBytes(regionBytes)
    {
        if (bufferChannels == readerChannels)
            return;
        if (bufferChannels == 1 && readerChannels == 2)
            m_staging.resize(size_t(regionBytes) * 2);
        else if (bufferChannels == 2 && readerChannels == 1)
            m_staging.resize(regionBytes / 2);
        else
        {
            m_supported = false;
            return;
        }
        m_target = m_staging.data();
        m_targetBytes = uint32_t(m_staging.size());
    }

    // False for channel counts there is no conversion between; the caller
    // unlocks the region and gives up.
    bool Supported() const { return m_supported; }
    uint8_t* Target() const { return m_target; }
    uint32_t TargetBytes() const { return m_targetBytes; }

    void Finish()
    {
        if (m_bufferChannels != m_readerChannels)
            SX_Sound::ConvertChannels(m_bufferChannels, m_readerChannels, m_bits, m_region, m_staging.data(),
                                      m_regionBytes);
    }

private:
    int m_bufferChannels;
    int m_readerChannels;
    int m_bits;
    void* m_region;
    uint32_t m_regionBytes;
    std::vector<uint8_t> m_staging;
    uint8_t* m_target;
    uint32_t m_targetBytes;
    bool m_supported = true;
};
