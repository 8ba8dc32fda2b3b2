// The wave reader and writer.
#include "soundtest_util.h"

#include "sxwavefile.h"

using namespace soundtest;

namespace
{
// The reader parses in place: bytes must outlive it.
REF<SX_WaveFile> OpenBytes(const Bytes& bytes, HRESULT expect = S_OK)
{
    // A failed expectation is only recorded, so the reader comes back even when Open did not give
    // the expected result; callers that need the format check it for null first.
    REF<SX_WaveFile> w(new SX_WaveFile());
    EXPECT_EQ(expect, w->Open(bytes.data(), uint32_t(bytes.size())));
    return w;
}

// Takes everything from the current position to the end of "data" in one Read, then trims the
// buffer to the count delivered. The position moves along, so a second call gives an empty result
// until ResetFile or Seek goes back. Data longer than the ask would come back cut, at 1 MiB by
// default.
Bytes ReadAll(SX_WaveFile* w, uint32_t ask = 1 << 20)
{
    Bytes out(ask);
    uint32_t n = 0;
    EXPECT_EQ(S_OK, w->Read(out.data(), ask, &n));
    out.resize(n);
    return out;
}
} // namespace

// Writes a stereo file in two pieces, checks its bytes at fixed offsets, then reads it back
// through both ways of opening. The offsets hold only for a 16-byte "fmt " chunk followed by
// "fact" and "data".
TEST(WaveFile, WrittenFilesReadBackWithSizesFilledAndFactZero)
{
    std::string path = TempPath("written.wav");
    // The derived fields must agree: 2 channels of 16 bits make a 4-byte block, and 22050 blocks a
    // second make 88200 bytes.
    WAVEFORMATEX fmt{WAVE_FORMAT_PCM, 2, 22050, 88200, 4, 16, 0};
    Bytes samples = Ramp(1001); // odd: "data" gets a pad byte
    {
        REF<SX_WaveFile> w(new SX_WaveFile());
        ASSERT_EQ(S_OK, w->OpenForWrite(path.c_str(), &fmt));
        uint32_t written = 0;
        // The count reported belongs to the one call. The uneven split of 500 and 501 bytes also
        // shows that the writer pads once at the end and not after each piece.
        ASSERT_EQ(S_OK, w->Write(500, samples.data(), &written));
        EXPECT_EQ(500u, written);
        ASSERT_EQ(S_OK, w->Write(501, samples.data() + 500, &written));
        EXPECT_EQ(E_NOTIMPL, w->Seek(0, SX_SEEK_BEGIN)) << "no seeking while writing";
        // The sizes are complete only once the file is closed, so Close has to come before the
        // file is read back.
        ASSERT_EQ(S_OK, w->Close());
    }
    Bytes file = ReadFile(path);
    // RIFF(4) size(4) WAVE(4) fmt (8+16) fact(8+4) data(8+1001+1)
    ASSERT_EQ(12u + 24u + 12u + 1010u, file.size());
    // The RIFF size leaves out its own tag and size field but counts the pad byte: 1058 bytes in
    // the file give 1050.
    EXPECT_EQ(file.size() - 8, U32At(file, 4));
    EXPECT_EQ(0, std::memcmp(&file[12], "fmt ", 4));
    // For PCM the chunk stops before cbSize, so it holds 16 bytes and not the 18 of the format
    // structure.
    EXPECT_EQ(16u, U32At(file, 16));
    EXPECT_EQ(0, std::memcmp(&file[36], "fact", 4));
    EXPECT_EQ(4u, U32At(file, 40));
    EXPECT_EQ(0u, U32At(file, 44)) << "fact is patched to 0 at close";
    EXPECT_EQ(0, std::memcmp(&file[48], "data", 4));
    // The chunk's own size leaves the pad byte out, unlike the RIFF size, so a reader can tell the
    // 1001 samples bytes from the padding.
    EXPECT_EQ(1001u, U32At(file, 52));

    for (int direct = 0; direct < 2; ++direct)
    {
        SCOPED_TRACE(direct ? "OpenDirect" : "Open from memory");
        REF<SX_WaveFile> r(new SX_WaveFile());
        ASSERT_EQ(S_OK, direct ? r->OpenDirect(path.c_str()) : r->Open(file.data(), uint32_t(file.size())));
        ASSERT_NE(nullptr, r->GetFormat());
        // The comparison covers cbSize too, which the 16-byte chunk does not store, so the reader
        // has to supply the zero itself.
        EXPECT_EQ(0, std::memcmp(&fmt, r->GetFormat(), sizeof(fmt)));
        EXPECT_EQ(1001u, r->GetSize());
        EXPECT_EQ(samples, ReadAll(r.get()));
    }
    std::filesystem::remove(path);
}

// Takes a format with extra bytes from memory to a reader, through the writer to disk and back,
// then checks the opposite rule for PCM, where an extra count is dropped.
TEST(WaveFile, NonPcmFormatsKeepTheirExtraBytes)
{
    // An ADPCM-style format: 4-bit samples in blocks of 512 bytes.
    Bytes extra = Ramp(32);
    Builder fmt;
    // The fixed fields take 2+2+4+4+2+2 = 16 bytes, the extra count 2 more, and the 32 extra bytes
    // bring the chunk to 50.
    fmt.u16(2).u16(1).u32(22050).u32(11100).u16(512).u16(4).u16(32).bytes(extra);
    Bytes chunks = Chunk("fmt ", fmt.b);
    Bytes data = Chunk("data", Ramp(40));
    chunks.insert(chunks.end(), data.begin(), data.end());
    const Bytes file = Riff("WAVE", chunks);
    REF<SX_WaveFile> w = OpenBytes(file);
    // The format belongs to the reader, so w has to stay open while f is used below, both for
    // writing and for the last comparison.
    WAVEFORMATEX* f = w->GetFormat();
    ASSERT_NE(nullptr, f);
    EXPECT_EQ(2, f->wFormatTag);
    EXPECT_EQ(32, f->cbSize);
    EXPECT_EQ(0, std::memcmp(reinterpret_cast<uint8_t*>(f) + 18, extra.data(), 32)) << "50 bytes in all";

    // Written back, the same 50 bytes.
    std::string path = TempPath("adpcm.wav");
    {
        REF<SX_WaveFile> out(new SX_WaveFile());
        ASSERT_EQ(S_OK, out->OpenForWrite(path.c_str(), f));
        // Closing with no Write in between must still leave a complete file, whose "data" chunk is
        // empty.
        ASSERT_EQ(S_OK, out->Close());
    }
    REF<SX_WaveFile> back(new SX_WaveFile());
    ASSERT_EQ(S_OK, back->OpenDirect(path.c_str()));
    EXPECT_EQ(0, std::memcmp(f, back->GetFormat(), 50));
    EXPECT_EQ(0u, back->GetSize());
    std::filesystem::remove(path);

    // A PCM format is 18 bytes with no extra size, whatever the chunk held.
    Builder pcm;
    // The count of 99 has no bytes behind it. A reader that believed it would look far past the
    // 18-byte chunk.
    pcm.bytes(FmtFields(WAVE_FORMAT_PCM, 1, 8000, 8)).u16(99);
    Bytes pcmChunks = Chunk("fmt ", pcm.b);
    Bytes pcmData = Chunk("data", Ramp(8));
    pcmChunks.insert(pcmChunks.end(), pcmData.begin(), pcmData.end());
    const Bytes pcmFile = Riff("WAVE", pcmChunks);
    REF<SX_WaveFile> p = OpenBytes(pcmFile);
    ASSERT_NE(nullptr, p->GetFormat());
    EXPECT_EQ(0, p->GetFormat()->cbSize);
}

// Each case breaks one thing in an otherwise plausible file and gets a reader of its own, so no
// state carries over from the case before. Bad contents give E_FAIL, bad arguments E_INVALIDARG.
TEST(WaveFile, MalformedFilesAreRefused)
{
    struct Case
    {
        const char* what;
        Bytes bytes;
    };
    // Cutting 16 bytes to 14 takes away the bits per sample, the last of the fields PCM needs.
    Bytes fmt14 = FmtFields(WAVE_FORMAT_PCM, 1, 22050, 16);
    fmt14.resize(14);
    Builder bigExtra;
    // The count promises 40 extra bytes but 20 follow, so copying by the count alone would run
    // into the next chunk.
    bigExtra.bytes(FmtFields(2, 1, 22050, 8)).u16(40).bytes(Ramp(20));
    Builder noExtraCount;
    // Tag 2 is not PCM, so the 16 bytes that are enough for PCM lack the extra count here.
    noExtraCount.bytes(FmtFields(2, 1, 22050, 8));
    auto with = [](const Bytes& fmtData, const Bytes& dataChunk)
    {
        Bytes c = Chunk("fmt ", fmtData);
        c.insert(c.end(), dataChunk.begin(), dataChunk.end());
        return Riff("WAVE", c);
    };
    Bytes lowerRiff = PcmWave(Ramp(4));
    std::memcpy(lowerRiff.data(), "riff", 4);
    const Case cases[] = {
        {"form type is not WAVE", Riff("AVI ", Chunk("data", Ramp(4)))},
        {"\"riff\" in lower case", lowerRiff},
        {"\"fmt \" of 14 bytes", with(fmt14, Chunk("data", Ramp(4)))},
        {"no \"fmt \"", Riff("WAVE", Chunk("data", Ramp(4)))},
        {"no \"data\"", Riff("WAVE", Chunk("fmt ", FmtFields(WAVE_FORMAT_PCM, 1, 22050, 16)))},
        {"extra bytes past the chunk", with(bigExtra.b, Chunk("data", Ramp(4)))},
        {"non-PCM without an extra count", with(noExtraCount.b, Chunk("data", Ramp(4)))},
        {"zero channels", with(FmtFields(WAVE_FORMAT_PCM, 0, 22050, 16), Chunk("data", Ramp(4)))},
        {"zero rate", with(FmtFields(WAVE_FORMAT_PCM, 1, 0, 16), Chunk("data", Ramp(4)))},
        {"cut inside the header", Bytes{'R', 'I', 'F', 'F', 4, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        REF<SX_WaveFile> w(new SX_WaveFile());
        EXPECT_EQ(E_FAIL, w->Open(c.bytes.data(), uint32_t(c.bytes.size())));
        uint8_t b[4];
        // Starts at a value other than zero, so that a Read answering S_OK must really store 0 to
        // pass.
        uint32_t n = 7;
        HRESULT hr = w->Read(b, 4, &n);
        // Two outcomes are allowed after a failed Open: the reader counts as not opened, or as
        // opened with no data. Handing out bytes is not.
        EXPECT_TRUE(hr == CO_E_NOTINITIALIZED || (hr == S_OK && n == 0)) << "nothing to read";
    }
    REF<SX_WaveFile> w(new SX_WaveFile());
    EXPECT_EQ(E_INVALIDARG, w->Open(nullptr, 10));
    EXPECT_EQ(E_INVALIDARG, w->Open(lowerRiff.data(), 0));
    EXPECT_EQ(E_INVALIDARG, w->OpenDirect(nullptr));
    EXPECT_EQ(E_FAIL, w->OpenDirect(TempPath("absent.wav").c_str()));
}

// Streaming writers leave the sizes unknown (all ones) and cut files end
// inside "data": such files open with their sizes cut to the bytes present,
// and exactly those bytes are read, from memory and from disk.
TEST(WaveFile, SizesPastTheEndAreCutToTheBytesPresent)
{
    struct Case
    {
        const char* what;
        Bytes bytes;
        size_t present;
    };
    // Overwrites four bytes in little-endian order, as RIFF stores its sizes, without changing the
    // length of the file.
    auto put32 = [](Bytes& b, size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b[at + i] = uint8_t(v >> (8 * i));
    };
    // RIFF(12) "fmt "(8+16) "data"(8): the samples start at 44.
    Bytes unknownRiff = PcmWave(Ramp(300), 1, 22050, 8);
    put32(unknownRiff, 4, 0xFFFFFFFF);
    Bytes unknownBoth = unknownRiff;
    put32(unknownBoth, 40, 0xFFFFFFFF);
    Bytes cut = PcmWave(Ramp(300), 1, 22050, 8);
    // The file shrinks from 344 to 244 bytes while both sizes stay as they were; 244 - 44 leaves
    // 200 samples.
    cut.resize(cut.size() - 100);
    Bytes missingPad = PcmWave(Ramp(301), 1, 22050, 8);
    ASSERT_EQ(0, missingPad.back()) << "the pad byte";
    missingPad.pop_back(); // the RIFF size still counts it
    Bytes dataPastRiff = PcmWave(Ramp(20), 1, 22050, 8);
    // Changes the low byte of the size, turning 20 into 200, while the RIFF size and the file
    // still end after 20 samples.
    dataPastRiff[40] = 200; // "data" claims more than RIFF holds
    const Case cases[] = {
        {"RIFF size 0xFFFFFFFF", unknownRiff, 300},
        {"RIFF and \"data\" sizes 0xFFFFFFFF", unknownBoth, 300},
        {"file cut inside \"data\"", cut, 200},
        {"counted pad byte missing", missingPad, 301},
        {"\"data\" past the end of RIFF", dataPastRiff, 20},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Relies on a shorter Ramp being the start of a longer one: the cut file was built from
        // 300 bytes and is compared with Ramp(200).
        const Bytes want(Ramp(c.present));
        const std::string path = TempPath("lenient.wav");
        WriteFile(path, c.bytes);
        for (int direct = 0; direct < 2; ++direct)
        {
            SCOPED_TRACE(direct ? "OpenDirect" : "Open from memory");
            // An allocation of exactly the file's size, so that a read past
            // its end is caught.
            std::unique_ptr<uint8_t[]> exact(new uint8_t[c.bytes.size()]);
            std::memcpy(exact.get(), c.bytes.data(), c.bytes.size());
            REF<SX_WaveFile> w(new SX_WaveFile());
            ASSERT_EQ(S_OK,
                      direct ? w->OpenDirect(path.c_str()) : w->Open(exact.get(), uint32_t(c.bytes.size())));
            ASSERT_NE(nullptr, w->GetFormat());
            EXPECT_EQ(8, w->GetFormat()->wBitsPerSample);
            EXPECT_EQ(c.present, w->GetSize());
            EXPECT_EQ(want, ReadAll(w.get()));
            EXPECT_EQ(Bytes(), ReadAll(w.get())) << "then nothing";
            ASSERT_EQ(S_OK, w->ResetFile());
            // Asking for 7 bytes too many must give a short count with S_OK, not an error and not
            // bytes from beyond the data.
            EXPECT_EQ(want, ReadAll(w.get(), uint32_t(c.present) + 7));
            EXPECT_EQ(S_OK, w->Close());
        }
        std::remove(path.c_str());
    }
}

// A reader bounded by the file instead of by "data" would return 358 bytes to the first Read
// below: 300 samples, the 8-byte "LIST" header and its 50 bytes.
TEST(WaveFile, ReadingStopsAtTheEndOfData)
{
    // "data" is followed by another chunk that must never be read as sound.
    Bytes chunks = Chunk("fmt ", FmtFields(WAVE_FORMAT_PCM, 1, 22050, 8));
    Bytes data = Chunk("data", Ramp(300));
    Bytes tail = Chunk("LIST", Bytes(50, 0xEE));
    chunks.insert(chunks.end(), data.begin(), data.end());
    chunks.insert(chunks.end(), tail.begin(), tail.end());
    const Bytes file = Riff("WAVE", chunks);
    REF<SX_WaveFile> w = OpenBytes(file);
    Bytes buf(1000);
    uint32_t n = 0;
    ASSERT_EQ(S_OK, w->Read(buf.data(), 1000, &n));
    EXPECT_EQ(300u, n);
    // The end of the data is not an error: Read succeeds with a count of 0, which is how a caller
    // knows to stop.
    ASSERT_EQ(S_OK, w->Read(buf.data(), 1000, &n));
    EXPECT_EQ(0u, n);
    // Bad pointers are refused even with nothing left to read, so the argument check comes before
    // the end-of-data answer.
    EXPECT_EQ(E_INVALIDARG, w->Read(nullptr, 10, &n));
    EXPECT_EQ(E_INVALIDARG, w->Read(buf.data(), 10, nullptr));
    ASSERT_EQ(S_OK, w->ResetFile());
    EXPECT_EQ(Ramp(300), ReadAll(w.get()));
}

// Seeking moves the count of bytes left with the position: reading after a
// seek goes on to the end of "data" and no further.
TEST(WaveFile, SeekKeepsReadingInsideData)
{
    Bytes chunks = Chunk("fmt ", FmtFields(WAVE_FORMAT_PCM, 1, 22050, 8));
    Bytes data = Chunk("data", Ramp(300));
    Bytes tail = Chunk("JUNK", Bytes(64, 0xEE));
    chunks.insert(chunks.end(), data.begin(), data.end());
    chunks.insert(chunks.end(), tail.begin(), tail.end());
    const Bytes file = Riff("WAVE", chunks);
    REF<SX_WaveFile> w = OpenBytes(file);
    const Bytes all = Ramp(300);
    auto from = [&all](size_t at) { return Bytes(all.begin() + at, all.end()); };

    ASSERT_EQ(all, ReadAll(w.get()));
    struct Case
    {
        // Measured forward from the start or the current position, but backward from the end: 40
        // from SX_SEEK_END gives 300 - 40 = 260, and -10 would pass the end and is clamped to 300.
        // This is the reverse of fseek.
        int32_t offset;
        int origin;
        // Index of the sample byte the next Read should start at, after clamping to 0..300.
        size_t expectAt;
    };
    const Case cases[] = {
        {0, SX_SEEK_BEGIN, 0},      // after reading everything, the whole chunk again
        {100, SX_SEEK_BEGIN, 100},  //
        {-50, SX_SEEK_BEGIN, 0},    // clamped to the start
        {5000, SX_SEEK_BEGIN, 300}, // clamped to the end: nothing more to read
        {40, SX_SEEK_END, 260},     // from the end of the chunk
        {-10, SX_SEEK_END, 300},    //
        {400, SX_SEEK_END, 0},      //
    };
    for (const Case& c : cases)
    {
        // Each round starts with the position at the end, left there by the previous ReadAll, so
        // the seek must also restore the count of bytes left.
        ASSERT_EQ(S_OK, w->Seek(c.offset, c.origin)) << c.offset << " from " << c.origin;
        EXPECT_EQ(from(c.expectAt), ReadAll(w.get())) << c.offset << " from " << c.origin;
    }
    // From the current position, both ways.
    ASSERT_EQ(S_OK, w->Seek(100, SX_SEEK_BEGIN));
    Bytes ten(10);
    uint32_t n = 0;
    ASSERT_EQ(S_OK, w->Read(ten.data(), 10, &n));
    // The position is 110 after the ten bytes, so 60 back lands on 50.
    ASSERT_EQ(S_OK, w->Seek(-60, SX_SEEK_CURRENT));
    EXPECT_EQ(from(50), ReadAll(w.get()));
    ASSERT_EQ(S_OK, w->Seek(-20, SX_SEEK_CURRENT));
    EXPECT_EQ(from(280), ReadAll(w.get()));
    ASSERT_EQ(S_OK, w->Seek(1000, SX_SEEK_CURRENT));
    EXPECT_TRUE(ReadAll(w.get()).empty());
    // An unknown origin changes nothing.
    ASSERT_EQ(S_OK, w->Seek(10, SX_SEEK_BEGIN));
    // The call still answers S_OK, so the return value does not tell the caller that the position
    // stayed at 10.
    ASSERT_EQ(S_OK, w->Seek(100, 7));
    EXPECT_EQ(from(10), ReadAll(w.get()));

    REF<SX_WaveFile> closed(new SX_WaveFile());
    EXPECT_EQ(CO_E_NOTINITIALIZED, closed->Seek(0, SX_SEEK_BEGIN));
    EXPECT_EQ(CO_E_NOTINITIALIZED, closed->ResetFile());
    EXPECT_EQ(CO_E_NOTINITIALIZED, closed->Read(ten.data(), 10, &n));
}

// A raw block has no header, so its size and format come from the caller. Seeks follow the same
// clamping rules as in a file, and the reader must keep apart the formats it owns and those it was
// lent.
TEST(WaveFile, RawBlocksReadSeekAndClampInPlace)
{
    Bytes block = Ramp(100);
    WAVEFORMATEX fmt{WAVE_FORMAT_PCM, 1, 8000, 8000, 1, 8, 0};
    REF<SX_WaveFile> w(new SX_WaveFile());
    ASSERT_EQ(S_OK, w->OpenFromMemory(block.data(), 100, &fmt));
    EXPECT_EQ(&fmt, w->GetFormat()) << "the caller's format, not a copy";
    EXPECT_EQ(100u, w->GetSize());

    ASSERT_EQ(S_OK, w->Seek(150, SX_SEEK_BEGIN));
    EXPECT_TRUE(ReadAll(w.get()).empty());
    // The earlier seek to 150 was stored as 100, so 30 back gives 70. Keeping the unclamped 150
    // would give 120 and nothing to read.
    ASSERT_EQ(S_OK, w->Seek(-30, SX_SEEK_CURRENT));
    EXPECT_EQ(Bytes(block.begin() + 70, block.end()), ReadAll(w.get()));
    ASSERT_EQ(S_OK, w->Seek(10, SX_SEEK_END));
    EXPECT_EQ(Bytes(block.begin() + 90, block.end()), ReadAll(w.get()));
    // The last read left the position at 100; 500 back would be -400 and is clamped to the start.
    ASSERT_EQ(S_OK, w->Seek(-500, SX_SEEK_CURRENT));
    EXPECT_EQ(block, ReadAll(w.get()));
    ASSERT_EQ(S_OK, w->ResetFile());
    uint8_t five[5];
    uint32_t n = 0;
    ASSERT_EQ(S_OK, w->Read(five, 5, &n));
    EXPECT_EQ(Bytes(block.begin(), block.begin() + 5), Bytes(five, five + 5));
    // An open reader answers E_NOTIMPL to Write, while an object that was never opened answers
    // CO_E_NOTINITIALIZED.
    EXPECT_EQ(E_NOTIMPL, w->Write(1, five, &n));

    // Opening a file afterwards leaves the caller's format alone (it is not
    // the reader's to free), and frees the reader's own formats.
    Bytes wave = PcmWave(Ramp(4));
    ASSERT_EQ(S_OK, w->Open(wave.data(), uint32_t(wave.size())));
    EXPECT_NE(&fmt, w->GetFormat());
    ASSERT_EQ(S_OK, w->OpenFromMemory(block.data(), 100, &fmt));
    // The first call replaces a format the reader owns, the second one it was lent. Freeing the
    // lent one would release a local variable of this test.
    ASSERT_EQ(S_OK, w->OpenFromMemory(block.data(), 100, &fmt));
    EXPECT_EQ(1, fmt.nChannels);
}

// Goes through the writer's refusals before, during and after opening, on one object, so a refused
// call must leave it fit for the next one.
TEST(WaveFile, WritingNeedsAnOpenWriter)
{
    REF<SX_WaveFile> w(new SX_WaveFile());
    uint8_t b[4] = {};
    uint32_t n = 0;
    WAVEFORMATEX fmt{WAVE_FORMAT_PCM, 1, 8000, 8000, 1, 8, 0};
    EXPECT_EQ(CO_E_NOTINITIALIZED, w->Write(4, b, &n));
    EXPECT_EQ(E_INVALIDARG, w->OpenForWrite(nullptr, &fmt));
    EXPECT_EQ(E_INVALIDARG, w->OpenForWrite(TempPath("x.wav").c_str(), nullptr));
    EXPECT_EQ(E_FAIL, w->OpenForWrite((TempPath("no_such_dir") + "/x.wav").c_str(), &fmt));

    std::string path = TempPath("w.wav");
    ASSERT_EQ(S_OK, w->OpenForWrite(path.c_str(), &fmt));
    // Refused writes must add nothing to the file: the "data" size checked at the end is 4, from
    // the one good Write.
    EXPECT_EQ(E_INVALIDARG, w->Write(4, nullptr, &n));
    EXPECT_EQ(E_INVALIDARG, w->Write(4, b, nullptr));
    ASSERT_EQ(S_OK, w->Write(4, b, &n));
    // Opening to read closes the file being written, sizes fixed.
    Bytes other = PcmWave(Ramp(6));
    ASSERT_EQ(S_OK, w->Open(other.data(), uint32_t(other.size())));
    Bytes file = ReadFile(path);
    // The headers alone take 12+24+12+8 = 56 bytes; this guards the fixed offsets read next.
    ASSERT_GE(file.size(), 56u);
    EXPECT_EQ(4u, U32At(file, 52));
    EXPECT_EQ(file.size() - 8, U32At(file, 4));
    std::filesystem::remove(path);
}
