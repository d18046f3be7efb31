#pragma once
#include "encoder/SubtitleFile.h"

#include <optional>
#include <string>
#include <vector>

namespace Encoder {

// The raw MPEG-1 stream of a source into TMP_VIDEO; writes the size and frame
// rate it used back into the settings.
// `identified`: the output of an identify run of the source made already.
void encode_video(const std::string& file, const std::string& filename, bool preview = false,
                  const std::optional<std::string>& identified = std::nullopt);

// The output of one identify run of a source that serves the picture's aspect
// and the sound's probe alike (the player decodes one frame, which gives the
// aspect the stream itself carries). Throws "ERROR ON MPLAYER" when it fails.
std::string identifySource(const std::string& file);
// The identify output to share between the picture and the sound of a source:
// a run only when the picture's aspect is kept, otherwise none (the sound
// then makes its own lighter probe).
std::optional<std::string> sharedIdentify(const std::string& file);

// The pieces of encode_video, exposed for tests.
int normalizeHeight(int height);
// 737280 over the picture's area, 24 for two passes, always 1 to 24.
int automaticFps(int width, int height, const std::string& quality);
// A font face name as mencoder's -font reads it, a fontconfig pattern: "-",
// ":", "," and "\" are escaped with "\".
std::string fontPattern(const std::string& face);
// A file as one entry of mencoder's -sub list, which splits at ",": every ","
// is escaped as "\,".
std::string subtitleListEntry(const std::string& path);
// The mencoder command line(s) for the current settings and the subtitle
// file chosen for the source: one, or two for "doublepass". A preview ends as
// previewEnd(sourceLength) says.
std::vector<std::vector<std::string>> videoCommandLines(const std::string& file, bool preview,
                                                        const SubtitleFile& subtitles,
                                                        std::optional<double> sourceLength = std::nullopt);
// The picture ratio named by the output of an identify probe: the last
// ID_VIDEO_ASPECT line, or for 0 the last width over the last height. None
// when the probe names no ratio. Throws RuvixError (naming filename) for a
// value that is not a number or a size that gives no ratio.
std::optional<double> probeAspectRatio(const std::string& output, const std::string& filename);
// The height of a 256 pixel wide picture of that ratio, before normalisation.
int heightForRatio(double ratio);

}  // namespace Encoder
