/*
 * Turns a source's work units into a whole percent and puts that figure in place of the one ending
 * a message.
 */
#include "gui/SourceProgress.h"

#include <algorithm>
#include <cctype>

namespace SourceProgress {

int percent(int units, int unitsPerSource)
{
    if (unitsPerSource <= 0)
        return 0;
    // Widened before multiplying so that units * 100 cannot overflow; 5 of 3 gives 166, held at
    // 100.
    return std::clamp(static_cast<int>(static_cast<long long>(units) * 100 / unitsPerSource), 0, 100);
}

std::string withPercent(const std::string& message, int percent)
{
    // The figure at the end: digits, maybe a decimal part, maybe a space, "%".
    std::size_t end = message.size();
    if (end == 0 || message[end - 1] != '%')
        return message;
    std::size_t start = end - 1;
    while (start > 0 && (message[start - 1] == ' ' || message[start - 1] == '\xa0'))
        --start;
    const std::size_t digitsEnd = start;
    auto digit = [&](std::size_t i) { return std::isdigit(static_cast<unsigned char>(message[i])) != 0; };
    while (start > 0 && (digit(start - 1) || message[start - 1] == '.' || message[start - 1] == ','))
        --start;
    if (start == digitsEnd || !digit(start))
        return message;
    // For "78.0%" start is at the 7 and digitsEnd at the "%", so a space before the sign survives.
    return message.substr(0, start) + std::to_string(std::clamp(percent, 0, 100)) + message.substr(digitsEnd);
}

}  // namespace SourceProgress
