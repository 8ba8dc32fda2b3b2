#pragma once
// Path and text functions.
//
// Paths may use '\\' and '/' alike; a leading '/' or a drive-letter form is
// absolute. Single-byte text is GBK: the trail byte of a double-byte
// character (which may be 0x5C) is never taken for a separator, and case
// folding touches ASCII letters only. A module is a handle from the module
// loader; null stands for the program.
#include <cstddef>
#include <cstdint>

#include "orvanecore_api.h"
#include "qfxstring.h"

// Path parts. "The last separator" is the last one followed by at least one
// more character (a trailing separator is ignored); a leading pair of
// separators (a network path) is skipped first.
// Text before the last separator; the separator alone when it is the first
// character; the whole path when there is none.
ORVANECORE_API qfx_singlebyte::XString _qfxFileGetRoot(const char* path);
// Text after the last separator up to the next one (or the end).
ORVANECORE_API qfx_singlebyte::XString _qfxFileGetName(const char* path);
// Text after the last '.' of the name part; empty without one.
ORVANECORE_API qfx_singlebyte::XString _qfxFileGetExt(const char* path);
// The name part up to its last '.'.
ORVANECORE_API qfx_singlebyte::XString _qfxFileGetTitle(const char* path);
ORVANECORE_API qfx_singlebyte::XString _qfxFileGetModulePath(void* module = nullptr);
ORVANECORE_API qfx_singlebyte::XString _qfxFileGetModuleName(void* module = nullptr);
ORVANECORE_API qfx_singlebyte::XString _qfxFileGetCurrentPath();
ORVANECORE_API bool _qfxFileSetCurrentPath(const char* path);

// relative against base. An absolute relative (leading '/', two leading
// backslashes, a drive letter) is returned unchanged; one leading '\\' takes
// base's drive. Leading "./" and "../" steps are consumed ("../" moves base
// to its root), then the rest is appended with base's separator ('\\' unless
// base uses '/').
ORVANECORE_API qfx_singlebyte::XString _qfxFileGetFullPath(const char* base, const char* relative);
// target relative to the folder base: one "..\\" (or "../") per further
// level of base, then the rest of target.
ORVANECORE_API qfx_singlebyte::XString _qfxFileGetRelativePath(const char* base, const char* target);
// True when a and b name the same path ignoring ASCII case; double-byte
// characters must match exactly.
ORVANECORE_API bool _qfxFileComparePath(const char* a, const char* b);
ORVANECORE_API bool _qfxComparePath(const char* a, const char* b);
// The normalised form used as a cache key: separators become single '/'
// ("//" at the start and "://" after a scheme stay), ".." removes the
// previous component, ASCII letters become lower case.
ORVANECORE_API qfx_singlebyte::XString _qfxFileFixupPath(const char* path);
// The same form with the letters as written: the name a file is opened by
// (two names differing in case are two files on disk).
ORVANECORE_API qfx_singlebyte::XString _qfxFileFixupPathKeepCase(const char* path);
// In place: ASCII capitals to lower case and '\\' to '/', double-byte
// characters untouched (a lead byte without its trail byte ends the text).
// The key of the file system's tables and of the launcher's library table.
// Returns text; null stays null.
ORVANECORE_API char* _qfxNormalizePath(char* text);

// The absolute form of path ('/'-separated, "." and ".." resolved, each
// name as the file system has it) into out (1024 characters). On failure
// copies path and returns false.
ORVANECORE_API bool _qfxFullPath(char* out, const char* path);
// The root: "\\\\server\\share\\" for a network path, else the text up to and
// including the first separator.
ORVANECORE_API void _qfxGetRoot(const char* path, qfx_singlebyte::XString& out);
// The text after the last separator, cut to size; true when not empty.
ORVANECORE_API bool _qfxGetFileName(const char* path, char* buffer, size_t size);
// The text after the last separator into buffer: 0, or the size needed
// (length + 1) when buffer is null or too small (nothing copied then).
ORVANECORE_API unsigned _qfxGetFileTitle(const char* path, char* buffer, size_t size);
// The module's folder with a trailing '/'.
ORVANECORE_API void _qfxGetModulePath(void* module, qfx_singlebyte::XString& out);
// Linux names have no short form: the module's full path.
ORVANECORE_API void _qfxGetModuleShortFileName(void* module, qfx_singlebyte::XString& out);
// Removes from the start of path as many bytes as it shares with base.
ORVANECORE_API void _qfxCutFilePath(const char* base, qfx_singlebyte::XString& path);

// Zero-terminated conversions between GBK and UTF-16 into out; size -1
// means the source length + 1. The units written including the terminator,
// 0 on failure (null arguments, out too small).
ORVANECORE_API int _qfxUnicode2Ansi(const char16_t* text, char* out, int size);
ORVANECORE_API int _qfxAnsi2Unicode(const char* text, char16_t* out, int size);

// Decodes the bytes of a text file into out: FE FF starts UTF-16
// big-endian, FF FE little-endian (the mark skipped, except that FF FE FF FE
// is taken whole), anything else is GBK. Returns out.
ORVANECORE_API qfx_singlebyte::XString& _qfxParseString(qfx_singlebyte::XString& out, const void* data,
                                                        size_t size);
ORVANECORE_API qfx_unicode::XString& _qfxParseString(qfx_unicode::XString& out, const void* data,
                                                     size_t size);

// Swaps count bytes between two buffers.
ORVANECORE_API void memswp(void* a, void* b, size_t count);
