# The file-name check: only the sources listed in the allow-list may hand a
# file name to the C library, the system or a library that opens files by
# name. Every other source goes through the file-name layer
# (core/include/qfxdiskname.h; platform libraries below the core through
# platform/win/include/windiskname.h), which turns the system's GBK names
# into the UTF-8 names on disk.
#
#   cmake -DROOT=<folder> -DALLOW=<allow-list> [-DEXPECT=<file>] -P CheckDiskNames.cmake
#
# Sources are *.c, *.cc, *.cpp, *.cxx, *.h, *.hpp under ROOT, leaving out
# folders named tests (test fixtures are made by Linux tools on purpose),
# build* and .git at the top. Without EXPECT any finding fails the check.
# With EXPECT the findings ("path:line: function", one a line) must be
# exactly those of the file; that is how the check itself is tested.
#
# A call whose arguments take the name from the layer's DiskPath on the same
# line (sqlite3_open_v2(qfx::disk::DiskPath(name).c_str(), ...)) is routed.
#
# Allow-list lines: "path" (a file, or a folder when it ends in '/') allows
# every function below; "path: fn fn ..." allows only those (for a source
# whose own functions share a C name). '#' starts a comment.

cmake_minimum_required(VERSION 3.25)

# Functions that take a file name. Add a library's opener here when it comes
# in (the allow-list then names the one source that may call it).
set(DISK_NAME_FUNCTIONS
    fopen fopen64 freopen open open64 openat creat
    stat stat64 lstat lstat64 fstatat statx statfs statvfs access faccessat
    rename renameat renameat2 remove unlink unlinkat link symlink readlink realpath
    mkdir mkdirat rmdir chdir chmod chown truncate utime utimes utimensat
    opendir scandir nftw ftw glob mkstemp mkdtemp mkfifo
    dlopen execv execve execvp execl execlp execle posix_spawn posix_spawnp popen system
    sqlite3_open sqlite3_open16 sqlite3_open_v2 mdb_open
    luaL_loadfile luaL_loadfilex luaL_dofile
    ov_fopen FT_New_Face SDL_RWFromFile SDL_LoadObject)
# Words that stand before a call, not before a declared name.
set(NOT_A_TYPE return else case do co_return throw)

if(NOT ROOT OR NOT ALLOW)
    message(FATAL_ERROR "CheckDiskNames: ROOT and ALLOW are required")
endif()
get_filename_component(ROOT "${ROOT}" ABSOLUTE)

# The allow-list.
set(allowed_all "")
set(allowed_dirs "")
file(STRINGS "${ALLOW}" allow_lines)
foreach(entry IN LISTS allow_lines)
    string(REGEX REPLACE "#.*$" "" entry "${entry}")
    string(STRIP "${entry}" entry)
    if(entry STREQUAL "")
        continue()
    endif()
    if(entry MATCHES "^([^:]+):(.*)$")
        string(STRIP "${CMAKE_MATCH_1}" path)
        string(STRIP "${CMAKE_MATCH_2}" fns)
        string(REGEX REPLACE "[ \t]+" ";" fns "${fns}")
        string(MAKE_C_IDENTIFIER "${path}" key)
        set(allowed_fns_${key} ${fns})
    elseif(entry MATCHES "/$")
        list(APPEND allowed_dirs "${entry}")
    else()
        list(APPEND allowed_all "${entry}")
    endif()
endforeach()

list(JOIN DISK_NAME_FUNCTIONS "|" fn_alt)
# A call: the name not preceded by a letter, digit, '_', '.', '->', '~' or a
# qualifier other than the global or std one; or a file stream.
set(call_re "(^|[^A-Za-z0-9_.>:~])(::|std::)?(${fn_alt})[ \t]*\\(")
set(stream_re "std::(i|o)?fstream|std::filesystem::|basic_filebuf")

file(GLOB_RECURSE sources RELATIVE "${ROOT}"
    "${ROOT}/*.c" "${ROOT}/*.cc" "${ROOT}/*.cpp" "${ROOT}/*.cxx" "${ROOT}/*.h" "${ROOT}/*.hpp")
list(SORT sources)

set(findings "")
foreach(rel IN LISTS sources)
    if(rel MATCHES "(^|/)tests/" OR rel MATCHES "^(build[^/]*|\\.git)/")
        continue()
    endif()
    if(rel IN_LIST allowed_all)
        continue()
    endif()
    set(in_dir FALSE)
    foreach(dir IN LISTS allowed_dirs)
        string(FIND "${rel}" "${dir}" at)
        if(at EQUAL 0)
            set(in_dir TRUE)
        endif()
    endforeach()
    if(in_dir)
        continue()
    endif()
    string(MAKE_C_IDENTIFIER "${rel}" key)
    set(file_allows ${allowed_fns_${key}})

    file(READ "${ROOT}/${rel}" content)
    if(NOT content MATCHES "${call_re}" AND NOT content MATCHES "${stream_re}")
        continue()
    endif()
    # One list element per line: characters CMake lists treat specially
    # are set aside first.
    string(REPLACE ";" "<semi>" content "${content}")
    string(REPLACE "[" "<lb>" content "${content}")
    string(REPLACE "]" "<rb>" content "${content}")
    string(REPLACE "\\\n" "<bsnl>\n" content "${content}")
    string(REPLACE "\n" ";" lines "${content}")
    set(number 0)
    set(in_comment FALSE)
    foreach(line IN LISTS lines)
        math(EXPR number "${number} + 1")
        # Block comments, string and character literals, line comments.
        if(in_comment)
            if(NOT line MATCHES "\\*/")
                continue()
            endif()
            string(REGEX REPLACE "^.*\\*/" "" line "${line}")
            set(in_comment FALSE)
        endif()
        string(REGEX REPLACE "\"([^\"\\\\]|\\\\.)*\"" "\"\"" line "${line}")
        string(REGEX REPLACE "'([^'\\\\]|\\\\.)*'" "''" line "${line}")
        string(REGEX REPLACE "/\\*([^*]|\\*[^/])*\\*/" " " line "${line}")
        if(line MATCHES "/\\*")
            string(REGEX REPLACE "/\\*.*$" "" line "${line}")
            set(in_comment TRUE)
        endif()
        string(REGEX REPLACE "//.*$" "" line "${line}")

        if(line MATCHES "${stream_re}")
            list(APPEND findings "${rel}:${number}: ${CMAKE_MATCH_0}")
        endif()
        string(REGEX MATCHALL "${call_re}" calls "${line}")
        foreach(call IN LISTS calls)
            string(REGEX MATCH "(${fn_alt})[ \t]*\\($" fn "${call}")
            string(REGEX REPLACE "[ \t]*\\($" "" fn "${fn}")
            if(fn IN_LIST file_allows)
                continue()
            endif()
            # A declaration or definition of a function of that name (a type
            # word or pointer before it) calls nothing.
            if(line MATCHES "([A-Za-z0-9_]+[*&]?|[A-Za-z0-9_>][*&])[ \t]+${fn}[ \t]*\\(")
                if(NOT CMAKE_MATCH_1 IN_LIST NOT_A_TYPE AND NOT line MATCHES "(::|std::)${fn}[ \t]*\\(")
                    continue()
                endif()
            endif()
            # A library that opens the file itself, handed the disk form of
            # the name by the layer in the same call, is routed through it.
            if(line MATCHES "${fn}[ \t]*\\(.*DiskPath[ \t]*\\(")
                continue()
            endif()
            # std::remove over iterators is the algorithm.
            if(fn STREQUAL "remove" AND line MATCHES "remove[ \t]*\\([^)]*(begin|end)\\(")
                continue()
            endif()
            list(APPEND findings "${rel}:${number}: ${fn}")
        endforeach()
    endforeach()
endforeach()

if(DEFINED EXPECT)
    file(STRINGS "${EXPECT}" expected)
    if(NOT findings STREQUAL expected)
        list(JOIN findings "\n  " got)
        list(JOIN expected "\n  " want)
        message(FATAL_ERROR "file-name check: the findings differ from ${EXPECT}\nfound:\n  ${got}\nexpected:\n  ${want}")
    endif()
    list(LENGTH findings count)
    message(STATUS "file-name check: the ${count} expected findings, and no others")
    return()
endif()

if(findings)
    list(JOIN findings "\n  " text)
    message(FATAL_ERROR
        "file-name check: these sources hand a file name to the system outside the file-name layer:\n  ${text}\n"
        "Call the layer instead: qfx::disk::Open, FOpen, Stat, Rename, Remove, MakeDir, List, DlOpen, Spawn, "
        "DiskPath ... (core/include/qfxdiskname.h), or from a platform library below the core "
        "platform_win::DiskOpen, DiskFOpen, DiskStat, DiskPath (platform/win/include/windiskname.h). "
        "A library that opens the file itself takes the disk form in the call: "
        "sqlite3_open_v2(platform_win::DiskPath(name).c_str(), ...). "
        "A source that must call the system itself is named, with the reason, in ${ALLOW}.")
endif()
