#pragma once
// The web origins the installation trusts: pages and scripts fetched from
// them may run, and pages shown from them may call their host.
//
// The list is the value "origins" of the section [trust] in "lumo2.ini"
// beside the program: origins such as "https://res.example.com" or
// "http://127.0.0.1:8080", separated by commas, semicolons or blanks, read
// once on first use. It is empty by default. An address is listed when its
// scheme, host and port (the scheme's default when none is written) equal
// those of one entry, as the one address reader (qfxurl.h) reads them; a
// longer host that merely begins with a listed one is another origin. One
// list per process: the runtime, its plug-ins and the launcher ask the same.
#include <optional>
#include <string>
#include <string_view>

#include "orvanecore_api.h"

namespace qfx::trust
{
// Whether text starts with "scheme://" for a scheme other than "file": an
// address fetched from the web (a package name "lpack<...>://" counts as
// none, as it has no valid scheme).
ORVANECORE_API bool IsWebScheme(std::string_view text);
// "scheme://host:port" of a web address; nothing for a file address, a
// name that is no address, or a form the reader refuses.
ORVANECORE_API std::optional<std::string> OriginOf(std::string_view address);
// Whether address is a web address ("scheme://", not "file://") whose
// origin is listed; false for anything else and for a malformed address.
ORVANECORE_API bool OriginListed(std::string_view address);
// Replaces the list (the setting's form); null reads the setting again on
// the next check.
ORVANECORE_API void SetOrigins(const char* list);
} // namespace qfx::trust
