/*
 * Lets the user pick an installed font face from a sorted list that a search field narrows, and
 * previews the choice. The member face is the dialog's result: it starts as the caller's font and
 * changes in OnSelect. The constructor, the list events and fillList all go through OnSelect, so
 * result and preview change together.
 */
#include "gui/widgets/CustomFontSelector.h"

#include "gui/Dialogs.h"

#include <wx/button.h>
#include <wx/fontenum.h>
#include <wx/gbsizer.h>
#include <wx/sizer.h>
#include <wx/listbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>

CustomFontSelector::CustomFontSelector(wxWindow* parent, const wxString& title, const wxString& oldFont)
    : wxDialog(parent, wxID_ANY, title), face(oldFont)
{
    for (const wxString& name : wxFontEnumerator::GetFacenames())
        faces_.push_back(name);
    std::sort(faces_.begin(), faces_.end(), [](const wxString& a, const wxString& b) { return a.compare(b) < 0; });

    auto* grid = new wxGridBagSizer(0, 0);
    search = new wxTextCtrl(this, wxID_ANY);
    search->SetHint(_("Search"));
    grid->Add(search, wxGBPosition(0, 1), wxDefaultSpan, wxEXPAND | wxBOTTOM, 4);
    listBox1 = new wxListBox(this, wxID_ANY, wxDefaultPosition, wxSize(200, 200), 0, nullptr, wxLB_SINGLE);
    grid->Add(listBox1, wxGBPosition(1, 1), wxGBSpan(3, 1), wxEXPAND);
    // The fixed width and wxST_NO_AUTORESIZE keep the label from resizing itself to each face name
    // it shows.
    staticText1 = new wxStaticText(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(260, -1),
                                   wxST_NO_AUTORESIZE);
    grid->Add(staticText1, wxGBPosition(2, 2), wxGBSpan(1, 3), wxALL | wxEXPAND, 5);
    auto* ok = new wxButton(this, wxID_OK);
    auto* cancel = new wxButton(this, wxID_CANCEL);
    grid->Add(ok, wxGBPosition(3, 3), wxDefaultSpan, wxALIGN_CENTER_HORIZONTAL | wxALIGN_BOTTOM | wxALL, 5);
    grid->Add(cancel, wxGBPosition(3, 4), wxDefaultSpan, wxALIGN_CENTER_HORIZONTAL | wxALIGN_BOTTOM | wxALL, 5);
    grid->AddGrowableRow(3);
    grid->AddGrowableCol(2);
    auto* outer = new wxBoxSizer(wxVERTICAL);
    outer->Add(grid, 1, wxALL | wxEXPAND, 10);
    SetSizer(outer);

    fillList(wxString());
    // Ignores case, unlike the search in fillList, so a stored "arial" finds "Arial". OnSelect
    // then takes over the list's spelling and draws the preview. If nothing matches, face keeps
    // the caller's text, and OK returns it.
    const int found = listBox1->FindString(oldFont, false);
    if (found != wxNOT_FOUND) {
        listBox1->SetSelection(found);
        OnSelect();
    }

    listBox1->Bind(wxEVT_LISTBOX, [this](wxCommandEvent& e) { OnSelect(&e); });
    // EndModal needs the dialog to have been opened with ShowModal.
    listBox1->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) { EndModal(wxID_OK); });
    search->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
        Dialogs::guard(this, [this] { fillList(search->GetValue()); });
    });
    SetAffirmativeId(wxID_OK);
    SetEscapeId(wxID_CANCEL);

    const wxSize best = GetBestSize();
    SetMinSize(best);
    SetClientSize(best);
    listBox1->SetFocus();
}

void CustomFontSelector::fillList(const wxString& filter)
{
    // Both sides are lowered, so the filter matches anywhere in a name and ignores case. An empty
    // filter shows every face.
    const wxString wanted = filter.Lower();
    wxArrayString shown;
    for (const wxString& name : faces_)
        if (wanted.empty() || name.Lower().Contains(wanted))
            shown.push_back(name);
    listBox1->Set(shown);
    const int current = listBox1->FindString(face, true);
    // If the current face survives the filter, it is just selected again. If it is filtered out,
    // the first match becomes the new face; selecting from code raises no event, hence the direct
    // OnSelect call. If nothing matches, face stays as it was.
    if (current != wxNOT_FOUND)
        listBox1->SetSelection(current);
    else if (!wanted.empty() && !shown.empty())
        listBox1->SetSelection(0), OnSelect();
}

void CustomFontSelector::OnSelect(wxCommandEvent* evt)
{
    if (evt)
        evt->StopPropagation();
    Dialogs::guard(this, [this] {
        const int index = listBox1->GetSelection();
        // Without a selection, face and preview keep their last state.
        if (index == wxNOT_FOUND)
            return;
        face = listBox1->GetString(static_cast<unsigned>(index));
        staticText1->SetLabel(face);
        staticText1->SetFont(wxFont(20, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false, face));
        // The new font can change the label's height, so the sizer has to place it again.
        Layout();
    });
}
