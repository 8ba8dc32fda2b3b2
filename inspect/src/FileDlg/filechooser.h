#pragma once
// FileChooser: the open-file dialog without a screen. It holds the folder
// being looked at, the file-type filters (description and patterns such as
// "*.xls;*.csv", matched without regard to ASCII case), the listing of the
// folder (sub-folders first, then the files the selected filter lets
// through, each group by name), and answers one existing file or a
// cancellation. Names are GBK as scripts see them; the disk's UTF-8 names
// are converted at the core's file-name layer. A disk name that has no GBK
// form is listed with '?' in place of what cannot be shown and cannot be
// chosen: scripts would get a name that opens nothing.
#include <string>
#include <vector>

class FileChooser
{
public:
    struct Filter
    {
        std::string description;
        std::vector<std::string> patterns;
    };
    struct Entry
    {
        std::string name; // GBK
        bool isFolder = false;
        bool choosable = true;
    };

    // The folder to open in (GBK; either separator); empty or missing: the
    // current folder. Lists it.
    void Open(const std::string& folder);
    // The zero-separated list of description and pattern pairs; a last
    // description without patterns is dropped. The first filter is selected.
    void SetFilterList(const std::string& list);
    const std::vector<Filter>& Filters() const { return m_filters; }
    // 1-based, as the system's dialog counts; 0 with no filters.
    int FilterIndex() const { return m_filter; }
    // False for an index outside the filters. Lists again.
    bool SelectFilter(int index);

    // The folder shown, GBK, ending in '/'.
    const std::string& Folder() const { return m_folder; }
    const std::vector<Entry>& Entries() const { return m_entries; }
    // Lists the folder again; false (an empty listing) when it cannot be read.
    bool Refresh();
    // The parent folder; false at the root.
    bool Up();
    // A sub-folder of the listing, or any folder by a name relative to the
    // folder shown or absolute; false when it is no folder.
    bool Enter(const std::string& name);

    // A typed name, relative or absolute: a folder is entered (false, no
    // choice yet); an existing file is the choice (true); anything else is
    // refused (false): the path and the file must exist.
    bool Choose(const std::string& typed);
    // The entry of the listing: a folder is entered, a file chosen; an
    // entry that cannot be chosen is refused and traced.
    bool ChooseEntry(size_t index);
    void Cancel();

    bool Chosen() const { return m_chosen; }
    // The chosen file's full name (GBK, '/' separated).
    const std::string& Path() const { return m_path; }

    // Whether a name matches one pattern ('*' any run, '?' one byte; ASCII
    // case ignored) or any of a filter's.
    static bool Matches(const std::string& name, const std::string& pattern);
    bool Passes(const std::string& name) const;

private:
    std::string Resolve(const std::string& name) const;
    void SetFolder(const std::string& folder);

    std::string m_folder;
    std::vector<Filter> m_filters;
    int m_filter = 0;
    std::vector<Entry> m_entries;
    bool m_chosen = false;
    std::string m_path;
};
