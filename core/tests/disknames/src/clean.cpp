// Fixture of the file-name check: nothing below hands a name to the system,
// though the names look alike; none of it may be reported.
#include <algorithm>
#include <vector>

struct Stream
{
    int open(const char* name);     // a declaration of our own
    virtual Stream* remove(int id); // another one
    bool rename(const char* to) { return to != nullptr; }
};

int Clean(Stream& s, Stream* p, std::vector<int>& v, int fd)
{
    s.open("a.gml");
    p->remove(3);
    v.erase(std::remove(v.begin(), v.end(), 3), v.end());
    // fopen(name) in a comment, and ::open(name) too
    /* stat(name, &st) in a block comment
       that goes on: opendir(name) */
    const char* text = "dlopen(name) in a string";
    struct stat* none = nullptr;
    (void)text, (void)none, (void)fd;
    sqlite3_open_v2(platform_win::DiskPath("a.db").c_str(), nullptr, 0, nullptr); // routed by the layer
    return qfx::disk::Open("a.gml", 0) + engine::open(0) + fstat(fd, nullptr);
}
