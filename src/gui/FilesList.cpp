#include "gui/FilesList.h"

#include "gui/Dialogs.h"

#include <wx/settings.h>

#include <dlfcn.h>
#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <charconv>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// The decimal mark of the user's locale for numbers ("," in French); "."
// when that locale is not installed.
std::string decimalMark()
{
    const locale_t numbers = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr));
    if (!numbers)
        return ".";
    const char* mark = nl_langinfo_l(RADIXCHAR, numbers);
    std::string result = mark && *mark ? mark : ".";
    freelocale(numbers);
    return result;
}

// The rows' texts, with the folder column dimmed: the name is what the eye
// looks for first.
class FilesStore : public wxDataViewListStore {
public:
    bool GetAttrByRow(unsigned, unsigned col, wxDataViewItemAttr& attr) const override
    {
        if (col != FilesList::FolderColumn)
            return false;
        attr.SetColour(wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT));
        return true;
    }
};

// Text as GTK markup shows it literally.
wxString markupText(const wxString& text)
{
    wxString escaped;
    for (const wxUniChar c : text) {
        switch (c.GetValue()) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        case '\'': escaped += "&apos;"; break;
        default: escaped += c; break;
        }
    }
    return escaped;
}

// A larger list gives its width to the column of the names, not to the last
// one as GTK tree views do by themselves (one GTK call, found in the toolkit
// wxGTK has loaded).
void takeTheGrowth(wxDataViewColumn* column)
{
    using SetExpand = void (*)(void*, int);
    static const auto setExpand = reinterpret_cast<SetExpand>(dlsym(RTLD_DEFAULT, "gtk_tree_view_column_set_expand"));
    if (setExpand && column && column->GetGtkHandle())
        setExpand(column->GetGtkHandle(), 1);
}

}  // namespace

FilesList::FilesList(wxWindow* parent)
    : wxDataViewListCtrl(parent, wxID_ANY, wxDefaultPosition, wxSize(380, 150),
                         wxDV_MULTIPLE | wxDV_ROW_LINES | wxDV_HORIZ_RULES | wxDV_VERT_RULES)
{
    auto* store = new FilesStore;
    AssociateModel(store);
    store->DecRef();

    const int flags = wxDATAVIEW_COL_RESIZABLE;
    const struct {
        wxString title;
        int width;
        wxAlignment align;
    } columns[] = {
        {_("Media sources to encode"), kNameWidth, wxALIGN_LEFT},
        {_("Folder"), 100, wxALIGN_LEFT},
        {_("Indv Settings"), -1, wxALIGN_CENTER},
        {_("DPG size"), 80, wxALIGN_RIGHT},
        {_("Status"), 140, wxALIGN_LEFT},
    };
    for (const auto& column : columns) {
        wxDataViewColumn* added = AppendTextColumn(column.title, wxDATAVIEW_CELL_INERT, column.width, column.align, flags);
        // Long names keep their beginning and their end (episode numbers, extensions).
        added->GetRenderer()->EnableEllipsize(wxELLIPSIZE_MIDDLE);
    }
    // The settings column is as wide as its header; the size and the status as
    // their longest texts or their headers; the names take whatever is left.
    GetColumn(StateColumn)->SetWidth(std::max(60, GetTextExtent(columns[StateColumn].title).GetWidth() + 40));
    // The size column shows an expected size whole ("about 1024.0 MB") too.
    const int sizeText = std::max(GetTextExtent(columns[SizeColumn].title).GetWidth(),
                                  GetTextExtent(wxString::Format(_("about %s"), humanSize((1ull << 30) - 1))).GetWidth());
    GetColumn(SizeColumn)->SetWidth(std::max(80, sizeText + 40));
    RowStatus encoding;
    encoding.kind = RowStatus::Kind::Encoding;
    encoding.percent = 100;
    const int statusText = std::max(GetTextExtent(describe(encoding)).GetWidth(),
                                    GetTextExtent(columns[StatusColumn].title).GetWidth());
    GetColumn(StatusColumn)->SetWidth(std::max(140, statusText + 40));
    takeTheGrowth(GetColumn(NameColumn));

    // Each row's tooltip, over any of its cells, is the source's whole path:
    // a hidden column, handed to the tree view as its tooltip column (GTK
    // reads it as markup).
    AppendTextColumn(wxString(), wxDATAVIEW_CELL_INERT, 0, wxALIGN_LEFT, wxDATAVIEW_COL_HIDDEN);
    using SetTooltipColumn = void (*)(void*, int);
    static const auto setTooltipColumn =
        reinterpret_cast<SetTooltipColumn>(dlsym(RTLD_DEFAULT, "gtk_tree_view_set_tooltip_column"));
    if (setTooltipColumn && GtkGetTreeView())
        setTooltipColumn(GtkGetTreeView(), TooltipColumn);
}

int FilesList::widthForEveryColumn() const
{
    // The names at their own width, every other column whole, and the
    // vertical scroll bar that many rows bring.
    // (The widths as set: a list not yet shown has none of its own.)
    using FixedWidth = int (*)(void*);
    static const auto fixedWidth =
        reinterpret_cast<FixedWidth>(dlsym(RTLD_DEFAULT, "gtk_tree_view_column_get_fixed_width"));
    int width = wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, this) + 4;
    for (unsigned c = 0; c < ColumnCount; ++c) {
        if (c == NameColumn)
            width += kNameWidth;
        else
            width += fixedWidth ? fixedWidth(GetColumn(c)->GetGtkHandle()) : GetColumn(c)->GetWidth();
    }
    return width;
}

wxString FilesList::humanSize(std::uintmax_t bytes)
{
    if (bytes < 1024)
        return wxString::Format(_("%s bytes"), std::to_string(bytes));
    // TRANSLATORS: sizes of files; %s is a number such as 254.4.
    const wxString units[] = {_("%s KB"), _("%s MB"), _("%s GB"), _("%s TB")};
    double value = static_cast<double>(bytes) / 1024.0;
    std::size_t unit = 0;
    while (value >= 1024.0 && unit + 1 < std::size(units)) {
        value /= 1024.0;
        ++unit;
    }
    return wxString::Format(units[unit], oneDecimal(value));
}

wxString FilesList::oneDecimal(double value)
{
    char text[32];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 1);
    std::string number(text, error == std::errc() ? end : text);
    if (const std::size_t point = number.find('.'); point != std::string::npos)
        number.replace(point, 1, decimalMark());
    return wxString::FromUTF8(number);
}

Source FilesList::normalised(const Source& source)
{
    if (source.empty() || source.isDisc())
        return source;
    std::error_code ec;
    fs::path path = fs::absolute(fs::path(source.text()), ec);
    if (ec)
        path = fs::path(source.text());
    path = path.lexically_normal();
    // "/a/b/" names the same as "/a/b".
    std::string text = path.string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return Source::file(text);
}

std::vector<Source> FilesList::sources() const
{
    std::vector<Source> result;
    result.reserve(rows_.size());
    for (const Row& row : rows_)
        result.push_back(row.source);
    return result;
}

std::optional<int> FilesList::find(const Source& source) const
{
    const Source wanted = normalised(source);
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].source == wanted)
            return static_cast<int>(i);
    return std::nullopt;
}

void FilesList::append(const Source& source, const wxString& state)
{
    // A disc source is shown whole; a file by its name, its folder beside it.
    const Source kept = normalised(source);
    wxVector<wxVariant> values;
    values.push_back(Dialogs::fromPath(kept.displayName()));
    values.push_back(Dialogs::fromPath(kept.folder()));
    values.push_back(state);
    values.push_back(wxString());
    values.push_back(wxString());
    values.push_back(markupText(Dialogs::fromPath(kept.text())));
    rows_.push_back({kept, {}, nextId_++});
    AppendItem(values);
}

void FilesList::remove(std::vector<int> rows)
{
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        if (*it < 0 || *it >= count())
            continue;
        const std::uint64_t gone = rows_[static_cast<std::size_t>(*it)].id;
        rows_.erase(rows_.begin() + *it);
        if (removed)
            removed(gone);
        DeleteItem(static_cast<unsigned>(*it));
    }
}

bool FilesList::move(int row, int step)
{
    const int other = row + step;
    if (row < 0 || row >= count() || other < 0 || other >= count() || other == row)
        return false;
    std::swap(rows_[static_cast<std::size_t>(row)], rows_[static_cast<std::size_t>(other)]);
    // The view's rows take each other's texts.
    for (unsigned c = 0; c < GetColumnCount(); ++c) {
        const wxString a = GetTextValue(static_cast<unsigned>(row), c);
        const wxString b = GetTextValue(static_cast<unsigned>(other), c);
        SetTextValue(b, static_cast<unsigned>(row), c);
        SetTextValue(a, static_cast<unsigned>(other), c);
    }
    GetModel()->ItemChanged(RowToItem(row));
    GetModel()->ItemChanged(RowToItem(other));
    return true;
}

std::optional<int> FilesList::rowOf(std::uint64_t id) const
{
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].id == id)
            return static_cast<int>(i);
    return std::nullopt;
}

void FilesList::setSize(int row, const wxString& text)
{
    if (row >= 0 && row < count() && text != sizeText(row))
        setText(row, SizeColumn, text);
}

void FilesList::setState(int row, const wxString& state)
{
    if (state != this->state(row))
        setText(row, StateColumn, state);
}

void FilesList::setText(int row, Column column, const wxString& text)
{
    SetTextValue(text, static_cast<unsigned>(row), column);
    // A changed value only repaints the cell; a changed row also tells the
    // accessibility bus, so screen readers hear the new text.
    GetModel()->ItemChanged(RowToItem(row));
}

wxString FilesList::describe(const RowStatus& status)
{
    switch (status.kind) {
    case RowStatus::Kind::None:
        return {};
    case RowStatus::Kind::Waiting:
        return _("Waiting");
    case RowStatus::Kind::Encoding:
        return wxString::Format(_("Encoding %d%%"), std::clamp(status.percent, 0, 100));
    case RowStatus::Kind::Done:
        return wxString::Format(_("Done: %s"), Dialogs::fromPath(fs::path(status.output).filename().string()));
    case RowStatus::Kind::Failed:
        return wxString::Format(_("Failed: %s"), Dialogs::fromUtf8(status.reason));
    case RowStatus::Kind::Aborted:
        return _("Aborted");
    }
    return {};
}

void FilesList::setStatus(int row, const RowStatus& status)
{
    if (row < 0 || row >= count())
        return;
    rows_[static_cast<std::size_t>(row)].status = status;
    const wxString text = describe(status);
    if (text != statusText(row))
        setText(row, StatusColumn, text);
}

std::vector<int> FilesList::selectedRows() const
{
    wxDataViewItemArray items;
    GetSelections(items);
    std::vector<int> rows;
    for (const wxDataViewItem& item : items) {
        const int row = ItemToRow(item);
        if (row >= 0 && row < count())
            rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

void FilesList::selectRows(const std::vector<int>& rows)
{
    UnselectAll();
    for (int row : rows)
        if (row >= 0 && row < count())
            SelectRow(static_cast<unsigned>(row));
}

void FilesList::selectAll()
{
    SelectAll();
}

std::vector<int> FilesList::columnWidths() const
{
    std::vector<int> widths;
    for (unsigned c = 0; c < ColumnCount; ++c)
        widths.push_back(GetColumn(c)->GetWidth());
    return widths;
}

void FilesList::setColumnWidths(const std::vector<int>& widths)
{
    // Widths kept for another set of columns (an older list) fit none of these.
    if (widths.size() != ColumnCount)
        return;
    // The names take whatever width the other columns leave.
    for (unsigned c = 0; c < ColumnCount; ++c)
        if (c != NameColumn && widths[c] >= 20 && widths[c] <= 4000)
            GetColumn(c)->SetWidth(widths[c]);
}
