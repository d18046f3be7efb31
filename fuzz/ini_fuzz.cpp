// Feeds arbitrary bytes to the INI reader. Whatever the input, the reader either
// accepts it or throws RuvixError; an accepted text must also survive being
// written out and read back unchanged, and every value must be retrievable
// (or refused with RuvixError) without running away.
#include "core/IniParser.h"
#include "core/RuvixError.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

[[noreturn]] void fail(const char* what, const std::string& detail)
{
    std::fprintf(stderr, "ini_fuzz: %s\n%s\n", what, detail.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    // Reading what can be read never fails on a text of an accepted size, and
    // what it keeps can be written and read back whole.
    {
        IniParser lenient;
        std::vector<std::string> problems;
        try {
            problems = lenient.readWhatCan(text, "fuzz.ini");
        } catch (const RuvixError& e) {
            if (size <= IniParser::kMaxFileSize)
                fail("reading what can be read fails", e.what());
        }
        for (const std::string& problem : problems)
            if (problem.rfind("fuzz.ini, line ", 0) != 0)
                fail("a problem that does not name the file and the line", problem);
        IniParser back;
        try {
            back.read(lenient.write(), "lenient.ini");
        } catch (const RuvixError& e) {
            fail("what was read leniently cannot be read back", e.what());
        }
    }

    IniParser ini;
    try {
        ini.read(text, "fuzz.ini");
    } catch (const RuvixError& e) {
        if (std::string(e.what()).rfind("fuzz.ini", 0) != 0)
            fail("an error that does not name the file", e.what());
        return 0;
    }

    for (const std::string& section : ini.sections()) {
        for (const std::string& key : ini.keys(section)) {
            if (!ini.has(section, key))
                fail("a listed key is missing", section + "/" + key);
            try {
                ini.get(section, key);
            } catch (const RuvixError&) {
            }
            // Storing a value again either succeeds or refuses a stray "%".
            try {
                ini.set(section, key, ini.raw(section, key));
            } catch (const RuvixError&) {
            }
        }
    }

    // What the writer produces, the reader takes back unchanged.
    const std::string written = ini.write();
    IniParser back;
    try {
        back.read(written, "written.ini");
    } catch (const RuvixError& e) {
        fail("the written text cannot be read back", std::string(e.what()) + "\n" + written);
    }
    if (back.write() != written)
        fail("the written text changes when read back", written);

    // Reading the same text again into the same parser is a merge, not an error.
    try {
        ini.read(text, "fuzz.ini");
    } catch (const RuvixError& e) {
        fail("a second read of an accepted text fails", e.what());
    }
    if (ini.write() != written)
        fail("a second read of the same text changes the parser", written);
    return 0;
}
