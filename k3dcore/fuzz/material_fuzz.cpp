// The material node loader on generated nodes, and the editor's property
// setters on arbitrary text. The input is a small program read from the
// front: a byte of switches (read the texture names or not), then for each
// of the eighteen named values its kind (absent, the right kind with a given
// or a typical value, another kind), the data block's length and bytes,
// and last a few property writes (which property, what text). The node is
// written with our XBC writer, read back as a file and loaded.
//
// What must hold: no read or write outside the data; a value of the wrong
// kind that is read raises qfx_bad_cast and leaves the atom as it was, and
// nothing else raises; a loaded order word has no legacy bit and, below
// version 2, only the converted bits; a short block leaves no vertex
// texture count; what loaded saves and loads again the same; building and
// restoring with damaged counts stay within the slots.
//
// With ORVANE_FUZZ_SEEDS set to a folder, writes the seed corpus there and
// ends.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codepage.h"
#include "k3dmaterial.h"
#include "fuzzprogram.h"
#include "modelfiles.h"

namespace
{
using fuzzprogram::Check;
using fuzzprogram::Program;
using modeltest::Bytes;

enum Kind : uint8_t
{
    kAbsent,
    kGiven,
    kTypical,
    kWrong,
};

enum Type
{
    Int,
    Float,
    Name,
};

struct Key
{
    const char* name;
    Type type;
    bool textureName; // read only with the names
};

const Key kKeys[] = {
    {"AlphaRef", Int, false},  {"Version", Int, false},    {"t0", Name, true},      {"t1", Name, true},
    {"t2", Name, true},        {"t3", Name, true},         {"t4", Name, true},      {"t5", Name, true},
    {"t6", Name, true},        {"t7", Name, true},         {"vt0", Name, true},     {"vt1", Name, true},
    {"vt2", Name, true},       {"vt3", Name, true},        {"shader", Name, false}, {"tech", Int, false},
    {"fresnel", Float, false}, {"outscale", Float, false},
};
constexpr size_t kKeyCount = sizeof kKeys / sizeof kKeys[0];

// A name of up to 23 UTF-16 units, stopping at a zero unit.
qfx_unicode::XString WideName(Program& in)
{
    std::u16string units;
    for (uint8_t n = in.U8() % 24; n; --n)
        if (const char16_t u = in.U16())
            units.push_back(u);
    return qfx_unicode::XString(units.c_str());
}

void PutValue(XbcNodeWriter* node, const Key& key, Kind kind, Program& in)
{
    if (kind == kWrong)
    {
        // Another kind than the key's: a text for numbers, a number for
        // names, and a float for integers and the other way round.
        switch (in.U8() % 3)
        {
        case 0:
            if (key.type == Name)
                node->SetValueI(key.name, 1);
            else
                node->SetValueW(key.name, qfx_unicode::XString(u"1"));
            break;
        case 1:
            if (key.type == Int)
                node->SetValueF(key.name, 1.0f);
            else
                node->SetValueI(key.name, 1);
            break;
        default:
            if (key.type == Name)
                node->SetValueS(key.name, qfx_singlebyte::XString("a.dds"));
            else
                node->SetValueI64(key.name, 1);
            break;
        }
        return;
    }
    switch (key.type)
    {
    case Int:
        if (kind == kTypical)
            node->SetValueDW(key.name, std::strcmp(key.name, "Version") == 0 ? 2 : 0x80FF0000u);
        else
            node->SetValueDW(key.name, in.U32());
        break;
    case Float:
    {
        float f = 0.5f;
        if (kind == kGiven)
        {
            const uint32_t bits = in.U32();
            std::memcpy(&f, &bits, 4);
        }
        node->SetValueF(key.name, f);
        break;
    }
    case Name:
        node->SetValueW(key.name, kind == kTypical ? qfx_unicode::XString(u"纹理.dds") : WideName(in));
        break;
    }
}

bool SameBytes(const void* a, const void* b, size_t n)
{
    return std::memcmp(a, b, n) == 0;
}

// Every stored field, names included (compared as loaded), float bits and
// all.
bool SameMaterial(const k3d::_SharedMtlAtom& a, const k3d::_SharedMtlAtom& b)
{
    bool same = a.m_dwRefColor == b.m_dwRefColor && a.m_uTechnique == b.m_uTechnique &&
                SameBytes(&a.m_fFresnelAmount, &b.m_fFresnelAmount, 4) &&
                SameBytes(&a.m_fOutColorScale, &b.m_fOutColorScale, 4) && SameBytes(&a.Mtl, &b.Mtl, 92) &&
                std::strcmp(a.ShaderFile, b.ShaderFile) == 0;
    for (int i = 0; i < 8; ++i)
        same = same && std::strcmp(a.TextFile[i], b.TextFile[i]) == 0;
    for (int i = 0; i < 4; ++i)
        same = same && std::strcmp(a.VSTextFile[i], b.VSTextFile[i]) == 0;
    return same;
}

// A name that comes back the same through UTF-16.
bool RoundTrips(const qfx_singlebyte::XString& name)
{
    const std::string narrow(name, size_t(name.GetLength()));
    return codepage::Utf16ToGbk(codepage::GbkToUtf16(narrow)) == narrow;
}

// Saved and loaded into a new atom, the material comes back the same
// (names that survive UTF-16 only).
void ReloadsTheSame(const k3d::_SharedMtlAtom& atom)
{
    XbcFileWrite saved;
    Check(atom.Save(saved.AddNode("Mtl")) == 1);
    REF<XbcFile> again = modeltest::ReadBack(saved);
    Check(again && again->GetNode("Mtl"));
    k3d::_SharedMtlAtom reloaded;
    Check(reloaded.Load(again->GetNode("Mtl"), true) == 1);
    bool namesTravel = RoundTrips(atom.ShaderFile);
    for (int i = 0; i < 8; ++i)
        namesTravel = namesTravel && RoundTrips(atom.TextFile[i]);
    for (int i = 0; i < 4; ++i)
        namesTravel = namesTravel && RoundTrips(atom.VSTextFile[i]);
    if (namesTravel)
        Check(SameMaterial(reloaded, atom));
}

k3d::_Device* Device()
{
    return modeltest::NullDevice("k3d_material_fuzz");
}

void FuzzProperties(Program& in, k3d::_SharedMtlAtom& atom)
{
    ATL::CComPtr<IPropertyExtraction> set = atom.CreatePropertyExtraction();
    Check(set != nullptr);
    std::vector<PropertyDescribe*> all;
    for (auto& [group, list] : *set->GetPropertySet())
        all.insert(all.end(), list.begin(), list.end());
    Check(all.size() == 34);
    for (uint8_t writes = in.U8() % 5; writes; --writes)
    {
        PropertyDescribe* p = all[in.U8() % all.size()];
        std::string text;
        for (uint8_t n = in.U8() % 16; n; --n)
            if (const char c = char(in.U8()))
                text.push_back(c);
        Check(p->SetValue(text.c_str()) == 1);
        qfx_singlebyte::XString value;
        Check(p->GetValue(value) == 1);
    }
}

void FuzzOne(Program& in)
{
    const uint8_t switches = in.U8();
    const bool readNames = switches & 1;
    XbcFileWrite writer;
    XbcNodeWriter* node = writer.AddNode("Mtl");
    bool wrongRead = false;
    int32_t version = 0;
    bool versionSet = false;
    for (const Key& key : kKeys)
    {
        const Kind kind = Kind(in.U8() % 4);
        if (kind == kAbsent)
            continue;
        if (kind == kWrong && (readNames || !key.textureName))
            wrongRead = true;
        PutValue(node, key, kind, in);
        if (std::strcmp(key.name, "Version") == 0 && kind != kWrong)
            versionSet = true;
    }
    const Bytes block = in.Take(in.U8() % 121);
    if (!block.empty())
        node->m_data.Write(block.data(), uint32_t(block.size()));

    REF<XbcFile> doc = modeltest::ReadBack(writer);
    Check(doc != nullptr);
    XbcNode* read = doc->GetNode("Mtl");
    Check(read != nullptr);
    if (versionSet)
        read->GetValueI("Version", version);

    k3d::_SharedMtlAtom atom;
    atom.TextFile[1] = "mine.dds";
    atom.Mtl.dwVSTextureStage = 3;
    const k3d::_SharedMtlAtom before = atom;
    try
    {
        Check(atom.Load(read, readNames) == 1);
        Check(!wrongRead);
    }
    catch (const qfx_bad_cast&)
    {
        Check(wrongRead);
        Check(SameMaterial(atom, before));
        return;
    }
    const DWORD order = atom.Mtl.dwOrder;
    Check((order & k3d::MtlDesc::kLegacyBit) == 0);
    if (version < 2)
        Check((order & ~0xFFFu) == 0 && atom.Mtl.get_Layer() == 5);
    if (block.size() < 92)
        Check(atom.Mtl.dwVSTextureStage == 0);
    if (!readNames)
        Check(std::strcmp(atom.TextFile[1], "mine.dds") == 0);

    // Saved and loaded again: the same material, no conversion left to do.
    ReloadsTheSame(atom);
    // Damaged counts: the names gone (nothing to look for on disk) and no
    // effect to register, building walks the slots only.
    if (k3d::_Device* device = Device())
    {
        atom.FinalCleanup();
        atom.ShaderFile.Empty();
        Check(atom.Build(device) == 1 && atom.RestoreTex(device) == 1);
        Check(atom.m_uShader == 0);
    }
    // Written through the editor: still a material that reloads as it is.
    FuzzProperties(in, atom);
    ReloadsTheSame(atom);
}

void WriteSeeds(const std::string& folder)
{
    std::vector<std::pair<std::string, Bytes>> seeds;
    auto seed = [&](const char* name, uint8_t switches, std::vector<uint8_t> kinds, uint8_t blockLength)
    {
        Bytes p{switches};
        for (size_t i = 0; i < kKeyCount; ++i)
            p.push_back(i < kinds.size() ? kinds[i] : kAbsent);
        p.push_back(blockLength);
        for (uint8_t i = 0; i < blockLength; ++i)
            p.push_back(uint8_t(i == 72 ? 0x03 : i == 75 ? 0x80 : i == 68 ? 12 : 0));
        p.insert(p.end(), {2, 3, 3, '2', '0', '0', 0, 5, 'x', 'y', 'z', '/', 'a'});
        seeds.push_back({name, p});
    };
    std::vector<uint8_t> typical(kKeyCount, kTypical);
    seed("whole", 1, typical, 92);
    seed("old_order", 1, {kAbsent}, 92);
    seed("short_block", 0, typical, 88);
    std::vector<uint8_t> wrong = typical;
    wrong[16] = kWrong;
    seed("wrong_fresnel", 1, wrong, 92);
    modeltest::WriteSeedFiles(folder, seeds);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzprogram::WriteSeedsOnRequest(WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Program in(data, size);
    FuzzOne(in);
    return 0;
}
