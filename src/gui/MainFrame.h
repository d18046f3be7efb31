#pragma once
// The main window. For now a frame with the program's title; the Files page
// and the option pages move in as they are built.

#include <wx/frame.h>

#include <string>
#include <vector>

class MainFrame : public wxFrame {
public:
    MainFrame(wxWindow* parent, const std::string& iconDir);

    // Lists the files named on the command line.
    void addFilesFromList(const std::vector<std::string>& files);
};
