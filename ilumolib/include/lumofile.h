#pragma once
// File: the runtime's file object and the front of its virtual file system.
//
// A name is resolved to a full name (current path, base path, "file:///" and
// "$$/" forms), and the bytes come from the file library xleaf, which keeps
// the cache, the memory files, packages ("lpack<" package ">://" path), web
// copies and built-in resources ("RC:/..."), and decodes protected files.
// Full names are absolute and use '/'; letter case is kept, as names that
// differ only in case are different files on disk. The file library compares
// them by lower-cased keys and opens them by the name they have on disk.
//
// Loaded data is the file library's buffer, followed by one zero byte that
// the size does not count. File never copies it.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "ixleaf.h"
#include "lumo2_api.h"
#include "qfxstring.h"
#include "xobject.h"

class LmlScript;

class LUMO2_API File
{
public:
    // The number is not used; the default form passes 300000.
    explicit File(int unused = 300000);
    // Loads the name at once (the mode is not used).
    File(const char* name, const char* mode, int unused = 0);
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Resolves and loads the name; the data, null when it cannot be read.
    // The mode is not used (callers pass "rb").
    const char* load(const char* name, const char* mode);
    // Drops the file; the position and data go back to 0.
    void free();
    const char* getFileBuf() const { return m_data; }
    // The resolved name of the last file loaded.
    const char* getFileName() const { return m_name; }
    // The file's size; -1 when nothing is held, 0 when it cannot be read.
    int size();
    // Copies up to n bytes from the position on and moves it; the count
    // copied, -1 when nothing is held, the data is null or n is negative.
    int fread(void* dest, int n);
    // The byte at the position (0 to 255), moving it on; 0 at the end or
    // with nothing loaded.
    int __getc();
    // origin 0: from the start, 1: from the position, 2: from the end; the
    // position is kept between 0 and the size. Returns the new position.
    uint32_t fseek(int32_t offset, int origin);
    // Registers a copy of length bytes as a memory file under the resolved
    // name, then loads it.
    void createFileByPointBuf(const char* name, const void* bytes, int length);
    // Registers the built-in resource of that id and type as a memory file
    // under the lower-cased name. The module is not used: ids and types name
    // a resource process-wide (see lumoRegisterResource). False, with the
    // alert "loadFileOfResource err:[%s] %d\n", when there is no such
    // resource.
    bool loadFileOfResource(const char* name, int id, const char* type, void* module);

    // Rewrites the name to its full name. Any thread may resolve and load
    // names (the 3D engine's loaders do); the current and base paths are
    // set, and their texts read, on the main thread.
    static void getFullFileName(qfx_singlebyte::XString& name);
    static void setCurPath(const char* path);
    static const char* getCurPath();
    static void setBasePath(const char* path);
    static const char* getBasePath();
    // The folder of the runtime library, ending in '/': plug-ins and the web
    // download folder live there.
    static const char* GetLumoDllPath();
    // Tests: GetLumoDllPath answers this folder (it should end in '/') until
    // it is called again with null.
    static void SetLumoDllPathForTest(const char* folder);
    // Drops the memory file and deletes the disk file; 1 when no disk file
    // with bytes remains.
    static int remove(const char* name);
    // Drops the memory file or cached copy of the name.
    static int removeFromeMem(const char* name);
    static uint32_t getAllMemFileSize();
    static void releaseAllMemFile();
    // Called every frame; nothing to do.
    static void checkFreeFileBuf() {}
    // The size of a named file; with fromCache a size asked for before is
    // answered from the size cache without opening the file again.
    static int GetFileSize(const char* name, bool fromCache);
    // ASCII capitals to lower case, '\\' to '/', GBK double-byte characters
    // untouched; in place. Returns text.
    static char* normalizePath(char* text);

    // Background loads. The name is resolved and loaded by the file
    // library's loader; once it is cached, object hears of it on the main
    // thread (notifyFileArrived), from timer list 1, every 100 ms. A file
    // already cached is reported before this returns. Returns 1.
    static int LoadByThread(LmlScript* object, const char* name, const char* function);
    // 1 when the resolved name is in the file library's cache.
    static int FileIsLoad(const char* name);
    // The cached files, one line each, and a script that loads in the
    // background every file loaded since the previous listing.
    static qfx_singlebyte::XString ListAllFiles();

    // Milliseconds spent in load since the window's frame statistics last
    // set it to 0 (loads on other threads count too).
    static std::atomic<int64_t> totalLoadMillis;

private:
    qfx_singlebyte::XString m_name;
    xref<ixleaf> m_file;
    uint32_t m_position = 0;
    const char* m_data = nullptr;
};

// A finished background load: traces it, runs object's OnDownload (status
// 100) when size is above 0, calls its script function of that name with
// the name, and lowers its download count. A null object does nothing.
LUMO2_API void notifyFileArrived(LmlScript* object, const char* name, int size, const char* function);

// ListAllFiles with the given base path in place of the file system's: a
// cached name holding it is written in the update script as "$$/" and what
// follows it (an empty base path puts "$$/" before the whole name).
LUMO2_API qfx_singlebyte::XString listCachedFiles(const char* basePath);

// The byte size of a disk file (found by its name on disk), -1 when it
// cannot be examined. Packages and memory files are not consulted.
LUMO2_API int getDiskFileSize(const char* path);
// The absolute form of a name: a relative disk name is taken against the
// working folder; "." and ".." steps are folded; names with a scheme or drive
// ("rc:/", "http://", "lpack<...>://", "c:/") keep their form. With
// folderOnly the text after the last separator goes. '\\' becomes '/'
// outside double-byte characters and letter case is kept; a name whose
// absolute form would exceed the system's path limit comes back unchanged.
LUMO2_API qfx_singlebyte::XString getFullPath(const char* name, bool folderOnly = false);
// The last occurrence of c that is not the trail byte of a GBK double-byte
// character; null for a null or empty text or when there is none.
LUMO2_API const char* strrchrDbcs(const char* text, char c);

// Built-in resources: files compiled into a library and registered by it at
// start-up, found by their id and type (types compare ignoring ASCII case).
// The bytes must stay valid for the life of the process. A later
// registration of the same id and type replaces the earlier one.
LUMO2_API void lumoRegisterResource(unsigned id, const char* type, const void* bytes, size_t size);
LUMO2_API bool lumoFindResource(unsigned id, const char* type, const void** bytes, size_t* size);

// Registers one built-in resource from a static initialiser of the module
// that holds its bytes.
struct LumoResource
{
    LumoResource(unsigned id, const char* type, const void* bytes, size_t size)
    {
        lumoRegisterResource(id, type, bytes, size);
    }
};
