#pragma once
// Ogg Vorbis encoded at run time with libvorbisenc, for the tests' fixtures
// and the decoding benchmark alike. No test framework here.
#include <algorithm>
#include <cstdint>
#include <vector>

#include <vorbis/vorbisenc.h>

namespace soundtest
{
// An Ogg Vorbis stream (logical stream serial) of frames whose channel c
// holds sample(frame, c), encoded at the VBR quality and handed to the
// encoder chunk frames at a time (the bytes made depend on it); empty when
// vorbisenc refuses the channels, rate or quality.
template <class Sample>
std::vector<uint8_t> EncodeVorbis(int channels, uint32_t rate, uint32_t frames, float quality, int serial,
                                  uint32_t chunk, Sample sample)
{
    std::vector<uint8_t> out;
    auto append = [&out](const ogg_page& page)
    {
        out.insert(out.end(), page.header, page.header + page.header_len);
        out.insert(out.end(), page.body, page.body + page.body_len);
    };
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, channels, long(rate), quality) != 0)
    {
        vorbis_info_clear(&vi);
        return out;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block vb;
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, serial);

    ogg_packet header, comments, code;
    vorbis_analysis_headerout(&vd, &vc, &header, &comments, &code);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comments);
    ogg_stream_packetin(&os, &code);
    ogg_page page;
    while (ogg_stream_flush(&os, &page))
        append(page);

    auto drain = [&]
    {
        while (vorbis_analysis_blockout(&vd, &vb) == 1)
        {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&vd, &packet))
            {
                ogg_stream_packetin(&os, &packet);
                while (ogg_stream_pageout(&os, &page))
                    append(page);
            }
        }
    };
    for (uint32_t done = 0; done < frames; done += chunk)
    {
        uint32_t n = std::min(chunk, frames - done);
        float** buffer = vorbis_analysis_buffer(&vd, int(n));
        for (int c = 0; c < channels; ++c)
            for (uint32_t i = 0; i < n; ++i)
                buffer[c][i] = float(sample(done + i, c));
        vorbis_analysis_wrote(&vd, int(n));
        drain();
    }
    vorbis_analysis_wrote(&vd, 0);
    drain();
    while (ogg_stream_flush(&os, &page))
        append(page);

    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}
} // namespace soundtest
