/*
 * Tells scripts about display adapter 0 and keeps one check code for it in a small file in the
 * program's directory. The file holds 20 bytes: the adapter's 16-byte DeviceIdentifier, then the
 * code as 32 bits, low byte first. SaveInfo writes that record and CmpInfo compares both parts, so
 * a code saved under another identifier does not match. GetInfo answers from the same lazily made
 * Direct3D object, which is kept until the checker is destroyed.
 */
#include "lm3dhwchecker.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "d3d9layer.h"
#include "qfxdiskname.h"
#include "qfxmodule.h"
#include "scriptvalue.h"

namespace
{
constexpr char kResultName[] = "VcChkRet.dat";
constexpr size_t kGuidBytes = 16;

// The identifier's bytes as they lie in memory: Data1 to Data3
// little-endian, then Data4.
void GuidBytes(const GUID& g, unsigned char out[kGuidBytes])
{
    // Shifting fixes the byte order whatever the machine's own: Data1 of 0x12345678 is stored as
    // 78 56 34 12.
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<unsigned char>(g.Data1 >> (8 * i));
    for (int i = 0; i < 2; ++i)
    {
        // Data2 fills bytes 4 and 5, Data3 bytes 6 and 7. Changing this layout would make files
        // already saved stop matching.
        out[4 + i] = static_cast<unsigned char>(g.Data2 >> (8 * i));
        out[6 + i] = static_cast<unsigned char>(g.Data3 >> (8 * i));
    }
    std::memcpy(out + 8, g.Data4, 8);
}

VREF Text(const char* s)
{
    return VREF(new script::StringObject(s));
}

VREF Long(long v)
{
    return VREF(new script::LongObject(v));
}

// The components as script values of their own kinds (a text among
// numbers): an array of them.
VREF Values(std::initializer_list<VREF> items)
{
    auto* array = new script::ArrayObject();
    // The reference is taken before the items are pushed, so the array has an owner while it is
    // filled; the raw pointer is kept only to call push.
    VREF held(array);
    for (const VREF& v : items)
        array->push(v.get());
    return held;
}
} // namespace

LM3D_HwChecker::LM3D_HwChecker() : m_strResultPath(ResultPathFor(qfxGetProgramPath())) {}

IDirect3D9* LM3D_HwChecker::get_D3D()
{
    // Made on first use: the class's prototype is built when the plug-in
    // starts, and a Direct3D object there would start the graphics driver
    // in every process that loads the plug-in.
    if (!m_pD3D && !m_bD3DTried)
    {
        // Marked before the attempt, so a failed creation is not repeated; later calls then return
        // null at once.
        m_bD3DTried = true;
        m_pD3D = Direct3DCreate9(D3D_SDK_VERSION);
    }
    return m_pD3D;
}

LM3D_HwChecker::~LM3D_HwChecker()
{
    if (m_pD3D)
        m_pD3D->Release();
    m_pD3D = nullptr;
}

// Keeps everything up to and including the last slash of either kind: for C:\game\app.exe the
// slash is at index 7, so the first 8 characters are kept and the file name follows. A path
// without a slash gives the bare name, which is relative to the current directory.
std::string LM3D_HwChecker::ResultPathFor(const std::string& programPath)
{
    const size_t slash = programPath.find_last_of("/\\");
    if (programPath.empty() || slash == std::string::npos)
        return kResultName;
    return programPath.substr(0, slash + 1) + kResultName;
}

bool LM3D_HwChecker::Identifier(D3DADAPTER_IDENTIFIER9& out)
{
    // Cleared first, so a failed query does not leave old data behind; callers must still test the
    // answer.
    out = D3DADAPTER_IDENTIFIER9{};
    IDirect3D9* d3d = get_D3D();
    return d3d && SUCCEEDED(d3d->GetAdapterIdentifier(0, 0, &out));
}

// Answers 0 only for a full match. A missing adapter, a missing or short file, another identifier
// or another code all give 1.
int LM3D_HwChecker::CmpInfo(int32_t code)
{
    D3DADAPTER_IDENTIFIER9 id;
    if (!Identifier(id))
        return 1;
    FILE* f = qfx::disk::FOpen(m_strResultPath.c_str(), "rb");
    if (!f)
        return 1;
    unsigned char want[kGuidBytes], stored[kGuidBytes + 4];
    GuidBytes(id.DeviceIdentifier, want);
    int answer = 1;
    // The record is read as one 20-byte item, so a shorter file fails here before any stored byte
    // is used.
    if (std::fread(stored, sizeof stored, 1, f) == 1 && std::memcmp(stored, want, kGuidBytes) == 0)
    {
        // Each byte is widened to unsigned before the shift, so a high bit in the last byte cannot
        // overflow a signed int. FE FF FF FF gives 0xFFFFFFFE, which is -2 as a code.
        const uint32_t value = uint32_t(stored[16]) | uint32_t(stored[17]) << 8 | uint32_t(stored[18]) << 16 |
                               uint32_t(stored[19]) << 24;
        answer = static_cast<int32_t>(value) == code ? 0 : 1;
    }
    std::fclose(f);
    return answer;
}

// Answers 1 for success, the reverse of CmpInfo, where 0 is the good answer.
int LM3D_HwChecker::SaveInfo(int32_t code)
{
    D3DADAPTER_IDENTIFIER9 id;
    // The adapter is asked first: a failure leaves the stored result as it
    // was rather than an empty file.
    if (!Identifier(id))
        return 0;
    unsigned char bytes[kGuidBytes + 4];
    GuidBytes(id.DeviceIdentifier, bytes);
    const uint32_t value = static_cast<uint32_t>(code);
    for (int i = 0; i < 4; ++i)
        bytes[16 + i] = static_cast<unsigned char>(value >> (8 * i));
    FILE* f = qfx::disk::FOpen(m_strResultPath.c_str(), "wb");
    if (!f)
        return 0;
    const bool written = std::fwrite(bytes, sizeof bytes, 1, f) == 1;
    // The close stands first so that it runs even after a failed write. It also counts towards
    // success, because buffered bytes may reach the disk only then.
    return std::fclose(f) == 0 && written ? 1 : 0;
}

// A reported size of zero counts as unknown, like a missing description, and gives -1. Otherwise
// bytes are rounded down to KB: 536870912 gives 524288.
long LM3D_HwChecker::VideoMemoryKB()
{
    const D3D9AdapterDescription* d = D3D9AdapterDescriptionOf(get_D3D());
    if (!d || d->adapters.empty() || d->adapters[0].localVideoMemory == 0)
        return -1;
    return static_cast<long>(d->adapters[0].localVideoMemory / 1024);
}

const script::MemberTable& LM3D_HwChecker::scriptMemberTable()
{
    using M = script::Members<LM3D_HwChecker>;
    using C = LM3D_HwChecker;
    using script::MemberArgs;
    using script::Ret;
    static const script::MemberTable t = script::MemberTable::make<LM3D_HwChecker, Item>({
        M::method("GetInfo",
                  [](C& c, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      const std::string kind(a.text(0));
                      if (kind == "Id")
                      {
                          D3DADAPTER_IDENTIFIER9 id;
                          if (!c.Identifier(id))
                              return Ret::ok();
                          // The description is a fixed array, so its last byte is forced to zero
                          // before it is read as a C string.
                          id.Description[sizeof id.Description - 1] = 0;
                          return Ret::object(Values({Text(id.Description), Long(long(id.VendorId)),
                                                     Long(long(id.DeviceId)), Long(long(id.SubSysId))})
                                                 .get());
                      }
                      if (kind == "Shader")
                      {
                          D3DCAPS9 caps{};
                          if (!c.get_D3D() || FAILED(c.get_D3D()->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps)))
                              return Ret::ok();
                          char ps[16], vs[16];
                          // The major version is in the second byte and the minor in the lowest:
                          // 0xFFFF0300 prints as 3.0. The longest result, 255.255, fits the
                          // buffer.
                          std::snprintf(ps, sizeof ps, "%u.%u", unsigned((caps.PixelShaderVersion >> 8) & 0xFF),
                                        unsigned(caps.PixelShaderVersion & 0xFF));
                          std::snprintf(vs, sizeof vs, "%u.%u", unsigned((caps.VertexShaderVersion >> 8) & 0xFF),
                                        unsigned(caps.VertexShaderVersion & 0xFF));
                          return Ret::object(Values({Text(ps), Text(vs)}).get());
                      }
                      if (kind == "Mem")
                      {
                          const long kb = c.VideoMemoryKB();
                          return kb < 0 ? Ret::ok() : Ret::integer(kb);
                      }
                      // An unknown kind gives an empty answer, not an error; only a call without
                      // arguments is an error. The kinds are compared with their case.
                      return Ret::ok();
                  }).doc("(\"Id\", \"Shader\" or \"Mem\") the adapter's description and ids, its pixel and vertex shader versions, or its video memory in KB; nothing when unknown"),
        M::method("CmpInfo",
                  [](C& c, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      return Ret::integer(c.CmpInfo(static_cast<int32_t>(a.toLong(0))));
                  }).doc("(code) 0 when the result saved beside the program is this code on this adapter, else 1"),
        M::method("SaveInfo",
                  [](C& c, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      return Ret::integer(c.SaveInfo(static_cast<int32_t>(a.toLong(0))));
                  }).doc("(code) saves the code for this adapter beside the program: 1 when written"),
    });
    return t;
}
