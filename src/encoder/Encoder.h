#pragma once
// The encoding pipeline: a list of media sources into DPG files, DPG files
// into AVI files.

#include "core/RuvixError.h"
#include "core/Settings.h"
#include "core/Source.h"
#include "encoder/VideoEncoder.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class ProgressReporter;
class WorkFiles;

namespace Encoder {

// A failed DPG-to-AVI conversion whose message has been logged already:
// raised by its checks (unreadable input, unwritable folder), and at the end
// of a batch in which a DPG source could not be converted. On the command line
// it ends the process with status 1 and no second line.
class Dpg2AviCheckError : public RuvixError {
public:
    using RuvixError::RuvixError;
};

// Per-source budget of progress units.
int total_progress(const Settings& settings);

// Encodes the sources in order, each with its own settings (the global ones
// with its per-media file over them) and its own temporary files (in the
// global temporary folder); throws RuvixError on the first failure or abort.
// Without a reporter a TextProgress is used.
void encode_files(const std::vector<Source>& files, const Settings& global, ProgressReporter* iprogress = nullptr);

// What one source is encoded into: a DPG file, or a preview (the first
// other_previewsize seconds, MP2 at no more than 256 kbit/s, in an AVI file
// among the work files, which go with them).
enum class Mode { Dpg, Preview };

// One source with these settings, in its work files: the settings are
// checked, the source looked at once, its sound encoded beside its picture.
// Returns the file written. A DPG source of a DPG encode is converted to AVI
// instead: its failure is logged and returned in failedConversion, and
// nothing is returned then.
std::string encode(const WorkFiles& work, const Source& source, const Settings& settings, ProgressReporter& reporter,
                   Mode mode = Mode::Dpg, std::optional<std::string>* failedConversion = nullptr);

// Turns one DPG file into an AVI file beside it. Returns 1 when a failure was
// caught and logged, 0 otherwise. The checks throw Dpg2AviCheckError.
int encode_Dpg2Avi(const Source& input, ProgressReporter* progress = nullptr);
// The conversion after its first progress step: any failure throws; the
// checks log theirs first and throw Dpg2AviCheckError.
void convertDpg2Avi(const Source& input, ProgressReporter* progress);
// encode_Dpg2Avi with the message of the failure it logged, none on success.
std::optional<std::string> tryDpg2Avi(const Source& input, ProgressReporter* progress);
// The AVI file a DPG file becomes: in the same folder, its name's stem + ".avi".
std::string aviName(const std::string& inputN);

}  // namespace Encoder

namespace Encoder {

// Steps of one source, in batch order.
std::pair<std::int64_t, std::int64_t> mpeg_stat(const WorkFiles& work, const std::string& filename, const Settings& settings,
                                                ProgressReporter& reporter);
std::pair<std::int64_t, std::int64_t> alternative_mpeg_stat(const WorkFiles& work, const std::string& filename,
                                                            const Settings& settings, ProgressReporter& reporter);
// The header of what the video step encoded.
void write_header(const WorkFiles& work, const std::string& filename, std::int64_t frames, const Settings& settings,
                  const EncodedVideo& video, ProgressReporter& reporter);

// Output naming.
// The output folder of a source: the setting, else the folder of the file. A
// disc source has no folder of its own; without the setting it is written to
// the current folder.
std::string outputFolder(const Source& source, const Settings& settings);
// The source's output stem with ".dpg".
std::string outputBaseName(const Source& source);
// The first name of base, base~1, base~2... (same extension) that does not exist.
std::string freeName(const std::string& path);

// The thumbnail: the settings' picture, else the frame of the encoded video
// at a tenth of its running time (the first of its GOP, as a seek finds it).
void conv_thumb(const WorkFiles& work, const std::string& filename, std::int64_t frames, const Settings& settings,
                const EncodedVideo& video, ProgressReporter& reporter);

// The end position a preview's tools get: "-endpos" and other_previewsize,
// or nothing when the source (of the length an identify probe gave) is not
// longer than that by a second: mencoder told to stop at the very end of a
// source never stops.
std::vector<std::string> previewEnd(const Settings& settings, std::optional<double> sourceLength);

// Adds amount units with message through reporter; throws "Process aborted by
// user." when the user asked to abort.
void reportStep(ProgressReporter& reporter, int amount, const std::string& message);

// A hidden file in an output folder that becomes an output file only when it is
// complete: publish() renames it to the first free name of wanted, never
// replacing an existing file. Removed at destruction unless published.
class PendingOutput {
public:
    PendingOutput(const std::string& folder, const std::string& prefix);
    ~PendingOutput();
    PendingOutput(const PendingOutput&) = delete;
    PendingOutput& operator=(const PendingOutput&) = delete;
    const std::string& path() const { return path_; }
    // Returns the name the file got.
    std::string publish(const std::string& wanted);

private:
    std::string path_;
};

}  // namespace Encoder
