// The camera animation reader on arbitrary bytes, copied into a block of
// exactly their length so that a read past it is caught. The bytes load
// exactly when their key count fits them (12 bytes of header, 84 a key);
// a refusal leaves the animation loaded before. Both samplers, the end
// planes and a line track through the keys' eyes then run on what loaded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "camanim.h"
#include "xkeel.h"
#include "xprobenull.h"

XKEEL_DEFINE_GETTERS()
XPROBE_DEFINE_GETTER_FROM("no-trace-service.dll")

namespace
{
void Check(bool ok)
{
    if (!ok)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::unique_ptr<unsigned char[]> block(size ? new unsigned char[size] : nullptr);
    if (size)
        std::memcpy(block.get(), data, size);

    // One key loaded first: what a refusal must leave.
    static const unsigned char kOne[12 + 84] = {5, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
    CameraAnim anim;
    Check(anim.LoadFromBytes(kOne, sizeof kOne));
    uint32_t count = 0;
    uint64_t loop = 0;
    if (size >= 12)
    {
        std::memcpy(&loop, data, 8);
        std::memcpy(&count, data + 8, 4);
    }
    const bool fits = size >= 12 && uint64_t(count) * 84 <= size - 12;
    Check(anim.LoadFromBytes(block.get(), size) == fits);
    Check(anim.KeyCount() == (fits ? int(count) : 1));
    Check(anim.Length() == (fits ? loop : 5u));

    const std::vector<CameraAnim::Key>& keys = anim.Keys();
    for (size_t i = 0; i < keys.size(); ++i)
        Check(keys[i].index == int(i));
    for (uint32_t t : {0u, 1u, 499u, 1000u, 0xffffffffu})
    {
        const CameraAnim::Key k = anim.SampleKey(t);
        Check(k.index >= 0 && k.index < anim.KeyCount() + 1);
    }
    std::vector<D3DXVECTOR3> eyes;
    for (size_t i = 0; i < keys.size() && i < 64; ++i)
        eyes.push_back(keys[i].eye);
    for (const D3DXVECTOR3& p : eyes)
    {
        const CameraAnim::Key k = anim.SampleByPosition(p + D3DXVECTOR3(0.5f, 0.25f, 0));
        Check(k.index >= 0 && k.index < anim.KeyCount());
        Check(anim.Cursor() >= 0 && anim.Cursor() < anim.KeyCount());
        D3DXPLANE plane;
        (void)anim.EndPlane(p, plane);
    }
    CLineLimitTrack track(eyes);
    for (float u : {-1.5f, -0.25f, 0.0f, 0.3f, 1.0f, 2.75f})
    {
        (void)track.GetPos(u, false);
        (void)track.FindStep(track.Advance(u / 10, false) + D3DXVECTOR3(1, 0, 0));
        (void)track.SideOf(D3DXVECTOR3(0, 0, -1), D3DXVECTOR3(0, 0, 1));
    }
    return 0;
}
