#pragma once
// Toolset: static helper functions shared by the game client and the
// friends-and-chat plug-in (paths beside the program, database names, time
// stamps, the escaped text form of the chat and game servers, number bases
// and named script calls). The class has no instance data.
//
// Texts are GBK. The process-wide buffers (NUMTOCHRBUF, the program path,
// the time stamp) are for the main thread only.
#include <cstdint>
#include <string>

#include "qfxstring.h"

#define TOOLSET_API __attribute__((visibility("default")))

class Item;

class TOOLSET_API Toolset
{
public:
    using XString = qfx_singlebyte::XString;

    static char DDBName[16];      // "KestrinDB" at load
    static char NUMTOCHRBUF[128]; // result buffer of _ITOA_
    static const char SPL_DT;     // ':'
    static uint32_t m_dwTmStampBuf;
    static int64_t m_t8TmStampLast; // clock of the last stamp; 0: none yet
    static const uint32_t m_uiTmStampInt;

    // Splits text at the first separator; false (outputs untouched) when
    // there is none.
    static bool StrToComAndParam(XString text, XString& command, XString& param, char separator);
    // The program's folder, or the folder, a backslash and name.
    static const char* GetModePath(XString& out, const char* name);
    // The path of an ".ini" file: relative names go beside the program.
    static bool GetIniPath(const char* name, XString& out);

    static void GetDDBName(XString& out);
    static int GetDDBNum();
    static int GetUserDDBIndex(uint32_t userId);
    static const char* GetUserDDBName(uint32_t userId);
    static const char* GetUserDDBName(XString& out, uint32_t userId);

    static const char* _ITOA_(int value);

    static long ToGameFun(Item* item, const char* a, const char* b, const char* c);
    // Runs text as script in the item; the result as a long, 0 without one.
    static long RunGameScriptFun(Item* item, const char* text);

    static int GetDtInitSta(int flags, int bit);
    static int SetDtInitSta(int flags, int bit);

    // YYMMDDhhmm of the local time, recomputed at most once a second.
    static uint32_t GetTimeStamp();
    // 1 Monday .. 7 Sunday; 0 without a local time.
    static unsigned GetWeek();
    // Weeks since 1 January 1990 times ten plus the weekday; timeOfDay gets
    // hours * 100 + minutes.
    static int GetWeekNum(int& timeOfDay);
    // Whole hours since 1 January 1990; minute gets the minute of the hour.
    static int GetPastOur(int& minute);

    // Appends the line and a line feed to the named file beside the program.
    static bool Log(const char* line, const char* file);

    // The escaped form (appended to out, a leading space marking that
    // something was escaped); null for a null or empty text.
    static const char* toEncode_ex(const char* text, std::string& out);
    // Decodes a text that begins with a space; copies any other text.
    static const char* unEncode_ex(const char* text, std::string& out);

    // Digit strings least significant first, digit d written as char 60 + d;
    // base 10 is plain decimal.
    static XString NumTrans(const char* digits, uint8_t fromBase, uint8_t toBase);
    static XString NumTrans(int value, uint8_t toBase);

private:
    static char _getEncodeChr_ex(char c, int decode);
    static void SaclOne(int& accumulator, char op, int operand);

    friend struct ToolsetTestAccess;
};

// Formats into buffer, at most size - 1 characters and always terminated;
// traces a wrong size or a cut result.
TOOLSET_API void LM2Sprintf(char* buffer, int size, const char* format, ...);
