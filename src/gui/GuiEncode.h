#pragma once
// Encoding a list of media sources from the window: the progress dialog, the
// main window disabled, the busy cursor. The batch runs in a worker thread
// that reports to the dialog; the window thread keeps handling events, so the
// window is repainted and Abort answers at once, whatever step is running.
//
// Unlike the command line, a failed source does not end the batch: the other
// sources are still encoded and the failures are reported together at the
// end. Abort ends the whole batch.

#include "gui/FilesList.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

struct BatchOutcome {
    std::vector<std::pair<std::string, std::string>> encoded;  // source and the file written, in order
    std::vector<std::pair<std::string, std::string>> failed;   // source and message
    bool aborted = false;
    double seconds = 0;  // how long the batch ran

    // The failures with everything the tools said, or empty when none failed.
    std::string report() const;
    // One line per failed source: its name in quotes and the cause.
    std::string failureLines() const;
    // What the batch did, in one line: how many were done and failed, where the files went.
    std::string summary() const;
};

// Told in the window thread whenever the state of a source changes (by its
// position in the list given): waiting, encoding with its percentage, done
// with its output file, failed with its cause, aborted.
using SourceStatusListener = std::function<void(std::size_t index, const RowStatus& status)>;

// Runs the batch with the progress dialog; never throws for a failed source.
BatchOutcome gui_encode_batch(const std::vector<std::string>& sources, const SourceStatusListener& listener = {});

// gui_encode_batch, then throws RuvixError with the report when a source failed.
void gui_encode_files(const std::vector<std::string>& sources);

// True while a batch from the window runs (the main window must not close then).
bool gui_batch_running();
