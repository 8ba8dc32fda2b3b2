// The Ogg Vorbis reader, on streams encoded at test time.
#include "soundtest_util.h"

#include "sxoggreader.h"

using namespace soundtest;

namespace
{
std::vector<int16_t> Decode(SX_BufferReader* r, uint32_t bytes)
{
    std::vector<int16_t> out(bytes / 2);
    uint32_t n = 0;
    EXPECT_EQ(S_OK, r->Read(out.data(), bytes, &n));
    out.resize(n / 2);
    return out;
}

// The root mean square difference between decoded samples and the sine,
// as a fraction of full scale.
double SineError(const std::vector<int16_t>& pcm, int channels, uint32_t rate, uint32_t firstFrame)
{
    double sum = 0;
    size_t frames = pcm.size() / channels;
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
        {
            double d = pcm[i * channels + c] / 32768.0 - Sine(uint32_t(firstFrame + i), c, rate, 440.0);
            sum += d * d;
        }
    return std::sqrt(sum / double(frames * channels));
}

struct Stream
{
    int channels;
    uint32_t rate;
    uint32_t frames;
};

class OggStreams : public ::testing::TestWithParam<Stream>
{
};
} // namespace

TEST_P(OggStreams, ReportTheirFormatAndLengthAndDecodeTheSine)
{
    const Stream s = GetParam();
    Bytes ogg = EncodeOgg(s.channels, s.rate, s.frames);
    ASSERT_FALSE(ogg.empty());
    REF<SX_OggReader> r(new SX_OggReader());
    ASSERT_EQ(S_OK, r->Open(ogg.data(), uint32_t(ogg.size())));
    const WAVEFORMATEX* f = r->GetFormat();
    EXPECT_EQ(WAVE_FORMAT_PCM, f->wFormatTag);
    EXPECT_EQ(s.channels, f->nChannels);
    EXPECT_EQ(s.rate, f->nSamplesPerSec);
    EXPECT_EQ(16, f->wBitsPerSample);
    EXPECT_EQ(2 * s.channels, f->nBlockAlign);
    EXPECT_EQ(2u * s.channels * s.rate, f->nAvgBytesPerSec);
    EXPECT_EQ(0, f->cbSize);
    EXPECT_EQ(2u * s.channels * s.frames, r->GetSize()) << "twice the sample count";

    std::vector<int16_t> pcm = Decode(r.get(), r->GetSize());
    ASSERT_EQ(size_t(s.channels) * s.frames, pcm.size());
    EXPECT_LT(SineError(pcm, s.channels, s.rate, 0), 0.01);

    // Asking for more than remains delivers what remains, then nothing.
    ASSERT_EQ(S_OK, r->ResetFile());
    std::vector<int16_t> big(pcm.size() + 1000);
    uint32_t n = 0;
    ASSERT_EQ(S_OK, r->Read(big.data(), uint32_t(big.size() * 2), &n));
    EXPECT_EQ(r->GetSize(), n);
    ASSERT_EQ(S_OK, r->Read(big.data(), 100, &n));
    EXPECT_EQ(0u, n);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, OggStreams,
                         ::testing::Values(Stream{1, 22050, 22050}, Stream{2, 44100, 30000}),
                         [](const ::testing::TestParamInfo<Stream>& info) {
                             return std::to_string(info.param.channels) + "ch" +
                                    std::to_string(info.param.rate);
                         });

// Reads of counts that are not whole frames deliver the whole frames that
// fit; what is left stays for the next read, so nothing is lost between them.
TEST(OggReader, PartialFrameReadsDeliverWholeFramesAndLoseNothing)
{
    for (int channels : {1, 2})
    {
        Bytes ogg = EncodeOgg(channels, 22050, 9000);
        REF<SX_OggReader> r(new SX_OggReader());
        ASSERT_EQ(S_OK, r->Open(ogg.data(), uint32_t(ogg.size())));
        const uint32_t block = r->GetFormat()->nBlockAlign;
        const uint32_t size = r->GetSize();
        Bytes whole(size);
        uint32_t n = 0;
        ASSERT_EQ(S_OK, r->Read(whole.data(), size, &n));
        ASSERT_EQ(size, n);

        for (uint32_t count : {7u, 4097u, block - 1})
        {
            SCOPED_TRACE(testing::Message() << channels << " channels, reads of " << count);
            ASSERT_EQ(S_OK, r->ResetFile());
            // Each odd read is followed by one of a frame and a half, so that
            // reads below one frame still make progress.
            const uint32_t counts[2] = {count, block + block / 2};
            Bytes got;
            for (int i = 0; got.size() < size && i < 100000; ++i)
            {
                const uint32_t want = counts[i % 2];
                Bytes buf(want + 8, 0xA5);
                n = 12345;
                ASSERT_EQ(S_OK, r->Read(buf.data(), want, &n));
                const uint32_t frames = std::min(want / block * block, uint32_t(size - got.size()));
                ASSERT_EQ(frames, n) << "read " << i;
                EXPECT_EQ(0xA5, buf[want]) << "nothing written past the count";
                got.insert(got.end(), buf.begin(), buf.begin() + n);
            }
            ASSERT_EQ(size, got.size());
            EXPECT_TRUE(got == whole) << "the same samples as one whole read";
            ASSERT_EQ(S_OK, r->Read(whole.data(), count, &n));
            EXPECT_EQ(0u, n) << "the end";
        }
    }
}

TEST(OggReader, SeeksByWholeFrames)
{
    const uint32_t rate = 44100;
    Bytes ogg = EncodeOgg(2, rate, 20000);
    REF<SX_OggReader> r(new SX_OggReader());
    ASSERT_EQ(S_OK, r->Open(ogg.data(), uint32_t(ogg.size())));

    // To frame 10,000 (40,000 bytes), decode and compare with the sine there.
    ASSERT_EQ(S_OK, r->Seek(40000, SX_SEEK_BEGIN));
    EXPECT_LT(SineError(Decode(r.get(), 4000), 2, rate, 10000), 0.01);
    // -3 bytes with a block align of 4 moves by no frame at all.
    ASSERT_EQ(S_OK, r->Seek(4000, SX_SEEK_BEGIN));
    ASSERT_EQ(S_OK, r->Seek(-3, SX_SEEK_CURRENT));
    EXPECT_LT(SineError(Decode(r.get(), 400), 2, rate, 1000), 0.01);
    // From the end: 1,000 frames back.
    ASSERT_EQ(S_OK, r->Seek(4000, SX_SEEK_END));
    std::vector<int16_t> last = Decode(r.get(), 100000);
    EXPECT_EQ(2000u, last.size());
    EXPECT_LT(SineError(last, 2, rate, 19000), 0.01);
    // Outside the stream: refused.
    EXPECT_EQ(E_FAIL, r->Seek(-4, SX_SEEK_BEGIN));
    EXPECT_EQ(E_FAIL, r->Seek(200000, SX_SEEK_BEGIN));
}

TEST(OggReader, RefusesWhatIsNotOggVorbis)
{
    Bytes ogg = EncodeOgg(1, 22050, 5000);
    REF<SX_OggReader> r(new SX_OggReader());
    EXPECT_EQ(E_INVALIDARG, r->Open(nullptr, 10));
    EXPECT_EQ(E_INVALIDARG, r->Open(ogg.data(), 0));
    Bytes wave = PcmWave(Ramp(100));
    EXPECT_EQ(E_FAIL, r->Open(wave.data(), uint32_t(wave.size())));
    Bytes cut(ogg.begin(), ogg.begin() + 100); // inside the headers
    EXPECT_EQ(E_FAIL, r->Open(cut.data(), uint32_t(cut.size())));
    Bytes lower = ogg;
    std::memcpy(lower.data(), "oggs", 4);
    EXPECT_EQ(E_FAIL, r->Open(lower.data(), uint32_t(lower.size())));

    // Nothing open: reads, seeks and rewinds fail rather than divide by zero.
    uint8_t b[8];
    uint32_t n = 0;
    EXPECT_EQ(E_FAIL, r->Read(b, 8, &n));
    EXPECT_EQ(E_FAIL, r->Seek(8, SX_SEEK_BEGIN));
    EXPECT_EQ(E_FAIL, r->ResetFile());
    EXPECT_EQ(0u, r->GetSize());

    ASSERT_EQ(S_OK, r->Open(ogg.data(), uint32_t(ogg.size())));
    EXPECT_EQ(E_INVALIDARG, r->Read(b, 8, nullptr));
    EXPECT_EQ(E_INVALIDARG, r->Read(nullptr, 8, &n));
}

TEST(OggReader, DamagedAudioPagesFailOrDecodeCleanly)
{
    Bytes ogg = EncodeOgg(2, 44100, 44100);
    REF<SX_OggReader> r(new SX_OggReader());
    // Garbage over the second half: the reader reports a failure or stops
    // early, and never reads outside the block.
    for (size_t i = ogg.size() / 2; i < ogg.size(); ++i)
        ogg[i] = uint8_t(i * 31);
    HRESULT open = r->Open(ogg.data(), uint32_t(ogg.size()));
    if (open != S_OK)
    {
        EXPECT_EQ(E_FAIL, open);
        return;
    }
    std::vector<uint8_t> out(r->GetSize());
    uint32_t n = 0;
    HRESULT hr = r->Read(out.data(), uint32_t(out.size()), &n);
    EXPECT_TRUE(hr == E_FAIL || (hr == S_OK && n <= out.size()));
}

TEST(OggReader, OpensFilesDirectlyAndClosesThemOnce)
{
    Bytes ogg = EncodeOgg(1, 22050, 8000);
    std::string path = TempPath("direct.ogg");
    WriteFile(path, ogg);
    REF<SX_OggReader> r(new SX_OggReader());
    EXPECT_EQ(E_INVALIDARG, r->OpenDirect(nullptr));
    EXPECT_EQ(E_FAIL, r->OpenDirect(TempPath("absent.ogg").c_str()));
    ASSERT_EQ(S_OK, r->OpenDirect(path.c_str()));
    EXPECT_EQ(16000u, r->GetSize());
    EXPECT_LT(SineError(Decode(r.get(), 16000), 1, 22050, 0), 0.01);
    ASSERT_EQ(S_OK, r->Seek(8000, SX_SEEK_BEGIN));
    EXPECT_LT(SineError(Decode(r.get(), 2000), 1, 22050, 4000), 0.01);
    ASSERT_EQ(S_OK, r->Close());
    ASSERT_EQ(S_OK, r->Close());

    // A file that is not Ogg: refused, and closed exactly once however often
    // Close follows (a second fclose would corrupt the heap).
    auto openFiles = [] { return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}); };
    const auto before = openFiles();
    std::string wave = TempPath("not.ogg");
    WriteFile(wave, PcmWave(Ramp(500)));
    EXPECT_EQ(E_FAIL, r->OpenDirect(wave.c_str()));
    EXPECT_EQ(S_OK, r->Close());
    EXPECT_EQ(S_OK, r->Close());
    EXPECT_EQ(before, openFiles());
    EXPECT_EQ(E_FAIL, r->OpenDirect(wave.c_str()));
    r = nullptr; // the destructor closes it
    EXPECT_EQ(before, openFiles());
    std::filesystem::remove(path);
    std::filesystem::remove(wave);
}
