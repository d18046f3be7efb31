#include "encoder/TextProgress.h"

#include <cstdio>

TextProgress::TextProgress(wxWindow* /*parent*/, int files, int unitsPerFile)
    : ProgressReporter(files, unitsPerFile)
{
}

bool TextProgress::show(const std::string& message)
{
    std::fputc('.', stderr);
    std::fflush(stderr);
    std::fwrite(message.data(), 1, message.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    return false;  // the console offers no way to abort
}
