// Choosing the reader by the data's first bytes.
#include "soundtest_util.h"

#include "sxoggreader.h"
#include "sxreaders.h"
#include "sxwavefile.h"

using namespace soundtest;

TEST(HlpCreateBufferReader, SniffsOggSAndRiffExactly)
{
    struct Case
    {
        Bytes head;
        uint64_t iid; // 0: no reader
    };
    // Takes the bytes before the terminating NUL, so "Ogg" gives three bytes, one too few to match
    // a four-byte tag.
    auto text = [](const char* s) { return Bytes(s, s + std::strlen(s)); };
    const Case cases[] = {
        {text("OggS"), IID_SX_OggReader},
        {text("OggS and anything after"), IID_SX_OggReader},
        {text("RIFF"), IID_SX_WaveFile},
        {text("RIFF\x10\0\0\0AVI "), IID_SX_WaveFile}, // opening finds out it is no wave
        {text("Ogg"), 0},
        {text("oggs"), 0},
        {text("OGGS"), 0},
        {text("riff"), 0},
        {text("RIF"), 0},
        {text("ID3\x03"), 0},
        {Bytes{}, 0},
    };
    for (const Case& c : cases)
    {
        std::string what(c.head.begin(), c.head.end());
        REF<SX_BufferReader> r = SX_HlpCreateBufferReader(c.head.data(), uint32_t(c.head.size()));
        if (!c.iid)
        {
            // A null reader is the whole result for these heads, and the checks below would
            // dereference it.
            EXPECT_TRUE(r == nullptr) << what;
            continue;
        }
        ASSERT_TRUE(r != nullptr) << what;
        void* typed = nullptr;
        // This QueryInterface answers 1 for success, not S_OK, so the interface id shows which
        // class was chosen.
        EXPECT_EQ(1, r->QueryInterface(c.iid, &typed)) << what;
        // Gives back the reference QueryInterface handed out; r still holds its own.
        if (typed)
            static_cast<VIUnknown*>(typed)->Release();
        // Choosing only creates the reader: it has no resource and no size until Open.
        EXPECT_EQ(nullptr, r->get_Res()) << "not opened";
        EXPECT_EQ(0u, r->GetSize());
    }
    // A null pointer gives no reader even when the count claims four bytes.
    EXPECT_TRUE(SX_HlpCreateBufferReader(nullptr, 4) == nullptr);
}

TEST(HlpCreateBufferReader, TheChosenReaderOpensItsData)
{
    Bytes ogg = EncodeOgg(1, 22050, 2205);
    Bytes wave = PcmWave(Ramp(200));
    for (const Bytes* data : {&ogg, &wave})
    {
        REF<SX_BufferReader> r = SX_HlpCreateBufferReader(data->data(), uint32_t(data->size()));
        ASSERT_TRUE(r != nullptr);
        ASSERT_EQ(S_OK, r->Open(data->data(), uint32_t(data->size())));
        // 2,205 mono frames of two bytes make 4,410 for the Ogg stream, whose size is counted
        // decoded; the wave reports its 200 data bytes without the headers.
        EXPECT_EQ(data == &ogg ? 4410u : 200u, r->GetSize());
    }
}
