#include "encoder/TextProgress.h"

#include "core/Globals.h"
#include "core/Interrupts.h"

#include <cstdio>

TextProgress::TextProgress(wxWindow* /*parent*/, int files, int unitsPerFile)
    : ProgressReporter(files, unitsPerFile)
{
}

bool TextProgress::show(const std::string& message)
{
    std::fputc('.', stderr);
    std::fflush(stderr);
    // File names keep their bytes everywhere else; only the shown text is made valid UTF-8.
    const std::string shown = Globals::Decode(message);
    std::fwrite(shown.data(), 1, shown.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    // The console's way to abort is a signal (Ctrl-C, SIGTERM, SIGHUP).
    return Interrupts::caught() != 0;
}
