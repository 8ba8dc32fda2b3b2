// The file dialog item (filedialog.h).
#include "filedialog.h"

#include <algorithm>

namespace
{
FileDialog::Hook& TheHook()
{
    static FileDialog::Hook hook;
    return hook;
}
} // namespace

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
    std::replace(filter.begin(), filter.end(), '|', '\0');
    m_strFilter = std::move(filter);
}

std::string FileDialog::FilterList() const
{
    std::string list = m_strFilter;
    // A text without its last bar still closes its last entry.
    if (!list.empty() && list.back() != '\0')
        list += '\0';
    list += '\0';
    return list;
}

void FileDialog::DoModal()
{
    // Every call is a fresh dialog: nothing typed before is kept.
    FileChooser chooser;
    chooser.SetFilterList(FilterList());
    chooser.Open(m_strInitDir);
    bool chosen = false;
    if (const Hook& hook = TheHook())
        chosen = hook(chooser) && chooser.Chosen();
    if (!chosen)
    {
        OnCancel();
        return;
    }
    const std::string& path = chooser.Path();
    const size_t cut = path.find_last_of('/');
    if (cut == std::string::npos)
        return;
    const std::string folder = path.substr(0, cut + 1), name = path.substr(cut + 1);
    OnSelectFile(folder.c_str(), name.c_str());
}

void FileDialog::OnSelectFile(const char* folder, const char* name)
{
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
        M::event("OnSelectFile", "(folder, name) a file was chosen: the folder ends in '/', the name is the rest"),
        M::event("OnCancel", "() the dialog closed without a choice"),
    });
    return t;
}
