// gamedb <sql file> <database file>: runs the SQL text (UTF-8) into a new
// SQLite file, the form the Access provider reads. The database is written
// beside the target under a temporary name and renamed over it only when
// every statement ran, so a failed build never leaves half a database.
#include <sqlite3.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: gamedb <sql file> <database file>\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in)
    {
        std::fprintf(stderr, "gamedb: cannot read %s\n", argv[1]);
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    const std::string target = argv[2];
    const std::string temporary = target + ".tmp";
    std::remove(temporary.c_str());
    sqlite3* db = nullptr;
    if (sqlite3_open(temporary.c_str(), &db) != SQLITE_OK)
    {
        std::fprintf(stderr, "gamedb: cannot create %s: %s\n", temporary.c_str(), sqlite3_errmsg(db));
        sqlite3_close(db);
        return 1;
    }
    char* error = nullptr;
    const std::string script = "BEGIN;\n" + text.str() + "\nCOMMIT;";
    const bool ran = sqlite3_exec(db, script.c_str(), nullptr, nullptr, &error) == SQLITE_OK;
    if (!ran)
        std::fprintf(stderr, "gamedb: %s: %s\n", argv[1], error ? error : "failed");
    sqlite3_free(error);
    if (sqlite3_close(db) != SQLITE_OK || !ran || std::rename(temporary.c_str(), target.c_str()) != 0)
    {
        std::remove(temporary.c_str());
        return 1;
    }
    return 0;
}
