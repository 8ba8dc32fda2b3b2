#pragma once
// File names on disk: the one place where the system's names meet the
// operating system.
//
// Names inside the system are GBK; a Linux disk stores UTF-8. Every call
// that hands a file name to the C library or the kernel goes through the
// functions below, which convert on the way out and back:
//
// - A name given by the system is converted to UTF-8 (ASCII is unchanged);
//   '\\' and '/' both separate, except a '\\' that is the trail byte of a
//   double-byte character. A name that is not valid GBK is refused: the call
//   fails with EILSEQ and a trace gives the name's bytes in hex and why.
// - A name missing under its UTF-8 form is tried under its bytes as given (a
//   file copied from a system that stores GBK), then each component that is
//   still missing is matched in its folder ignoring ASCII case; the smallest
//   such entry wins, an exact match always does. Letter case is never
//   changed: "dup.gml" and "DUP.gml" are two files.
// - Names created (written files, made folders, rename targets) are created
//   under their UTF-8 form, so Linux tools read them.
// - Listings give names converted to GBK. An entry that is not valid UTF-8
//   and not valid GBK, or has no GBK form, is skipped with one trace.
//
// The operations keep the results and errno of the calls they stand for.
#include <cstdio>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

#include "orvanecore_api.h"

namespace qfx::disk
{
// The UTF-8 form of a GBK name, separators turned into '/'. False (and out
// empty) when the name is not valid GBK; nothing is traced.
ORVANECORE_API bool ToDiskForm(std::string_view name, std::string& out);
// The GBK form of a name as stored on disk: its UTF-8 converted, or its bytes
// as they are when they are GBK and not UTF-8. False when it has neither.
ORVANECORE_API bool FromDiskForm(std::string_view diskName, std::string& out);

// The path the system's name stands for on disk, found as described above:
// what the operations below would use. Empty (errno EILSEQ, traced) when the
// name is refused; a name that exists nowhere gives its UTF-8 form.
ORVANECORE_API std::string DiskPath(const char* name);

ORVANECORE_API int Open(const char* name, int flags, mode_t mode = 0);
ORVANECORE_API FILE* FOpen(const char* name, const char* mode);
ORVANECORE_API int Stat(const char* name, struct stat* st);
ORVANECORE_API int LStat(const char* name, struct stat* st);
ORVANECORE_API int Access(const char* name, int mode);
ORVANECORE_API int Chmod(const char* name, mode_t mode);
// utimensat on the name (following links).
ORVANECORE_API int SetTimes(const char* name, const struct timespec times[2]);
// renameat2 with flags (RENAME_NOREPLACE); a file system without the flag
// gets a check for the target and a plain rename.
ORVANECORE_API int Rename(const char* from, const char* to, unsigned flags = 0);
ORVANECORE_API int Remove(const char* name); // a file (unlink)
ORVANECORE_API int MakeDir(const char* name, mode_t mode = 0777);
ORVANECORE_API int RemoveDir(const char* name);
ORVANECORE_API int ChangeDir(const char* name);
// mkstemp on a name ending in "XXXXXX": the placeholder is filled in (it is
// ASCII, so nameTemplate stays the system's name of the new file).
ORVANECORE_API int MakeTemp(std::string& nameTemplate);
// dlopen of a library by its full name.
ORVANECORE_API void* DlOpen(const char* name, int flags);
// Starts program (a full name) with args (args[0] included, GBK texts
// passed as they are) and the current environment. The child's id, or -1
// with errno set.
ORVANECORE_API pid_t Spawn(const char* program, const std::vector<std::string>& args);

// The target of a symbolic link as a system name; empty (errno set) when
// the link cannot be read.
ORVANECORE_API std::string ReadLink(const char* name);
// The absolute path of an existing name with every link resolved, as a
// system name; empty (errno set) when it cannot be resolved.
ORVANECORE_API std::string RealPath(const char* name);
// The current folder as a system name, empty when it has no GBK form.
ORVANECORE_API std::string CurrentDir();
// The system's name of a path the operating system gave (the program's file,
// a loaded library): its GBK form, or the path as it is when it has none.
ORVANECORE_API std::string NameOfDiskPath(const char* diskPath);

struct DirEntry
{
    std::string name;     // GBK
    std::string diskName; // the bytes on disk
    bool isDir = false;   // links are followed
    bool isFile = false;  // a regular file
};

// The entries of a folder other than "." and "..", in the order the disk
// gives them. False (errno set) when the folder cannot be read.
ORVANECORE_API bool List(const char* folder, std::vector<DirEntry>& entries);

// The entry of folder named name ignoring ASCII case (double-byte characters
// compare exactly); an exact match wins, else the smallest GBK name. Only
// regular files count when filesOnly. False when none matches.
ORVANECORE_API bool FindEntry(const char* folder, const char* name, bool filesOnly, DirEntry& found);
} // namespace qfx::disk
