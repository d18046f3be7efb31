#pragma once
// The list of media sources on the Files page: one row per source with its
// file name first, its folder after it (dimmed), whether it has individual
// settings, and what the last batch did with it. It is the toolkit's native
// tree view under GTK, so screen readers read every cell.
//
// The rows keep the sources in list order, which is the order of the batch;
// the view never sorts them.

#include "core/Source.h"

#include <wx/dataview.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// What a batch did, or is doing, with one source.
struct RowStatus {
    enum class Kind { None, Waiting, Encoding, Done, Failed, Aborted };
    Kind kind = Kind::None;
    int percent = 0;        // Encoding
    std::string output;     // Done: the file written
    std::string reason;     // Failed: one line

    static RowStatus of(Kind kind)
    {
        RowStatus status;
        status.kind = kind;
        return status;
    }
};

class FilesList : public wxDataViewListCtrl {
public:
    enum Column { NameColumn = 0, FolderColumn, StateColumn, SizeColumn, StatusColumn, ColumnCount };
    // The whole path of a row's source, the tooltip of its cells (not a column of the view).
    static constexpr int TooltipColumn = ColumnCount;

    explicit FilesList(wxWindow* parent);

    // The form a source is kept in: a file as an absolute path without "." or
    // ".." parts (so x.mp4, ./x.mp4 and /abs/x.mp4 are one source), a disc
    // locator unchanged.
        static Source normalised(const Source& source);
    // A size as the list shows it ("254.4 KB"): steps of 1024 with one
    // decimal, in the number format of the user's locale and the unit words
    // of the catalogue.
    static wxString humanSize(std::uintmax_t bytes);
    // A number with one decimal in the number format of the user's locale ("1,5" in French).
    static wxString oneDecimal(double value);

    int count() const { return static_cast<int>(rows_.size()); }
    const Source& source(int row) const { return rows_.at(static_cast<std::size_t>(row)).source; }
    std::vector<Source> sources() const;
    // The row of a source (compared in normalised form), if listed.
    std::optional<int> find(const Source& source) const;

    void append(const Source& source, const wxString& state);
    // Removes rows (any order); removed is told each row's identifier.
    void remove(std::vector<int> rows);
    std::function<void(std::uint64_t id)> removed;
    // Swaps a row with the one above (-1) or below (+1); false at either end.
    bool move(int row, int step);

    // Every row keeps one identifier for its life, wherever it moves.
    std::uint64_t id(int row) const { return rows_.at(static_cast<std::size_t>(row)).id; }
    std::optional<int> rowOf(std::uint64_t id) const;

    wxString state(int row) const { return GetTextValue(static_cast<unsigned>(row), StateColumn); }
    void setState(int row, const wxString& state);
    const RowStatus& status(int row) const { return rows_.at(static_cast<std::size_t>(row)).status; }
    void setStatus(int row, const RowStatus& status);
    wxString statusText(int row) const { return GetTextValue(static_cast<unsigned>(row), StatusColumn); }
    // The size column: the DPG file's expected size before encoding, its real
    // size after.
    void setSize(int row, const wxString& text);
    wxString sizeText(int row) const { return GetTextValue(static_cast<unsigned>(row), SizeColumn); }
    static wxString describe(const RowStatus& status);

    std::vector<int> selectedRows() const;  // ascending
    void selectRows(const std::vector<int>& rows);
    void selectAll();

    // Column widths in pixels, in column order, for keeping them across runs.
    // The names' column takes the width the others leave: its own is not set.
    std::vector<int> columnWidths() const;
    void setColumnWidths(const std::vector<int>& widths);
    // The width the list needs to show every column, the names at their own width.
    int widthForEveryColumn() const;
    static constexpr int kNameWidth = 200;

private:
    void setText(int row, Column column, const wxString& text);

    struct Row {
        Source source;
        RowStatus status;
        std::uint64_t id = 0;
    };
    std::vector<Row> rows_;
    std::uint64_t nextId_ = 1;
};
