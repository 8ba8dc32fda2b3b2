#pragma once
// System: the runtime's static services, used by every library of the
// system. Its core: name ids for script members, the one-shot watch on an
// id, the message box and trace print, the millisecond clock, number text,
// tagged buffers and the process exit flag.
#include <cstdarg>
#include <cstdint>
#include <utility>

#include "lumo2_api.h"
#include "qfxstring.h"
#include "qfxtime.h"
#include "wintypes.h"

class LUMO2_API System
{
public:
    System() = default;
    ~System() = default;

    // The interned id of a name (length -1: up to the zero), the script
    // engine's hascord: equal names give equal ids in every library and
    // every process. A null name gives 0. A length below -1 asked for the
    // name of an id, which the runtime does not keep: the answer is 0.
    // When the id is the armed watch id, a box "[name] hascord [id]" shows
    // once and the watch is cleared.
    static int hascord(const char* name, int length);
    // The engine's hascord2, arguments passed unchanged.
    static int hascord2(const char* name, int length);
    // Arms the watch (the window's showhascodestr); -1 disarms it.
    static void setHascordWatch(int id);
    static int getHascordWatch();

    // A modal box from a printf format (the system's %I64d forms): "title@@
    // message", or the message under the title "提示". Texts over 8999 bytes
    // are cut. One box at a time: a second caller waits. Null does nothing.
    static void Alert(const char* format, ...);
    // One trace line through ixprobe, cut at 1023 bytes; '%' in the result
    // is printed as it stands. Null does nothing.
    static void Print(const char* format, ...);

    // The trace file (systemtrace.cpp): the program's full path with
    // ".record" appended, emptied by the first line of a run and deleted at a
    // normal exit. Each line is "[yyyy-mm-dd hh:mm:ss]", the formatted text
    // and "\r\n", written whole under one lock from any thread; the stamp is
    // made again only when the second changes.
    static void trace(const char* format, ...);
    static void vtrace(const char* format, va_list args);
    // Closes the file; later lines are dropped and it is not opened again.
    static void close_trace();
    static qfx_singlebyte::XString get_trace_file();
    // The three lines of the (empty) configuration listing.
    static void trace_collocate();

    // Language files (language.cpp). The table is built from the source file
    // (the program's texts) and the target file (their translations) once
    // both names are set, and built again, adding, whenever one is set
    // later. A text not in the table is added, and at a normal exit both
    // files are written back with every text, numbered in byte order.
    static void loadLanguageFile(const char* sourceFile);
    static void setSaveLanguageFile(const char* targetFile);
    static void closeLanguageFile();
    // The translation of text; a text new to the table comes back as the
    // very pointer given (converted to Big5 in a copy the table holds when
    // sm_bBig5Language is set).
    static const char* getLanguageStr(const char* text);
    // Non-zero: texts new to the language table are stored in Big5.
    static int sm_bBig5Language;

    // Milliseconds of the process clock (xcurrentTimeMillis).
    static int64_t currentTimeMillis();
    static void setTimeSpeed(float speed);

    // The value in decimal in a buffer of the calling thread, overwritten by
    // its next call.
    static const char* myitoa(int value);

    // A block from the runtime's tagged allocator ("System::newbuf"); null
    // for a negative size or when the heap is exhausted.
    static void* newbuf(int size);
    // Frees a block of newbuf; null is ignored.
    static void deletebuf(const void* block);

    // The process is ending: SYSTEMWILLEXIT becomes 1 and stays so.
    static void WILLEXIT();
    static int ISEXIT();
    static void LoadFullJpegCode();

    static int SYSTEMWILLEXIT;

    // File paths and folders (systempath.cpp).
    // Normalises path in place: an empty path stays; a path of one character
    // becomes the system path; a leading "file:///" goes; '\\' becomes '/'
    // (GBK trail bytes untouched); ".." steps are folded, the folder before
    // each going with it, while a slash and an earlier slash precede the "..";
    // with stripFile, a last part holding a '.' is cut off, its '/' staying.
    static void getFilePath(qfx_singlebyte::XString& path, unsigned char stripFile);
    // Creates the folder of every prefix of path that ends before a '/' or
    // '\\'; failures (existing folders included) are ignored.
    static void createDirectoryS(char* path);
    // The process-wide system path, empty at start; a library may set it.
    static qfx_singlebyte::XString& getSystemPath();
    static void releaseSystemMem();
    // A file's last-write time (other times unchanged): 0 on success, -1 when
    // there is no such file, the negated system error code when setting fails.
    static int setFileModifyTime(const char* fileName, FILETIME time);
    // 0 on success, negative on failure.
    static int getFileModifyTime(const char* fileName, FILETIME* time);

    // Shell registration and processes (shell.cpp).
    // Lets links of the scheme protocol start program with the link as its
    // argument: a desktop entry and the scheme's association under
    // $XDG_DATA_HOME (default ~/.local/share). Registering again rewrites the
    // same files. A scheme name outside RFC 3986's letters is refused.
    static void createURLProtocol(const char* program, const char* protocol);
    // The same for files ending in "." + extension: a MIME type of their own,
    // its desktop entry and association.
    static void createFileType(const char* program, const char* extension);
    // Starts program (a full name or one found in PATH) with argument, when
    // not null, as its one argument, exactly as given. Whether it started.
    static bool createProcess(const char* program, const char* argument);
    // Writes length bytes of text, unchanged, to a new private file in
    // $TMPDIR and opens it with $VISUAL, else $EDITOR, else xdg-open.
    // Whether the editor started.
    static bool openNotepad(const char* text, int length);

    // The cursor registry (cursorregistry.cpp): cursors by name, compared
    // byte by byte. A name keeps its first handle: a later registration
    // answers that handle and false. Handles are never destroyed here.
    static std::pair<HICON, bool> RegisterCursor(const char* name, HICON cursor);
    // The handle registered under name; null when none.
    static HICON FindCursor(const char* name);
};

// The module's millisecond clock: monotonic, 64-bit, never wrapping.
LUMO2_API int64_t xcurrentTimeMillis();
// Replaces the clock (tests use a fake one); null restores the monotonic one.
LUMO2_API void xsetClockSource(int64_t (*source)());
