#pragma once
// A choice list that keeps beside each visible text the value the settings
// store. The value of "no selection" is an empty optional, never an entry
// read at index -1.

#include <wx/choice.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

class ValueChoice : public wxChoice {
public:
    using Value = std::variant<int, std::string>;

    explicit ValueChoice(wxWindow* parent, wxWindowID id = wxID_ANY);

    void append(const wxString& text, Value value);
    // Removes every entry.
    void clearEntries();
    // Removes the entry at index (nothing when out of range).
    void removeEntry(unsigned index);

    // Selects the first entry storing value; false (and no selection) when none does.
    bool selectValue(const Value& value);
    std::optional<Value> selectedValue() const;
    std::optional<int> selectedInt() const;
    std::optional<std::string> selectedText() const;  // the stored text, not the label

    std::size_t entries() const { return values_.size(); }

private:
    std::vector<Value> values_;
};
