#pragma once
// The progress window a preview is encoded under; its Abort ends the preview.

#include "encoder/ProgressReporter.h"

#include <memory>

class wxWindow;

std::unique_ptr<ProgressReporter> makePreviewProgress(wxWindow* parent);
