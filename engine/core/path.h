#pragma once
// File paths as text, with '/' between the parts: nothing here touches the file system.

#include <string>

namespace skylatch {

/// The folder of a file: `path` up to its last '/' ("/" for a file at the root), or "." when it
/// has none.
std::string FolderOf(const std::string& path);
/// The file name of `path`: what follows its last '/'.
std::string BaseOf(const std::string& path);
/// `name` in `folder`, with one '/' between them (also when the folder is the root).
std::string JoinPath(const std::string& folder, const std::string& name);

}  // namespace skylatch
