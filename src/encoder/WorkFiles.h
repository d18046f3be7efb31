#pragma once
// The temporary files of one encode (a source of a batch, or a preview): a
// private folder made in the temporary folder setting's path, readable by
// the owner alone, holding every named file of the encode. The folder and all
// it holds go with the object, whether the encode ended well, failed or was
// aborted; so two encodes at once never share a file.
//
// While one lives, WorkFiles::live() says so: a signal's exit waits for the
// running encode to unwind and take its files with it.

#include <string>

class WorkFiles {
public:
    // Throws the system error (naming the temporary folder) when the folder
    // cannot be made there.
    explicit WorkFiles(const std::string& temporaryFolder);
    ~WorkFiles();
    WorkFiles(const WorkFiles&) = delete;
    WorkFiles& operator=(const WorkFiles&) = delete;

    // The private folder; absolute, so tools that run elsewhere find it.
    const std::string& folder() const { return folder_; }

    // Empty files, made with the folder.
    std::string sound() const { return in("sound"); }        // the encoded sound stream
    std::string video() const { return in("video"); }        // the raw MPEG-1 stream
    std::string header() const { return in("header"); }      // the DPG header
    std::string gop() const { return in("gop"); }            // the GOP table
    std::string statistics() const { return in("stat"); }    // mpeg_stat's offsets
    std::string thumbnail() const { return in("thumbnail"); }  // the thumbnail block
    // A named pipe: the decoded sound on its way to the sound encoder.
    std::string pipe() const { return in("pipe"); }
    // Folders: the frame grabs of the thumbnail, the log of a two-pass encode.
    std::string shots() const { return in("shots"); }
    std::string passes() const { return in("passes"); }

    // A new, empty file (or folder) with a name of its own in the folder.
    std::string newFile(const std::string& prefix) const;
    std::string newFolder(const std::string& prefix) const;

    // How many WorkFiles exist in the process.
    static int live();

private:
    void remove();
    std::string in(const char* name) const { return folder_ + "/" + name; }
    std::string folder_;
};
