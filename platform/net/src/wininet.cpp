// The Internet API over libcurl's multi interface. A request is one easy
// transfer in a multi handle of its own, driven by the calling thread only
// while a call needs it: sending drives it until the final header block is
// in, reading until body bytes are buffered. The body buffer is bounded:
// when it is full the transfer is paused until the reader has taken bytes.
#include "wininet.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <curl/curl.h>

#include "qfxurl.h"

// Common base of the three handle types. The public API passes only this pointer, so the tag tells
// as() which type it really is, and the virtual destructor lets InternetCloseHandle delete any of
// them.
struct HINTERNET__
{
    enum Kind
    {
        kSession,
        kConnection,
        kRequest
    };
    explicit HINTERNET__(Kind k) : kind(k) {}
    virtual ~HINTERNET__() = default;
    Kind kind;
};

namespace
{
struct Session : HINTERNET__
{
    Session() : HINTERNET__(kSession) {}
    std::string agent;
    DWORD access = INTERNET_OPEN_TYPE_PRECONFIG;
    std::string proxy;
    std::string bypass;
};

// A connection copies what its requests need, so handles may be closed in
// any order.
struct Connection : HINTERNET__
{
    Connection() : HINTERNET__(kConnection) {}
    Session session;
    std::string host;
    INTERNET_PORT port = 0;
    std::string user;
    std::string password;
    DWORD service = 0;
};

// At most this much body is buffered ahead of the reader.
constexpr size_t kBufferLimit = 256 * 1024;

// One download, from opening to closing. sent, headersDone and finished each go from false to true
// and never back; result has meaning only after finished. libcurl's callbacks hold this object's
// address, so it must not be moved or copied once sent.
struct Request : HINTERNET__
{
    Request() : HINTERNET__(kRequest) {}
    ~Request() override
    {
        // The easy handle has to leave the multi handle before either is cleaned up, and the
        // header list is freed last because the easy handle points to it. A request never sent has
        // null handles and nothing to undo.
        if (multi && easy)
            curl_multi_remove_handle(multi, easy);
        if (easy)
            curl_easy_cleanup(easy);
        if (multi)
            curl_multi_cleanup(multi);
        curl_slist_free_all(headerList);
    }
    Connection connection;
    std::string verb;
    std::string object;
    std::string version;
    DWORD flags = 0;

    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    curl_slist* headerList = nullptr;
    const std::atomic<bool>* abort = nullptr;

    bool sent = false;
    bool headersDone = false;
    bool finished = false;
    bool paused = false;
    CURLcode result = CURLE_OK;
    // Header lines of the block being received and of the final block.
    std::vector<std::string> block;
    std::vector<std::string> headers;

    std::string body;
    // Index of the first unread byte; the bytes before it are already read and are erased later,
    // in onBody.
    size_t bodyPos = 0;

    size_t buffered() const { return body.size() - bodyPos; }
    bool aborted() const { return abort && abort->load(); }
};

void ensureCurl()
{
    // libcurl's global set-up must run before any handle is made. A request can only come from a
    // session, and InternetOpenA calls this first, so one call there is enough.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

BOOL fail(DWORD error)
{
    SetLastError(error);
    return FALSE;
}

template <class T> T* as(HINTERNET h, HINTERNET__::Kind kind)
{
    // Null or the wrong kind gives null, which callers report as an incorrect handle type. The
    // handle must still be open, as its tag is read.
    return h && h->kind == kind ? static_cast<T*>(h) : nullptr;
}

std::string lowerAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool startsWithNoCase(const std::string& text, const char* prefix)
{
    const size_t n = std::strlen(prefix);
    // Only text is lowered, so prefix must be given in lower case.
    return text.size() >= n && lowerAscii(text.substr(0, n)) == prefix;
}

std::string trimmed(const std::string& text)
{
    size_t a = 0, b = text.size();
    while (a < b && (text[a] == ' ' || text[a] == '\t'))
        ++a;
    while (b > a && (text[b - 1] == ' ' || text[b - 1] == '\t' || text[b - 1] == '\r' || text[b - 1] == '\n'))
        --b;
    return text.substr(a, b - a);
}

// The value of a header of the final block; false when it has none.
bool headerValue(const Request& r, const char* name, std::string& value)
{
    // The colon is part of the prefix, so a longer name that starts the same does not match. The
    // first matching line wins.
    const std::string prefix = lowerAscii(name) + ":";
    for (const std::string& line : r.headers)
        if (startsWithNoCase(line, prefix.c_str()))
        {
            value = trimmed(line.substr(prefix.size()));
            return true;
        }
    return false;
}

bool hasHeader(const std::vector<std::string>& block, const char* name)
{
    const std::string prefix = lowerAscii(name) + ":";
    for (const std::string& line : block)
        if (startsWithNoCase(line, prefix.c_str()))
            return true;
    return false;
}

size_t onHeader(char* data, size_t size, size_t count, void* user)
{
    // libcurl calls this once per header line, for every answer on the way to the final one. A
    // status line starts a new block, an empty line ends it, and the lines between gather in
    // r.block.
    Request& r = *static_cast<Request*>(user);
    const size_t n = size * count;
    std::string line(data, n);
    if (trimmed(line).empty())
    {
        // End of a header block: the answer's own block unless it is an
        // interim answer, a proxy's tunnel answer or a redirect to follow.
        long code = 0;
        curl_easy_getinfo(r.easy, CURLINFO_RESPONSE_CODE, &code);
        // A redirect is skipped only if it names a location; a 304 or a 300 without one is a final
        // answer, and so is a 404.
        const bool redirect = code >= 300 && code < 400 && hasHeader(r.block, "location");
        if (code >= 200 && !redirect)
        {
            r.headers = r.block;
            r.headersDone = true;
        }
        r.block.clear();
    }
    else if (!startsWithNoCase(line, "http/"))
        r.block.push_back(trimmed(line));
    else
        r.block.clear();
    return n;
}

size_t onBody(char* data, size_t size, size_t count, void* user)
{
    Request& r = *static_cast<Request*>(user);
    const size_t n = size * count;
    // The test comes before the append, so the buffer can end above the limit by one delivery. On
    // a pause libcurl keeps these bytes and delivers them again later, so nothing is lost by not
    // storing them.
    if (r.buffered() >= kBufferLimit)
    {
        r.paused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    // Read bytes are dropped only once they are half the buffer or more, so a move never shifts
    // more bytes than it frees: with 60 of 100 read, 40 move.
    if (r.bodyPos > 0 && r.bodyPos >= r.body.size() / 2)
    {
        r.body.erase(0, r.bodyPos);
        r.bodyPos = 0;
    }
    r.body.append(data, n);
    // Body bytes mean that the headers are over, even if onHeader accepted no block.
    r.headersDone = true;
    return n;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    // A non-zero answer ends the transfer with CURLE_ABORTED_BY_CALLBACK, which catches a flag
    // raised while curl_multi_perform is at work.
    return static_cast<Request*>(user)->aborted() ? 1 : 0;
}

DWORD errorOf(CURLcode code)
{
    switch (code)
    {
    case CURLE_OK:
        return ERROR_SUCCESS;
    case CURLE_ABORTED_BY_CALLBACK:
        return ERROR_INTERNET_OPERATION_CANCELLED;
    case CURLE_URL_MALFORMAT:
        return ERROR_INTERNET_INVALID_URL;
    case CURLE_UNSUPPORTED_PROTOCOL:
        return ERROR_INTERNET_UNRECOGNIZED_SCHEME;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT:
        return ERROR_INTERNET_CANNOT_CONNECT;
    case CURLE_OPERATION_TIMEDOUT:
        return ERROR_INTERNET_TIMEOUT;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
        return ERROR_INTERNET_SEC_CERT_ERRORS;
    case CURLE_WEIRD_SERVER_REPLY:
        return ERROR_HTTP_INVALID_SERVER_RESPONSE;
    default:
        return ERROR_INTERNET_CONNECTION_ABORTED;
    }
}

// Drives the transfer until done() holds or the transfer has ended. False
// when it was aborted.
template <class Done> bool drive(Request& r, Done done)
{
    // done() is asked before any network work, so a call whose condition already holds returns
    // without touching libcurl.
    while (!done() && !r.finished)
    {
        if (r.aborted())
        {
            // Recorded as libcurl would report it, so the transfer is not driven again and later
            // waits fail the same way.
            r.finished = true;
            r.result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        int running = 0;
        if (curl_multi_perform(r.multi, &running) != CURLM_OK)
        {
            r.finished = true;
            r.result = CURLE_FAILED_INIT;
            break;
        }
        int left = 0;
        // The multi handle holds a single transfer, so any finished message is about it.
        while (CURLMsg* m = curl_multi_info_read(r.multi, &left))
            if (m->msg == CURLMSG_DONE)
            {
                r.finished = true;
                r.result = m->data.result;
            }
        // Checked again before waiting, or a call whose bytes have just arrived could still wait
        // up to 50 ms.
        if (done() || r.finished)
            break;
        // A short wait keeps the abort flag answered promptly.
        curl_multi_poll(r.multi, nullptr, 0, 50, nullptr);
    }
    // True covers other failures too; callers have to look at result or at what they waited for.
    return !(r.finished && r.result == CURLE_ABORTED_BY_CALLBACK);
}

bool isHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int hexValue(char c)
{
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

// The scheme's end (the ':'), or npos when the text has no scheme.
size_t schemeEnd(const std::string& url)
{
    // Setting bit 0x20 folds upper case onto lower case. The first character has to be a letter,
    // so "1a:" has no scheme, while "ab:" gives 2.
    if (url.empty() || !((url[0] | 0x20) >= 'a' && (url[0] | 0x20) <= 'z'))
        return std::string::npos;
    for (size_t i = 1; i < url.size(); ++i)
    {
        const char c = url[i];
        if (c == ':')
            return i;
        const bool ok = ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                        c == '-' || c == '.';
        if (!ok)
            return std::string::npos;
    }
    return std::string::npos;
}

// Folds "." and ".." steps of an absolute path.
std::string foldPath(const std::string& path)
{
    // Starts behind the leading slash, which the caller has checked. "/a/b/../c" pushes a and b,
    // pops b at ".." and pushes c, giving "/a/c".
    std::vector<std::string> steps;
    size_t start = 1;
    bool trailing = false;
    while (start <= path.size())
    {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string step = path.substr(start, end - start);
        trailing = false;
        if (step == "..")
        {
            // At the root there is nothing to pop, so "/../a" becomes "/a".
            if (!steps.empty())
                steps.pop_back();
            // A path that ends in a dot step names a folder: "/a/b/.." becomes "/a/", with its
            // slash.
            trailing = true;
        }
        else if (step == ".")
            trailing = true;
        else if (end < path.size() || !step.empty())
            steps.push_back(step);
        start = end + 1;
    }
    std::string out;
    for (const std::string& s : steps)
        out += "/" + s;
    if (out.empty() || trailing || (!path.empty() && path.back() == '/' && out.back() != '/'))
        out += "/";
    return out;
}

bool unsafe(unsigned char c)
{
    // '%' is not in the set, so escapes already there are not encoded twice. A zero byte is caught
    // by the first test, before strchr would match it against the terminator.
    return c <= 0x20 || c >= 0x7F || std::strchr("\"<>\\^`{|}", c) != nullptr;
}
} // namespace

BOOL InternetCanonicalizeUrlA(LPCSTR url, LPSTR buffer, LPDWORD length, DWORD flags)
{
    if (!url || !length)
        return fail(ERROR_INVALID_PARAMETER);
    const std::string text = url;
    const size_t colon = schemeEnd(text);
    if (colon == std::string::npos)
        return fail(ERROR_INTERNET_INVALID_URL);
    // Where the path starts and ends (the query or fragment follows).
    size_t pathStart = colon + 1;
    bool web = false;
    if (text.compare(colon + 1, 2, "//") == 0)
    {
        // The server part as every other reader of addresses takes it;
        // "file:///..." has none.
        const std::optional<qfx::url::WebAddress> parsed = qfx::url::ParseWebAddress(text);
        if (parsed)
        {
            pathStart = parsed->restAt;
            web = parsed->scheme == "http" || parsed->scheme == "https";
        }
        else if (text.compare(colon + 3, 1, "/") == 0)
            pathStart = colon + 3;
        else
            return fail(ERROR_INTERNET_INVALID_URL);
    }
    size_t pathEnd = text.find_first_of("?#", pathStart);
    if (pathEnd == std::string::npos)
        pathEnd = text.size();

    std::string path = text.substr(pathStart, pathEnd - pathStart);
    // A web path's backslashes are slashes, as browsers and the runtime's
    // own client read them.
    if (web)
        std::replace(path.begin(), path.end(), '\\', '/');
    if (!(flags & ICU_NO_META) && !path.empty() && path[0] == '/')
        path = foldPath(path);
    const std::string whole = text.substr(0, pathStart) + path + text.substr(pathEnd);
    // Folding can shorten the path, so the start of the tail is computed from the new path. The
    // tail itself is never folded: "?x=/../y" keeps its steps.
    const size_t tail = pathStart + path.size(); // start of "?..." in whole

    std::string out;
    for (size_t i = 0; i < whole.size(); ++i)
    {
        const unsigned char c = static_cast<unsigned char>(whole[i]);
        const bool inTail = i >= tail;
        // Decoding takes three characters for one: "%41" becomes 'A', and i skips the two digits.
        // A '%' without two hex digits after it is copied as it is.
        if ((flags & ICU_DECODE) && c == '%' && i + 2 < whole.size() && isHex(whole[i + 1]) &&
            isHex(whole[i + 2]))
        {
            out += static_cast<char>(hexValue(whole[i + 1]) * 16 + hexValue(whole[i + 2]));
            i += 2;
            continue;
        }
        bool encode = !(flags & ICU_NO_ENCODE) && !(flags & ICU_DECODE) && unsafe(c);
        // Order matters: spaces-only replaces the choice above, and browser mode then overrules
        // both in the tail. In browser mode "/b c?x y" becomes "/b%20c?x y".
        if (flags & ICU_ENCODE_SPACES_ONLY)
            encode = c == ' ';
        if (inTail && (flags & ICU_BROWSER_MODE))
            encode = false;
        if (encode)
        {
            char esc[4];
            std::snprintf(esc, sizeof esc, "%%%02X", c);
            out += esc;
        }
        else
            out += static_cast<char>(c);
    }
    // A 40-character text needs 41 bytes. The size is tested before the buffer, so a null buffer
    // with *length 0 is a valid way to ask for the size.
    if (out.size() + 1 > *length)
    {
        *length = static_cast<DWORD>(out.size() + 1);
        return fail(ERROR_INSUFFICIENT_BUFFER);
    }
    if (!buffer)
        return fail(ERROR_INVALID_PARAMETER);
    std::memcpy(buffer, out.c_str(), out.size() + 1);
    *length = static_cast<DWORD>(out.size());
    return TRUE;
}

namespace
{
// One part of a split address: copied into the caller's buffer, or pointed
// into the address when the caller gave no buffer.
bool putPart(const char* url, size_t at, size_t n, LPSTR& buffer, DWORD& length)
{
    if (length == 0)
        return true;
    // The part is not zero-terminated here, as the address may go on behind it; the length marks
    // its end. The pointer is good as long as the caller's address is.
    if (!buffer)
    {
        buffer = const_cast<LPSTR>(url + at);
        length = static_cast<DWORD>(n);
        return true;
    }
    // A 7-character host needs 8 bytes; a buffer of 7 stays unwritten and its length becomes 8.
    if (n + 1 > length)
    {
        length = static_cast<DWORD>(n + 1);
        return false;
    }
    std::memcpy(buffer, url + at, n);
    buffer[n] = 0;
    length = static_cast<DWORD>(n);
    return true;
}
} // namespace

BOOL InternetCrackUrlA(LPCSTR url, DWORD urlLength, DWORD /*flags*/, URL_COMPONENTSA* c)
{
    if (!url || !c)
        return fail(ERROR_INVALID_PARAMETER);
    // A copy to search in; offsets found in it hold for url too, because both start at the same
    // character.
    const std::string text = urlLength ? std::string(url, urlLength) : std::string(url);
    const size_t colon = schemeEnd(text);
    if (colon == std::string::npos)
        return fail(ERROR_INTERNET_UNRECOGNIZED_SCHEME);
    const std::string scheme = lowerAscii(text.substr(0, colon));
    static const struct
    {
        const char* name;
        INTERNET_SCHEME number;
        INTERNET_PORT port;
    } known[] = {
        {"ftp", INTERNET_SCHEME_FTP, INTERNET_DEFAULT_FTP_PORT},
        {"gopher", INTERNET_SCHEME_GOPHER, 70},
        {"http", INTERNET_SCHEME_HTTP, INTERNET_DEFAULT_HTTP_PORT},
        {"https", INTERNET_SCHEME_HTTPS, INTERNET_DEFAULT_HTTPS_PORT},
        {"file", INTERNET_SCHEME_FILE, INTERNET_INVALID_PORT_NUMBER},
        {"news", INTERNET_SCHEME_NEWS, 119},
        {"mailto", INTERNET_SCHEME_MAILTO, INTERNET_INVALID_PORT_NUMBER},
    };
    c->nScheme = INTERNET_SCHEME_UNKNOWN;
    c->nPort = INTERNET_INVALID_PORT_NUMBER;
    for (const auto& k : known)
        if (scheme == k.name)
        {
            c->nScheme = k.number;
            c->nPort = k.port;
        }

    size_t hostAt = 0, hostLen = 0, userAt = 0, userLen = 0, passAt = 0, passLen = 0;
    size_t pathAt = colon + 1;
    if (text.compare(colon + 1, 2, "//") == 0)
    {
        // The server part as every other reader of addresses takes it;
        // "file:///..." has none.
        const std::optional<qfx::url::WebAddress> parsed = qfx::url::ParseWebAddress(text);
        if (parsed)
        {
            pathAt = parsed->restAt;
            if (parsed->hasUserInfo)
            {
                userAt = parsed->user.at;
                userLen = parsed->user.length;
                passAt = parsed->password.at;
                passLen = parsed->password.length;
            }
            if (parsed->port > 0)
                c->nPort = static_cast<INTERNET_PORT>(parsed->port);
            hostAt = parsed->hostSpan.at;
            hostLen = parsed->hostSpan.length;
        }
        else if (text.compare(colon + 3, 1, "/") == 0)
            pathAt = colon + 3;
        else
            return fail(ERROR_INTERNET_INVALID_URL);
    }
    size_t pathEnd = text.size();
    size_t extraAt = text.size();
    // Split off only when asked for: with the extra part "/a?b" gives "/a" and "?b", without it
    // the path is "/a?b".
    if (c->dwExtraInfoLength != 0)
    {
        extraAt = text.find_first_of("?#", pathAt);
        if (extraAt == std::string::npos)
            extraAt = text.size();
        pathEnd = extraAt;
    }
    // Parts without a buffer point into the caller's text.
    const char* base = url;
    bool ok = putPart(base, 0, colon, c->lpszScheme, c->dwSchemeLength);
    // ok stands last in the && so that putPart runs for each part even after one has failed, and a
    // single call reports the needed size of every short buffer.
    ok = putPart(base, hostAt, hostLen, c->lpszHostName, c->dwHostNameLength) && ok;
    ok = putPart(base, userAt, userLen, c->lpszUserName, c->dwUserNameLength) && ok;
    ok = putPart(base, passAt, passLen, c->lpszPassword, c->dwPasswordLength) && ok;
    ok = putPart(base, pathAt, pathEnd - pathAt, c->lpszUrlPath, c->dwUrlPathLength) && ok;
    ok = putPart(base, extraAt, text.size() - extraAt, c->lpszExtraInfo, c->dwExtraInfoLength) && ok;
    return ok ? TRUE : fail(ERROR_INSUFFICIENT_BUFFER);
}

HINTERNET InternetOpenA(LPCSTR agent, DWORD accessType, LPCSTR proxy, LPCSTR proxyBypass, DWORD /*flags*/)
{
    ensureCurl();
    // Owned by the caller until InternetCloseHandle. Nothing is opened on the network here, nor by
    // InternetConnectA or HttpOpenRequestA; they only record settings for HttpSendRequestA.
    auto* s = new Session;
    s->agent = agent ? agent : "";
    s->access = accessType;
    s->proxy = proxy ? proxy : "";
    s->bypass = proxyBypass ? proxyBypass : "";
    return s;
}

HINTERNET InternetConnectA(HINTERNET session, LPCSTR host, INTERNET_PORT port, LPCSTR user, LPCSTR password,
                           DWORD service, DWORD /*flags*/, DWORD_PTR /*context*/)
{
    Session* s = as<Session>(session, HINTERNET__::kSession);
    if (!s)
    {
        SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
        return nullptr;
    }
    if (!host || !*host)
    {
        SetLastError(ERROR_INTERNET_INVALID_URL);
        return nullptr;
    }
    auto* c = new Connection;
    c->session = *s;
    c->host = host;
    c->port = port;
    c->user = user ? user : "";
    c->password = password ? password : "";
    c->service = service;
    return c;
}

HINTERNET HttpOpenRequestA(HINTERNET connection, LPCSTR verb, LPCSTR object, LPCSTR version,
                           LPCSTR /*referrer*/, LPCSTR* /*acceptTypes*/, DWORD flags, DWORD_PTR /*context*/)
{
    Connection* c = as<Connection>(connection, HINTERNET__::kConnection);
    if (!c)
    {
        SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
        return nullptr;
    }
    // INTERNET_SERVICE_HTTP and INTERNET_SCHEME_HTTP are both 3, so a caller may pass either; 4
    // selects https.
    if (c->service != INTERNET_SCHEME_HTTP && c->service != INTERNET_SCHEME_HTTPS)
    {
        SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
        return nullptr;
    }
    auto* r = new Request;
    r->connection = *c;
    r->verb = verb && *verb ? verb : "GET";
    r->object = object && *object ? object : "/";
    // The object is appended right behind the port in the URL, so it has to start with a slash.
    if (r->object[0] != '/')
        r->object = "/" + r->object;
    r->version = version && *version ? version : "HTTP/1.1";
    r->flags = flags;
    return r;
}

BOOL InternetSetAbortFlag(HINTERNET request, const std::atomic<bool>* flag)
{
    Request* r = as<Request>(request, HINTERNET__::kRequest);
    if (!r)
        return fail(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
    r->abort = flag;
    return TRUE;
}

BOOL HttpSendRequestA(HINTERNET request, LPCSTR headers, DWORD headersLength, LPVOID /*optional*/,
                      DWORD /*optionalLength*/)
{
    Request* r = as<Request>(request, HINTERNET__::kRequest);
    if (!r)
        return fail(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
    // A request is sent once. The mark is set before the transfer is built, so a failed request
    // cannot be sent again either; a new one has to be opened.
    if (r->sent)
        return fail(ERROR_INVALID_PARAMETER);
    r->sent = true;
    const Connection& c = r->connection;
    const bool secure = c.service == INTERNET_SCHEME_HTTPS;
    // An IPv6 literal needs brackets, or its colons would run into the port: "::1" becomes
    // "[::1]".
    std::string host = c.host;
    if (host.find(':') != std::string::npos && host[0] != '[')
        host = "[" + host + "]";
    const std::string url =
        std::string(secure ? "https://" : "http://") + host + ":" + std::to_string(c.port) + r->object;

    r->easy = curl_easy_init();
    r->multi = curl_multi_init();
    if (!r->easy || !r->multi)
        return fail(ERROR_INTERNET_OUT_OF_HANDLES);
    CURL* e = r->easy;
    // libcurl copies string options, so url may end with this function; the header list is not
    // copied and stays with the request.
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION,
                     r->version == "HTTP/1.0" ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1);
    if (r->verb != "GET")
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r->verb.c_str());
    if (!c.session.agent.empty())
        curl_easy_setopt(e, CURLOPT_USERAGENT, c.session.agent.c_str());
    if (!c.user.empty())
        curl_easy_setopt(e, CURLOPT_USERNAME, c.user.c_str());
    if (!c.password.empty())
        curl_easy_setopt(e, CURLOPT_PASSWORD, c.password.c_str());
    // The preconfigured proxy is the one of the environment, which libcurl
    // reads by itself.
    if (c.session.access == INTERNET_OPEN_TYPE_DIRECT)
        curl_easy_setopt(e, CURLOPT_PROXY, "");
    else if (c.session.access == INTERNET_OPEN_TYPE_PROXY)
    {
        curl_easy_setopt(e, CURLOPT_PROXY, c.session.proxy.c_str());
        if (!c.session.bypass.empty())
            curl_easy_setopt(e, CURLOPT_NOPROXY, c.session.bypass.c_str());
    }
    // A server that sends nothing for a minute fails the transfer, as the
    // system's connect and receive time-outs would.
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, 60L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    // 2 demands that the certificate match the host name; the option above only demands a chain
    // that leads to a known authority.
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);

    if (r->flags & INTERNET_FLAG_PRAGMA_NOCACHE)
        r->headerList = curl_slist_append(r->headerList, "Pragma: no-cache");
    if (headers)
    {
        const std::string all = headersLength == 0 || headersLength == 0xFFFFFFFFu
                                    ? std::string(headers)
                                    : std::string(headers, strnlen(headers, headersLength));
        size_t start = 0;
        while (start < all.size())
        {
            size_t end = all.find_first_of("\r\n", start);
            if (end == std::string::npos)
                end = all.size();
            // Either CR or LF ends a line, so CR LF leaves an empty piece between them, which is
            // skipped here.
            if (end > start)
                r->headerList = curl_slist_append(r->headerList, all.substr(start, end - start).c_str());
            start = end + 1;
        }
    }
    if (r->headerList)
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, r->headerList);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, r);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, r);
    // The progress callback, and with it the abort check, is only called with NOPROGRESS off.
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, r);
    if (curl_multi_add_handle(r->multi, e) != CURLM_OK)
        return fail(ERROR_INTERNET_INTERNAL_ERROR);

    // Any final status counts as success, a 404 as well; HttpQueryInfoA tells them apart. Body
    // bytes that came along with the headers wait in the buffer.
    if (!drive(*r, [r] { return r->headersDone; }))
        return fail(ERROR_INTERNET_OPERATION_CANCELLED);
    // The transfer ended without a final header block; if libcurl saw no error, the server sent no
    // proper answer.
    if (!r->headersDone)
        return fail(r->result == CURLE_OK ? ERROR_HTTP_INVALID_SERVER_RESPONSE : errorOf(r->result));
    return TRUE;
}

BOOL HttpQueryInfoA(HINTERNET request, DWORD infoLevel, LPVOID buffer, LPDWORD bufferLength,
                    LPDWORD /*index*/)
{
    Request* r = as<Request>(request, HINTERNET__::kRequest);
    if (!r)
        return fail(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
    if (!r->headersDone || !bufferLength)
        return fail(ERROR_HTTP_HEADER_NOT_FOUND);
    std::string text;
    switch (infoLevel & 0xFFFFu)
    {
    case HTTP_QUERY_STATUS_CODE:
    {
        long code = 0;
        curl_easy_getinfo(r->easy, CURLINFO_RESPONSE_CODE, &code);
        if (code <= 0)
            return fail(ERROR_HTTP_HEADER_NOT_FOUND);
        text = std::to_string(code);
        break;
    }
    case HTTP_QUERY_CONTENT_LENGTH:
        // Fails for an answer without that header, such as a chunked one, so callers cannot count
        // on a length.
        if (!headerValue(*r, "content-length", text))
            return fail(ERROR_HTTP_HEADER_NOT_FOUND);
        break;
    default:
        return fail(ERROR_HTTP_HEADER_NOT_FOUND);
    }
    if (infoLevel & HTTP_QUERY_FLAG_NUMBER)
    {
        if (*bufferLength < sizeof(DWORD) || !buffer)
        {
            *bufferLength = sizeof(DWORD);
            return fail(ERROR_INSUFFICIENT_BUFFER);
        }
        char* end = nullptr;
        const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
        // The whole text must be a number that fits a DWORD: "12x" and "4294967296" are refused
        // rather than cut.
        if (text.empty() || *end != 0 || value > 0xFFFFFFFFull)
            return fail(ERROR_HTTP_INVALID_SERVER_RESPONSE);
        const DWORD number = static_cast<DWORD>(value);
        std::memcpy(buffer, &number, sizeof number);
        *bufferLength = sizeof number;
        return TRUE;
    }
    if (!buffer || *bufferLength < text.size() + 1)
    {
        *bufferLength = static_cast<DWORD>(text.size() + 1);
        return fail(ERROR_INSUFFICIENT_BUFFER);
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    *bufferLength = static_cast<DWORD>(text.size());
    return TRUE;
}

BOOL InternetReadFile(HINTERNET request, LPVOID buffer, DWORD toRead, LPDWORD read)
{
    if (read)
        *read = 0;
    Request* r = as<Request>(request, HINTERNET__::kRequest);
    if (!r)
        return fail(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
    if (!r->headersDone || !read || (!buffer && toRead))
        return fail(ERROR_INVALID_PARAMETER);
    if (toRead == 0)
        return TRUE;
    // The network is driven only when the buffer is empty. Bytes that came before a failure are
    // thus handed out first, and the error appears on a later call.
    if (r->buffered() == 0 && !drive(*r, [r] { return r->buffered() > 0; }))
        return fail(ERROR_INTERNET_OPERATION_CANCELLED);
    // Still empty means that the transfer has ended: TRUE with 0 bytes is the end of the body.
    if (r->buffered() == 0)
        return r->result == CURLE_OK ? TRUE : fail(errorOf(r->result));
    const size_t n = std::min<size_t>(toRead, r->buffered());
    std::memcpy(buffer, r->body.data() + r->bodyPos, n);
    r->bodyPos += n;
    *read = static_cast<DWORD>(n);
    // Resuming at half the limit avoids a pause for each read. Emptying the buffer passes through
    // here, so drive never waits on a transfer that is still paused.
    if (r->paused && r->buffered() < kBufferLimit / 2)
    {
        // Cleared first, because libcurl may call onBody from within curl_easy_pause, and that may
        // set it again.
        r->paused = false;
        curl_easy_pause(r->easy, CURLPAUSE_CONT);
    }
    return TRUE;
}

BOOL InternetCloseHandle(HINTERNET handle)
{
    if (!handle)
        return fail(ERROR_INVALID_HANDLE);
    // A request still running is torn down by its destructor. No other thread may be inside a call
    // on this handle.
    delete handle;
    return TRUE;
}
