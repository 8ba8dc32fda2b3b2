#pragma once
// Model files made and read back in memory, and an engine device on the
// null Direct3D device, for the tests, fuzz targets and benchmarks of the
// model data (no test framework needed). A file is written by our XBC
// writer and read back as an XBC document, whose root the loaders get, as
// the resource managers give it.
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "d3d9layer.h"
#include "k3ddevice.h"
#include "qfxdiskname.h"
#include "qfxmemfile.h"
#include "vres2memory.h"
#include "winapi.h"
#include "xbcfile.h"

namespace modeltest
{
using Bytes = std::vector<uint8_t>;

// The bytes of the file the writer makes; false when it cannot write it.
inline bool SaveBytes(const XbcFileWrite& writer, Bytes& out)
{
    VMemFile file;
    file.Open(nullptr, 0);
    if (writer.Save(file) != 1)
        return false;
    const auto* p = static_cast<const uint8_t*>(file.GetMemory());
    out.assign(p, p + file.GetLength());
    return true;
}

// The bytes of a file whose root node save writes; empty when it cannot be
// written.
template <class Save> Bytes NodeBytes(Save save)
{
    XbcFileWrite writer;
    save(static_cast<XbcNodeWriter&>(writer));
    Bytes out;
    SaveBytes(writer, out);
    return out;
}

// The bytes a flat-form save writes into a memory file.
template <class Save> Bytes FlatBytes(Save save)
{
    VMemFile file;
    file.Open(nullptr, 0);
    save(static_cast<VFile_Base&>(file));
    const auto* p = static_cast<const uint8_t*>(file.GetMemory());
    return Bytes(p, p + file.GetLength());
}

// The file read back as a document; null when it is no XBC file.
inline REF<XbcFile> ReadBack(const Bytes& bytes)
{
    auto* res = new VMemoryResPtr();
    res->Create("model.xbc", bytes.data(), uint32_t(bytes.size()));
    REF<XbcFile> doc(new XbcFile());
    int loaded = 0;
    try
    {
        loaded = doc->Load(res);
    }
    catch (...)
    {
        loaded = 0;
    }
    res->Release();
    return loaded ? doc : nullptr;
}

inline REF<XbcFile> ReadBack(const XbcFileWrite& writer)
{
    Bytes bytes;
    return SaveBytes(writer, bytes) ? ReadBack(bytes) : nullptr;
}

// A fuzz target's seed corpus, each seed a file of its name in the folder.
inline void WriteSeedFiles(const std::string& folder, const std::vector<std::pair<std::string, Bytes>>& seeds)
{
    for (const auto& [name, bytes] : seeds)
        if (FILE* f = qfx::disk::FOpen((folder + "/" + name).c_str(), "wb"))
        {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
}

// A built engine device on the null Direct3D device, in a small window of
// a class of the caller's name; made once and kept for the process.
inline k3d::_Device* NullDevice(const char* windowClass)
{
    static k3d::_Device* device = [windowClass]
    {
        D3D9SetBackend(D3D9_BACKEND_NULL);
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = windowClass;
        RegisterClassA(&wc);
        HWND window =
            CreateWindowExA(0, windowClass, "", WS_POPUP, 0, 0, 64, 64, nullptr, nullptr, nullptr, nullptr);
        auto* made = new k3d::_Device(window);
        made->Initialize();
        return made->BuildDevice() == 1 ? made : nullptr;
    }();
    return device;
}
} // namespace modeltest
