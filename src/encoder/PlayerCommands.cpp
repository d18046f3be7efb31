/*
 * Builds the mplayer command lines for playing, previewing and identifying a source, and judges a
 * finished run by its status and output. The play and identify commands share one way of opening a
 * source, which treats a DPG file apart from other files and from discs. Nothing here starts a
 * process or keeps state: the caller runs the command and hands the output back to be checked.
 */
#include "encoder/PlayerCommands.h"

#include "core/TextLines.h"
#include "core/ChildProcess.h"
#include "core/FileChecks.h"
#include "core/Text.h"
#include "core/RuvixError.h"
#include "core/Translate.h"
#include "dpg/DpgHeader.h"

#include <cstdlib>
#include <filesystem>
#include <string_view>


namespace PlayerCommands {

namespace {

void append(std::vector<std::string>& to, const std::vector<std::string>& more)
{
    to.insert(to.end(), more.begin(), more.end());
}

bool hasLineStartingWith(std::string_view output, std::string_view prefix, std::string_view except = {})
{
    for (std::string_view line : TextLines::split(output)) {
        // The empty test is needed, since every line starts with an empty string: without it a
        // call that names no exception would find nothing.
        if (line.starts_with(prefix) && (except.empty() || !line.starts_with(except)))
            return true;
    }
    return false;
}

}  // namespace

bool isDpgFile(const Source& source)
{
    // The order keeps the header from being read for a disc or for something that is no regular
    // file.
    return !source.isDisc() && FileChecks::isReadableRegularFile(source.text()) &&
           DpgHeader::getVersionFromFile(source.text()).has_value();
}

std::vector<std::string> playerArguments(const Source& source)
{
    if (!isDpgFile(source))
        return source.arguments();
    const std::string& path = source.path();
    // Given the whole file as its sound, the player would read the thumbnail
    // or the wrong block as sound (no sound at all for version 4 and for Ogg
    // Vorbis and GSM, noise after MP2): the sound block alone is a sub-file.
    DpgHeader header(source.text());
    // The end is an offset in the file, not a length: a sound block at 1000 with 500 bytes gives
    // "start,1000,end,1500".
    const std::string sound = "ffmpeg://subfile,,start," + std::to_string(header.audioStart) + ",end," +
                              std::to_string(header.audioStart + header.audioSize) + ",,:" + path;
    return {"-sb", std::to_string(header.videoStart), "-audiofile", sound, path};
}

std::vector<std::string> playCommand(const Source& source)
{
    std::vector<std::string> command = {"mplayer"};
    append(command, playerArguments(source));
    append(command, testPlayerArguments());
    return command;
}

std::vector<std::string> previewPlayCommand(const std::string& aviFile)
{
    std::vector<std::string> command = {"mplayer", aviFile};
    append(command, testPlayerArguments());
    return command;
}

std::vector<std::string> identifyCommand(const Source& source)
{
    std::vector<std::string> command = {"mplayer", "-frames", "0", "-vo", "null", "-ao", "null", "-identify"};
    append(command, playerArguments(source));
    return command;
}

std::string informationTitle(const Source& source)
{
    return format1(tr("Information about %s"), source.locator());
}

void checkPlayerRun(Run run, int status, const std::string& output)
{
    // The exit line is left out because the player can print it after opening nothing.
    bool began = run == Run::Play ? hasLineStartingWith(output, "Starting playback...")
                                  : hasLineStartingWith(output, "ID_", "ID_EXIT=");
    if (status != 0 || !began)
        throw RuvixError(toolErrorMessage("MPLAYER", output));
}

std::vector<std::string> testPlayerArguments()
{
    const char* value = std::getenv("RUVIX_PLAYER_ARGS");
    return value ? Text::words(value, " \t") : std::vector<std::string>{};
}

}  // namespace PlayerCommands
