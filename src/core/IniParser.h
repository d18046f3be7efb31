#pragma once
// Reader and writer of the configuration files' INI format.
//
// Written form: "[SECTION]", then one "key = value" line per key, then an empty
// line after each section; a value of several lines goes on indented lines.
// Read form: keys separated from their values by "=" or ":", blanks around keys
// and values dropped, keys compared without regard to case (kept in lower case),
// "#" and ";" comment lines, indented lines continuing the value above them.
// A section or a key that occurs twice in one text, or a line before the first
// section, is an error that names the file and the line. read() refuses such a
// text whole; readWhatCan() leaves out only the lines that cannot be read.
//
// Values may hold "%%" (one percent sign) and "%(key)s" (the value of another
// key of the same section); get() replaces them and reads any other "%" as
// itself (files edited by hand); set() refuses any other "%".
//
// Reading merges: keys the text holds replace those already present, the others
// stay; sections and keys keep the order in which the parser first got them.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class IniParser {
public:
    // Larger files are refused rather than read into memory.
    static constexpr std::size_t kMaxFileSize = std::size_t{16} << 20;
    // Key references nest at most this deep (a loop ends here too).
    static constexpr int kMaxReferenceDepth = 10;

    // Merges INI text into the parser. `origin` names the text in error messages
    // (the file's path). A text that cannot be read throws RuvixError naming the
    // origin and the line, and leaves the parser as it was.
    void read(std::string_view text, const std::string& origin);
    // Merges every line of the text that can be read and leaves out the others:
    // lines before the first section, lines that are neither a section header,
    // a key nor a comment, lines that are not UTF-8 text, and a key that
    // occurs again in its section (the first one counts; a section that
    // occurs again goes on the first). Returns one message per line left out,
    // each naming the origin and the line, in the form read() would throw.
    std::vector<std::string> readWhatCan(std::string_view text, const std::string& origin);

    // The whole text of a file; none when nothing at all is at the path.
    // Throws, naming the path: OsError when it cannot be opened or read,
    // RuvixError when it is no regular file (a folder, a named pipe, which is
    // never waited on, a link to nothing) or is too large.
    static std::optional<std::string> fileText(const std::string& path);

    // The whole parser in the written form.
    std::string write() const;
    // Replaces the file with the whole parser without ever leaving it
    // half-written (AtomicFile::replaceFile, whose errors pass on).
    void writeFile(const std::string& path) const;

    bool hasSection(const std::string& section) const;
    // Appends the section when it is missing.
    void addSection(const std::string& section);
    bool has(const std::string& section, const std::string& key) const;

    // The value with "%%" and key references replaced; any other "%" stays as
    // it is. Throws RuvixError, naming the value, for a reference to a missing
    // key, references nested too deep or in a loop, and for a missing key.
    std::string get(const std::string& section, const std::string& key) const;
    // The value as stored; empty when missing.
    std::string raw(const std::string& section, const std::string& key) const;
    // Where the value came from ("config.ini, line 4"), empty for a value that
    // was set rather than read.
    std::string origin(const std::string& section, const std::string& key) const;

    // Sets a value, adding its section when missing. Throws RuvixError naming
    // the value and the position of a "%" that is neither doubled nor part of a
    // key reference; the parser is then unchanged.
    void set(const std::string& section, const std::string& key, const std::string& value);

    std::vector<std::string> sections() const;
    std::vector<std::string> keys(const std::string& section) const;

    // Keys are stored and looked up in this form.
    static std::string keyForm(std::string_view key);

private:
    struct Entry {
        std::string key;
        std::string value;
        std::string origin;  // empty for a value set by set()
    };
    struct Section {
        std::string name;
        std::vector<Entry> entries;
        std::unordered_map<std::string, std::size_t> index;

        const Entry* find(const std::string& key) const;
        Entry& put(const std::string& key);  // existing or appended
    };

    // Reads text into this (empty) parser; with problems, lines that cannot
    // be read are listed there and left out, otherwise the first one throws.
    void parse(std::string_view text, const std::string& origin, std::vector<std::string>* problems);
    struct Reading;
    void merge(IniParser&& other);
    const Section* findSection(const std::string& name) const;
    Section& putSection(const std::string& name);
    void interpolate(const Section& section, std::string_view value, int depth, std::string& out,
                     std::size_t& budget, std::size_t limit) const;

    std::vector<Section> sections_;
    std::unordered_map<std::string, std::size_t> sectionIndex_;
};
