#pragma once
// Reading an input file whole, with a size limit, without blocking and without side effects on
// anything that is not a regular file: a folder, a FIFO, a device node or a socket is refused
// before it is opened for reading, and nothing is read from it.

#include <cstddef>
#include <string>

namespace skylatch {

/// The documented size limits of the files the game reads.
/// 4 MiB; the game's own scene is about 350 KB. The scene reader holds at most about 25 bytes of
/// memory per byte of its input (arrays of empty arrays), 5 for the game's scene.
constexpr size_t kMaxSceneFileBytes = 4u << 20;
constexpr size_t kMaxScriptFileBytes = 4u << 20;    ///< 4 MiB
constexpr size_t kMaxSettingsFileBytes = 64u << 10; ///< 64 KiB; the game writes a few dozen bytes

struct FileRead {
    enum class Status { Ok, Missing, NotRegular, TooLarge, Failed };
    Status status = Status::Failed;
    std::string bytes;  ///< the whole file when Ok
    /// Why it was not read: "is a folder, not a regular file", "is larger than ...", an errno text.
    std::string problem;
};

/// Reads the regular file at `path` (links followed) when it holds at most `maxBytes` bytes.
FileRead ReadRegularFile(const std::string& path, size_t maxBytes);

/// What kind of thing is at `path` (links followed) when it is not a regular file: "a folder",
/// "a FIFO", "a character device", ...; empty for a regular file or nothing at all.
std::string NonRegularKind(const std::string& path);

}  // namespace skylatch
