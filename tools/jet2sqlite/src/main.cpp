// jet2sqlite <Access file> <SQLite file>: converts a genuine Access file into
// an Access-format file stored as SQLite.
#include <cstdio>

#include "codepage.h"
#include "jet2sqlite.h"

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: jet2sqlite <Access file> <SQLite file>\n");
        return 2;
    }
    // Names from the command line are UTF-8; the system's are GBK.
    std::string error;
    if (!jet2sqlite::Convert(codepage::Utf8ToGbk(argv[1]), codepage::Utf8ToGbk(argv[2]), error))
    {
        std::fprintf(stderr, "jet2sqlite: %s\n", codepage::GbkToUtf8(error).c_str());
        return 1;
    }
    return 0;
}
