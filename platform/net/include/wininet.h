#pragma once
// The part of the Internet API the launcher downloads through: address
// canonicalising and splitting, sessions, connections and HTTP GET requests
// whose bodies are read piece by piece. Over libcurl; proxies come from the
// environment as libcurl reads them, "https" is verified against the
// system's certificate store.
#include <atomic>

#include "winerror.h"
#include "wintypes.h"

struct HINTERNET__;
using HINTERNET = HINTERNET__*;
using INTERNET_PORT = WORD;
using LPDWORD = DWORD*;

enum INTERNET_SCHEME : int
{
    INTERNET_SCHEME_PARTIAL = -2,
    INTERNET_SCHEME_UNKNOWN = -1,
    INTERNET_SCHEME_DEFAULT = 0,
    INTERNET_SCHEME_FTP = 1,
    INTERNET_SCHEME_GOPHER = 2,
    INTERNET_SCHEME_HTTP = 3,
    INTERNET_SCHEME_HTTPS = 4,
    INTERNET_SCHEME_FILE = 5,
    INTERNET_SCHEME_NEWS = 6,
    INTERNET_SCHEME_MAILTO = 7,
};

// Each part: a buffer of the given length to copy into; or a null buffer
// with a non-zero length, which is then pointed into the address; a zero
// length leaves the part out.
struct URL_COMPONENTSA
{
    DWORD dwStructSize;
    LPSTR lpszScheme;
    DWORD dwSchemeLength;
    INTERNET_SCHEME nScheme;
    LPSTR lpszHostName;
    DWORD dwHostNameLength;
    INTERNET_PORT nPort;
    LPSTR lpszUserName;
    DWORD dwUserNameLength;
    LPSTR lpszPassword;
    DWORD dwPasswordLength;
    LPSTR lpszUrlPath;
    DWORD dwUrlPathLength;
    LPSTR lpszExtraInfo;
    DWORD dwExtraInfoLength;
};

#define INTERNET_MAX_URL_LENGTH 2084u
#define INTERNET_MAX_HOST_NAME_LENGTH 256u
#define INTERNET_MAX_USER_NAME_LENGTH 128u
#define INTERNET_MAX_PASSWORD_LENGTH 128u
#define INTERNET_MAX_PATH_LENGTH 2048u

#define INTERNET_INVALID_PORT_NUMBER 0
#define INTERNET_DEFAULT_FTP_PORT 21
#define INTERNET_DEFAULT_HTTP_PORT 80
#define INTERNET_DEFAULT_HTTPS_PORT 443

#define ICU_NO_ENCODE 0x20000000u
#define ICU_DECODE 0x10000000u
#define ICU_NO_META 0x08000000u
#define ICU_ENCODE_SPACES_ONLY 0x04000000u
#define ICU_BROWSER_MODE 0x02000000u

#define INTERNET_OPEN_TYPE_PRECONFIG 0u
#define INTERNET_OPEN_TYPE_DIRECT 1u
#define INTERNET_OPEN_TYPE_PROXY 3u

#define INTERNET_SERVICE_FTP 1u
#define INTERNET_SERVICE_GOPHER 2u
#define INTERNET_SERVICE_HTTP 3u

#define INTERNET_FLAG_RELOAD 0x80000000u
#define INTERNET_FLAG_SECURE 0x00800000u
#define INTERNET_FLAG_PRAGMA_NOCACHE 0x00000100u

#define HTTP_QUERY_CONTENT_LENGTH 5u
#define HTTP_QUERY_STATUS_CODE 19u
#define HTTP_QUERY_FLAG_NUMBER 0x20000000u

#define ERROR_INTERNET_OUT_OF_HANDLES 12001u
#define ERROR_INTERNET_TIMEOUT 12002u
#define ERROR_INTERNET_INTERNAL_ERROR 12004u
#define ERROR_INTERNET_INVALID_URL 12005u
#define ERROR_INTERNET_UNRECOGNIZED_SCHEME 12006u
#define ERROR_INTERNET_NAME_NOT_RESOLVED 12007u
#define ERROR_INTERNET_OPERATION_CANCELLED 12017u
#define ERROR_INTERNET_INCORRECT_HANDLE_TYPE 12018u
#define ERROR_INTERNET_CANNOT_CONNECT 12029u
#define ERROR_INTERNET_CONNECTION_ABORTED 12030u
#define ERROR_INTERNET_SEC_CERT_ERRORS 12055u
#define ERROR_HTTP_HEADER_NOT_FOUND 12150u
#define ERROR_HTTP_INVALID_SERVER_RESPONSE 12152u

// Canonical form of an address: unsafe characters percent-encoded (in
// browser mode not after '?' or '#'), "." and ".." steps of the path folded.
// *length is the buffer size on entry; the text's length on success, the
// size needed (with the terminator) when the buffer is too small.
BOOL InternetCanonicalizeUrlA(LPCSTR url, LPSTR buffer, LPDWORD length, DWORD flags);
// Splits an address; length 0 means the address is zero-terminated.
BOOL InternetCrackUrlA(LPCSTR url, DWORD urlLength, DWORD flags, URL_COMPONENTSA* components);

HINTERNET InternetOpenA(LPCSTR agent, DWORD accessType, LPCSTR proxy, LPCSTR proxyBypass, DWORD flags);
// The service is the scheme number of the address (INTERNET_SCHEME_*).
HINTERNET InternetConnectA(HINTERNET session, LPCSTR host, INTERNET_PORT port, LPCSTR user, LPCSTR password,
                           DWORD service, DWORD flags, DWORD_PTR context);
HINTERNET HttpOpenRequestA(HINTERNET connection, LPCSTR verb, LPCSTR object, LPCSTR version, LPCSTR referrer,
                           LPCSTR* acceptTypes, DWORD flags, DWORD_PTR context);
// Sends the request; returns once the status line and headers are in.
// Extra headers are "Name: value" lines separated by CR LF; length -1 (or
// 0) means zero-terminated.
BOOL HttpSendRequestA(HINTERNET request, LPCSTR headers, DWORD headersLength, LPVOID optional,
                      DWORD optionalLength);
// The status code or the content length, as text or (HTTP_QUERY_FLAG_NUMBER)
// as a DWORD.
BOOL HttpQueryInfoA(HINTERNET request, DWORD infoLevel, LPVOID buffer, LPDWORD bufferLength, LPDWORD index);
// Up to toRead bytes of the body; TRUE with 0 bytes at its end; FALSE when
// the transfer failed or was aborted.
BOOL InternetReadFile(HINTERNET request, LPVOID buffer, DWORD toRead, LPDWORD read);
BOOL InternetCloseHandle(HINTERNET handle);

// Not in the system's API: a flag that, once true, aborts the request's
// sending and reading (they fail with ERROR_INTERNET_OPERATION_CANCELLED).
// The flag must outlive the request.
BOOL InternetSetAbortFlag(HINTERNET request, const std::atomic<bool>* flag);
