#include "encoder/ProgressReporter.h"

#include "core/Interrupts.h"

ProgressReporter::ProgressReporter(int files, int unitsPerFile)
    : totalProgress(unitsPerFile), totalProgOverall(unitsPerFile * files), remainFiles(files)
{
}

bool ProgressReporter::doProgress(int amount, const std::string& message)
{
    if (amount > 0) {
        currProgress += amount;
        currProgOverall += amount;
        // A source is finished once its budget is spent; the excess counts
        // for the next one.
        while (totalProgress > 0 && currProgress >= totalProgress) {
            currProgress -= totalProgress;
            --remainFiles;
        }
    }
    // An interrupt (SIGINT, SIGTERM, SIGHUP) aborts like the user's Abort.
    return show(message) || Interrupts::caught() != 0;
}

bool ProgressReporter::doFile(const std::string& message)
{
    currProgress = 0;
    --remainFiles;
    currProgOverall = totalProgOverall - totalProgress * remainFiles;
    return doProgress(0, message);
}
