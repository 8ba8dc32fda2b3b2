// Profile (INI) files: reading by table, writing that keeps the rest of the
// file, and failures that leave the old file alone.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "winerror.h"
#include "winprofile.h"

namespace
{
// Gives each test a new folder of its own, so no file is carried from one test to the next. The
// helpers move raw bytes, since line ends and GBK values are compared exactly.
class ProfileFiles : public testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = testing::TempDir() + "profileXXXXXX";
        // mkdtemp writes the chosen name over the six X characters, so it needs the writable
        // buffer of the string.
        char* dir = mkdtemp(pattern.data());
        ASSERT_NE(dir, nullptr);
        m_dir = dir;
    }

    void TearDown() override
    {
        std::string cmd = "rm -rf '" + m_dir + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
    }

    std::string path(const char* name) const { return m_dir + "/" + name; }

    void write(const std::string& file, const std::string& bytes) const
    {
        std::ofstream out(file, std::ios::binary);
        out << bytes;
    }

    std::string read(const std::string& file) const
    {
        std::ifstream in(file, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::string get(const char* section, const char* key, const char* def, const std::string& file,
                    DWORD size = 256, DWORD* length = nullptr) const
    {
        // The buffer starts full of a non-zero byte, so a call that failed to terminate its text
        // would return a string that is too long and fail the comparison.
        std::string buffer(size, '\x7F');
        DWORD n = GetPrivateProfileStringA(section, key, def, buffer.data(), size, file.c_str());
        if (length)
            *length = n;
        return std::string(buffer.c_str());
    }

    std::string m_dir;
};

// Each line is a trap for the parser: blanks around a value, quotes, a comment holding an equals
// sign, and double-byte characters whose second byte looks like a backslash or a letter. Report
// stands in both sections with different values, so a lookup that ignored the section would show.
const char kSample[] = "; settings of the test\r\n"
                       "[Options]\r\n"
                       "DumpType = full  \r\n"
                       "Report=0\r\n"
                       "Product=\xD3\xCE\xCF\xB7\r\n" // "游戏"
                       "Path=\x95\x5C\x95\x5C\r\n"    // trail bytes 0x5C
                       "Quoted=\"  spaced  \"\r\n"
                       "\x95\x41=path key\r\n" // trail byte 0x41, an "A"
                       "; a comment = not a key\r\n"
                       "\r\n"
                       "[Other]\n" // a bare LF line end
                       "Report=7\n";
} // namespace

TEST_F(ProfileFiles, ReadingFindsValuesIgnoringCaseAndFallsBackToTheDefault)
{
    std::string file = path("ErrReport.ini");
    write(file, kSample);
    struct Case
    {
        const char* what;
        const char* section;
        const char* key;
        const char* def;
        std::string expected;
    };
    // Names match without regard to ASCII case, but a double-byte character must be compared
    // whole. The file holds the key 95 41; asking for 95 61 has to miss, although folding byte by
    // byte would turn 0x61 into 0x41 and find it.
    const Case cases[] = {
        {"exact names", "Options", "Report", "x", "0"},
        {"section and key in other case", "OPTIONS", "dumptype", "x", "full"},
        {"blanks around the value trimmed", "options", "DumpType", "x", "full"},
        {"GBK value untouched", "Options", "Product", "x", "\xD3\xCE\xCF\xB7"},
        {"0x5C trail bytes untouched", "Options", "Path", "x", "\x95\x5C\x95\x5C"},
        {"quotes removed, blanks inside kept", "Options", "Quoted", "x", "  spaced  "},
        {"the second section", "Other", "Report", "x", "7"},
        {"a missing key", "Options", "Missing", "def", "def"},
        {"a GBK name's trail byte is no letter to fold", "Options", "\x95\x61", "def", "def"},
        {"a GBK name matches itself", "Options", "\x95\x41", "def", "path key"},
        {"a commented line is no key", "Options", "; a comment", "def", "def"},
        {"a missing section", "Nowhere", "Report", "def", "def"},
        {"a null default", "Nowhere", "Report", nullptr, ""},
        {"the default's trailing blanks dropped", "Nowhere", "Report", "def  ", "def"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        DWORD n = 0;
        EXPECT_EQ(get(c.section, c.key, c.def, file, 256, &n), c.expected);
        // The answered length counts bytes without the terminator: 4 for the two-character GBK
        // value, 0 for the null default.
        EXPECT_EQ(n, c.expected.size());
    }
    EXPECT_EQ(get("Options", "Report", "def", path("missing.ini")), "def");
    EXPECT_EQ(GetPrivateProfileIntA("Other", "Report", 3, file.c_str()), 7u);
    EXPECT_EQ(GetPrivateProfileIntA("Other", "None", 3, file.c_str()), 3u);
}

TEST_F(ProfileFiles, AValueIsCutToTheBufferAndTheCopiedLengthAnswered)
{
    std::string file = path("long.ini");
    std::string value(600, 'v');
    // Index 510 is the last byte that fits a 512-byte buffer next to its terminator, so the marker
    // shows a cut that is one byte off.
    value[510] = 'X';
    write(file, "[s]\r\nk=" + value + "\r\n");
    struct Case
    {
        DWORD size;
        DWORD length;
    };
    // The copy holds at most size - 1 bytes: 512 gives 511, 601 just fits all 600, and 1 leaves
    // room for the terminator alone.
    const Case cases[] = {{512, 511}, {601, 600}, {1024, 600}, {2, 1}, {1, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.size);
        DWORD n = 0;
        std::string got = get("s", "k", "", file, c.size, &n);
        EXPECT_EQ(n, c.length);
        EXPECT_EQ(got, value.substr(0, c.length));
    }
    // With size 0 there is no room even for a terminator, so the byte must stay as it was.
    char none = 'z';
    EXPECT_EQ(GetPrivateProfileStringA("s", "k", "", &none, 0, file.c_str()), 0u);
    EXPECT_EQ(none, 'z');
}

TEST_F(ProfileFiles, ANullKeyOrSectionListsTheNames)
{
    std::string file = path("list.ini");
    write(file, kSample);
    char buffer[64];
    DWORD n = GetPrivateProfileStringA("options", nullptr, "", buffer, sizeof(buffer), file.c_str());
    // The explicit length is needed because the list contains zeros. It counts each name with its
    // own terminator: 9 + 7 + 8 + 5 + 7 + 3 = 39. The extra zero that closes the list is not
    // counted and is checked on the next line.
    EXPECT_EQ(std::string(buffer, n), std::string("DumpType\0Report\0Product\0Path\0Quoted\0\x95\x41\0", 39));
    EXPECT_EQ(buffer[n], 0);
    n = GetPrivateProfileStringA(nullptr, nullptr, "", buffer, sizeof(buffer), file.c_str());
    EXPECT_EQ(std::string(buffer, n), std::string("Options\0Other\0", 14));
    // Cut short, the list still ends in two zeros.
    n = GetPrivateProfileStringA(nullptr, nullptr, "", buffer, 10, file.c_str());
    // Size 10 keeps two bytes for the closing zeros, which leaves 8: exactly "Options" and its
    // terminator.
    EXPECT_EQ(n, 8u);
    EXPECT_EQ(buffer[8], 0);
    EXPECT_EQ(buffer[9], 0);
}

// One call of WritePrivateProfileStringA; a null value removes the key.
struct WriteCase
{
    const char* what;
    const char* section;
    const char* key;
    const char* value;
};

TEST_F(ProfileFiles, WritingKeepsEveryOtherLineAndWritesCrLf)
{
    std::string file = path("settings.ini");
    write(file, kSample);
    // The cases run in order on one file, and the expected text below is the sum of all five, so a
    // case cannot be moved or dropped alone.
    const WriteCase cases[] = {
        {"replace a value, key named in other case", "options", "REPORT", "1"},
        {"add a key to a section", "Options", "version", "1.0"},
        {"add a key to the last section", "Other", "URL", "http://127.0.0.1/report"},
        {"a new section", "New", "Key", "\xD0\xC2\x5C"},
        {"remove a key", "Options", "Quoted", nullptr},
    };
    for (const WriteCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(WritePrivateProfileStringA(c.section, c.key, c.value, file.c_str()));
    }
    // A replaced key keeps the file's spelling, Report and not REPORT. A new key goes after the
    // last filled line of its section, before the blank line. Untouched lines keep even their
    // trailing blanks, but the bare LF ends of the last section come out as CR LF.
    const std::string expected = "; settings of the test\r\n"
                                 "[Options]\r\n"
                                 "DumpType = full  \r\n"
                                 "Report=1\r\n"
                                 "Product=\xD3\xCE\xCF\xB7\r\n"
                                 "Path=\x95\x5C\x95\x5C\r\n"
                                 "\x95\x41=path key\r\n"
                                 "; a comment = not a key\r\n"
                                 "version=1.0\r\n"
                                 "\r\n"
                                 "[Other]\r\n"
                                 "Report=7\r\n"
                                 "URL=http://127.0.0.1/report\r\n"
                                 "[New]\r\n"
                                 "Key=\xD0\xC2\x5C\r\n";
    EXPECT_EQ(read(file), expected);
    // The value ends in 0x5C as a trail byte, which must survive both writing and reading.
    EXPECT_EQ(get("new", "key", "", file), "\xD0\xC2\x5C");
    EXPECT_EQ(get("Options", "Quoted", "gone", file), "gone");

    // A null key removes the whole section.
    EXPECT_TRUE(WritePrivateProfileStringA("Other", nullptr, nullptr, file.c_str()));
    EXPECT_EQ(get("Other", "Report", "gone", file), "gone");
    EXPECT_EQ(get("New", "Key", "", file), "\xD0\xC2\x5C");
}

TEST_F(ProfileFiles, WritingCreatesAMissingFile)
{
    std::string file = path("fresh.ini");
    EXPECT_TRUE(WritePrivateProfileStringA("Options", "DumpType", "mini", file.c_str()));
    EXPECT_EQ(read(file), "[Options]\r\nDumpType=mini\r\n");
    EXPECT_EQ(get("options", "dumptype", "", file), "mini");
    // Removing what is not there writes nothing.
    std::string none = path("none.ini");
    // Removing a key from a file that does not exist counts as success, yet must not create the
    // file.
    EXPECT_TRUE(WritePrivateProfileStringA("Options", "DumpType", nullptr, none.c_str()));
    EXPECT_NE(access(none.c_str(), F_OK), 0);
    // Removing a key removes every line of it, so no duplicate shows through.
    std::string twice = path("twice.ini");
    write(twice, "[s]\r\nk=1\r\nother=x\r\nK=2\r\n");
    EXPECT_TRUE(WritePrivateProfileStringA("s", "k", nullptr, twice.c_str()));
    EXPECT_EQ(read(twice), "[s]\r\nother=x\r\n");
    // Backslashes separate folders as slashes do.
    std::string windowsStyle = m_dir + "\\win.ini";
    // Linux takes a backslash as part of a file name. Without conversion the file would land
    // beside the test folder under a longer name, and the read through the slash path would miss
    // it.
    EXPECT_TRUE(WritePrivateProfileStringA("a", "b", "c", windowsStyle.c_str()));
    EXPECT_EQ(get("a", "b", "", path("win.ini")), "c");
}

TEST_F(ProfileFiles, RefusedWritesLeaveTheFileAsItWas)
{
    std::string file = path("keep.ini");
    write(file, kSample);
    // Each of these would change the structure of the file if written. The first value would open
    // a section of its own, and a key "a=b" would read back as key "a" with a value starting with
    // "b".
    const WriteCase cases[] = {
        {"a line break in the value", "Options", "Report", "1\r\n[Evil]"},
        {"an equals sign in the key", "Options", "a=b", "1"},
        {"a bracket in the section", "Opt]ions", "Report", "1"},
        {"a key that would start a section", "Options", "[x", "1"},
        {"no section", nullptr, "Report", "1"},
    };
    for (const WriteCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Clears the code left by the previous case, so each case has to set its own.
        SetLastError(0);
        EXPECT_FALSE(WritePrivateProfileStringA(c.section, c.key, c.value, file.c_str()));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
        EXPECT_EQ(read(file), kSample);
    }

    // A folder that cannot be written: the old file stays whole, no temporary is left.
    if (geteuid() != 0)
    {
        ASSERT_EQ(chmod(m_dir.c_str(), 0555), 0);
        // The file itself is still writable; only its folder is not. The refusal therefore shows
        // that a write needs to create an entry in the folder.
        EXPECT_FALSE(WritePrivateProfileStringA("Options", "Report", "9", file.c_str()));
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
        // The mode goes back before the test ends, since TearDown could not delete the file from a
        // read-only folder.
        ASSERT_EQ(chmod(m_dir.c_str(), 0755), 0);
        EXPECT_EQ(read(file), kSample);
        std::string cmd = "ls -A '" + m_dir + "' | wc -l";
        FILE* p = popen(cmd.c_str(), "r");
        int entries = -1;
        ASSERT_EQ(fscanf(p, "%d", &entries), 1);
        pclose(p);
        // Only keep.ini may be left; a leftover temporary would make it 2.
        EXPECT_EQ(entries, 1);
    }
}
