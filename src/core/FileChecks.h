#pragma once
// The two questions asked of user-given paths before any tool or writer
// touches them. Anything that is not a regular file (a FIFO, a device such as
// /dev/zero, a folder) is refused as "cannot be read": reading it would hang
// or never end.

#include <string>

namespace FileChecks {

// True when the path names a regular file that this process may read. The
// file is opened without blocking and checked again through the descriptor,
// so a FIFO swapped in after the first look is refused too.
bool isReadableRegularFile(const std::string& path);

// True when the path names a folder this process may create files in.
bool isWritableFolder(const std::string& path);

// The folder a new file named `path` would be created in ("." for a bare
// name), made absolute and without a trailing separator.
std::string containingFolder(const std::string& path);

} // namespace FileChecks
