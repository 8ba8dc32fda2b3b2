// Fixture of the file-name check: tests make their files with Linux tools.
#include <cstdio>

FILE* Ignored(const char* name)
{
    return fopen(name, "rb");
}
