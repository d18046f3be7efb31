#include "gui/Accessible.h"

#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/combo.h>
#include <wx/listbox.h>
#include <wx/dataview.h>
#include <wx/listctrl.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/treectrl.h>
#include <wx/window.h>

#include <dlfcn.h>

#include <string>

namespace Accessible {

namespace {

// The two ATK calls, found in the toolkit already loaded by wxGTK (its
// development headers are not needed for two functions).
struct Atk {
    using GetAccessible = void* (*)(void*);
    using SetName = void (*)(void*, const char*);
    using GetName = const char* (*)(void*);
    GetAccessible getAccessible = nullptr;
    SetName setName = nullptr;
    GetName getName = nullptr;

    Atk()
    {
        getAccessible = reinterpret_cast<GetAccessible>(dlsym(RTLD_DEFAULT, "gtk_widget_get_accessible"));
        setName = reinterpret_cast<SetName>(dlsym(RTLD_DEFAULT, "atk_object_set_name"));
        getName = reinterpret_cast<GetName>(dlsym(RTLD_DEFAULT, "atk_object_get_name"));
    }
    bool ok() const { return getAccessible && setName && getName; }
};

const Atk& atk()
{
    static const Atk instance;
    return instance;
}

void* accessibleOf(wxWindow* control)
{
    if (!control || !atk().ok())
        return nullptr;
    // The widget that takes the focus is the one a screen reader announces
    // (for a list, its tree view inside the scrolled window).
    void* widget = control->GetConnectWidget();
    if (auto* list = dynamic_cast<wxDataViewCtrl*>(control))
        widget = list->GtkGetTreeView();
    return widget ? atk().getAccessible(widget) : nullptr;
}

bool isInput(wxWindow* w)
{
    return dynamic_cast<wxChoice*>(w) || dynamic_cast<wxSpinCtrl*>(w) || dynamic_cast<wxSpinCtrlDouble*>(w) ||
           dynamic_cast<wxTextCtrl*>(w) || dynamic_cast<wxComboCtrl*>(w) || dynamic_cast<wxListBox*>(w) ||
           dynamic_cast<wxListCtrl*>(w) || dynamic_cast<wxDataViewCtrl*>(w) || dynamic_cast<wxTreeCtrl*>(w) || dynamic_cast<wxComboBox*>(w);
}

}  // namespace

void setName(wxWindow* control, const wxString& name)
{
    wxString plain = wxStripMenuCodes(name).Strip(wxString::both);
    if (plain.EndsWith(":"))
        plain.RemoveLast();
    if (void* object = accessibleOf(control))
        atk().setName(object, plain.utf8_str());
}

std::string name(wxWindow* control)
{
    if (void* object = accessibleOf(control)) {
        const char* text = atk().getName(object);
        return text ? text : "";
    }
    return {};
}

void nameFromLabels(wxWindow* root)
{
    if (!root)
        return;
    wxStaticText* label = nullptr;
    for (wxWindow* child : root->GetChildren()) {
        if (auto* text = dynamic_cast<wxStaticText*>(child)) {
            label = text;
            continue;
        }
        // A choice's own accessible name is its selected item, which says
        // nothing about what it chooses.
        const bool unnamed = name(child).empty() || dynamic_cast<wxChoice*>(child) ||
                             dynamic_cast<wxComboBox*>(child);
        if (isInput(child) && label && !label->GetLabelText().Strip(wxString::both).empty() && unnamed) {
            wxString plain = label->GetLabelText().Strip(wxString::both);
            if (plain.EndsWith(":"))
                plain.RemoveLast();
            if (void* object = accessibleOf(child))
                atk().setName(object, plain.utf8_str());
        }
        if (!isInput(child))
            nameFromLabels(child);
        label = nullptr;
    }
}

}  // namespace Accessible
