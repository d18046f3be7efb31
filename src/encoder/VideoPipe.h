#pragma once
// Two tools joined by a pipe: a decoder that writes the pictures, already
// timed and scaled, to its standard output, and the encoder that reads them
// from its standard input. Each runs on a core of its own. The decoder may
// write the source's sound too, in the same pass over the file, to a second
// pipe that the sound's encoder reads. All are watched together: the
// encoder's status lines give the progress (and the decoder's, which the
// sound may keep busy after the last picture), an abort stops them all, and the
// run fails with the words of the tool that failed first.

#include <optional>
#include <string>
#include <vector>

class ProgressReporter;

namespace Encoder {

struct VideoPipe {
    std::vector<std::string> decoder;  // writes raw pictures to its standard output
    std::vector<std::string> encoder;  // reads them from its standard input
    std::string encoderFolder;         // the encoder's working folder (empty: ours)
    // The sound's encoder (sox), reading WAV from its standard input, which
    // the decoder writes to its descriptor 3 ("pipe:3"). Empty: the decoder
    // writes pictures only.
    std::vector<std::string> soundEncoder;
};

// How the run reports.
struct PipeReport {
    std::string filename;  // display name for messages
    // Units: the rise of the percentage, as the progress monitor counts them
    // (doublepass: 0, or 1 and 2 for the passes). None: no units.
    ProgressReporter* progress = nullptr;
    int doublepass = 0;
    // The running time of the pictures the decoder writes: the encoder's
    // position against it is the percentage. None: no percentages.
    std::optional<double> seconds;
    // With no units counted, a reporter that still hears from the run (with
    // this message, every tenth of a second) so that its Abort works.
    ProgressReporter* keepAlive = nullptr;
    std::string keepAliveMessage;
    // The subtitle file the decoder draws, empty for none: named when the
    // decoder fails drawing it (no memory left, or no pictures for the
    // watchdog's limit).
    std::string subtitleFile;
};

// Runs both tools to their end. Throws "Process aborted by user." after
// stopping both; "ERROR ON FFMPEG" or "ERROR ON MENCODER", two line feeds and
// the output of the tool that failed (the decoder's when it failed by itself,
// the encoder's when the decoder only lost its reader; "ERROR ON SOX" when
// the sound's encoder failed and left the decoder a broken pipe). When no
// picture moves for the watchdog's limit, the stall is blamed on the tool that
// holds the others up: a stopped one, else the sound's encoder when the
// encoder has read all it got and the decoder waits to write more sound,
// else the decoder when the encoder has read all it got, else the encoder.
// The sound's encoder has at most the watchdog's limit to finish once the
// decoder ends.
void runVideoPipe(const VideoPipe& pipe, const PipeReport& report);

}  // namespace Encoder
