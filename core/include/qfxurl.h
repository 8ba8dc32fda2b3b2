#pragma once
// The one reading of a web address ("scheme://authority/rest").
//
// Every part of the system that judges or uses the server of an address
// (the trust check of downloaded pages and scripts, the runtime's HTTP
// client, the launcher's downloads and page commands) reads it here, so
// that the host one of them checks is the host another connects to.
//
// The authority ends at the first '/', '\\', '?' or '#'; user information
// is what stands before the last '@' in it. Forms that other readers may
// take apart differently are refused rather than guessed at: control bytes
// and bytes of 0x7F and above in the authority (browsers drop tabs and line
// ends; a GBK trail byte can be a '\\' or an '@'), a host with a percent
// escape or any byte other than letters, digits, '-', '.', '_' and '~', an
// empty host, a port that is not 1 to 65535 in digits, and an IPv6 literal
// with anything but hex digits, ':' and '.' between its brackets. What
// follows the authority is the caller's: this reader never looks into it.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "orvanecore_api.h"

namespace qfx::url
{
// Where a part stands in the text parsed.
struct Span
{
    size_t at = 0;
    size_t length = 0;
};

struct ORVANECORE_API WebAddress
{
    std::string scheme;       // in small letters
    std::string host;         // in small letters; an IPv6 literal keeps its brackets
    int port = -1;            // the port written, -1 when there is none
    bool hasUserInfo = false; // an '@' in the authority
    bool hasPassword = false; // a ':' in the user information
    Span user, password;      // in the text parsed
    Span hostSpan;            // the host as written
    size_t restAt = 0;        // path, query and fragment start here ('/', '\\', '?', '#' or the end)

    // The port written, else the scheme's default (-1 when it has none).
    int effectivePort() const;
    // "scheme://host:port" with the effective port; the same origin gives
    // the same text.
    std::string origin() const;
};

// The length of the scheme when text starts with "scheme://" (a letter, then
// letters, digits, '+', '-', '.'), else 0.
ORVANECORE_API size_t SchemeLength(std::string_view text);
// The default port of http, https, ws, wss and ftp; -1 for other schemes.
ORVANECORE_API int DefaultPort(std::string_view scheme);
// The parts of text, or nothing when it is no "scheme://" address or is one
// of the refused forms above.
ORVANECORE_API std::optional<WebAddress> ParseWebAddress(std::string_view text);
} // namespace qfx::url
