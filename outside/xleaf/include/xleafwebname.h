#pragma once
// The name a web address is kept under in the download folder, shared by the
// file library and the runtime's downloader so both find the same copy.
#include <string>

namespace xleafname
{
// Every '/' and ':' becomes '_'; a name too long for the file system keeps a
// prefix and ends in '~' and a hash of the address's key.
std::string webFileName(const std::string& address);
} // namespace xleafname
