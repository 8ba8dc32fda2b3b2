#pragma once
// Files and probes the effect pages on OpenGL share: a white picture, a
// particle file of still white sparks, and the test of a bright pixel.
#include <cstdint>
#include <fstream>
#include <string>

#include "k3dparticle.h"
#include "qfxfile.h"
#include "xbcfile.h"

namespace lm3dgltest
{
// All three channels above 200.
inline bool Bright(uint32_t rgb)
{
    return ((rgb >> 16) & 255) > 200 && ((rgb >> 8) & 255) > 200 && (rgb & 255) > 200;
}

inline bool SaveXbc(XbcFileWrite& w, const std::string& path)
{
    VFile file;
    if (!file.Open(path.c_str(), 0x1001))
        return false;
    const int saved = w.Save(file);
    file.Close();
    return saved != 0;
}

// A white 8 x 8 picture, opaque (uncompressed 32-bit TGA, top row first).
inline void WriteWhite(const std::string& path)
{
    std::string t(18, '\0');
    t[2] = 2;
    t[12] = 8;
    t[14] = 8;
    t[16] = 32;
    t[17] = 0x28;
    t += std::string(8 * 8 * 4, '\xFF');
    std::ofstream(path, std::ios::binary) << t;
}

// Still white particles born at the object, size wide, living life seconds,
// one every 20 ms.
inline bool WriteSparks(const std::string& path, const std::string& texture, float life, float size)
{
    struct V2
    {
        float x, y;
    };
    struct V3
    {
        float x, y, z;
    };
    XbcFileWrite w;
    w.SetMagic(k3d::kParticleMagic);
    w.SetValueI64("EmitId", int64_t(k3d::kEmitIdPoint));
    w.AddNode("Emitter");
    w.SetValueF("ei.fLife", life);
    w.SetValueData("ei.vSize", V2{size, size});
    w.SetValueData("ei.vSizeEnd", V2{size, size});
    w.SetValueData("ei.vEstimateSize", V3{1, 1, 1});
    w.SetValueData("Interval", V3{0.02f, 0, 0});
    w.SetValueF("EmitterLife", -1);
    w.SetValueData("MaxCount", V3{1, 0, 0});
    w.SetValueDW("AniXCount", 1);
    w.SetValueDW("AniYCount", 1);
    w.SetValueS("TextureFile", qfx_singlebyte::XString(texture.c_str()));
    w.SetValueS("ColorFile", qfx_singlebyte::XString(texture.c_str()));
    w.SetValueS("ShaderFile", qfx_singlebyte::XString("particle.fx"));
    w.SetValueDW("Technique", 0);
    return SaveXbc(w, path);
}
} // namespace lm3dgltest
