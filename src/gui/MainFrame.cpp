#include "gui/MainFrame.h"

#include "core/Translate.h"

#include <wx/icon.h>
#include <wx/listbox.h>
#include <wx/sizer.h>

#include <filesystem>

MainFrame::MainFrame(wxWindow* parent, const std::string& iconDir)
    : wxFrame(parent, wxID_ANY, "Ruvix")
{
    std::string icon = (std::filesystem::path(iconDir) / "ruvix.png").string();
    if (std::filesystem::exists(icon))
        SetIcon(wxIcon(wxString::FromUTF8(icon), wxBITMAP_TYPE_PNG));
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    auto* list = new wxListBox(this, wxID_ANY);
    list->SetName("files");
    sizer->Add(list, 1, wxEXPAND);
    SetSizer(sizer);
    SetClientSize(wxSize(640, 400));
}

void MainFrame::addFilesFromList(const std::vector<std::string>& files)
{
    auto* list = static_cast<wxListBox*>(FindWindowByName("files", this));
    for (const std::string& f : files)
        if (std::filesystem::exists(f))
            list->Append(wxString::FromUTF8(f));
}
