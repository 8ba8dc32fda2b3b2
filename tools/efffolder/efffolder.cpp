// efffolder FOLDER: writes composed-effect definition files into FOLDER:
//   compose/pair.ini      two elements shown at once until their effect
//                         goes: a fading model one unit along x and a
//                         particle system two units along z;
//   compose/weapon_p_ini/pair.ini
//                         weapon offsets, which the definition loader
//                         leaves out (one element only);
//   later/single.ini      one element, in a second folder, for the check
//                         that the definitions load from the first folder
//                         asked for only.
// The files are plain INI text, as the effect editor writes them.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace
{
bool write(const std::filesystem::path& path, const std::string& text)
{
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary);
    out << text;
    return bool(out);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: efffolder FOLDER\n");
        return 2;
    }
    const std::filesystem::path root = argv[1];
    const bool ok =
        write(root / "compose" / "pair.ini",
              "[eff1]\nsrc=ring.k3f\ntype=fmodel\nstart=0\nlast=0\nposx=1\n"
              "[eff2]\nsrc=sparks.k3p\ntype=particle\nstart=0\nlast=0\nposz=2\n") &&
        write(root / "compose" / "weapon_p_ini" / "pair.ini",
              "[eff1]\nsrc=blade.k3f\ntype=fmodel\nstart=0\nlast=0\n") &&
        write(root / "later" / "single.ini", "[eff1]\nsrc=ring.k3f\ntype=fmodel\nstart=0\nlast=0\n");
    if (!ok)
    {
        std::fprintf(stderr, "efffolder: cannot write below %s\n", argv[1]);
        return 1;
    }
    return 0;
}
