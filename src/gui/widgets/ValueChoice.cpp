/*
 * Pairs each entry of a wxChoice with a stored value by position: entry i of the control belongs
 * to values_[i]. Entries must therefore be added and removed through this class, as a direct
 * Append or Delete would shift the pairs.
 */
#include "gui/widgets/ValueChoice.h"

ValueChoice::ValueChoice(wxWindow* parent, wxWindowID id) : wxChoice(parent, id) {}

void ValueChoice::append(const wxString& text, Value value)
{
    Append(text);
    values_.push_back(std::move(value));
}

void ValueChoice::clearEntries()
{
    Clear();
    values_.clear();
}

void ValueChoice::removeEntry(unsigned index)
{
    // Checked before either list is touched, so both keep the same length.
    if (index >= values_.size())
        return;
    Delete(index);
    values_.erase(values_.begin() + index);
}

bool ValueChoice::selectValue(const Value& value)
{
    for (std::size_t i = 0; i < values_.size(); ++i) {
        // Compares type as well as content: the int 3 does not match the text "3".
        if (values_[i] == value) {
            SetSelection(static_cast<int>(i));
            return true;
        }
    }
    SetSelection(wxNOT_FOUND);
    return false;
}

std::optional<ValueChoice::Value> ValueChoice::selectedValue() const
{
    const int index = GetSelection();
    if (index < 0 || static_cast<std::size_t>(index) >= values_.size())
        return std::nullopt;
    return values_[static_cast<std::size_t>(index)];
}

std::optional<int> ValueChoice::selectedInt() const
{
    auto value = selectedValue();
    // A selected entry that holds text also gives an empty optional, where std::get would throw.
    if (!value || !std::holds_alternative<int>(*value))
        return std::nullopt;
    return std::get<int>(*value);
}

std::optional<std::string> ValueChoice::selectedText() const
{
    auto value = selectedValue();
    if (!value || !std::holds_alternative<std::string>(*value))
        return std::nullopt;
    return std::get<std::string>(*value);
}
