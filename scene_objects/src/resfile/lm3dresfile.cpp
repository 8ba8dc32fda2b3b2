// The resource factory over the runtime's file system, and its files.
#include "lm3dresfile.h"

#include <new>

#include "file_2_memory.h"
#include "itemclass.h"
#include "lm3dalloc.h"
#include "lm3dresfs.h"
#include "lumofile.h"
#include "vref.h"

namespace
{
// Lambdas without captures convert to the plain function pointers of the table; they also fix the
// extra arguments that File's own functions take.
const LM3D_ResFileSystem kRuntimeFiles = {
    [](const char* name) { return File::FileIsLoad(name); },
    [](const char* name) { return File::GetFileSize(name, false); },
    // No listener: nobody is called back when the read ends.
    [](const char* name) { File::LoadByThread(nullptr, name, nullptr); },
};

// Atomic, so one thread may swap the table while another fetches it. Only the pointer is kept: a
// replacement table must outlive its use.
std::atomic<const LM3D_ResFileSystem*> g_files{&kRuntimeFiles};

// A runtime file loaded with the name, in a block tracked under tag; null
// when the heap is exhausted.
File* LoadFile(const char* name, const char* tag)
{
    void* block = lumo2ItemAlloc(sizeof(File), tag);
    if (!block)
        return nullptr;
    File* file = new (block) File();
    file->load(name, "rb");
    return file;
}

// Undoes LoadFile. The object was built by placement new in a block from lumo2ItemAlloc, so the
// destructor is called by hand and the block goes back to that allocator; a plain delete would not
// match.
void DeleteFile(File* file)
{
    if (!file)
        return;
    file->~File();
    lumo2ItemFree(file, "LM3D_ResFile");
}

uint32_t LoadedSize(File* file)
{
    const int size = file ? file->size() : 0;
    return size > 0 ? static_cast<uint32_t>(size) : 0;
}

// A full copy of a disk file read with the core library; null when it
// cannot be opened or read.
VRes2Memory* CopyOfDiskFile(const char* name)
{
    REF<VFile2Memory> disk(new VFile2Memory());
    if (!disk->Create(name, 1))
        return nullptr;
    const uint32_t length = disk->Length();
    const void* data = disk->Ptr();
    // No data with a length of 0 is an empty file and goes on to be copied; no data with a length
    // above 0 is a failed read.
    if (!data && length)
        return nullptr;
    REF<VMemoryResPtr> copy(new VMemoryResPtr());
    const int copied = copy->Create(name, data, length);
    if (data)
        disk->Free();
    // Detach passes the reference to the caller. On failure the copy is released as the function
    // returns.
    return copied ? copy.Detach() : nullptr;
}
} // namespace

const LM3D_ResFileSystem& LM3D_GetResFileSystem()
{
    return *g_files.load();
}

void LM3D_SetResFileSystem(const LM3D_ResFileSystem* fs)
{
    g_files.store(fs ? fs : &kRuntimeFiles);
}

LM3D_ResFactory::LM3D_ResFactory(VIUnknown* outer) : AuxIUnknown<LM3D_ResFactory, VResFactory>(outer) {}

LM3D_ResFactory::~LM3D_ResFactory() = default;

// In the editor the result is a full copy of the disk file. Otherwise a file at hand is loaded and
// wrapped, and one not at hand gives a resource that knows only its size while a background read
// runs.
VRes2Memory* LM3D_ResFactory::CreateRes(const char* name, int)
{
    if (!name || !*name)
        return nullptr;
    if (get_InEditor())
        return CopyOfDiskFile(name);
    const LM3D_ResFileSystem& fs = LM3D_GetResFileSystem();
    static constexpr char kTag[] = "LM3D_ResFactory::CreateRes";
    if (fs.FileIsLoad(name))
    {
        File* file = LoadFile(name, kTag);
        // An empty file is no resource, whether it is at hand or not.
        if (LoadedSize(file) == 0)
        {
            DeleteFile(file);
            return nullptr;
        }
        LM3D_ResFile* res = lm3d::TrackedNew<LM3D_ResFile>(kTag, name, file);
        // The resource owns the file once it exists; if it could not be made, the file is still
        // ours to release.
        if (!res)
            DeleteFile(file);
        return res;
    }
    const int size = fs.GetFileSize(name);
    if (size < 1)
        return nullptr;
    fs.LoadByThread(name);
    return lm3d::TrackedNew<LM3D_ResFile>(kTag, name, static_cast<uint32_t>(size));
}

LM3D_ResFactory& GetResFactory()
{
    // Never deleted, so the factory stays usable for code that runs while the program shuts down.
    static LM3D_ResFactory* const factory = new LM3D_ResFactory();
    return *factory;
}

LM3D_ResFile::LM3D_ResFile(const char* name, File* file)
    : m_pFile(file), m_dwLength(LoadedSize(file)), m_strName(name ? name : "")
{
}

LM3D_ResFile::LM3D_ResFile(const char* name) : m_strName(name ? name : "") {}

LM3D_ResFile::LM3D_ResFile(const char* name, uint32_t length)
    : m_dwLength(length), m_strName(name ? name : "")
{
}

LM3D_ResFile::~LM3D_ResFile()
{
    DropFile();
}

void* LM3D_ResFile::operator new(size_t size)
{
    void* block = lumo2ItemAlloc(size, "LM3D_ResFile");
    // This form of operator new must throw and not return null, because a new expression would go
    // on to construct in a null block.
    if (!block)
        throw std::bad_alloc();
    return block;
}

void LM3D_ResFile::operator delete(void* block)
{
    lumo2ItemFree(block, "LM3D_ResFile");
}

// Overwrites m_pFile without releasing it, so call it only while m_pFile is null, as the three
// callers do.
void LM3D_ResFile::Read(const char* tag)
{
    m_pFile = LoadFile(m_strName, tag);
    m_dwLength = LoadedSize(m_pFile);
}

void LM3D_ResFile::DropFile()
{
    DeleteFile(m_pFile);
    m_pFile = nullptr;
}

const void* LM3D_ResFile::Ptr()
{
    if (!m_pFile)
        Read("LM3D_ResFile::Ptr");
    // Unlike AsynPtr, this loads in the calling thread when the data is not held yet.
    return m_pFile ? m_pFile->getFileBuf() : nullptr;
}

int LM3D_ResFile::Free()
{
    // The length is kept, so Length still answers without a load, and the next Ptr reads the file
    // again. Pointers handed out earlier are dead after this.
    DropFile();
    return 1;
}

uint32_t LM3D_ResFile::Length()
{
    if (!m_pFile && m_dwLength == 0)
        Read("LM3D_ResFile::Length");
    return m_dwLength;
}

const void* LM3D_ResFile::AsynPtr()
{
    if (!m_pFile)
    {
        const LM3D_ResFileSystem& fs = LM3D_GetResFileSystem();
        if (!fs.FileIsLoad(m_strName))
        {
            // Null here means not yet: the caller asks again later, and each such call requests
            // the read once more until the file is at hand.
            fs.LoadByThread(m_strName);
            return nullptr;
        }
        Read("LM3D_ResFile::AsynPtr");
    }
    return m_pFile ? m_pFile->getFileBuf() : nullptr;
}
