/*
 * Passes a new DPG version or quality on to the pages it affects, keeping no state of its own.
 */
#include "gui/options/OptionAdaptations.h"

#include "core/Log.h"
#include "gui/Dialogs.h"
#include "gui/options/AudioPanel.h"
#include "gui/options/OtherPanel.h"
#include "gui/options/VideoPanel.h"

namespace OptionAdaptations {

void changeDPGLevel(int version, AudioPanel& audio, OtherPanel& other)
{
    other.enableThumbnail(version == 4);
    audio.followDPGVersion(version);
}

void changeQuality(const std::string& quality, VideoPanel& video, wxWindow* parent)
{
    // Asked before followQuality runs, so the answer and the warning concern the page as it was
    // before the change.
    if (video.raisesFrameRate(quality)) {
        const wxString message =
            _("With extra high quality, the video FPS cannot be lower than 24. Raising video FPS to 24.");
        Log::debug(_("WARNING").utf8_string() + ": " + message.utf8_string());
        Dialogs::warning(parent, message);
    }
    video.followQuality(quality);
}

}  // namespace OptionAdaptations
