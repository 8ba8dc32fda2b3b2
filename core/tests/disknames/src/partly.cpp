// Fixture of the file-name check: only link is allowed here.
struct List
{
    void link(int h);
    void Add(int h) { link(h); }
};

int Partly(const char* name)
{
    return unlink(name);
}
