/*
 * Splits and joins paths purely as text, around the last '/'.
 */
#include "engine/core/path.h"

namespace skylatch {

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Without a '/', npos + 1 wraps to 0 and the whole path comes back.
std::string BaseOf(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

std::string JoinPath(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

}  // namespace skylatch
