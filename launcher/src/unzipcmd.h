#pragma once
// Unpacking downloaded zip archives: into a folder ("unzip"), or file by
// file through the page into packages ("unziptolpk", with the page writing
// each file by "wtbuftolpk" or "wtbuftofile" from inside its callback), and
// the folder-to-package mappings ("deflpk").
//
// Entry names are archive data: a name with a ".." step or a drive prefix
// is refused (not written, traced), so nothing lands outside the
// destination. Files are written whole or not at all (a temporary file
// renamed into place). A failure shows its message and ends the process
// with a non-zero status; closing the launcher during an extraction ends it
// with 0.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "webctrl.h"

namespace gatehouse
{
// Receives the files of an extraction.
class UnZipNotify
{
public:
    virtual ~UnZipNotify() = default;
    // True when the extractor shall write the file at path itself.
    virtual bool WantFile(const char* path) = 0;
    // One piece of the file's bytes; after the last piece one call with no
    // bytes and count 0.
    virtual void Data(const char* path, const void* bytes, uint32_t count) = 0;
};

// An open archive (minizip's handle).
using ArchiveHandle = void*;

// Opens the zip archive; null after the failure's message (109 when the
// file cannot be opened, 105 when its end record or central directory is
// not sound).
ArchiveHandle OpenArchive(const std::string& path);
void CloseArchive(ArchiveHandle archive);
// Extracts every entry below destination (a folder, '/' added when
// missing): entries of no bytes are skipped; with strip, a name's first
// folder is dropped. 1 when done; 0 after a failure the extractor showed
// itself (106 when a file cannot be created); otherwise the negative error
// of the archive's data, for the caller's message.
int ExtractAll(ArchiveHandle archive, const std::string& destination, UnZipNotify* listener, bool strip);

// The page's listener: holds each file's bytes and hands the page its
// callback with the file's buffer handle.
class myUnZipNotify : public UnZipNotify
{
public:
    myUnZipNotify(LM2WebCtrl* control, std::string package, std::string folder, std::string callback);
    bool WantFile(const char*) override { return false; }
    void Data(const char* path, const void* bytes, uint32_t count) override;

private:
    std::string m_buffer;
    std::string m_package;
    std::string m_folder;
    std::string m_callback;
    LM2WebCtrl* m_control;
    uint64_t m_lastPump;
};

// The package and the name in it a mapping gives an extracted path; false
// (both empty) when no mapping covers it.
bool MapToPackage(const std::string& path, std::string& package, std::string& name);

// The page commands, with their arguments as the page sent them.
void ExtractToFolder(const std::string& archive, const std::string& folder);
void ExtractThroughPage(LM2WebCtrl* control, const std::string& archive, const std::string& folder,
                        const std::string& package, const std::string& callback);
void DeclarePackageFolder(const std::string& folder, const std::string& prefix, const std::string& package);
void WriteBufferToPackage(const std::string& name, const std::string& handle, const std::string& length,
                          const std::string& package);
void WriteBufferToFile(const std::string& file, const std::string& handle, const std::string& length);

// The sleeps of an extraction (the wait for the archive, the pause after a
// message pump); empty: a real sleep. The clock is the launcher clock.
void SetUnzipSleep(std::function<void(unsigned ms)> sleep);
// Forgets the mappings (tests).
void ResetUnzip();

// The launcher's string resources (messages 105, 106, 109, caption 112).
const char* LauncherString(int id);

// Path forms of the page commands (pagecmd.cpp): empty when the path leads
// out of the program folder.
std::string ResolveProgramPath(const std::string& arg);
std::string ResolveRawPath(const std::string& arg);
// The program folder as program paths begin with, ending in '/'.
std::string ProgramFolderKey();
} // namespace gatehouse
