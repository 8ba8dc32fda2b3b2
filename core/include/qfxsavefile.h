#pragma once
// Saving a file by name without ever losing the old one.
//
// The new content goes to a temporary file in the target's folder (a short
// name, so a target of any length that the folder allows can be saved). Only
// after every byte was written is the temporary flushed to the disk (fsync),
// renamed over the target and the folder flushed, so a full disk, a failed
// write or a crash leaves either the whole old file or the whole new one. On
// any failure the target is untouched and the temporary removed.
//
// - A target that somebody holds with a share lock (a mapped document, a
//   VFile opened by another writer) is refused with EACCES before anything
//   is written; the lock is held until the new file took its place.
// - A symbolic link is followed: its target is replaced, the link stays.
// - A file with further hard links is replaced under this name only; its
//   other names keep the old content.
// - A replaced file keeps its permission bits (and, where allowed, its
//   owner); a new file gets 0644.
// - The folder must allow new files: a writable file in a folder that does
//   not is not saved (the old file stays).
//
// Savers that take a path use this; savers that write into a stream the
// caller opened do not.
#include <cstddef>
#include <string>

#include "orvanecore_api.h"

namespace qfx
{
class ORVANECORE_API VSaveFile
{
public:
    VSaveFile() = default;
    // Abandons a save that was begun and not committed.
    ~VSaveFile();
    VSaveFile(const VSaveFile&) = delete;
    VSaveFile& operator=(const VSaveFile&) = delete;

    // Creates the temporary file for target. False (errno set, nothing
    // created) for an empty name, a folder, a locked target or a folder
    // where no file can be created.
    bool Begin(const char* target);
    // The temporary's descriptor, open for reading and writing; -1 when no
    // save is under way. It stays owned by this object.
    int Descriptor() const { return m_fd; }
    // The system's name of the temporary file (for writers that open by name).
    const std::string& TempName() const { return m_temp; }
    // The name that Commit replaces: the target, its links resolved.
    const std::string& TargetName() const { return m_target; }

    // Writes all count bytes at the descriptor's position; false on the
    // first failure (errno set).
    bool Write(const void* bytes, size_t count);
    // Flushes the temporary, renames it over the target and flushes the
    // folder. False (errno set) when a step before the rename fails: the
    // target is then unchanged and the temporary gone. Either way the save
    // is over.
    bool Commit();
    // Removes the temporary; the target stays as it was.
    void Abandon();

private:
    void Clear();

    std::string m_target;
    std::string m_temp;
    std::string m_folder; // for the fsync after the rename; empty: current folder
    int m_fd = -1;
    int m_lockFd = -1; // the old target, held under an exclusive lock
};

// The whole save in one call: bytes replace target as described above.
ORVANECORE_API bool SaveFileReplacing(const char* target, const void* bytes, size_t count);

// Tests only: when set, Commit fails at the step named (1 the file's fsync,
// 2 the rename) as if the system had refused it. 0 turns it off.
ORVANECORE_API void qfxSaveFileFailStepForTest(int step);
} // namespace qfx
