// The preload tool's model reader (EffFillMdb::LoadSkin) on arbitrary XBC
// bytes, written to a file of the fuzzer's own: whatever the bytes, it
// returns with eight names per material read and the three texture values
// last, never passing on the core's errors. With ORVANE_FUZZ_SEEDS set to
// a folder, writes model files there (one material naming its textures, the
// same with a count of the wrong type) and ends.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "effect/efffillmdb.h"
#include "k3dmaterial.h"
#include "qfxdiskname.h"
#include "qfxfile.h"
#include "xbcfile.h"
#include "xkeel.h"
#include "xprobenull.h"

XKEEL_DEFINE_GETTERS()
XPROBE_DEFINE_GETTER_FROM("no-trace-service.dll")

namespace
{
void check(bool condition)
{
    if (!condition)
        std::abort();
}

const std::string& modelPath()
{
    static const std::string path = "/tmp/effskin-fuzz-" + std::to_string(getpid()) + ".k3f";
    return path;
}
void writeSeed(const std::string& path, bool badCount)
{
    XbcFileWrite w;
    if (badCount)
        w.SetValueF("MtlCount", 1.0f);
    else
        w.SetValueDW("MtlCount", 2);
    for (const char* node : {"Mtl0", "Mtl1"})
    {
        k3d::_SharedMtlAtom atom;
        atom.TextFile[0] = "tex/a.b.dds";
        atom.TextFile[3] = "skin\\glow.tga";
        atom.Save(w.AddNode(node));
    }
    w.SetValueS("ColorFile", "color.tga");
    w.SetValueS("TextureFile", "file.dds");
    w.SetValueS("Texture", "skin/body.bmp");
    VFile file;
    if (file.Open(path.c_str(), VFile::modeCreate | VFile::modeWrite))
    {
        w.Save(file);
        file.Close();
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (const char* folder = std::getenv("ORVANE_FUZZ_SEEDS"))
    {
        writeSeed(std::string(folder) + "/model", false);
        writeSeed(std::string(folder) + "/badcount", true);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FILE* out = qfx::disk::FOpen(modelPath().c_str(), "wb");
    if (!out)
        return 0;
    std::fwrite(data, 1, size, out);
    std::fclose(out);
    std::vector<std::string> names{"left over"};
    EffFillMdb::LoadSkin(modelPath().c_str(), names);
    check(names.size() >= 3 && (names.size() - 3) % 8 == 0);
    return 0;
}
