#pragma once
// Replacing a file so that it is never seen half-written: the new content goes
// into a new file in the same folder, is flushed to the disk and then renamed
// over the old one. A failure at any point (a full disk, a crash) leaves the
// old file exactly as it was.

#include <string>
#include <string_view>

#include <sys/types.h>

namespace AtomicFile {

// Writes content to path as described above. A link is followed: its target
// is replaced and the link stays. Refuses, before anything is written,
// anything but a regular file in the file's place (a named pipe, a folder, a
// device, a link to nothing: RuvixError) and a file this process may not
// write (OsError). Errors name path, not the temporary file.
void replaceFile(const std::string& path, std::string_view content);

// The permission bits a newly created file of the user gets (0666 without the
// process's umask), read without changing the umask.
mode_t newFileMode();

}  // namespace AtomicFile
