// The device profile: defaults, the stream record, the adjustment to the
// adapter's filter and point-size capabilities, the ids and the editor
// properties.
#include <gtest/gtest.h>

#include <cstring>

#include "k3ddevice.h"
#include "qfxmemfile.h"

namespace
{
// Copies the bytes into 32-bit words without casting the pointer, so the source needs no
// alignment. A remainder of fewer than 4 bytes is dropped; the 124-byte record gives exactly 31
// words.
std::vector<uint32_t> Words(const void* data, size_t bytes)
{
    std::vector<uint32_t> words(bytes / 4);
    std::memcpy(words.data(), data, words.size() * 4);
    return words;
}

// Gives the bit pattern of a float, not its converted value, so that it can stand among the
// integer words of a record. For example, 2.5f becomes 0x40200000.
uint32_t Bits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}
} // namespace

TEST(Profile, AFreshProfileHoldsTheDefaults)
{
    k3d::_Profile p;
    // Gathering the integer fields in one list lets a single comparison show every difference. The
    // order here is not the stream's, so do not use it as a guide to the record. The float fields
    // are compared one by one below.
    const std::vector<uint32_t> dwords = {p.m_dwTexFilter,
                                          p.m_dwMipFilter,
                                          p.m_dwMinFilter,
                                          p.m_dwMagFilter,
                                          p.m_dwMaxAnisotropy,
                                          p.m_dwMaxMipLevel,
                                          p.m_dwSpareColor,
                                          p.m_dwFillMode,
                                          p.m_dwShadeMode,
                                          p.m_bDitherEnable,
                                          p.m_bFogEnable,
                                          p.m_bRangeFogEnable,
                                          p.m_dwFogMode,
                                          p.m_dwFogColor,
                                          p.m_dwColorWriteEnable,
                                          p.m_bAntialiasedLine,
                                          p.m_bMultiSampleAntialias,
                                          p.m_dwCullMode,
                                          p.m_dwZEnable,
                                          p.m_LightMethod,
                                          p.m_dwAmbient,
                                          p.m_bColorVertex,
                                          p.m_dwAmbientMaterialSource,
                                          p.m_dwDiffuseMaterialSource,
                                          p.m_dwSpecularMaterialSource,
                                          p.m_dwEmissiveMaterialSource,
                                          p.m_dwSpare1,
                                          p.m_dwBackBufferCount,
                                          p.m_dwSpare2,
                                          p.m_ShadowMethod};
    // Read the values against the list above by position: the second is the mip filter at 1, which
    // is point in Direct3D, while the minifying and magnifying filters are 2, linear.
    EXPECT_EQ(dwords, (std::vector<uint32_t>{2, 1, 2, 2, 1, 0,          0x00FF00FF, 3, 2, 0, 0, 0, 3, 0, 0xF,
                                             0, 1, 3, 1, 0, 0xFFFFFFFF, 1,          0, 1, 0, 0, 0, 1, 1, 0}));
    EXPECT_EQ(p.m_fFogStart, 1.0f);
    EXPECT_EQ(p.m_fFogEnd, 500.0f);
    EXPECT_EQ(p.m_fFogDensity, 0.66f);
    EXPECT_EQ(p.m_fPointSizeMax, 1.0f);
}

// The record has 11 integers, 3 fog floats and 17 more integers, 31 words of 4 bytes or 124 bytes.
// The fog switch, the ambient colour and the largest point size are not part of it. A change to
// the order or number of these words breaks reading of data already stored.
TEST(Profile, TheRecordIs124BytesInStreamOrderAndSkipsThreeFields)
{
    k3d::_Profile source;
    // Distinct values, so that the order shows.
    uint32_t next = 100;
    // The pointers are listed in stream order and numbered 100 to 110, so each expected word names
    // its field by its value.
    for (DWORD* f :
         {&source.m_dwTexFilter, &source.m_dwMipFilter, &source.m_dwMinFilter, &source.m_dwMagFilter,
          &source.m_dwMaxMipLevel, &source.m_dwSpareColor, &source.m_dwFillMode, &source.m_dwShadeMode,
          &source.m_bDitherEnable, &source.m_bRangeFogEnable, &source.m_dwFogMode})
        *f = next++;
    source.m_fFogStart = 2.5f;
    source.m_fFogEnd = 300.0f;
    source.m_fFogDensity = 0.25f;
    next = 200;
    // The second run, 200 to 216, follows the three floats. Here m_dwBackBufferCount is sixth and
    // gets 205, and m_dwMaxAnisotropy comes near the end with 215, far from the other filter
    // fields.
    for (DWORD* f : {&source.m_dwFogColor, &source.m_dwColorWriteEnable, &source.m_bAntialiasedLine,
                     &source.m_bMultiSampleAntialias, &source.m_dwSpare1, &source.m_dwBackBufferCount,
                     &source.m_dwSpare2, &source.m_dwCullMode, &source.m_dwZEnable, &source.m_LightMethod,
                     &source.m_bColorVertex, &source.m_dwAmbientMaterialSource,
                     &source.m_dwDiffuseMaterialSource, &source.m_dwSpecularMaterialSource,
                     &source.m_dwEmissiveMaterialSource, &source.m_dwMaxAnisotropy, &source.m_ShadowMethod})
        *f = next++;
    // These three fields get values that appear nowhere in the expected words, so writing one of
    // them by mistake would change both the length and the comparison.
    source.m_bFogEnable = 7;
    source.m_dwAmbient = 8;
    source.m_fPointSizeMax = 9.0f;

    VMemFile out;
    out.Open(nullptr, 0);
    // Direction 1 writes and 0 reads; the last argument is the version. The result is 0 even for
    // calls that do nothing, so the length has to be checked to know that a record was written.
    EXPECT_EQ(source.Serialize(&out, 1, 0), 0);
    ASSERT_EQ(out.GetLength(), 124u);
    std::vector<uint32_t> expected = {100, 101, 102, 103, 104,        105,          106,
                                      107, 108, 109, 110, Bits(2.5f), Bits(300.0f), Bits(0.25f)};
    for (uint32_t v = 200; v < 217; ++v)
        expected.push_back(v);
    EXPECT_EQ(Words(out.GetMemory(), 124), expected);

    // The record is copied out, so the reading half works on its own bytes and not on the memory
    // of the file that wrote them.
    std::vector<uint8_t> record(static_cast<const uint8_t*>(out.GetMemory()),
                                static_cast<const uint8_t*>(out.GetMemory()) + 124);
    VMemFile in;
    in.Open(record.data(), 124);
    k3d::_Profile target;
    // Values unlike both the defaults and the source's 7, 8 and 9, so the checks at the end can
    // tell an untouched field from one that was loaded or reset.
    target.m_bFogEnable = 1;
    target.m_dwAmbient = 0x123;
    target.m_fPointSizeMax = 4.0f;
    EXPECT_EQ(target.Serialize(&in, 0, 0), 0);
    EXPECT_EQ(target.m_dwTexFilter, 100u);
    EXPECT_EQ(target.m_dwFogMode, 110u);
    EXPECT_EQ(target.m_fFogEnd, 300.0f);
    EXPECT_EQ(target.m_dwBackBufferCount, 205u);
    EXPECT_EQ(target.m_dwMaxAnisotropy, 215u);
    EXPECT_EQ(target.m_ShadowMethod, 216u);
    // Not in the record: left as they were.
    EXPECT_EQ(target.m_bFogEnable, 1u);
    EXPECT_EQ(target.m_dwAmbient, 0x123u);
    EXPECT_EQ(target.m_fPointSizeMax, 4.0f);
}

// Only version 0 with direction 0 or 1 moves data. Each other pair tried here returns 0 as well
// and leaves the file and the profile alone.
TEST(Profile, AnotherVersionOrDirectionNeitherReadsNorWrites)
{
    for (auto [direction, version] : {std::pair{1, 1}, std::pair{2, 0}, std::pair{0, 1}, std::pair{-1, 0}})
    {
        // Folds the pair into one number for the failure message: direction 2 with version 0 shows
        // as 20, direction 0 with version 1 as 1.
        SCOPED_TRACE(direction * 10 + version);
        k3d::_Profile p;
        VMemFile out;
        out.Open(nullptr, 0);
        EXPECT_EQ(p.Serialize(&out, direction, version), 0);
        EXPECT_EQ(out.GetLength(), 0u);

        // A full record of 31 words, so a refused read cannot be explained by a lack of data. If
        // it were read, the position would move to 124 and m_dwTexFilter would turn from its
        // default 2 into 77.
        uint32_t block[31];
        std::fill(std::begin(block), std::end(block), 77u);
        VMemFile in;
        in.Open(block, sizeof block);
        EXPECT_EQ(p.Serialize(&in, direction, version), 0);
        EXPECT_EQ(in.GetPosition(), 0u);
        EXPECT_EQ(p.m_dwTexFilter, 2u);
    }
}

// A filter the adapter lacks steps down to the next one it has: gaussian 7, pyramidal 6,
// anisotropic 3, linear 2, point 1, then 0 for none. The mip filter goes from 2 to 1 to 0.
// Minifying and magnifying filters are tested against their own capability bits.
TEST(Profile, FiltersDegradeToWhatTheAdapterOffers)
{
    constexpr DWORD minPoint = D3DPTFILTERCAPS_MINFPOINT, minLinear = D3DPTFILTERCAPS_MINFLINEAR,
                    minAniso = D3DPTFILTERCAPS_MINFANISOTROPIC, magPoint = D3DPTFILTERCAPS_MAGFPOINT,
                    magLinear = D3DPTFILTERCAPS_MAGFLINEAR, magAniso = D3DPTFILTERCAPS_MAGFANISOTROPIC,
                    mipPoint = D3DPTFILTERCAPS_MIPFPOINT, mipLinear = D3DPTFILTERCAPS_MIPFLINEAR;
    struct Case
    {
        const char* what;
        DWORD caps;
        DWORD minIn, magIn, mipIn;
        DWORD minOut, magOut, mipOut;
    };
    // Traced for the first row: 7 has no gaussian, pyramidal or anisotropic bit and lands on
    // linear, 2. With point bits only, 3 also skips linear and becomes 1. Values outside the
    // steps, such as 4 and 5, or 3 for the mip filter, pass through even when no capability is
    // set.
    const Case cases[] = {
        {"gaussian with point and linear only",
         minPoint | minLinear | magPoint | magLinear | mipPoint | mipLinear, 7, 7, 2, 2, 2, 2},
        {"anisotropic without anisotropy", minPoint | minLinear | magPoint | magLinear | mipPoint, 3, 3, 1, 2,
         2, 1},
        {"anisotropic with point only", minPoint | magPoint | mipPoint, 3, 3, 1, 1, 1, 1},
        {"linear with nothing", 0, 2, 2, 2, 0, 0, 0},
        {"pyramidal with the quad bits", 0x800 | 0x8000000, 6, 6, 1, 6, 6, 0},
        {"gaussian with pyramidal and anisotropy", 0x800 | minAniso | 0x8000000 | magAniso, 7, 7, 0, 6, 6, 0},
        {"values the chain does not name stay", 0, 4, 5, 3, 4, 5, 3},
        {"linear mip without linear", mipPoint, 0, 0, 2, 0, 0, 1},
        {"everything offered",
         0x1000 | 0x800 | minAniso | minLinear | minPoint | 0x10000000 | 0x8000000 | magAniso | magLinear |
             magPoint | mipLinear | mipPoint,
         7, 7, 2, 7, 7, 2},
    };
    k3d::_Device device;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        device.m_Caps.TextureFilterCaps = c.caps;
        // AdjustToCaps also limits the point size. A limit well above the profile's default of 1
        // keeps that part out of the filter cases.
        device.m_Caps.MaxPointSize = 64.0f;
        // The adjustment overwrites the profile's own fields, so each row needs a new one; a
        // filter already lowered would not climb back.
        k3d::_Profile p;
        p.m_dwMinFilter = c.minIn;
        p.m_dwMagFilter = c.magIn;
        p.m_dwMipFilter = c.mipIn;
        p.AdjustToCaps(&device);
        EXPECT_EQ(p.m_dwMinFilter, c.minOut);
        EXPECT_EQ(p.m_dwMagFilter, c.magOut);
        EXPECT_EQ(p.m_dwMipFilter, c.mipOut);
    }
}

// The field takes the smaller of its own value and the adapter's: 64 against 10 gives 10, while
// 0.5 against 10 stays 0.5, so a small limit is never raised.
TEST(Profile, ThePointSizeLimitIsLoweredToTheAdapters)
{
    k3d::_Device device;
    device.m_Caps.MaxPointSize = 10.0f;
    k3d::_Profile p;
    p.m_fPointSizeMax = 64.0f;
    p.AdjustToCaps(&device);
    EXPECT_EQ(p.m_fPointSizeMax, 10.0f);
    p.m_fPointSizeMax = 0.5f;
    p.AdjustToCaps(&device);
    EXPECT_EQ(p.m_fPointSizeMax, 0.5f);
}

TEST(Profile, AnswersItsTwoIdsAndTheSecondInterfaceForwards)
{
    auto* p = new k3d::_Profile;
    for (uint64_t iid : {uint64_t(0), k3d::IID_Profile, k3d::IID_Profile2})
    {
        void* out = nullptr;
        EXPECT_EQ(p->QueryInterface(iid, &out), 1);
        // The cast selects the VIUnknown base, the pointer every one of these ids must yield, so
        // that two interfaces of one object compare equal.
        EXPECT_EQ(out, static_cast<VIUnknown*>(p));
        // Gives back the reference the successful query added. The one from creation remains, so p
        // lives on through the loop.
        p->Release();
    }
    // Starts out non-null so that the check below proves a refused query clears the pointer.
    void* out = p;
    EXPECT_EQ(p->QueryInterface(k3d::IID_ResInterface, &out), 0);
    EXPECT_EQ(out, nullptr);

    // Properties() adds no reference of its own, and both interfaces share one count. It goes from
    // 1 to 2 with AddRef, to 3 with the query, then back to 2 and 1; the last Release through p
    // frees the object.
    k3d::_ProfileProperties* second = p->Properties();
    EXPECT_EQ(second->AddRef(), 2);
    EXPECT_EQ(second->QueryInterface(k3d::IID_Profile2, &out), 1);
    EXPECT_EQ(out, static_cast<VIUnknown*>(p));
    EXPECT_EQ(second->Release(), 2);
    EXPECT_EQ(second->Release(), 1);
    p->Release();
}

TEST(Profile, TheEditorShowsFourFieldsWithTheirTextsAndRules)
{
    REF<k3d::_Profile> p(new k3d::_Profile);
    ATL::CComPtr<IPropertyExtraction> set = p->Properties()->CreatePropertyExtraction();
    ASSERT_NE(set.p, nullptr);
    const auto& list = set->GetPropertySet()->at("");
    ASSERT_EQ(list.size(), 4u);
    struct Expected
    {
        const char* id;
        const char* name;
        const char* editor;
        const char* rule;
    };
    const Expected expected[] = {
        {"m_bFogEnable", "开启雾", "BoolBox", nullptr},
        {"m_LightMethod", "光照算法", "Enum",
         "<enum><list text='没有光照' value='0'/><list text='顶点光照' value='1'/><list text='逐像素光照' "
         "value='2'/></enum>"},
        {"m_dwAmbient", "环境色", "Color", nullptr},
        {"m_dwBackBufferCount", "缓冲区个数", "Enum",
         "<enum><list text='One' value='1'/><list text='Two' value='2'/></enum>"},
    };
    // Entries are matched by position, so the order in which the fields are shown is fixed here
    // along with their texts. Fields without a rule must return null, not an empty text.
    for (size_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(expected[i].id);
        auto* v = static_cast<PropertyExtractionBase::VariableBase*>(list[i]);
        EXPECT_STREQ(v->GetId(), expected[i].id);
        EXPECT_STREQ(v->GetName(), expected[i].name);
        EXPECT_STREQ(v->GetEditor(), expected[i].editor);
        if (expected[i].rule)
            EXPECT_STREQ(v->GetRule(), expected[i].rule);
        else
            EXPECT_EQ(v->GetRule(), nullptr);
        EXPECT_EQ(v->GetDescribe(), nullptr);
        EXPECT_EQ(v->IsReadOnly(), 0);
    }

    // The same bits, 0xFFFFFFFF, read as "-1" in the fog switch and as "4294967295" in the ambient
    // colour, so the two need different conversions both ways.
    qfx_singlebyte::XString text;
    // The fog switch is signed text; the others unsigned decimal.
    EXPECT_EQ(list[0]->SetValue("-1"), 1);
    EXPECT_EQ(p->m_bFogEnable, 0xFFFFFFFFu);
    list[0]->GetValue(text);
    EXPECT_STREQ(text, "-1");
    EXPECT_EQ(list[1]->SetValue("2"), 1);
    EXPECT_EQ(p->m_LightMethod, 2u);
    EXPECT_EQ(list[2]->SetValue("4294967295"), 1);
    EXPECT_EQ(p->m_dwAmbient, 0xFFFFFFFFu);
    list[2]->GetValue(text);
    EXPECT_STREQ(text, "4294967295");
    // Set on the profile directly and then read through the list, which shows that an entry refers
    // to the live field and holds no copy of its value.
    p->m_dwBackBufferCount = 2;
    list[3]->GetValue(text);
    EXPECT_STREQ(text, "2");

    // The set keeps the profile alive while an editor holds it.
    k3d::_Profile* raw = p.get();
    p = nullptr;
    EXPECT_EQ(list[1]->SetValue("1"), 1);
    EXPECT_EQ(raw->m_LightMethod, 1u);
}
