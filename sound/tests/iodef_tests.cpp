// REF, the shared opening paths of the buffer readers, and the whole-file
// resource.
#include "soundtest_util.h"

#include "qfxfile.h"
#include "sxwavefile.h"

using namespace soundtest;

namespace
{
// Counts its references; says when it is deleted.
class Counted : public AuxIUnknown<Counted, VIUnknown>
{
public:
    // The flag is written by the destructor, so it must outlive the object.
    explicit Counted(bool* deleted) : m_deleted(deleted) {}
    ~Counted() override { *m_deleted = true; }
    int Count() const { return m_refCount.load(); }

private:
    bool* m_deleted;
};

// A resource over test bytes that counts Ptr and its references.
class TestRes : public AuxIUnknown<TestRes, VRes2Memory>
{
public:
    explicit TestRes(Bytes bytes) : m_bytes(std::move(bytes)) {}
    const void* Ptr() override
    {
        // Counts the uses still open: Ptr adds one, Free takes one off, and AsynPtr counts as well
        // because it goes through Ptr. The bytes stay until the object is deleted.
        ++uses;
        return m_bytes.data();
    }
    int Free() override
    {
        --uses;
        return 1;
    }
    uint32_t Length() override { return uint32_t(m_bytes.size()); }
    const char* Name() override { return "test.wav"; }
    const void* AsynPtr() override { return Ptr(); }
    int Count() const { return m_refCount.load(); }
    int uses = 0;

private:
    Bytes m_bytes;
};
} // namespace

TEST(Ref, TakesOverRawPointersAndCountsCopies)
{
    bool deleted = false;
    Counted* raw = new Counted(&deleted);
    {
        REF<Counted> a(raw); // takes the creator's reference over
        EXPECT_EQ(1, raw->Count());
        REF<Counted> b = a;
        EXPECT_EQ(2, raw->Count());
        REF<Counted> c;
        c = raw; // assigning a raw pointer adds a reference
        EXPECT_EQ(3, raw->Count());
        // The new reference and the release of the old one cancel out, so the count stays at 3.
        c = raw; // the object already held stays alive
        EXPECT_EQ(3, raw->Count());
        b = b;
        EXPECT_EQ(3, raw->Count());
        EXPECT_TRUE(a == raw);
        EXPECT_FALSE(a != raw);
        EXPECT_TRUE(c.get() == raw);
        c = nullptr;
        EXPECT_EQ(2, raw->Count());
        // A move hands the reference over without counting: b becomes null and the total stays at
        // 2. The end of the block then releases a and moved, which brings it to 0.
        REF<Counted> moved(std::move(b));
        EXPECT_EQ(2, raw->Count());
        EXPECT_TRUE(b == nullptr);
    }
    EXPECT_TRUE(deleted);

    // Re-assigning the only reference through a raw pointer must not free
    // the object on the way.
    deleted = false;
    REF<Counted> only(new Counted(&deleted));
    // The count is 1 here. Releasing the old pointer before adding the new reference would take it
    // to 0 and delete the object being assigned.
    only = only.get();
    EXPECT_FALSE(deleted);
    EXPECT_EQ(1, only->Count());
    // Detach empties the REF without releasing, so the count stays at 1 and the caller has to call
    // Release.
    Counted* out = only.Detach();
    EXPECT_TRUE(only == nullptr);
    EXPECT_EQ(1, out->Count());
    out->Release();
    EXPECT_TRUE(deleted);
}

TEST(BufferReader, AnswersItsIdentifiers)
{
    REF<SX_WaveFile> w(new SX_WaveFile());
    struct Case
    {
        uint64_t iid;
        bool answered;
    };
    // Identifier 0 is answered like the reader's own two; the last one belongs to neither and must
    // be refused.
    const Case cases[] = {{0, true},
                          {IID_SX_BufferReader, true},
                          {IID_SX_WaveFile, true},
                          {qfxMakeId(0x3BBA2B1C, 0x48508454), false}};
    for (const Case& c : cases)
    {
        // Starts non-null, so the null expected after a refusal must have been written by
        // QueryInterface.
        void* out = &w;
        EXPECT_EQ(c.answered ? 1 : 0, w->QueryInterface(c.iid, &out)) << std::hex << c.iid;
        if (c.answered)
        {
            EXPECT_EQ(static_cast<VIUnknown*>(w.get()), out);
            // A successful query adds a reference, which is given back here.
            static_cast<VIUnknown*>(out)->Release();
        }
        else
            EXPECT_EQ(nullptr, out);
    }
}

TEST(BufferReader, OpensFromAPath)
{
    REF<SX_WaveFile> w(new SX_WaveFile());
    // The cast picks the overload, as a bare nullptr would fit both the path and the resource. A
    // null path is an invalid argument, while a missing file is a plain failure.
    EXPECT_EQ(E_INVALIDARG, w->Open(static_cast<const char*>(nullptr)));
    EXPECT_EQ(E_FAIL, w->Open(TempPath("missing.wav").c_str()));

    std::string path = TempPath("path.wav");
    WriteFile(path, PcmWave(Ramp(100)));
    ASSERT_EQ(S_OK, w->Open(path.c_str()));
    ASSERT_NE(nullptr, w->get_Res());
    EXPECT_EQ(path, std::string(w->get_Res()->Name()));
    EXPECT_EQ(100u, w->GetSize());
    // A file that is no wave: the reader's own failure, and nothing held.
    std::string text = TempPath("text.wav");
    // Twelve bytes, the length of a RIFF header, so there is enough to read and only the contents
    // are wrong. The reader still holds path.wav at this point, and the failed open must drop it
    // too.
    WriteFile(text, Bytes{'n', 'o', 't', ' ', 'a', ' ', 'w', 'a', 'v', 'e', '!', '!'});
    EXPECT_EQ(E_FAIL, w->Open(text.c_str()));
    EXPECT_EQ(nullptr, w->get_Res());
    std::filesystem::remove(path);
    std::filesystem::remove(text);
}

TEST(BufferReader, HoldsAResourceOnlyWhenItOpens)
{
    REF<TestRes> good(new TestRes(PcmWave(Ramp(10))));
    // A well-formed RIFF file with a data chunk but the form type "AVI ", so the refusal comes
    // from the type alone.
    REF<TestRes> bad(new TestRes(Riff("AVI ", Chunk("data", Ramp(10)))));
    REF<SX_WaveFile> w(new SX_WaveFile());
    EXPECT_EQ(E_INVALIDARG, w->Open(static_cast<VRes2Memory*>(nullptr)));

    ASSERT_EQ(S_OK, w->Open(good.get()));
    EXPECT_EQ(good.get(), w->get_Res());
    // One reference belongs to the test's REF and one to the reader.
    EXPECT_EQ(2, good->Count());
    EXPECT_EQ(1, good->uses) << "the reader keeps its use of the memory";

    EXPECT_EQ(E_FAIL, w->Open(bad.get()));
    EXPECT_EQ(nullptr, w->get_Res());
    EXPECT_EQ(1, bad->Count());
    EXPECT_EQ(1, good->Count()) << "the old resource went with the new open";

    // Re-opening on the resource already held keeps it alive throughout.
    ASSERT_EQ(S_OK, w->Open(good.get()));
    ASSERT_EQ(S_OK, w->Open(good.get()));
    // Still 2 and not 3: opening again took a reference and gave the earlier one back.
    EXPECT_EQ(2, good->Count());
    uint8_t buf[10];
    uint32_t n = 0;
    // Reading from the first byte shows that the second open left the memory usable and the
    // position at the start.
    ASSERT_EQ(S_OK, w->Read(buf, 10, &n));
    EXPECT_EQ(10u, n);
    EXPECT_EQ(Ramp(10), Bytes(buf, buf + 10));
    ASSERT_EQ(S_OK, w->Close());
    EXPECT_EQ(1, good->Count());
}

TEST(BufferReader, OpensTheRestOfAnOpenFile)
{
    std::string path = TempPath("vfile.wav");
    Bytes wave = PcmWave(Ramp(64));
    WriteFile(path, wave);
    VFile file;
    ASSERT_TRUE(file.Open(path.c_str(), VFile::modeRead));
    REF<SX_WaveFile> w(new SX_WaveFile());
    ASSERT_EQ(S_OK, w->Open(static_cast<VFile_Base&>(file)));
    ASSERT_NE(nullptr, w->get_Res());
    // Nothing was read from the file before, so the rest of it is the whole wave, header included,
    // whereas GetSize gives only the 64 data bytes.
    EXPECT_EQ(wave.size(), w->get_Res()->Length());
    EXPECT_STREQ("", w->get_Res()->Name());
    EXPECT_EQ(64u, w->GetSize());
    file.Close();

    std::string empty = TempPath("empty.wav");
    WriteFile(empty, Bytes{});
    VFile none;
    // An empty file opens well as a file; it is the reader that refuses it, and it lets go of the
    // resource from the open before.
    ASSERT_TRUE(none.Open(empty.c_str(), VFile::modeRead));
    EXPECT_EQ(E_FAIL, w->Open(static_cast<VFile_Base&>(none)));
    EXPECT_EQ(nullptr, w->get_Res());
    std::filesystem::remove(path);
    std::filesystem::remove(empty);
}
