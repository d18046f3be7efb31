#pragma once
// Whole-file operations the encoder needs: joining files and making folders.
// Both throw RuvixError naming the file and the reason.

#include <string>
#include <vector>

namespace FileOperations {

// Writes the files one after the other into out (replaced when it exists).
void concat(const std::string& out, const std::vector<std::string>& files);
// Makes the folder and the folders above it that are missing.
void CreateFolder(const std::string& path);

}  // namespace FileOperations
