// The file side of the settings: the record's codec (field by field,
// little-endian), reading a whole settings file, and BaseConfig's two file
// functions. Nothing here needs the runtime, so the fuzz target reads files
// through exactly this code.
#include "myconfig.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "ixprobe.h"
#include "qfxdiskname.h"
#include "qfxsavefile.h"

namespace
{
// Every field of the record with its offset in the file, in file order: the
// one description both directions of the codec walk, so a field is never
// read from one place and written to another.
template <class Record, class Ints, class Text> void visitFields(Record& c, Ints&& ints, Text&& text)
{
    // Offsets come from the layout of Myconfig in memory, so moving or resizing a member changes
    // the file format as well. Each count must equal the number of int32 values in the member: a
    // smaller one drops values in both directions, a larger one runs past the member. A new member
    // needs its own line here, or it is neither saved nor loaded.
    ints(offsetof(Myconfig, m_iVersion), &c.m_iVersion, 1);
    ints(offsetof(Myconfig, m_InputKeys), &c.m_InputKeys[0][0], 64);
    ints(offsetof(Myconfig, m_iResolution), &c.m_iResolution, 1);
    ints(offsetof(Myconfig, m_iFullScreen), &c.m_iFullScreen, 1);
    ints(offsetof(Myconfig, m_iAntialiasingLevel), &c.m_iAntialiasingLevel, 1);
    ints(offsetof(Myconfig, m_iAnisotropicLevel), &c.m_iAnisotropicLevel, 1);
    ints(offsetof(Myconfig, m_iShadow), &c.m_iShadow, 1);
    ints(offsetof(Myconfig, m_iDepthBlur), &c.m_iDepthBlur, 1);
    // The text travels as the whole array, not up to its terminator, so it takes the same number
    // of bytes whatever its length.
    text(offsetof(Myconfig, m_szDefaultAccount), c.m_szDefaultAccount, sizeof c.m_szDefaultAccount);
    ints(offsetof(Myconfig, m_iSaveName), &c.m_iSaveName, 1);
    ints(offsetof(Myconfig, m_iSndNum), &c.m_iSndNum, 1);
    ints(offsetof(Myconfig, m_iMusicNum), &c.m_iMusicNum, 1);
    ints(offsetof(Myconfig, m_iSndOn), &c.m_iSndOn, 1);
    ints(offsetof(Myconfig, m_iMusicOn), &c.m_iMusicOn, 1);
    ints(offsetof(Myconfig, m_iEnvironSndOn), &c.m_iEnvironSndOn, 1);
    ints(offsetof(Myconfig, m_iEffectLv), &c.m_iEffectLv, 1);
    ints(offsetof(Myconfig, m_iClientVersion), &c.m_iClientVersion, 1);
    ints(offsetof(Myconfig, m_ShortcutKeys), c.m_ShortcutKeys, 100);
    ints(offsetof(Myconfig, m_ShortcutKeys2), c.m_ShortcutKeys2, 100);
    ints(offsetof(Myconfig, m_JoySimM), c.m_JoySimM, 6);
    ints(offsetof(Myconfig, m_iCamValue), c.m_iCamValue, 4);
    ints(offsetof(Myconfig, m_iOPListState), &c.m_iOPListState, 1);
    ints(offsetof(Myconfig, m_iViewMaxNum), &c.m_iViewMaxNum, 1);
    ints(offsetof(Myconfig, m_iViewDistance), &c.m_iViewDistance, 1);
    ints(offsetof(Myconfig, m_iShowHelp), &c.m_iShowHelp, 1);
    ints(offsetof(Myconfig, m_iShowSelfName), &c.m_iShowSelfName, 1);
    ints(offsetof(Myconfig, m_iShowMonsterName), &c.m_iShowMonsterName, 1);
    ints(offsetof(Myconfig, m_iShowOtherPlayer), &c.m_iShowOtherPlayer, 1);
    ints(offsetof(Myconfig, m_iSceneEffect), &c.m_iSceneEffect, 1);
    ints(offsetof(Myconfig, m_iSimpleSet), &c.m_iSimpleSet, 1);
    ints(offsetof(Myconfig, m_iPKOpen), &c.m_iPKOpen, 1);
    ints(offsetof(Myconfig, m_i3DType), &c.m_i3DType, 1);
    ints(offsetof(Myconfig, m_iPzEyeDistance), &c.m_iPzEyeDistance, 1);
    ints(offsetof(Myconfig, m_iPzFocusDistance), &c.m_iPzFocusDistance, 1);
    ints(offsetof(Myconfig, m_iPzUiEyeDistance), &c.m_iPzUiEyeDistance, 1);
    ints(offsetof(Myconfig, m_iColorEyeDistance), &c.m_iColorEyeDistance, 1);
    ints(offsetof(Myconfig, m_iColorFocusDistance), &c.m_iColorFocusDistance, 1);
    ints(offsetof(Myconfig, m_iColorUiEyeDistance), &c.m_iColorUiEyeDistance, 1);
    ints(offsetof(Myconfig, m_iColorLeftEyeColor), &c.m_iColorLeftEyeColor, 1);
    ints(offsetof(Myconfig, m_iJoySimMSpeed), &c.m_iJoySimMSpeed, 1);
    ints(offsetof(Myconfig, m_iFightNumShow), &c.m_iFightNumShow, 1);
    ints(offsetof(Myconfig, m_iAutoPick), &c.m_iAutoPick, 1);
}

} // namespace

void Myconfig::Encode(uint8_t* out) const
{
    // Here Record is deduced as const Myconfig, hence the const pointers in the callbacks. Only
    // listed fields are written; a byte of out that no field covers keeps its former value.
    visitFields(
        *this,
        [out](size_t offset, const int32_t* p, int count)
        {
            // Entry i lies 4 * i bytes after the field's offset, so entry 3 starts 12 bytes in.
            // Going through writeLe32 keeps the byte order of the file independent of the machine.
            for (int i = 0; i < count; ++i)
                ksc::writeLe32(out + offset + 4 * i, p[i]);
        },
        [out](size_t offset, const char* text, size_t n) { std::memcpy(out + offset, text, n); });
}

void Myconfig::Decode(const uint8_t* in)
{
    // Values are taken over as they are; the version is compared by ReadSettingsFile, after
    // decoding.
    visitFields(
        *this,
        [in](size_t offset, int32_t* p, int count)
        {
            for (int i = 0; i < count; ++i)
                p[i] = ksc::readLe32(in + offset + 4 * i);
        },
        [in](size_t offset, char* text, size_t n) { std::memcpy(text, in + offset, n); });
}

int ReadSettingsFile(const char* path, Myconfig& into)
{
    // The buffer needs no initial value, since ReadfrmFile returns 1 only after filling all of it.
    uint8_t bytes[Myconfig::kFileSize];
    if (!BaseConfig::ReadfrmFile(path, bytes, Myconfig::kFileSize))
        return 0;
    // Decoded aside: a file of another version changes nothing.
    Myconfig read;
    read.Decode(bytes);
    if (read.m_iVersion != Myconfig::kVersion)
        return 0;
    // The only assignment to into, after both checks, so on a return of 0 the caller still has its
    // earlier settings.
    into = read;
    return 1;
}

int BaseConfig::ReadfrmFile(const char* path, void* buffer, int size)
{
    // A null path skips the open and joins the failure branch, where the trace prints "(null)" in
    // its place.
    FILE* file = path ? qfx::disk::FOpen(path, "rb") : nullptr;
    if (!file)
    {
        ixprobe::getInstance()->trace("BaseConfig::ReadfrmFile 打开文件%s失败\n", path ? path : "(null)");
        return 0;
    }
    struct stat st
    {
    };
    int ok = 0;
    // The file must be a regular one of exactly size bytes: for a size of 1000, files of 999 or
    // 1001 bytes give 0. Negative sizes are refused before the cast to size_t would make them
    // huge. fstat asks about the open handle, so the file measured is the file read. These
    // failures return 0 without a trace.
    if (size >= 0 && ::fstat(::fileno(file), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == size)
        ok = std::fread(buffer, 1, size_t(size), file) == size_t(size) ? 1 : 0;
    std::fclose(file);
    return ok;
}

int BaseConfig::WriteToFile(const char* path, const void* buffer, int size)
{
    if (!path)
        return 0;
    qfx::VSaveFile save;
    // The tests run left to right and stop at the first failure, so Write needs a successful
    // Begin, and Commit is reached only once all bytes are written. A size of 0 is accepted if
    // buffer is not null.
    if (size < 0 || !buffer || !save.Begin(path) || !save.Write(buffer, size_t(size)) || !save.Commit())
    {
        // The same message covers a bad argument and a failed Begin, Write or Commit, so it
        // doesn't tell which step failed.
        ixprobe::getInstance()->trace("BaseConfig::WriteToFile 打开文件%s失败\n", path);
        return 0;
    }
    return 1;
}

int IsFileExist(const char* path)
{
    struct stat st
    {
    };
    // The null test comes first, so Stat isn't called without a path. A failed Stat counts as no
    // file, whatever the cause.
    if (!path || qfx::disk::Stat(path, &st) != 0)
        return 0;
    // A directory or device of that name gives 0, in line with ReadfrmFile, which refuses these
    // too.
    return S_ISREG(st.st_mode) ? 1 : 0;
}
