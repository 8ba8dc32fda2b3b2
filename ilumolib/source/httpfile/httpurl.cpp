// SplitUrl: the parts of a web address the HTTP client needs.
//
// The server part is read by the one address parser the trust check uses
// (qfx::url), so the host judged trusted is the host connected to. What
// follows it must start with a slash of either kind: a ':' or '@' further on
// belongs to the path ("http://h/a:b" is port 80, path "/a:b").
#include <cstring>

#include "httpfile.h"
#include "qfxurl.h"

using qfx_singlebyte::XString;

bool SplitUrl(const char* url, XString& host, int& port, XString& user, XString& password, XString& folder,
              XString& file)
{
    if (!url)
        return false;
    const std::string_view text(url);
    const std::optional<qfx::url::WebAddress> parsed = qfx::url::ParseWebAddress(text);
    if (!parsed || parsed->restAt >= text.size() ||
        (text[parsed->restAt] != '/' && text[parsed->restAt] != '\\'))
        return false;
    // User information without a password is not taken; neither is an IPv6
    // literal, which this IPv4 client would hand to the name lookup.
    if ((parsed->hasUserInfo && !parsed->hasPassword) || parsed->host[0] == '[')
        return false;

    // The folder is what stands before the last '/' (or, with none, the last
    // '\'); the file name is what follows it.
    const char* path = url + parsed->restAt + 1;
    const char* cut = std::strrchr(path, '/');
    if (!cut)
        cut = std::strrchr(path, '\\');

    host = XString(url + parsed->hostSpan.at, static_cast<int>(parsed->hostSpan.length));
    if (parsed->port > 0)
        port = parsed->port;
    user = XString(url + parsed->user.at, static_cast<int>(parsed->user.length));
    password = XString(url + parsed->password.at, static_cast<int>(parsed->password.length));
    if (cut)
    {
        folder = XString(path, static_cast<int>(cut - path));
        file = cut + 1;
    }
    else
    {
        folder = "";
        file = path;
    }
    return true;
}
