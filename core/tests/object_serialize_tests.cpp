// Versioned object records in a stream.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "qfxmemfile.h"
#include "viserialize.h"

namespace
{
// Section 0 holds x, section 1 y, section 2 z.
class Point : public VIObject, public VISerialize
{
public:
    int32_t x = 0, y = 0, z = 0;

    const VRunTimeTypeInfo* GetRuntimeClass() const override { return &sm_classRuntime; }
    // These three forward to VIObject so that a call through either base reaches the same
    // reference count.
    int QueryInterface(uint64_t iid, void** out) override { return VIObject::QueryInterface(iid, out); }
    int AddRef() override { return VIObject::AddRef(); }
    int Release() override { return VIObject::Release(); }

    // Handles one section per call, with `version` choosing the field. The result depends on the
    // mode: for writing and reading 1 means done, but for verifying 1 means a difference. With 2
    // stored and y at 99, verifying section 1 returns 1.
    int Serialize(VFile_Base& file, int mode, int version) override
    {
        int32_t* field = version == 0 ? &x : version == 1 ? &y : version == 2 ? &z : nullptr;
        // There is no field behind a section above 2. Verifying counts it as a difference, reading
        // returns 0.
        if (!field)
            return mode == modeVerify ? 1 : 0;
        if (mode == modeWrite)
            return file.Write(field, 4) == 4;
        // Reading into a local first leaves the field untouched when the stream runs short, and
        // lets verify compare without changing the object.
        int32_t stored = 0;
        if (file.Read(&stored, 4) != 4)
            return mode == modeVerify ? 1 : 0;
        if (mode == modeVerify)
            return stored != *field;
        *field = stored;
        return 1;
    }
    static const VRunTimeTypeInfoImpl<Point> sm_classRuntime;
};
// qfxMakeId takes the high half of the identifier first, while a saved record holds the low half
// first: 2, then 0x9abc0001.
const VRunTimeTypeInfoImpl<Point> Point::sm_classRuntime(qfxMakeId(0x9abc0001, 0x00000002), 1, "Point",
                                                         &VIObject::sm_classRuntime);
// Registration lets CreateObject find the class from the identifier in a record. It must follow
// the definition above, as statics in one file are set up from top to bottom.
VRTTIAutoRegister s_point(Point::sm_classRuntime);

// A registered class that is not a VIObject.
class Plain : public VObject
{
public:
    const VRunTimeTypeInfo* GetRuntimeClass() const override { return &sm_classRuntime; }
    static const VRunTimeTypeInfoImpl<Plain> sm_classRuntime;
};
// Shares the upper half with Point and has 3 as its lower half; the hand-made record heads below
// that begin with 3 name this class.
const VRunTimeTypeInfoImpl<Plain> Plain::sm_classRuntime(qfxMakeId(0x9abc0001, 0x00000003), 1, "Plain",
                                                         &VObject::sm_classRuntime);
VRTTIAutoRegister s_plain(Plain::sm_classRuntime);

// A serialisable object that is not a VIObject.
class Loose : public AuxIUnknown<Loose, VISerialize>
{
public:
    int Serialize(VFile_Base&, int, int) override { return 1; }
};

// A memory file opened on an empty block of its own. The pointer from Bytes() leads into that
// block, so it should be fetched again after a write that may have made the block grow.
struct Stream
{
    Stream() { file.Open(nullptr, 0); }
    VMemFile file;
    const uint8_t* Bytes() { return static_cast<const uint8_t*>(file.GetMemory()); }
};

// Copies the bytes because a record may start at any offset, such as 3 below, where reading
// through a uint32_t pointer would be misaligned.
uint32_t Get32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
} // namespace

TEST(Serialize, SaveWritesHeadAndSections)
{
    Stream s;
    // Three bytes in front make the record start at 3, so a save that took offsets from the start
    // of the stream would show.
    s.file.Write("pre", 3);
    Point p;
    p.x = 1;
    p.y = 2;
    p.z = 3;
    // The argument is the last section to write, not a count: 2 writes sections 0, 1 and 2, which
    // gives a 16-byte head and 3 * 4 = 12 bytes of body.
    ASSERT_EQ(p.SaveObject(s.file, 2), 1);
    EXPECT_EQ(s.file.GetPosition(), 3u + 16u + 12u);
    EXPECT_EQ(s.file.GetLength(), 3u + 16u + 12u);
    const uint8_t* rec = s.Bytes() + 3;
    EXPECT_EQ(Get32(rec), 0x00000002u); // low half first
    EXPECT_EQ(Get32(rec + 4), 0x9abc0001u);
    EXPECT_EQ(Get32(rec + 8), 12u); // body length: growth minus the head
    EXPECT_EQ(Get32(rec + 12), 2u);
    EXPECT_EQ(Get32(rec + 16), 1u);
    EXPECT_EQ(Get32(rec + 24), 3u);

    // Lives on the heap because Release deletes it. The save is refused since a record needs the
    // class identifier that a VIObject supplies.
    Loose* loose = new Loose();
    EXPECT_EQ(loose->SaveObject(s.file, 0), 0);
    loose->Release();
}

TEST(Serialize, ReadAndSkipLandAfterTheRecord)
{
    Stream s;
    Point a;
    a.x = 10;
    a.y = 20;
    a.z = 30;
    ASSERT_EQ(a.SaveObject(s.file, 2), 1);
    a.x = 11;
    // Holds section 0 alone, so it takes 16 + 4 = 20 bytes, from 28 to 48.
    ASSERT_EQ(a.SaveObject(s.file, 0), 1); // a second, shorter record
    const uint32_t firstEnd = 16 + 12;

    s.file.Seek(0, VFile_Base::begin);
    EXPECT_EQ(VISerialize::SkipObject(s.file), 1);
    EXPECT_EQ(s.file.GetPosition(), firstEnd);

    s.file.Seek(0, VFile_Base::begin);
    Point b;
    EXPECT_EQ(b.ReadObject(s.file), 1);
    EXPECT_EQ(b.z, 30);
    EXPECT_EQ(s.file.GetPosition(), firstEnd);
    // A record with fewer sections leaves the later fields alone.
    EXPECT_EQ(b.ReadObject(s.file), 1);
    EXPECT_EQ(b.x, 11);
    EXPECT_EQ(b.y, 20);
    EXPECT_EQ(s.file.GetPosition(), s.file.GetLength());
}

TEST(Serialize, FailedReadsRestoreThePosition)
{
    Stream s;
    Point p;
    p.y = 5;
    ASSERT_EQ(p.SaveObject(s.file, 1), 1);
    const uint32_t full = s.file.GetLength();

    // The saved record is 16 + 8 = 24 bytes. Cuts at 5, 12 and 23 end it inside the identifier,
    // inside the head and one byte before the end of the body; the last case keeps all bytes but
    // claims a huge body.
    struct Case
    {
        const char* what;
        uint32_t length;     // the stream cut to this many bytes
        uint32_t bodyLength; // 0: as saved
    } cases[] = {
        {"short identifier", 5, 0},
        {"short head", 12, 0},
        {"body past the end", full - 1, 0},
        {"body length lies", full, 0x7FFFFFF0},
    };
    for (const Case& c : cases)
    {
        Stream cut;
        cut.file.Write(s.Bytes(), c.length);
        if (c.bodyLength)
        {
            // Offset 8 is the body length, behind the 8-byte identifier.
            cut.file.Seek(8, VFile_Base::begin);
            cut.file.Write(&c.bodyLength, 4);
        }
        cut.file.Seek(0, VFile_Base::begin);
        Point q;
        EXPECT_EQ(q.ReadObject(cut.file), 0) << c.what;
        EXPECT_EQ(cut.file.GetPosition(), 0u) << c.what;
        // Starts where the failed read left the stream, so this check also relies on the position
        // having been put back.
        EXPECT_EQ(VISerialize::SkipObject(cut.file), 0) << c.what;
        EXPECT_EQ(cut.file.GetPosition(), 0u) << c.what;
    }

    // A record of another class is not read.
    Stream other;
    uint32_t head[4] = {3, 0x9abc0001, 0, 0};
    other.file.Write(head, sizeof head);
    other.file.Seek(0, VFile_Base::begin);
    Point q;
    EXPECT_EQ(q.ReadObject(other.file), 0);
    EXPECT_EQ(other.file.GetPosition(), 0u);
}

TEST(Serialize, VerifyComparesEverySection)
{
    Stream s;
    Point p;
    p.x = 1;
    p.y = 2;
    p.z = 3;
    ASSERT_EQ(p.SaveObject(s.file, 2), 1);
    const uint32_t end = s.file.GetLength();

    s.file.Seek(0, VFile_Base::begin);
    // The sense turns round here: VerifyObject returns 1 when all sections match, although
    // Serialize returns 1 for a section that differs.
    EXPECT_EQ(p.VerifyObject(s.file), 1);
    EXPECT_EQ(s.file.GetPosition(), end);

    p.y = 99;
    s.file.Seek(0, VFile_Base::begin);
    EXPECT_EQ(p.VerifyObject(s.file), 0);
    EXPECT_EQ(s.file.GetPosition(), end); // after the body either way
}

TEST(Serialize, CreateObjectFromTheRecordsClass)
{
    Stream s;
    Point p;
    p.x = 77;
    ASSERT_EQ(p.SaveObject(s.file, 0), 1);
    s.file.Seek(0, VFile_Base::begin);
    VIObject* created = VISerialize::CreateObject(s.file);
    ASSERT_NE(created, nullptr);
    // Creating only looks at the identifier and goes back, so that ReadObject can then read the
    // same record from its head.
    EXPECT_EQ(s.file.GetPosition(), 0u);
    auto* point = dynamic_cast<Point*>(created);
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(point->ReadObject(s.file), 1);
    EXPECT_EQ(point->x, 77);
    created->Release();

    struct Case
    {
        // Three identifiers that give no object: Plain, which is registered but no VIObject, then
        // VObject itself, then one that none of the classes here has.
        uint32_t low, high;
    } cases[] = {{3, 0x9abc0001}, {0x5970c093, 0x3cea1703}, {1, 1}};
    for (const Case& c : cases)
    {
        Stream t;
        uint32_t head[4] = {c.low, c.high, 0, 0};
        t.file.Write(head, sizeof head);
        t.file.Seek(0, VFile_Base::begin);
        EXPECT_EQ(VISerialize::CreateObject(t.file), nullptr) << std::hex << c.low;
        EXPECT_EQ(t.file.GetPosition(), 0u);
    }
}

TEST(Serialize, HostileSectionCountsAndOverrunsAreRefusedAtOnce)
{
    // Point plus a count of Serialize calls, so a reader that walks a
    // hostile section count shows it.
    struct Counting : Point
    {
        uint64_t calls = 0;
        int Serialize(VFile_Base& file, int mode, int version) override
        {
            ++calls;
            return Point::Serialize(file, mode, version);
        }
    };
    Stream good;
    Point p;
    p.x = 1;
    p.y = 2;
    ASSERT_EQ(p.SaveObject(good.file, 1), 1); // 16 + 8 bytes
    ASSERT_EQ(good.file.GetLength(), 24u);

    // In the row with version 9, ten sections cannot fit in 8 bytes. The row with 0x10000 has a
    // body long enough for one byte per section, so only the limit can refuse it. With a body of
    // 6, x takes bytes 0 to 3 and y would need 4 to 7, two past the end.
    struct Case
    {
        const char* what;
        int32_t version;
        uint32_t bodyLength;
    } cases[] = {
        {"version 0x7FFFFFFF", 0x7FFFFFFF, 8},
        {"version 0x7FFFFFFE", 0x7FFFFFFE, 8},
        {"more sections than a record of its length holds", 9, 8},
        {"section number over the limit", 0x10000, 0x20000},
        {"second section runs past the body", 1, 6},
        {"first section runs past the body", 1, 2},
    };
    for (const Case& c : cases)
    {
        Stream s;
        s.file.Write("ab", 2); // the record does not start at 0
        // Builds the record from parts: the genuine identifier, the false length and version, then
        // the genuine 8 bytes of x and y.
        s.file.Write(good.Bytes(), 8);
        s.file.Write(&c.bodyLength, 4);
        s.file.Write(&c.version, 4);
        s.file.Write(good.Bytes() + 16, 8);
        // Enough bytes behind it that a long body still fits the stream.
        std::vector<uint8_t> tail(c.bodyLength > 8 ? c.bodyLength - 8 : 0, 0x5A);
        if (!tail.empty())
            s.file.Write(tail.data(), uint32_t(tail.size()));
        s.file.Write("next", 4);

        for (int verify = 0; verify < 2; ++verify)
        {
            s.file.Seek(2, VFile_Base::begin);
            Counting q;
            // These values match the stored ones, so a failed verify comes from the record's shape
            // and not from a difference. The position tells the two apart as well: a mere
            // difference would leave it after the body.
            q.x = 1;
            q.y = 2;
            EXPECT_EQ(verify ? q.VerifyObject(s.file) : q.ReadObject(s.file), 0) << c.what;
            EXPECT_EQ(s.file.GetPosition(), 2u) << c.what;
            // The bound is the same for each case, so the work must not grow with the section
            // count the record claims.
            EXPECT_LE(q.calls, 2u) << c.what;
        }
    }

    // Trailing sections that the class does not read stay allowed.
    Stream newer;
    // The two zeros are overwritten with Point's identifier. Version 3 announces four sections,
    // but the 12 bytes hold only x, y and "zzzz" for z; the read still succeeds and ends at 16 +
    // 12 = 28.
    int32_t head[4] = {0, 0, 12, 3};
    std::memcpy(head, good.Bytes(), 8);
    newer.file.Write(head, sizeof head);
    newer.file.Write(good.Bytes() + 16, 8);
    newer.file.Write("zzzz", 4);
    newer.file.Seek(0, VFile_Base::begin);
    Counting r;
    EXPECT_EQ(r.ReadObject(newer.file), 1);
    EXPECT_EQ(r.y, 2);
    EXPECT_EQ(newer.file.GetPosition(), 28u);
}
