/*
 * Holds the process's one translator and builds messages from translated patterns.
 * installTranslator sets the shared state under a mutex; tr and trPlural take a copy of its
 * pointer through currentTranslator and fall back to the English text when there is no translator
 * or it has no entry. format1, formatN and fillNamed touch no shared state: they fill the pattern
 * they are given, translated or not, from left to right.
 */
#include "core/Translate.h"

#include "core/Labelled.h"
#include "core/Translator.h"

#include <mutex>

namespace {

struct Installed {
    std::mutex lock;
    std::shared_ptr<const Translator> translator;
    std::string language;
};

// Built at the first call, so that code running during static initialisation can use it in any
// order.
Installed& installed()
{
    static Installed state;
    return state;
}

}  // namespace

void installTranslator(std::shared_ptr<const Translator> translator, const std::string& language)
{
    Installed& state = installed();
    std::lock_guard<std::mutex> guard(state.lock);
    state.translator = std::move(translator);
    // Tests the member, since the parameter was moved from in the line above and is empty by now.
    state.language = state.translator ? language : std::string();
}

// The caller gets shared ownership: a translator replaced meanwhile lives until its last user is
// done, and the lock is not held while it translates.
std::shared_ptr<const Translator> currentTranslator()
{
    Installed& state = installed();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.translator;
}

std::string catalogueLanguage()
{
    Installed& state = installed();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.language;
}

std::string tr(const char* english)
{
    // The batch calls this from its worker thread while the window thread
    // translates too: the translator only reads its catalogues.
    const std::shared_ptr<const Translator> translator = currentTranslator();
    if (!translator)
        return english;
    return translator->translate(english).value_or(english);
}

std::string trPlural(const char* singular, const char* plural, unsigned long n)
{
    // The catalogue's plural rule picks the form (n is a count, never negative).
    if (const std::shared_ptr<const Translator> translator = currentTranslator())
        if (std::optional<std::string> translated = translator->translatePlural(singular, n))
            return *translated;
    return n == 1 ? singular : plural;
}

std::string format1(const std::string& pattern, const std::string& value)
{
    auto pos = pattern.find("%s");
    if (pos == std::string::npos)
        return pattern;
    return pattern.substr(0, pos) + value + pattern.substr(pos + 2);
}

std::string formatN(const std::string& pattern, std::initializer_list<std::string> values)
{
    std::string result;
    std::size_t start = 0;
    // Surplus values are dropped; with too few of them the append after the loop keeps the
    // remaining "%s" as they are.
    for (const std::string& value : values) {
        auto pos = pattern.find("%s", start);
        if (pos == std::string::npos)
            break;
        result.append(pattern, start, pos - start);
        result += value;
        start = pos + 2;
    }
    result.append(pattern, start, std::string::npos);
    return result;
}

std::string fillNamed(const std::string& pattern,
                      std::initializer_list<std::pair<std::string, std::string>> values)
{
    std::string result;
    std::size_t pos = 0;
    while (pos < pattern.size()) {
        // The placeholder that starts first; at one place the longest name wins.
        std::size_t best = std::string::npos;
        const std::pair<std::string, std::string>* chosen = nullptr;
        for (const auto& entry : values) {
            // An empty name could match at pos and leave it there, so the loop would not end.
            if (entry.first.empty())
                continue;
            std::size_t at = pattern.find(entry.first, pos);
            // With "%n" and "%nn" both found at 0, 3 bytes beat 2 and "%nn" is filled. best equals
            // a real position only after chosen is set, so chosen is not null where its size is
            // read.
            if (at < best || (at == best && at != std::string::npos && entry.first.size() > chosen->first.size())) {
                best = at;
                chosen = &entry;
            }
        }
        if (!chosen || best == std::string::npos) {
            result.append(pattern, pos, std::string::npos);
            break;
        }
        result.append(pattern, pos, best - pos);
        result += chosen->second;
        pos = best + chosen->first.size();
    }
    return result;
}

std::string labelled(const std::string& label, const std::string& text)
{
    // TRANSLATORS: a label, a colon and what the label names, as in "Size: 2 MB".
    return formatN(tr("%s: %s"), {label, text});
}
