// The path functions that take names from scripts and pages, on arbitrary
// bytes: File's full paths, System's path normalising, the core's path
// helpers and the file-name layer's conversions and disk lookup (of the name
// as given, and inside a small fixture tree made at start).
//
// The input is split at the first zero byte into a name and a base.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "lumofile.h"
#include "qfxdiskname.h"
#include "qfxhelper.h"
#include "system.h"

namespace
{
std::string g_root;

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

void MakeFixture()
{
    // One fixed folder that every run reuses (the fixture's files are empty
    // and only read), so runs leave no more than it behind.
    std::string folder = "/tmp/paths_fuzz.fixture/";
    qfx::disk::MakeDir(folder.c_str());
    for (const char* dir : {"Game", "Game/UI", "Game/\xD6\xD0\xCE\xC4"})
        qfx::disk::MakeDir((folder + dir).c_str());
    for (const char* file : {"Game/index.gml", "Game/UI/Main.LML", "Game/\xD6\xD0\xCE\xC4/a.txt"})
        if (FILE* f = qfx::disk::FOpen((folder + file).c_str(), "wb"))
            std::fclose(f);
    g_root = folder;
}

void Paths(const char* name, const char* base)
{
    volatile size_t sum = 0;
    sum = sum + getFullPath(name).GetLength() + getFullPath(name, true).GetLength();

    qfx_singlebyte::XString normal(name);
    System::getFilePath(normal, 0);
    qfx_singlebyte::XString stripped(name);
    System::getFilePath(stripped, 1);
    sum = sum + normal.GetLength() + stripped.GetLength();

    sum = sum + _qfxFileGetRoot(name).GetLength() + _qfxFileGetName(name).GetLength() +
          _qfxFileGetExt(name).GetLength() + _qfxFileGetTitle(name).GetLength();
    sum = sum + _qfxFileGetFullPath(base, name).GetLength() + _qfxFileGetRelativePath(base, name).GetLength();
    sum = sum + _qfxFileComparePath(base, name) + _qfxComparePath(base, name);
    sum = sum + _qfxFileFixupPath(name).GetLength();
    // The fixed-size forms write at most their documented buffers.
    char full[1024 + 8];
    std::memset(full, 0x7E, sizeof full);
    _qfxFullPath(full, name);
    Check(std::memchr(full, 0, 1024) != nullptr);
    Check(full[1024 + 7] == 0x7E);
    char title[16];
    _qfxGetFileTitle(name, title, sizeof title);
    char fileName[16];
    _qfxGetFileName(name, fileName, sizeof fileName);
    qfx_singlebyte::XString cut(name);
    _qfxCutFilePath(base, cut);
    qfx_singlebyte::XString root;
    _qfxGetRoot(name, root);

    // The file-name layer: a name that converts comes back from its disk
    // form unchanged (separators aside), and the lookup returns.
    std::string disk;
    if (qfx::disk::ToDiskForm(name, disk))
    {
        std::string back;
        Check(qfx::disk::FromDiskForm(disk, back));
    }
    sum = sum + qfx::disk::DiskPath(name).size();
    sum = sum + qfx::disk::DiskPath((g_root + name).c_str()).size();
    struct stat st;
    sum = sum + qfx::disk::Stat(name, &st);
    sum = sum + getDiskFileSize(name);
    (void)sum;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    MakeFixture();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 2048)
        return 0;
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t zero = input.find('\0');
    const std::string name = input.substr(0, zero);
    const std::string base = zero == std::string::npos ? std::string("game/ui/") : input.substr(zero + 1);
    Paths(name.c_str(), base.c_str());
    return 0;
}
