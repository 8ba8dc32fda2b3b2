#pragma once
// The input-method layer's state: the input contexts of the windows and the
// one input method of the process (scripted, or the desktop's through SDL).
// Guarded by its own lock, which may be held while the layer lock is taken,
// never the other way round. Messages are sent with neither lock held.
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "winimm.h"
#include "winmessage.h"

namespace platform_win::detail
{
struct ImeContext
{
    HWND owner = nullptr;
    LOGFONTA font{};
    COMPOSITIONFORM form{};
};

struct ImeMessage
{
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};

inline constexpr uintptr_t kDefaultLayout = 0xE0010804;

struct Ime
{
    std::mutex lock;

    std::map<uintptr_t, ImeContext> contexts;
    uintptr_t nextContext = 0x10;
    std::map<HWND, HIMC> defaults;   // each window's own context, made on first use
    std::map<HWND, HIMC> associated; // set by ImmAssociateContext (null: none)

    uintptr_t layout = kDefaultLayout;
    std::map<uintptr_t, ImeFile> files;
    bool open = true;
    DWORD conversion = IME_CMODE_NATIVE;
    DWORD sentence = IME_SMODE_NONE;

    bool composing = false;
    std::string composition; // GBK
    std::string attributes;  // one a byte
    int caret = 0;           // bytes
    std::string result;      // GBK, kept until the next result

    std::vector<std::string> candidates; // GBK
    int selection = 0;
    int pageSize = 0;
    bool candidatesOpen = false;

    std::u16string reading;
    int readingCaret = 0;
    bool readingVertical = false;

    std::set<BYTE> takenKeys; // pressed keys the input method took
    HWND imeWindow = nullptr;
    bool statusWindow = false;
    int showReadingCalls = 0;
    BOOL lastShowReading = FALSE;
    RECT textInputRect{};
};

Ime& ime();

// Under the lock: the context a window uses (null when it has none or the
// window does not exist), a context's record (null for an unknown one), the
// focus window when it has a context.
HIMC contextOfLocked(Ime& m, HWND hwnd);
ImeContext* findContextLocked(Ime& m, HIMC himc);
HWND targetLocked(Ime& m);

// The character code WM_IME_COMPOSITION carries: the character at byte i of
// GBK text, lead byte high.
WPARAM charCodeAt(const std::string& gbk, size_t i);
// The start of the last character of GBK text.
size_t lastCharStart(const std::string& gbk);

// Each message to the window at once, in order; or posted.
void sendAll(HWND to, const std::vector<ImeMessage>& messages);
void postAll(HWND to, const std::vector<ImeMessage>& messages);

// A result ends the composition, its candidates first: the messages that
// make it, appended to out.
void commitLocked(Ime& m, std::string gbk, std::vector<ImeMessage>& out);
// The composition's text, attributes and caret emptied, with no message.
void clearCompositionLocked(Ime& m);
// Ends a composition under way without a result.
void cancelCompositionLocked(Ime& m, std::vector<ImeMessage>& out);
// gbk becomes the composition, starting one if none is under way; empty text
// cancels it. attributes cover its first bytes (the rest are ATTR_INPUT);
// caret is a byte offset, held within the text.
void composeLocked(Ime& m, std::string_view gbk, std::string_view attributes, int caret,
                   std::vector<ImeMessage>& out);
// Closes the candidate list when it is open.
void closeCandidatesLocked(Ime& m, std::vector<ImeMessage>& out);
// Sets the open status, or the conversion and sentence modes, telling of
// each that changes.
void setOpenLocked(Ime& m, bool open, std::vector<ImeMessage>& out);
void setConversionLocked(Ime& m, DWORD conversion, DWORD sentence, std::vector<ImeMessage>& out);

// Whether the desktop back-end is in use.
bool desktopInUse();
} // namespace platform_win::detail
