// Object records from arbitrary bytes: read, verify, skip and create. Every
// call must return, with the stream inside the data, and a refused record
// must leave the stream where it was.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "qfxmemfile.h"
#include "viserialize.h"

namespace
{
// Sections of different sizes: 0 a 4-byte number, 1 a counted string (at
// most 64 bytes), 2 a byte, 3 two numbers; later sections hold nothing.
class Sample : public VIObject, public VISerialize
{
public:
    int32_t a = 0, c = 0, d = 0;
    uint8_t b = 0;
    char text[64] = {};

    const VRunTimeTypeInfo* GetRuntimeClass() const override { return &sm_classRuntime; }
    int QueryInterface(uint64_t iid, void** out) override { return VIObject::QueryInterface(iid, out); }
    int AddRef() override { return VIObject::AddRef(); }
    int Release() override { return VIObject::Release(); }

    int Serialize(VFile_Base& file, int mode, int version) override
    {
        switch (version)
        {
        case 0:
            return Field(file, mode, &a, 4);
        case 1:
        {
            uint8_t n = uint8_t(std::strlen(text));
            if (mode == modeWrite)
                return file.Write(&n, 1) == 1 && file.Write(text, n) == n;
            uint8_t stored = 0;
            char buf[64];
            if (file.Read(&stored, 1) != 1 || stored >= sizeof text || file.Read(buf, stored) != stored ||
                std::memchr(buf, 0, stored))
                return mode == modeVerify ? 1 : 0;
            if (mode == modeVerify)
                return stored != n || std::memcmp(buf, text, n) != 0;
            std::memcpy(text, buf, stored);
            text[stored] = 0;
            return 1;
        }
        case 2:
            return Field(file, mode, &b, 1);
        case 3:
            return Field(file, mode, &c, 4) && Field(file, mode, &d, 4);
        default:
            return mode == modeVerify ? 0 : 1;
        }
    }
    static const VRunTimeTypeInfoImpl<Sample> sm_classRuntime;

private:
    // Reads, writes or compares one field; verify returns nonzero on a
    // difference, the others nonzero on success.
    static int Field(VFile_Base& file, int mode, void* field, uint32_t n)
    {
        if (mode == modeWrite)
            return file.Write(field, n) == n;
        uint8_t stored[64];
        if (file.Read(stored, n) != n)
            return mode == modeVerify ? 1 : 0;
        if (mode == modeVerify)
            return std::memcmp(stored, field, n) != 0;
        std::memcpy(field, stored, n);
        return 1;
    }
};
const VRunTimeTypeInfoImpl<Sample> Sample::sm_classRuntime(qfxMakeId(0x5e71a1, 0x0f022), 1, "FuzzSample",
                                                           &VIObject::sm_classRuntime);
VRTTIAutoRegister s_sample(Sample::sm_classRuntime);

void Check(bool ok)
{
    if (!ok)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 1 << 20)
        return 0;
    // The first byte picks where the records start; the rest is the stream.
    const uint32_t start = data[0] % 8;
    VMemFile file;
    file.Open(nullptr, 0);
    file.Write(data + 1, uint32_t(size - 1));
    const uint32_t length = file.GetLength();
    if (start > length)
        return 0;

    for (int pass = 0; pass < 3; ++pass)
    {
        file.Seek(int32_t(start), VFile_Base::begin);
        uint32_t records = 0;
        while (file.GetPosition() < length && records++ < 64)
        {
            const uint32_t at = file.GetPosition();
            Sample object;
            const int r = pass == 0 ? object.ReadObject(file) : pass == 1 ? object.VerifyObject(file)
                                                                          : VISerialize::SkipObject(file);
            Check(file.GetPosition() <= length);
            if (!r && pass != 1)
            {
                Check(file.GetPosition() == at);
                break;
            }
            if (file.GetPosition() == at)
                break;
            if (pass == 0)
            {
                // What was read saves again as a record of its class.
                VMemFile out;
                out.Open(nullptr, 0);
                Check(object.SaveObject(out, 3) == 1);
                out.Seek(0, VFile_Base::begin);
                Sample copy;
                Check(copy.ReadObject(out) == 1);
                out.Seek(0, VFile_Base::begin);
                Check(copy.VerifyObject(out) == 1);
            }
        }
    }
    // A record's class is created only when it is known and creatable.
    file.Seek(int32_t(start), VFile_Base::begin);
    if (VIObject* made = VISerialize::CreateObject(file))
        made->Release();
    Check(file.GetPosition() == start);
    return 0;
}
