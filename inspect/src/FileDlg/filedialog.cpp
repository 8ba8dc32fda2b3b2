// The file dialog item (filedialog.h).
#include "filedialog.h"

#include <algorithm>
#include <cstring>

#include "FileDlg/filedialogpage.h"
#include "winheadless.h"

namespace
{
// Runs the open-file dialog for a script item and reports the outcome as an event. DoModal fills a
// fresh FileChooser from the stored filter and start folder, then passes it to the installed hook
// or, without one, to a page if ShowsPage allows; with neither, the dialog counts as cancelled.
// RunPage sets m_page while the page runs, and the "page..." script methods forward to it. The
// hook and the page watcher are shared by all dialogs in the process.
FileDialog::Hook& TheHook()
{
    static FileDialog::Hook hook;
    return hook;
}

FileDialog::PageWatcher& TheWatcher()
{
    static FileDialog::PageWatcher watcher;
    return watcher;
}
} // namespace

FileDialog::PageWatcher FileDialog::SetPageWatcher(PageWatcher watcher)
{
    // The old watcher is handed back so that a caller can put it back later; SetHook works the
    // same way.
    PageWatcher old = std::move(TheWatcher());
    TheWatcher() = std::move(watcher);
    return old;
}

bool FileDialog::ShowsPage()
{
    // An installed watcher brings the page up even on the headless backend, where it would
    // otherwise be skipped.
    return TheWatcher() || std::strcmp(platform_win::BackendName(), "headless") != 0;
}

FileDialog::Hook FileDialog::SetHook(Hook hook)
{
    Hook old = std::move(TheHook());
    TheHook() = std::move(hook);
    return old;
}

FileDialog::FileDialog() = default;

FileDialog::~FileDialog() = default;

void FileDialog::SetFilter(std::string filter)
{
    // Each bar becomes the zero that SetFilterList splits on, so the stored text holds embedded
    // zeros and must be handled by its length, not as a C string.
    std::replace(filter.begin(), filter.end(), '|', '\0');
    m_strFilter = std::move(filter);
}

std::string FileDialog::FilterList() const
{
    std::string list = m_strFilter;
    // A text without its last bar still closes its last entry.
    if (!list.empty() && list.back() != '\0')
        list += '\0';
    // The extra zero forms the empty entry that closes the list: "All|*.*" ends up as "All", zero,
    // "*.*", zero, zero. An empty filter gives a single zero, which SetFilterList reads as no
    // filters, so all files are listed.
    list += '\0';
    return list;
}

bool FileDialog::RunPage(FileChooser& chooser)
{
    FileDialogPage page(*this, chooser);
    if (!page.Open())
        return false;
    // The page is a local object, so this pointer must be cleared before the function returns. It
    // is set only once the page has opened.
    m_page = &page;
    // A copy: the watcher may replace itself.
    const PageWatcher watcher = TheWatcher();
    const bool chosen = page.Run(watcher);
    m_page = nullptr;
    return chosen;
}

void FileDialog::DoModal()
{
    // The page's own handlers cannot open a second dialog over it.
    if (m_page)
    {
        // A nested call reports its own cancellation at once and leaves the running page and its
        // chooser as they are.
        OnCancel();
        return;
    }
    // Every call is a fresh dialog: nothing typed before is kept.
    FileChooser chooser;
    chooser.SetFilterList(FilterList());
    // Opening after the filters are set means that the folder is read once, already filtered.
    chooser.Open(m_strInitDir);
    bool chosen = false;
    // The hook takes precedence over the page. Its true result is not enough: the chooser must
    // also hold a chosen file, or the dialog counts as cancelled.
    if (const Hook& hook = TheHook())
        chosen = hook(chooser) && chooser.Chosen();
    else if (ShowsPage())
        chosen = RunPage(chooser) && chooser.Chosen();
    // Script run while the dialog was up may have destroyed this item; in that case neither event
    // is raised.
    if (isDestroyed())
        return;
    if (!chosen)
    {
        OnCancel();
        return;
    }
    const std::string& path = chooser.Path();
    const size_t cut = path.find_last_of('/');
    if (cut == std::string::npos)
        return;
    // The cut falls behind the last '/', so "/data/a.xls" gives the folder "/data/" and the name
    // "a.xls", and joining the two restores the path.
    const std::string folder = path.substr(0, cut + 1), name = path.substr(cut + 1);
    OnSelectFile(folder.c_str(), name.c_str());
}

void FileDialog::OnSelectFile(const char* folder, const char* name)
{
    // The order of the two adds is the parameter order script handlers receive: folder first, then
    // name.
    script::ARGS args;
    args.add(folder);
    args.add(name);
    scriptprc("OnSelectFile", args);
}

void FileDialog::OnCancel()
{
    scriptprc("OnCancel");
}

const script::MemberTable& FileDialog::scriptMemberTable()
{
    using M = script::Members<FileDialog>;
    static const script::MemberTable t = script::MemberTable::make<FileDialog, Item>({
        M::method("domodal",
                  [](FileDialog& d, script::MemberArgs&) -> script::Ret
                  {
                      d.DoModal();
                      return script::Ret::ok();
                  })
            .doc("() shows the open-file dialog; returns once it has closed and its event has run"),
        M::setter("initdir",
                  [](FileDialog& d, script::MemberArgs& a)
                  {
                      d.SetInitialFolder(std::string(a.text(0)));
                      return true;
                  })
            .doc("the folder the dialog opens in (the current folder when empty or missing)"),
        M::setter("filter",
                  [](FileDialog& d, script::MemberArgs& a)
                  {
                      d.SetFilter(std::string(a.text(0)));
                      return true;
                  })
            .doc("the file types: description and patterns, each followed by '|', as "
                 "\"Tables|*.xls;*.csv|All|*.*|\"; the first is selected"),
        M::setter("isopen",
                  [](FileDialog& d, script::MemberArgs& a)
                  {
                      d.SetOpenMode(a.toLong(0) > 0);
                      return true;
                  })
            .doc("kept; the dialog opens an existing file whatever its value"),
        M::method("pageup",
                  [](FileDialog& d, script::MemberArgs&) -> script::Ret
                  {
                      // m_page is null except while RunPage has a page running, so a call at any
                      // other time has no effect; the other page methods carry the same guard.
                      if (d.m_page)
                          d.m_page->Up();
                      return script::Ret::ok();
                  })
            .doc("() the dialog's page: shows the parent folder"),
        M::method("pagepick",
                  [](FileDialog& d, script::MemberArgs& a) -> script::Ret
                  {
                      if (d.m_page && a.count() > 0)
                          d.m_page->Pick(std::string(a.text(0)));
                      return script::Ret::ok();
                  })
            .doc("(entry) the dialog's page: an entry was clicked (its row's text); a file's name goes into the "
                 "name box"),
        M::method("pageopen",
                  [](FileDialog& d, script::MemberArgs& a) -> script::Ret
                  {
                      if (d.m_page && a.count() > 0)
                          d.m_page->OpenEntry(std::string(a.text(0)));
                      return script::Ret::ok();
                  })
            .doc("(entry) the dialog's page: an entry was double-clicked; a folder is entered, a file chosen"),
        M::method("pagetype",
                  [](FileDialog& d, script::MemberArgs& a) -> script::Ret
                  {
                      if (d.m_page && a.count() > 0)
                          d.m_page->SelectType(std::string(a.text(0)));
                      return script::Ret::ok();
                  })
            .doc("(type) the dialog's page: a file type was clicked (its row's text) and becomes the selected one"),
        M::method("pageok",
                  [](FileDialog& d, script::MemberArgs&) -> script::Ret
                  {
                      // No event is raised from here: DoModal does that after the page's Run has
                      // returned, and only if the chooser then holds a file does it report a
                      // selection.
                      if (d.m_page)
                          d.m_page->Accept();
                      return script::Ret::ok();
                  })
            .doc("() the dialog's page: Open; the name box's file is chosen (a folder typed there is entered)"),
        M::method("pagecancel",
                  [](FileDialog& d, script::MemberArgs&) -> script::Ret
                  {
                      // This calls the page's Cancel and not the dialog's OnCancel, which DoModal
                      // calls itself once the page has ended without a choice.
                      if (d.m_page)
                          d.m_page->Cancel();
                      return script::Ret::ok();
                  })
            .doc("() the dialog's page: Cancel; the dialog closes without a choice"),
        M::event("OnSelectFile", "(folder, name) a file was chosen: the folder ends in '/', the name is the rest"),
        M::event("OnCancel", "() the dialog closed without a choice"),
    });
    return t;
}
