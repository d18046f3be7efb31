/*
 * Reads and sets the names that screen readers announce, calling ATK and GTK through function
 * pointers looked up at run time. The path goes from the wx control to its GTK widget and on to
 * the widget's accessible object; where a pointer, widget or object is missing, nothing is set and
 * an empty name or list comes back. Atk serves single controls, and Tools builds on it for tool
 * bar buttons.
 */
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
#include <wx/toolbar.h>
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
        // RTLD_DEFAULT searches the libraries loaded in the process; a name not found gives null,
        // which ok() catches before any call.
        getAccessible = reinterpret_cast<GetAccessible>(dlsym(RTLD_DEFAULT, "gtk_widget_get_accessible"));
        setName = reinterpret_cast<SetName>(dlsym(RTLD_DEFAULT, "atk_object_set_name"));
        getName = reinterpret_cast<GetName>(dlsym(RTLD_DEFAULT, "atk_object_get_name"));
    }
    bool ok() const { return getAccessible && setName && getName; }
};

const Atk& atk()
{
    // Filled on the first call and kept for the whole run, failed lookups included, so that call
    // must come after the toolkit is loaded.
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

// The GTK tool bar of a wx tool bar (wxGTK may wrap it in a container), and
// the buttons in it, with the GTK calls found as above.
struct Tools {
    using GetType = unsigned long (*)();
    using IsA = int (*)(void*, unsigned long);
    using GetChild = void* (*)(void*);
    using Count = int (*)(void*);
    using Nth = void* (*)(void*, int);
    using Label = const char* (*)(void*);
    GetType toolbarType = nullptr, binType = nullptr, toolButtonType = nullptr;
    IsA isA = nullptr;
    GetChild binChild = nullptr;
    Count count = nullptr;
    Nth nth = nullptr;
    Label label = nullptr;

    Tools()
    {
        toolbarType = reinterpret_cast<GetType>(dlsym(RTLD_DEFAULT, "gtk_toolbar_get_type"));
        binType = reinterpret_cast<GetType>(dlsym(RTLD_DEFAULT, "gtk_bin_get_type"));
        toolButtonType = reinterpret_cast<GetType>(dlsym(RTLD_DEFAULT, "gtk_tool_button_get_type"));
        isA = reinterpret_cast<IsA>(dlsym(RTLD_DEFAULT, "g_type_check_instance_is_a"));
        binChild = reinterpret_cast<GetChild>(dlsym(RTLD_DEFAULT, "gtk_bin_get_child"));
        count = reinterpret_cast<Count>(dlsym(RTLD_DEFAULT, "gtk_toolbar_get_n_items"));
        nth = reinterpret_cast<Nth>(dlsym(RTLD_DEFAULT, "gtk_toolbar_get_nth_item"));
        label = reinterpret_cast<Label>(dlsym(RTLD_DEFAULT, "gtk_tool_button_get_label"));
    }
    bool ok() const
    {
        return atk().ok() && toolbarType && binType && toolButtonType && isA && binChild && count && nth && label;
    }
    // The buttons of the bar, each with its tool item.
    std::vector<std::pair<void*, void*>> buttons(wxToolBarBase* bar) const
    {
        std::vector<std::pair<void*, void*>> found;
        if (!bar || !ok())
            return found;
        void* widget = bar->GetHandle();
        // Goes down through single-child containers until it meets the tool bar. A null child or a
        // widget of another kind ends the search, and the check below then returns an empty list.
        while (widget && !isA(widget, toolbarType()) && isA(widget, binType()))
            widget = binChild(widget);
        if (!widget || !isA(widget, toolbarType()))
            return found;
        for (int i = 0; i < count(widget); ++i) {
            void* item = nth(widget, i);
            // Separators and other items that are not tool buttons are skipped, so positions in
            // the result can differ from those in the bar. The item carries the label, while its
            // child is the widget that gets the name.
            if (item && isA(item, toolButtonType()))
                if (void* button = binChild(item))
                    found.emplace_back(item, button);
        }
        return found;
    }
};

const Tools& tools()
{
    static const Tools instance;
    return instance;
}

// The controls that take their name from a label before them. nameFromLabels also stops at them:
// it does not go into their children.
bool isInput(wxWindow* w)
{
    return dynamic_cast<wxChoice*>(w) || dynamic_cast<wxSpinCtrl*>(w) || dynamic_cast<wxSpinCtrlDouble*>(w) ||
           dynamic_cast<wxTextCtrl*>(w) || dynamic_cast<wxComboCtrl*>(w) || dynamic_cast<wxListBox*>(w) ||
           dynamic_cast<wxListCtrl*>(w) || dynamic_cast<wxDataViewCtrl*>(w) || dynamic_cast<wxTreeCtrl*>(w) || dynamic_cast<wxComboBox*>(w);
}

}  // namespace

void setName(wxWindow* control, const wxString& name)
{
    // Mnemonic marks, outer blanks and one closing colon are not for reading aloud: "&Device: "
    // becomes "Device".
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
        // A null name becomes empty text, since a std::string cannot be built from a null pointer.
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
            // Held for the next child only, as whatever follows clears it below: after a label, a
            // spin control and a text field, the text field gets no name from that label. Of two
            // labels in a row the later one counts.
            label = text;
            continue;
        }
        // A choice's own accessible name is its selected item, which says
        // nothing about what it chooses.
        const bool unnamed = name(child).empty() || dynamic_cast<wxChoice*>(child) ||
                             dynamic_cast<wxComboBox*>(child);
        // A choice or combo box counts as unnamed even after setName, so a name of its own lasts
        // only when it is set after this pass.
        if (isInput(child) && label && !label->GetLabelText().Strip(wxString::both).empty() && unnamed) {
            wxString plain = label->GetLabelText().Strip(wxString::both);
            if (plain.EndsWith(":"))
                plain.RemoveLast();
            if (void* object = accessibleOf(child))
                atk().setName(object, plain.utf8_str());
        }
        // Containers are searched with a label of their own, so a label outside does not name a
        // control inside.
        if (!isInput(child))
            nameFromLabels(child);
        label = nullptr;
    }
}

void nameTools(wxToolBarBase* bar)
{
    for (const auto& [item, button] : tools().buttons(bar)) {
        const char* label = tools().label(item);
        if (!label)
            continue;
        const wxString plain = wxStripMenuCodes(wxString::FromUTF8(label)).Strip(wxString::both);
        if (void* object = atk().getAccessible(button))
            atk().setName(object, plain.utf8_str());
    }
}

std::vector<std::string> toolNames(wxToolBarBase* bar)
{
    std::vector<std::string> names;
    for (const auto& [item, button] : tools().buttons(bar)) {
        void* object = atk().getAccessible(button);
        const char* text = object ? atk().getName(object) : nullptr;
        // An unnamed button still takes a place, which keeps the list in step with buttons().
        names.push_back(text ? text : "");
    }
    return names;
}

}  // namespace Accessible
