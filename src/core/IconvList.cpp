#include "core/IconvList.h"

#include "core/ChildProcess.h"
#include "core/Text.h"
#include "core/Tools.h"

#include <glib.h>

#include <algorithm>
#include <set>

namespace IconvList {

namespace {

// A name's first character, "#" for every digit: names with equal keys that
// follow each other share a group.
gunichar groupKey(const std::string& name)
{
    const gunichar first = g_utf8_get_char(name.c_str());
    return first >= '0' && first <= '9' ? '#' : first;
}

// The heading shown for a group: its key in upper case.
std::string headingOf(gunichar key)
{
    char buffer[8] = {};
    g_unichar_to_utf8(g_unichar_toupper(key), buffer);
    return buffer;
}

}  // namespace

std::vector<Group> groupEncodings(const std::string& output)
{
    std::string text;
    text.reserve(output.size());
    std::remove_copy(output.begin(), output.end(), std::back_inserter(text), '/');

    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    std::sort(pieces.begin(), pieces.end());  // byte order: std::string compares as unsigned char

    std::vector<Group> groups;
    gunichar lastKey = 0;
    for (const std::string& raw : pieces) {
        const std::string name = Text::Decode(raw);
        if (g_utf8_strlen(name.c_str(), static_cast<gssize>(name.size())) < 2)
            continue;
        // Lower-case names sort after every upper-case one and start groups of
        // their own, even right after an upper-case group of the same letter.
        const gunichar key = groupKey(name);
        if (groups.empty() || key != lastKey)
            groups.push_back({headingOf(key), {}});
        lastKey = key;
        groups.back().names.push_back(name);
    }
    return groups;
}

std::optional<std::string> listEncodings()
{
    const std::string iconv = Tools::which("iconv");
    if (iconv.empty())
        return std::nullopt;
    ChildProcess process({iconv, "-l"});
    std::string output = process.readAll();
    process.wait();  // the exit status does not matter: what was listed is used
    return output;
}

std::vector<std::string> commonEncodings(const std::vector<Group>& groups)
{
    static const char* const common[] = {"UTF-8",      "ISO-8859-1", "ISO-8859-15", "CP1252", "CP1251",
                                         "ISO-8859-2", "CP1250",     "ISO-8859-7",  "CP1253", "ISO-8859-9",
                                         "CP1254",     "KOI8-R",     "CP1256",      "CP1255", "SHIFT_JIS",
                                         "EUC-JP",     "GB18030",    "BIG5",        "EUC-KR", "UTF-16"};
    std::set<std::string> listed;
    for (const Group& group : groups)
        listed.insert(group.names.begin(), group.names.end());
    std::vector<std::string> result;
    for (const char* name : common)
        if (listed.count(name))
            result.emplace_back(name);
    return result;
}

}  // namespace IconvList
