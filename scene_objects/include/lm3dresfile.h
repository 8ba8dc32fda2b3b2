#pragma once
// The resource factory through which the 3D engine's managers (textures,
// RAM objects, video-memory objects) read their files from the runtime's
// file system, so that the engine sees what scripts and pages see:
// packages, memory files, built-in resources, downloads and files loaded in
// the background. Other libraries read their own files through it too
// (GetResFactory, then CreateRes).
//
// In editor mode the factory reads plain disk files with the core library
// and hands out a full copy in memory; in game mode it goes through the
// runtime's File: a file already at hand is loaded at once, any other is
// sized now and read in the background, its data handed out once it is at
// hand (AsynPtr) or when asked for outright (Ptr). A missing or empty file
// gives no resource.
//
// Threads: the engine calls the factory and its files on its loader
// threads. The runtime's file system may be called from any thread (its
// cache and its name resolution are locked), and a background read reports
// to no listener, so a file released while its read is pending is never
// written into. One resource file is used by one thread at a time.
#include <atomic>
#include <cstdint>

#include "lumo3d_api.h"
#include "qfxstring.h"
#include "vres2memory.h"

class File;

class LUMO3D_API LM3D_ResFactory : public AuxIUnknown<LM3D_ResFactory, VResFactory>
{
public:
    explicit LM3D_ResFactory(VIUnknown* outer = nullptr);
    ~LM3D_ResFactory() override;

    // A new resource holding one reference, or null for a null or empty
    // name (nothing is asked of the file system) and for a file that is
    // missing or empty. The flag is not used.
    VRes2Memory* CreateRes(const char* name, int flag) override;

    // The device's "InEditor" setting: nonzero reads plain disk files.
    int get_InEditor() const { return m_bInEditor.load(); }
    void set_InEditor(int inEditor) { m_bInEditor.store(inEditor); }

private:
    std::atomic<int> m_bInEditor{0};
};

// The plug-in's one factory, made on the first call (in game mode). It is
// never destroyed: engine managers may hold it until the process ends.
LUMO3D_API LM3D_ResFactory& GetResFactory();

// A file of the runtime's file system as a memory resource.
class LUMO3D_API LM3D_ResFile : public AuxIUnknown<LM3D_ResFile, VRes2Memory>
{
public:
    // With a loaded file (owned from here on): its size is the length.
    LM3D_ResFile(const char* name, File* file);
    explicit LM3D_ResFile(const char* name);
    // No data yet, the length known.
    LM3D_ResFile(const char* name, uint32_t length);
    ~LM3D_ResFile() override;

    static void* operator new(size_t size);
    static void operator delete(void* block);
    static void* operator new(size_t, void* where) noexcept { return where; }
    static void operator delete(void*, void*) noexcept {}

    // The data, read first when it is not (null when it cannot be read).
    // Once read it is kept, even a read that failed, until Free.
    const void* Ptr() override;
    // Drops the data; the length stays. A later Ptr reads again. 1.
    int Free() override;
    // The byte length; read first when neither data nor a length is known.
    uint32_t Length() override;
    const char* Name() override { return m_strName; }
    // The data when it is at hand now; otherwise the background read is
    // started (or goes on) and the answer is null: ask again later.
    const void* AsynPtr() override;

private:
    void Read(const char* tag);
    void DropFile();

    File* m_pFile = nullptr;
    uint32_t m_dwLength = 0;
    qfx_singlebyte::XString m_strName;
};
