#pragma once
// Keys of file names and the kind of source a key names.
#include <string>

namespace xleafname
{
// The key of a name: ASCII letters in lower case, '\\' turned into '/'; a
// GBK double-byte character (lead byte 0x81 to 0xFE) is kept whole, so a
// trail byte 0x5C stays. A null name gives the empty key.
std::string key(const char* name);

enum class Kind
{
    Disk,     // a disk file
    Package,  // a file inside an LPK3 package
    Web,      // the download-folder copy of a web address
    Resource, // a built-in resource: memory files only
    Invalid,  // a malformed package name
};

struct Source
{
    Kind kind = Kind::Disk;
    // Package: the package's path as written (case kept, for the disk
    // lookup) and the path inside it as a key.
    std::string package;
    std::string inner;
};

// What the key names. name is the same text as written, from which the
// package path is taken with its case.
Source classify(const std::string& key, const char* name);

// The file name a web address is kept under in the download folder: every
// '/' and ':' becomes '_'; a name too long for the file system keeps a
// prefix and ends in '~' and a hash of the address's key.
std::string webFileName(const std::string& address);

// True when key begins with prefix.
inline bool startsWith(const std::string& key, const char* prefix)
{
    return key.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}
} // namespace xleafname
