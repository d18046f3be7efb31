#pragma once
// The console reporter: a "." on standard error and the message on standard output.

#include "encoder/ProgressReporter.h"

class wxWindow;

class TextProgress : public ProgressReporter {
public:
    TextProgress(wxWindow* parent, int files, int unitsPerFile);

protected:
    bool show(const std::string& message) override;
};
