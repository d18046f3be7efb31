// Frame count and GOP table of the freshly encoded video stream, from the
// outside mpeg_stat tool or from our own scanner over a memory map.
#include "encoder/Encoder.h"

#include "core/ChildProcess.h"
#include "core/RuvixError.h"
#include "core/Translate.h"
#include "dpg/FileDescriptor.h"
#include "dpg/GopIndex.h"
#include "encoder/ProgressReporter.h"
#include "encoder/WorkFiles.h"

#include <cerrno>
#include <filesystem>
#include <span>

#include <sys/mman.h>

namespace fs = std::filesystem;

namespace Encoder {

namespace {

// Both counting functions go through this test. Versions 0 and 1 get no table, so mpeg_stat then
// returns 0 as the table's size.
bool wantsGopTable(const Settings& s)
{
    return s.dpg_version >= 2;
}

void writeGopTable(const WorkFiles& work, const std::vector<GopIndex::Record>& records)
{
    std::vector<std::uint8_t> bytes = GopIndex::encodeRecords(records);
    dpgio::FileDescriptor out(work.gop(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    out.writeAt(bytes.data(), bytes.size(), 0);
    out.close();
}

std::string readWholeFile(const std::string& path)
{
    dpgio::FileDescriptor in(path, O_RDONLY);
    std::string text(static_cast<std::size_t>(in.size()), '\0');
    // Cut to the number of bytes read, so that a file which came out shorter than its reported
    // size leaves no NUL padding for the parser.
    text.resize(in.readAt(text.data(), text.size(), 0));
    return text;
}

// The stream mapped read-only for one pass; an empty file maps to nothing.
class MappedFile {
public:
    explicit MappedFile(const std::string& path) : file_(path, O_RDONLY)
    {
        // mmap refuses a length of zero, so an empty file leaves data_ null, and bytes() and the
        // destructor both test for that.
        if (file_.size() == 0)
            return;
        void* data = ::mmap(nullptr, static_cast<std::size_t>(file_.size()), PROT_READ, MAP_PRIVATE,
                            file_.get(), 0);
        // A throw here skips the destructor, which is harmless as nothing has been mapped yet;
        // file_ is already constructed and is still destroyed.
        if (data == MAP_FAILED)
            throw osError(errno, path);
        data_ = static_cast<const std::uint8_t*>(data);
        ::madvise(data, static_cast<std::size_t>(file_.size()), MADV_SEQUENTIAL);
    }
    ~MappedFile()
    {
        if (data_)
            ::munmap(const_cast<std::uint8_t*>(data_), static_cast<std::size_t>(file_.size()));
    }
    // A copy would unmap the same range a second time.
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    // The span points into the mapping and must not be used after this object is gone.
    std::span<const std::uint8_t> bytes() const
    {
        return {data_, data_ ? static_cast<std::size_t>(file_.size()) : 0};
    }

private:
    dpgio::FileDescriptor file_;
    const std::uint8_t* data_ = nullptr;
};

}  // namespace

// The tool leaves the offsets in the statistics file and prints the frame count, so one run serves
// both. A negative count means the output held none, and that output then becomes the error
// message.
std::pair<std::int64_t, std::int64_t> mpeg_stat(const WorkFiles& work, const std::string& filename, const Settings& s,
                                                ProgressReporter& reporter)
{
    reportStep(reporter, 1, filename + " - " + tr("Generating GOP offsets"));
    std::string output =
        runTool({"mpeg_stat", "-offset", work.statistics(), work.video()}, "MPEG_STAT");
    std::int64_t frames = GopIndex::parseFrameCount(output);
    if (frames < 0)
        throw RuvixError(toolErrorMessage("MPEG_STAT", output));
    std::int64_t gopBytes = 0;
    if (wantsGopTable(s)) {
        std::vector<GopIndex::Record> records = GopIndex::parseStatistics(readWholeFile(work.statistics()));
        writeGopTable(work, records);
        // Computed at 8 bytes per record instead of being measured on the written file: 30 records
        // give 240. A new record layout has to change this and the return value of
        // alternative_mpeg_stat as well.
        gopBytes = 8 * static_cast<std::int64_t>(records.size());
    }
    return {frames, gopBytes};
}

std::pair<std::int64_t, std::int64_t> alternative_mpeg_stat(const WorkFiles& work, const std::string& filename,
                                                            const Settings& s, ProgressReporter& reporter)
{
    reportStep(reporter, 1, filename + " - " + tr("Generating GOP offsets"));
    // Declared outside the block because it is used after the mapping has been released.
    GopIndex::ScanResult result;
    {
        MappedFile stream(work.video());
        result = GopIndex::scan(stream.bytes(), wantsGopTable(s));
    }
    // The count below is one less than the pictures found; a stream without any
    // would give a negative frame count in the header.
    if (result.pictures == 0)
        throw RuvixError(format1(tr("The encoded video of %s holds no pictures"), filename));
    if (wantsGopTable(s))
        writeGopTable(work, result.records);
    // 451 pictures and 30 records give {450, 240}. The check for zero pictures above keeps the
    // first value from becoming -1.
    return {result.pictures - 1, 8 * static_cast<std::int64_t>(result.records.size())};
}

}  // namespace Encoder
