#pragma once
// Encoding a list of media sources from the window: the progress dialog, the
// main window disabled, the busy cursor. The batch runs in a worker thread
// that reports to the dialog; the window thread keeps handling events, so the
// window is repainted and Abort answers at once, whatever step is running.
//
// Unlike the command line, a failed source does not end the batch: the other
// sources are still encoded and the failures are reported together at the
// end. Abort ends the whole batch.

#include <string>
#include <utility>
#include <vector>

struct BatchOutcome {
    std::vector<std::string> encoded;                          // sources done, in order
    std::vector<std::pair<std::string, std::string>> failed;   // source and message
    bool aborted = false;
    double seconds = 0;  // how long the batch ran

    // The message that tells the user what went wrong, or empty when nothing did.
    std::string report() const;
};

// Runs the batch with the progress dialog; never throws for a failed source.
BatchOutcome gui_encode_batch(const std::vector<std::string>& sources);

// gui_encode_batch, then throws RuvixError with the report when a source
// failed or the user aborted.
void gui_encode_files(const std::vector<std::string>& sources);

// True while a batch from the window runs (the main window must not close then).
bool gui_batch_running();
