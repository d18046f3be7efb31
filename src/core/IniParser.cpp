/*
 * Reads, holds and writes settings as sections of keys in the order they first appeared. Text
 * passes through parse, which cuts it into lines and feeds them to a Reading; the result is a
 * separate parser that merge then lays over the present one, so later readings win key by key.
 * Values are stored raw, and get expands their "%(name)s" references only when asked. Sections and
 * entries each have a list for the order and an index for the lookup, which must grow together.
 * Keys are compared in lower case, section names exactly as written.
 */
#include "core/IniParser.h"

#include "core/AsciiCase.h"
#include "core/AtomicFile.h"
#include "core/RuvixError.h"
#include "core/Labelled.h"
#include "core/Translate.h"

#include <glib.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// CR and LF are absent because takeLine has already cut them off.
constexpr std::string_view kBlanks = " \t\f\v";

std::string_view trim(std::string_view s)
{
    std::size_t first = s.find_first_not_of(kBlanks);
    if (first == std::string_view::npos)
        return {};
    std::size_t last = s.find_last_not_of(kBlanks);
    return s.substr(first, last - first + 1);
}

// A value or name as it appears inside a message: long ones are cut (at a
// character boundary) so that a message stays readable.
std::string shorten(std::string_view s)
{
    constexpr std::size_t kMax = 80;
    if (s.size() <= kMax)
        return std::string(s);
    std::size_t cut = kMax - 3;
    // Bytes of the form 10xxxxxx continue a UTF-8 character. If a two-byte character fills bytes
    // 76 and 77, the cut moves from 77 to 76 and drops it whole.
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80)
        --cut;
    return std::string(s.substr(0, cut)) + "...";
}

// 1-based character (not byte) position of a byte offset in UTF-8 text.
std::size_t characterPosition(std::string_view s, std::size_t offset)
{
    std::size_t chars = 0;
    // Counts the bytes that begin a character: in "é%" the percent sign is at byte offset 2 but is
    // character 2, since "é" takes two bytes.
    for (std::size_t i = 0; i < offset && i < s.size(); ++i)
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80)
            ++chars;
    return chars + 1;
}

std::string lineOrigin(const std::string& origin, std::size_t line)
{
    return formatN(tr("%s, line %s"), {origin, std::to_string(line)});
}

[[noreturn]] void lineError(const std::string& origin, std::size_t line, const std::string& problem)
{
    throw RuvixError(labelled(lineOrigin(origin, line), problem));
}

// Where a key reference "%(name)s" that starts at `percent` ends (one past the
// "s"), or npos when the text there is no key reference.
std::size_t referenceEnd(std::string_view value, std::size_t percent)
{
    if (percent + 1 >= value.size() || value[percent + 1] != '(')
        return std::string_view::npos;
    std::size_t close = value.find(')', percent + 2);
    // The name must not be empty and an "s" must follow the bracket, so "%()s" and "%(dir)" are no
    // references.
    if (close == std::string_view::npos || close == percent + 2 || close + 1 >= value.size() ||
        value[close + 1] != 's')
        return std::string_view::npos;
    return close + 2;
}

std::string strayPercent(std::string_view value, std::size_t percent)
{
    return formatN(tr("the value \"%s\" has a percent sign at character %s that is neither doubled "
                      "nor part of a key reference"),
                   {shorten(value), std::to_string(characterPosition(value, percent))});
}

// Made as a prefix: callers append the problem text directly to it.
std::string keyContext(const std::string& origin, const std::string& section, const std::string& key)
{
    std::string where = labelled("[" + shorten(section) + "] " + shorten(key), "");
    return origin.empty() ? where : labelled(origin, where);
}

}  // namespace

// ---- Sections ----

const IniParser::Entry* IniParser::Section::find(const std::string& key) const
{
    // The key must already be in keyForm; a key with capitals would not be found. The pointer is
    // good only until entries are added.
    auto it = index.find(key);
    return it == index.end() ? nullptr : &entries[it->second];
}

IniParser::Entry& IniParser::Section::put(const std::string& key)
{
    // try_emplace stores the position only if the key is new, and push_back then fills exactly
    // that position: the third key gets 2. Positions, unlike pointers, stay right when the list
    // grows.
    auto [it, added] = index.try_emplace(key, entries.size());
    if (added)
        entries.push_back(Entry{key, {}, {}});
    return entries[it->second];
}

const IniParser::Section* IniParser::findSection(const std::string& name) const
{
    auto it = sectionIndex_.find(name);
    return it == sectionIndex_.end() ? nullptr : &sections_[it->second];
}

IniParser::Section& IniParser::putSection(const std::string& name)
{
    auto [it, added] = sectionIndex_.try_emplace(name, sections_.size());
    if (added)
        sections_.push_back(Section{name, {}, {}});
    return sections_[it->second];
}

// The one spelling under which keys are stored. Whoever calls Section::find or Section::put has to
// apply it first.
std::string IniParser::keyForm(std::string_view key)
{
    return asciiLower(key);
}

// ---- Reading ----

void IniParser::read(std::string_view text, const std::string& origin)
{
    // Everything is read into a parser of its own first and merged only when
    // the whole text is sound, so a broken file changes nothing.
    IniParser file;
    // Without a problem list the first bad line throws, and merge is not reached.
    file.parse(text, origin, nullptr);
    merge(std::move(file));
}

// Keeps the sound lines and returns one message for each problem found. A text over the size limit
// still throws, since parse checks that before any line is read.
std::vector<std::string> IniParser::readWhatCan(std::string_view text, const std::string& origin)
{
    std::vector<std::string> problems;
    IniParser file;
    file.parse(text, origin, &problems);
    merge(std::move(file));
    return problems;
}

namespace {

// The next line of text from pos on, without its end (LF, CR LF or CR); pos
// moves past that end.
std::string_view takeLine(std::string_view text, std::size_t& pos)
{
    std::size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos)
        end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end;
    if (pos < text.size()) {
        // CR LF is skipped as one end, otherwise each such line would be followed by an empty one
        // that could end up inside a value.
        if (text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n')
            ++pos;
        ++pos;
    }
    return line;
}

}  // namespace

// One reading of text into a parser, line by line.
struct IniParser::Reading {
    // The references and pointers belong to parse and its caller, so a Reading must not outlive
    // that call.
    IniParser& parser;
    const std::string& origin;
    std::vector<std::string>* problems;
    // Null before the first header and after an unusable one; readKey then refuses the keys that
    // follow.
    Section* section = nullptr;
    Entry* entry = nullptr;        // the key whose value indented lines continue
    std::size_t entryIndent = 0;
    std::size_t pendingEmpty = 0;  // empty lines inside a value, kept only if it continues
    std::size_t lineNumber = 0;

    // A line that cannot be read ends the reading, or with a list of
    // problems only that line.
    void refuse(const std::string& problem) const
    {
        // With a problem list this function returns, so each caller must itself leave a state from
        // which the next line can be read.
        if (!problems)
            lineError(origin, lineNumber, problem);
        problems->push_back(labelled(lineOrigin(origin, lineNumber), problem));
    }

    void read(std::string_view line)
    {
        ++lineNumber;
        // GLib's check would reject a NUL byte as well; testing for it first gives the more
        // fitting message.
        if (line.find('\0') != std::string_view::npos) {
            refuse(tr("the line holds a NUL byte; this is not a text file"));
            // Ends the current value, so that indented lines after the lost one are not joined to
            // it across the gap.
            entry = nullptr;
            return;
        }
        if (!g_utf8_validate(line.data(), static_cast<gssize>(line.size()), nullptr)) {
            refuse(tr("the line is not UTF-8 text"));
            entry = nullptr;
            return;
        }

        std::string_view content = trim(line);
        if (content.empty()) {
            if (entry)
                ++pendingEmpty;
            return;
        }
        // Tested before the indent, so an indented comment is no part of a value. It does not end
        // the value either.
        if (content.front() == '#' || content.front() == ';')
            return;
        std::size_t indent = line.find_first_not_of(kBlanks);
        // Only a line indented deeper than its key continues the value: below a key with 2 blanks
        // it takes at least 3. A tab counts as one.
        if (entry && indent > entryIndent) {
            // One line feed ends the previous line and one more stands for each empty line
            // between: "a", two empty lines and an indented "b" give "a\n\n\nb".
            entry->value.append(pendingEmpty + 1, '\n');
            entry->value += content;
            pendingEmpty = 0;
            return;
        }
        // Cleared before the line is read as a header or key. If that key is refused, its indented
        // lines cannot slip into the value of the key before it.
        entry = nullptr;
        pendingEmpty = 0;
        if (content.front() == '[')
            readSection(content);
        else
            readKey(content, indent);
    }

    void readSection(std::string_view content)
    {
        std::string_view name = content.size() >= 2 && content.back() == ']'
                                    ? trim(content.substr(1, content.size() - 2))
                                    : std::string_view{};
        if (name.empty()) {
            refuse(tr("a section header must be a name in square brackets"));
            section = nullptr;  // its keys belong to no section that can be named
            return;
        }
        std::string sectionName(name);
        // With a problem list the reading goes on, and putSection returns the section that exists
        // already. New keys of the second block join it, while repeated ones are refused by
        // readKey, so their first value stands.
        if (parser.findSection(sectionName))
            refuse(format1(tr("the section [%s] occurs twice in the file"), shorten(name)));
        section = &parser.putSection(sectionName);
    }

    void readKey(std::string_view content, std::size_t indent)
    {
        if (!section) {
            refuse(tr("the line comes before the first section header"));
            return;
        }
        // The first separator of either kind counts: "a:b=c" is the key "a" with the value "b=c".
        std::size_t separator = content.find_first_of("=:");
        if (separator == std::string_view::npos) {
            refuse(tr("the line is neither a section header, a key with its value nor a comment"));
            return;
        }
        std::string key = keyForm(trim(content.substr(0, separator)));
        if (key.empty()) {
            refuse(tr("the line has no key before its \"=\" or \":\""));
            return;
        }
        if (section->find(key)) {
            refuse(formatN(tr("the key \"%s\" occurs twice in the section [%s]"),
                           {shorten(key), shorten(section->name)}));
            return;
        }
        entry = &section->put(key);
        entry->value = trim(content.substr(separator + 1));
        entry->origin = lineOrigin(origin, lineNumber);
        entryIndent = indent;
    }
};

// Reads into this parser directly and may stop halfway with an exception, which is why read and
// readWhatCan call it on a temporary one.
void IniParser::parse(std::string_view text, const std::string& origin, std::vector<std::string>* problems)
{
    if (text.size() > kMaxFileSize)
        throw RuvixError(format1(tr("%s is too large to be a configuration file"), origin));
    Reading reading{*this, origin, problems};
    std::size_t pos = 0;
    if (text.substr(0, 3) == "\xEF\xBB\xBF")  // a byte-order mark some editors write
        pos = 3;
    while (pos < text.size())
        reading.read(takeLine(text, pos));
}

// Keys present on both sides take the other's value and origin but keep their place; new ones are
// added at the end. Keys the other lacks stay as they are.
void IniParser::merge(IniParser&& other)
{
    for (Section& read : other.sections_) {
        Section& target = putSection(read.name);
        for (Entry& e : read.entries) {
            Entry& slot = target.put(e.key);
            slot.value = std::move(e.value);
            slot.origin = std::move(e.origin);
        }
    }
}

// Returns nothing only when no entry of that name exists. A dangling link is an error instead:
// lstat sees the link itself, while open follows it.
std::optional<std::string> IniParser::fileText(const std::string& path)
{
    struct stat link {};
    if (::lstat(path.c_str(), &link) != 0) {
        if (errno == ENOENT)
            return std::nullopt;
        throw osError(errno, path);
    }
    // Non-blocking, so that a named pipe in the file's place cannot stall us.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT && S_ISLNK(link.st_mode))
            throw RuvixError(format1(tr("%s is a link to a file that does not exist"), path));
        throw osError(errno, path);
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // Checks the opened descriptor and not the path, so the answer holds for the very file that is
    // read.
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throw osError(errno, path);
    if (!S_ISREG(st.st_mode))
        throw RuvixError(format1(tr("%s is not a regular file"), path));
    if (static_cast<std::size_t>(st.st_size) > kMaxFileSize)
        throw RuvixError(format1(tr("%s is too large to be a configuration file"), path));
    std::string text;
    text.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    for (;;) {
        // Only a read of 0 bytes proves the end, so a full buffer is always enlarged once more,
        // even when the file kept its size. A file reported as 0 bytes long is read this way too.
        if (got == text.size()) {
            // The file grew while we read it; take what fits under the limit.
            if (text.size() > kMaxFileSize)
                throw RuvixError(format1(tr("%s is too large to be a configuration file"), path));
            text.resize(text.size() + 4096);
        }
        ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw osError(errno, path);
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    // Cuts off the unused rest of the buffer, which would otherwise remain as NUL bytes.
    text.resize(got);
    return text;
}

// ---- Writing ----

std::string IniParser::write() const
{
    // Comments and origins are not stored as text, so a file that is read and written again loses
    // its comments and gets evenly spaced "key = value" lines.
    std::string out;
    for (const Section& section : sections_) {
        out += '[';
        out += section.name;
        out += "]\n";
        for (const Entry& e : section.entries) {
            out += e.key;
            out += " = ";
            // Further lines of a value are indented, which is how they are read
            // back. A carriage return would end the line when read, so it counts
            // as a line end here too.
            const std::string& v = e.value;
            for (std::size_t i = 0; i < v.size(); ++i) {
                // Skips the CR of a CR LF pair and leaves the line break to the LF: "a\r\nb" is
                // written as "a", a line feed, a tab and "b".
                if (v[i] == '\r' && i + 1 < v.size() && v[i + 1] == '\n')
                    continue;
                if (v[i] == '\r' || v[i] == '\n')
                    out += "\n\t";
                else
                    out += v[i];
            }
            out += '\n';
        }
        out += '\n';
    }
    return out;
}

void IniParser::writeFile(const std::string& path) const
{
    AtomicFile::replaceFile(path, write());
}

// ---- Access ----

bool IniParser::hasSection(const std::string& section) const { return findSection(section) != nullptr; }

void IniParser::addSection(const std::string& section) { putSection(section); }

bool IniParser::has(const std::string& section, const std::string& key) const
{
    const Section* s = findSection(section);
    return s && s->find(keyForm(key));
}

// The value without expanding references. A missing key and an empty value both give an empty
// text; has tells them apart.
std::string IniParser::raw(const std::string& section, const std::string& key) const
{
    const Section* s = findSection(section);
    const Entry* e = s ? s->find(keyForm(key)) : nullptr;
    return e ? e->value : std::string();
}

std::string IniParser::origin(const std::string& section, const std::string& key) const
{
    const Section* s = findSection(section);
    const Entry* e = s ? s->find(keyForm(key)) : nullptr;
    return e ? e->origin : std::string();
}

// Unlike raw, this throws for a missing key and resolves "%%" and "%(name)s". Errors from the
// expansion are thrown again with the origin, section and key the caller asked for, since the
// fault may lie several references away.
std::string IniParser::get(const std::string& section, const std::string& key) const
{
    const Section* s = findSection(section);
    const Entry* e = s ? s->find(keyForm(key)) : nullptr;
    if (!e)
        throw RuvixError(formatN(tr("the configuration has no key \"%s\" in the section [%s]"),
                                 {shorten(key), shorten(section)}));
    if (e->value.find('%') == std::string::npos)
        return e->value;
    // Both bounds keep a chain of references from growing without end: the
    // budget counts every character scanned at every level (and one per
    // reference), the limit the length of the result.
    std::size_t limit = e->value.size() + (std::size_t{1} << 20);
    std::size_t budget = limit;
    std::string out;
    try {
        interpolate(*s, e->value, 1, out, budget, limit);
    } catch (const RuvixError& error) {
        throw RuvixError(keyContext(e->origin, s->name, e->key) + error.what());
    }
    return out;
}

void IniParser::interpolate(const Section& section, std::string_view value, int depth,
                            std::string& out, std::size_t& budget, std::size_t limit) const
{
    // get starts at depth 1 and each reference adds one, so a key that refers to itself ends here
    // and not in endless recursion.
    if (depth > kMaxReferenceDepth)
        throw RuvixError(format1(tr("the value \"%s\" nests key references more than 10 deep or "
                                    "they form a loop"),
                                 shorten(value)));
    if (value.size() + 1 > budget)
        throw RuvixError(format1(tr("the value \"%s\" grows too long through its key references"),
                                 shorten(value)));
    // The budget is shared by the whole expansion, not by one branch. The extra 1 charges empty
    // values too, so many references to them also use it up.
    budget -= value.size() + 1;
    std::size_t pos = 0;
    while (pos < value.size()) {
        std::size_t percent = value.find('%', pos);
        out.append(value.substr(pos, percent == std::string_view::npos ? std::string_view::npos
                                                                       : percent - pos));
        if (percent == std::string_view::npos)
            break;
        if (percent + 1 < value.size() && value[percent + 1] == '%') {
            out += '%';
            pos = percent + 2;
        } else if (std::size_t end = referenceEnd(value, percent); end != std::string_view::npos) {
            // Skips "%(" and drops ")s", four characters in all: in "%(dir)s/x" percent is 0 and
            // end is 7, which leaves 3 characters, "dir". The name is looked up in the same
            // section only.
            std::string name = keyForm(value.substr(percent + 2, end - percent - 4));
            const Entry* target = section.find(name);
            if (!target)
                throw RuvixError(formatN(tr("the value \"%s\" refers to the key \"%s\", which the "
                                            "section [%s] does not have"),
                                         {shorten(value), shorten(name), shorten(section.name)}));
            interpolate(section, target->value, depth + 1, out, budget, limit);
            pos = end;
        } else {
            // A lone "%" (a hand-edited "/media/100%") stands for itself.
            out += '%';
            pos = percent + 1;
        }
        if (out.size() > limit)
            throw RuvixError(format1(tr("the value \"%s\" grows too long through its key references"),
                                     shorten(value)));
    }
}

void IniParser::set(const std::string& section, const std::string& key, const std::string& value)
{
    // The whole value is checked before anything is stored, so a refused one creates neither
    // section nor key. "100%" throws here although get accepts it from a file; "100%%" is stored
    // and read by get as "100%". Whether a referenced key exists is not checked until get.
    for (std::size_t pos = value.find('%'); pos != std::string::npos; pos = value.find('%', pos)) {
        if (pos + 1 < value.size() && value[pos + 1] == '%') {
            pos += 2;
        } else if (std::size_t end = referenceEnd(value, pos); end != std::string::npos) {
            pos = end;
        } else {
            throw RuvixError(keyContext({}, section, keyForm(key)) + strayPercent(value, pos));
        }
    }
    Entry& e = putSection(section).put(keyForm(key));
    e.value = value;
    // The value no longer comes from a line of a file, so messages must not point to one.
    e.origin.clear();
}

std::vector<std::string> IniParser::sections() const
{
    std::vector<std::string> names;
    names.reserve(sections_.size());
    for (const Section& s : sections_)
        names.push_back(s.name);
    return names;
}

// The names are copies in keyForm and in stored order, so the parser may be changed while walking
// them. An unknown section gives an empty list, like one without keys.
std::vector<std::string> IniParser::keys(const std::string& section) const
{
    std::vector<std::string> names;
    if (const Section* s = findSection(section))
        for (const Entry& e : s->entries)
            names.push_back(e.key);
    return names;
}
