#pragma once
// Encoding the media sources of the window's queue. The batch runs in a worker
// thread that reports to the progress panel; the window thread keeps handling
// events, and the main window stays in use: sources may join the queue, leave
// it or move in it while the batch runs (see BatchQueue), and Abort answers at
// once, whatever step is running.
//
// Unlike the command line, a failed source does not end the batch: the other
// sources are still encoded and the failures are reported together at the
// end. Abort ends the whole batch.

#include "gui/BatchQueue.h"
#include "gui/FilesList.h"

#include "core/Settings.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

struct BatchOutcome {
    std::vector<std::pair<Source, std::string>> encoded;  // source and the file written, in order
    std::vector<std::pair<Source, std::string>> failed;   // source and message
    bool aborted = false;
    double seconds = 0;  // how long the batch ran

    // The failures with everything the tools said, or empty when none failed.
    std::string report() const;
    // One line per failed source: its name in quotes and the cause.
    std::string failureLines() const;
    // What the batch did, in one line: how many were done and failed, where the files went.
    std::string summary() const;
};

class CustomProgressDialog;

// Told in the window thread whenever the state of a source changes (by its
// identifier in the queue): encoding with its percentage, done with its
// output file, failed with its cause, aborted.
using SourceStatusListener = std::function<void(std::uint64_t id, const RowStatus& status)>;

namespace GuiEncode {

// Encodes what the queue holds, in its order, until it is empty or the user
// aborts; returns when the batch is over. Each source gets the global
// settings with its per-media file over them, loaded in the worker. The
// window thread runs its event loop meanwhile. Never throws for a failed source.
BatchOutcome encodeQueue(BatchQueue& queue, const Settings& global, CustomProgressDialog& progress,
                         const SourceStatusListener& listener = {});

// Batches that run longer than this many seconds end with a desktop
// notification (30 unless changed, as tests do).
void setNotifyAfter(double seconds);

// True while a batch from the window runs (the main window must not close then).
bool batchRunning();

}  // namespace GuiEncode
