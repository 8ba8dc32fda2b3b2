#pragma once
// The file library xleaf ("xleaf.dll" beside the program): every file the
// runtime and its libraries read comes through its factory, ixleafFactory.
//
// Names. The library compares names case-insensitively: a name's key has its
// ASCII letters in lower case and '\\' turned into '/' (GBK double-byte
// characters untouched). A key is one of:
//  - a memory file registered under it (these come first, whatever the key);
//  - "lpack<" package ">://" path: the file path inside an LPK3 package
//    (text in front of "lpack<" is ignored);
//  - "http://..." or "https://...": the copy in the web download folder,
//    named from the address with every '/' and ':' turned into '_';
//  - "rc:/...": a built-in resource, found only among the memory files;
//  - anything else: a disk file, opened by its name on disk (a component
//    that does not exist as written is matched case-insensitively in its
//    folder), then, when missing, the package that a "deflpk" mapping names
//    for its folder.
//
// Data. Loaded bytes are followed by one zero byte that the size does not
// count, so callers may treat them as text. Every file the library loads is
// first handed to the installed decoder (ixleafDecode).
//
// Counting. ixleaf, ixoneFileOfCache and ixleafDecode are counted objects
// (ixobject): every reference an operation hands back carries one count for
// the caller, given back with release. The factory and its cache live as long
// as the process.
#include <cstdint>
#include <string>
#include <vector>

#include "ixobject.h"
#include "xobject.h"

class ixcallback;

// Open and request modes.
enum : int
{
    // Read through the cache: a file loaded once is served from memory until
    // it is removed from the cache.
    XLEAF_READ = 0x1,
    // Read the bytes as they are now, neither using nor filling the cache
    // (file watches, cache files of other libraries).
    XLEAF_READ_DIRECT = 0x10,
    // request only: load on the library's loader thread and return at once.
    XLEAF_BACKGROUND = 0x100,
    // open only: write a disk file; the bytes written replace the file when
    // the object is closed (or released unclosed: that last release answers
    // -1 when the file could not be replaced).
    XLEAF_WRITE = 0x1000,
};

// One open file.
class ixleaf : public ixobject
{
public:
    // The name as it was opened.
    virtual const char* getName() = 0;
    // The file's bytes from offset on; null when the file cannot be read or
    // the offset lies beyond its end. Valid while the object is held.
    virtual const char* getData(uint32_t offset) = 0;
    // The byte count; 0 when the file cannot be read.
    virtual int getSize() = 0;
    // Write mode: appends the bytes; returns the count taken, -1 on a file
    // not opened for writing or after close.
    virtual int write(const void* bytes, uint32_t count) = 0;
    // Write mode: replaces the disk file with what was written (through a
    // temporary file beside it, flushed to the disk before it takes the
    // file's place, so a failed write leaves the old file whole; a symbolic
    // link's target is written and the link stays; of hard-linked names only
    // this one gets the new bytes); 1 on success, 0 on failure, also when
    // another open holds the file under a share lock. Read mode: drops
    // nothing, answers 1.
    virtual int close() = 0;
    // Whether the file could be read (read modes) or opened for writing.
    virtual int isValid() = 0;
};

// One file held by the cache: a loaded file or a memory file.
class ixoneFileOfCache : public ixobject
{
public:
    // The file's key (see the names above).
    virtual const char* getName() = 0;
    // How many opens it has served.
    virtual int getCount() = 0;
    // Milliseconds its loading took.
    virtual int getLoadMillis() = 0;
    // When it was loaded, in milliseconds of the monotonic clock.
    virtual int64_t getLoadTime() = 0;
    virtual int getSize() = 0;
    virtual const char* getData() = 0;
    // 1 for a memory file, 0 for a file loaded from its source.
    virtual int isMemFile() = 0;
};

// The decoder the library calls for every file it creates. The runtime
// installs one that turns protected data files into their plain bytes.
class ixleafDecode : public ixobject
{
public:
    // name: the file's key (for reports only). bytes: size bytes followed by
    // a zero byte. Returns the bytes to use and sets size to their count:
    //  - bytes itself for a file it leaves alone (size unchanged);
    //  - a new block from the shared allocator (ixmalloc) holding at least
    //    size + 1 bytes, of which the library takes ownership;
    //  - null to refuse the file, which then cannot be read.
    // Called on whatever thread loads the file.
    virtual char* OnFileCreated(const char* name, char* bytes, uint32_t* size) = 0;
};

// The cache of loaded files and the store of memory files.
class ixCacheOfFile
{
public:
    // Installs the decoder (null removes it); the cache holds a reference.
    // Files already cached stay as they were decoded.
    virtual void setDecoder(ixleafDecode* decoder) = 0;
    // The cached file or memory file of the name, null when not (yet)
    // loaded.
    virtual ixoneFileOfCache* find(const char* name) = 0;
    // XLEAF_READ: loads the file now unless cached; the entry, null when it
    // cannot be read. XLEAF_BACKGROUND: the entry when cached; otherwise
    // queues the load and answers null. In both modes onLoaded (optional) is
    // posted to its callback manager once the load has ended, with its value
    // set to the file's size, or to -1 when it could not be read; for a file
    // already cached it is posted at once.
    virtual ixoneFileOfCache* request(const char* name, int mode, ixcallback* onLoaded, int reserved) = 0;
    // Registers a copy of length bytes as the memory file of the name,
    // replacing one of the same name (and a cached file). keep: 1 holds it
    // until removed; 0 lets the auto-free time drop it when unused. Returns 1,
    // or 0 for a null name or data.
    virtual int addMemFile(const char* name, const void* data, uint32_t length, int keep, int reserved) = 0;
    // Drops the memory file or cached file of the name, so the next open
    // reads the source again. 1 when something was dropped.
    virtual int removeMemFile(const char* name) = 0;
    virtual void releaseAllMemFiles() = 0;
    // Bytes held in memory files.
    virtual uint32_t getMemFileSize() = 0;
    // Appends a reference to every cached file and memory file.
    virtual void list(std::vector<xref<ixoneFileOfCache>>& files) = 0;

    // The memory-file store's names for the same service.
    virtual void releaseAll() = 0;
    // Files nobody holds are dropped once unused for this many milliseconds
    // (memory files registered with keep 0, and cached files). 0, the start
    // value, keeps them.
    virtual void setAutoFreeTime(int millis) = 0;
    // Drops every cached file that nobody holds (memory files stay).
    virtual void releaseCache() = 0;
    // Drops at once the memory files that nobody holds and that no open has
    // used for this many milliseconds; those registered with keep 1 stay.
    // Returns how many were dropped.
    virtual int releaseUnusedMemFiles(int millis) = 0;
    // Bytes held in cached files (memory files not counted).
    virtual uint64_t getCacheSize() = 0;

protected:
    virtual ~ixCacheOfFile() = default;
};

class ixleafFactory
{
public:
    static constexpr char buildDate[] = "2/20";

    // Opens the name: always a file object (its getSize is 0 and getData
    // null when the file cannot be read), holding one count for the caller.
    // Modes XLEAF_READ, XLEAF_READ_DIRECT, XLEAF_WRITE; any other counts as
    // XLEAF_READ.
    virtual ixleaf* open(const char* name, int mode, int reserved) = 0;
    virtual ixCacheOfFile* getCache() = 0;
    // The memory-file store: the same object as the cache.
    virtual ixCacheOfFile* getMemFiles() = 0;
    // Commands:
    //  - "deflpk" (folder, package): files under folder that are missing on
    //    disk are read from package, under their path below folder;
    //  - "webpath" (folder, ignored): the web download folder (at start the
    //    folder "webtmp/" beside the program).
    // 1 when done, 0 for an unknown command or missing arguments.
    virtual int command(const char* cmd, const char* a, const char* b) = 0;
    // Appends the full path of every disk file in folder whose extension
    // (without its dot) is ext, compared ignoring case; returns how many.
    // Paths are the system's (GBK) names of the folder and files found.
    virtual int listFiles(const char* folder, const char* ext, std::vector<std::string>& paths) = 0;

    // Found through the service registry; provider "xleaf.dll". Each module
    // defines it once with XLEAF_DEFINE_GETTER (xleaf.h).
    static ixleafFactory* getInstance();

protected:
    virtual ~ixleafFactory() = default;
};
