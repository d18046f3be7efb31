/*
 * Words operating-system errors as "[Errno N] description": osError() builds that form, and
 * firstDetail() recognises it by its prefix, adding the number only to system errors that lack it.
 */
#include "core/RuvixError.h"

#include <cstring>

OsError osError(int err, const std::string& path)
{
    std::string what = "[Errno " + std::to_string(err) + "] " + std::strerror(err);
    if (!path.empty())
        what += ": '" + path + "'";
    return OsError(err, what);
}

std::string firstDetail(const std::exception& e)
{
    if (auto* se = dynamic_cast<const std::system_error*>(&e)) {
        std::string what = se->what();
        if (what.rfind("[Errno ", 0) == 0)
            return what;
        // An error raised by the standard library: keep its number in front.
        return "[Errno " + std::to_string(se->code().value()) + "] " + what;
    }
    return e.what();
}
