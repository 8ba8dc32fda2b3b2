#pragma once
// The input-method engine: one state for the process, fed by the screen's
// window messages. In system-draw mode the input method shows its own
// windows and the engine only keeps them at the caret; in custom-draw mode
// the engine keeps the composition, the candidate page and the reading
// itself, and the screen draws them through an IMEConcept.
//
// Texts are in the code page of the current keyboard layout (GBK for
// Simplified Chinese); a double-byte character is a lead byte of that code
// page and its trail byte.
#include <cstddef>
#include <cstdint>
#include <string>

#include "lumo2_api.h"
#include "winimm.h"
#include "wintypes.h"

// What the input method's windows are measured and drawn with.
class LUMO2_API IMEConcept
{
public:
    virtual ~IMEConcept() = default;
    // x of the byte position in the text; with trailing set and a character
    // at that position, x after that character. Answers 1.
    virtual int charToX(const char* text, int position, int trailing, int* x) = 0;
    // The byte position of the character under x (its right edge belongs to
    // it) and whether x lies in its second half: 0. Past the end: the
    // length, trailing set, 1.
    virtual int xToChar(const char* text, int x, int* position, int* trailing) = 0;
    virtual void getScreenSize(int* width, int* height) = 0;
    // The colour (0x00RRGGBB) of the following texts; answers what is kept.
    virtual uint32_t setColor(uint32_t colour) = 0;
    // Length -1: the whole zero-terminated text.
    virtual void getTextExtent(const char* text, SIZE* size, int length) = 0;
    // Draws the text at the rectangle's top-left corner.
    virtual void drawText(const char* text, const RECT* rect, int length) = 0;
    // Fills the rectangle with an ARGB colour.
    virtual void fillRect(const RECT* rect, uint32_t colour) = 0;
};

class LUMO2_API ImeEngine
{
public:
    static constexpr int kEntries = 10;
    static constexpr int kEntrySize = 256;
    static constexpr int kTextSize = 256;
    static constexpr int kReadingMax = 16;
    static constexpr int kOneLineSize = 32;

    using AllocProc = void* (*)(size_t);
    using FreeProc = void (*)(void*);
    // Installed by the screen's record before the engine starts.
    static void setAllocator(AllocProc alloc, FreeProc release);

    // Starts the engine for the window (once); disable keeps it detached.
    static void initialize(HWND window, bool disable);
    // Gives the window its input context back and forgets it.
    static void uninitialize();
    // Attaches the input method to the window (on) or detaches it.
    static void enable(bool on);
    static void updateKeyboardLayout();
    static void updateState();
    static void refreshImeApi();
    // 2 keeps the composition in the engine, 3 types it into the focused
    // text as it changes.
    static void setMode(int mode);
    static void applyMode(int mode);
    // One message of the window; consumed tells whether the window's own
    // procedure should see it. lParam may be rewritten.
    static void processMessage(HWND window, UINT msg, WPARAM wParam, LPARAM& lParam, bool& consumed);
    static void cancelComposition(bool sendResult);
    static void onInputLanguageChange();

    // Reading strings of known input methods.
    static uint32_t imeId(int which);
    static void updateReading(HWND window);
    static void checkHorizontalReading(uint32_t id);

    // Candidate entry j of the page: its number, a blank in vertical pages,
    // then the text, cut to fit the entry.
    static void formatCandidate(int j, const char* text);
    // "0x1A" reads hexadecimal, "936" decimal, each up to the first other
    // character.
    static int parseNumber(const char* text);
    // The character index of a byte offset of the composition; negative when
    // the offset falls inside a character.
    static int charIndexOfByte(int byteOffset);

    // What the windows read.
    static int primaryLanguage() { return static_cast<int>(s.layout & 0x3FF); }
    static int language() { return static_cast<int>(s.layout & 0xFFFF); }
    static uint32_t layout() { return s.layout; }
    static bool verticalCandidates() { return s.verticalCandidate; }
    static bool oneLineReading() { return s.oneLineReading; }
    // Index 10 or more gives entry 0.
    static const char* entry(int i) { return s.entries[(i >= 0 && i < kEntries) ? i : 0]; }
    static int selection() { return s.selection; }
    static int entryCount() { return s.count; }
    static int pageSize() { return s.pageSize; }
    static int caretByte() { return s.caretByte; }
    static int caretChar() { return s.caretChar; }
    static const char* compositionText() { return s.compText; }
    static const unsigned char* compositionAttributes() { return s.compAttr; }
    static bool isEnabled() { return s.enabled; }
    static bool isInitialized() { return s.initialized; }
    static bool isDisabled() { return s.disabled; }
    static int inputState() { return s.state; }
    static bool isChineseIme() { return s.chineseIme; }
    static const char* indicatorText() { return s.indicator; }
    static bool isLeadByte(unsigned char b) { return s.leadBytes[b]; }
    static int numberingBase() { return s.numberingBase; }
    static int codePage() { return s.codePage; }
    static int mode() { return s.mode; }
    static bool candidateShown() { return s.candidateShown; }
    static bool readingShown() { return s.readingShown; }
    static const char* oneLineReadingText() { return s.oneLine; }
    static int oneLineReadingSelection() { return s.oneLineSelection; }
    static bool hideCaret() { return s.hideCaret; }
    static void setHideCaret(bool hide) { s.hideCaret = hide; }
    static HWND window() { return s.window; }
    // The text the screen draws, copied from the composition.
    static std::string& screenComposition() { return s.screenComp; }

    // Forgets everything, as at the start of the process (tests).
    static void resetState();

private:
    using CompositionReader = LONG (*)(HIMC, DWORD, void*, DWORD);
    using CandidateReader = DWORD (*)(HIMC, DWORD, CANDIDATELIST**);
    using ResultSender = void (*)();

    static LONG readCompositionWide(HIMC context, DWORD index, void* buffer, DWORD size);
    static DWORD readCandidateListWide(HIMC context, DWORD index, CANDIDATELIST** out);
    static void sendResultChars();
    static void setWindow(HWND window);
    static void resetComposition();
    static void compositionUpdate(LPARAM flags);
    static void syncInPlaceComposition(int characters, bool end);
    static void sendKeys(WPARAM vk, int n);
    static void sendKeyMessage(UINT msg, WPARAM wParam);
    static void readCandidates();
    static void closeCandidates();
    static void fixConversionMode();
    static void releaseModifier(WPARAM released);
    static void trackKey(WPARAM vk, LPARAM lParam);
    static void buildOneLineReading();

    struct State
    {
        // Life.
        bool initialized = false;
        bool disabled = false;
        bool serviceLoaded = false;
        bool wideCalls = false;
        HWND window = nullptr;
        HIMC savedContext = nullptr;
        AllocProc alloc = nullptr;
        FreeProc release = nullptr;
        CompositionReader readComposition = nullptr;
        CandidateReader readCandidateList = nullptr;
        ResultSender sendResult = nullptr;
        GetReadingStringProc getReadingString = nullptr;
        ShowReadingWindowProc showReadingWindow = nullptr;
        // Layout.
        uint32_t layout = 0;
        uint32_t lastLayout = 0;
        uint32_t idLayout = 0;
        bool idKnown = false;
        int codePage = 0;
        bool leadBytes[256] = {};
        char indicator[3] = {'A', 0, 0};
        bool verticalCandidate = true;
        int numberingBase = 1;
        // State.
        bool enabled = false;
        int state = 0;
        bool chineseIme = false;
        int mode = 0;
        int requestedMode = 0;
        // Composition.
        char compText[kTextSize] = {};
        unsigned char compAttr[kTextSize] = {};
        int caretByte = 0;
        int caretChar = 0;
        std::string screenComp;
        bool hideCaret = false;
        int typedChars = 0; // characters typed in place (mode 3)
        // Candidates and reading.
        char entries[kEntries][kEntrySize] = {};
        int count = 0;
        int selection = -1;
        int pageSize = 0;
        bool candidateShown = false;
        bool readingShown = false;
        bool oneLineReading = false;
        char oneLine[kOneLineSize + 1] = {};
        int oneLineSelection = -1;
        // Identification.
        uint32_t id = 0;
        uint32_t versionLow = 0;
        // Key tracking: Shift, Ctrl, Alt.
        LPARAM lastShift = static_cast<LPARAM>(0x80000000u);
        LPARAM lastCtrl = static_cast<LPARAM>(0x80000000u);
        LPARAM lastAlt = static_cast<LPARAM>(0x80000000u);
        // Guards.
        bool fixingMode = false;
        bool cancelling = false;
        bool sending = false;
    };
    static State s;
};
