#pragma once
// What is known about one DPG file: its header, its thumbnail (version 4) and
// what the player printed about it. A version-4 file's thumbnail can be
// replaced here, in the file itself.

#include <wx/dialog.h>

#include <string>

struct RgbImage;
class wxButton;
class wxStaticBitmap;
class wxTextCtrl;

class DpgInfoDialog : public wxDialog {
public:
    // Throws the header's or the thumbnail's error for a file that cannot be read.
    DpgInfoDialog(wxWindow* parent, const std::string& path, const wxString& text = wxEmptyString,
                  const wxString& title = wxEmptyString);

    void OnClose(wxCommandEvent& event);
    void OnReplaceThumb(wxCommandEvent& event);

    wxTextCtrl* headerText() const { return headerText_; }
    wxTextCtrl* outputText() const { return outputText_; }
    wxStaticBitmap* thumbnail() const { return thumbnail_; }
    wxButton* selectThumbnailButton() const { return selectThumbnail_; }

private:
    void showThumbnail(const RgbImage& image);

    std::string path_;
    wxTextCtrl* headerText_;
    wxStaticBitmap* thumbnail_;
    wxTextCtrl* outputText_;
    wxButton* selectThumbnail_;
};
