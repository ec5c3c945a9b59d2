#pragma once
// Writes what the bound framebuffer holds to a PNG file.

#include <cstdio>
#include <string>

namespace skylatch::gles {

/// Reads the `width` x `height` framebuffer (call before swapping buffers) and writes it as an
/// opaque RGB PNG into `file` (opened by the caller, left open), flushed. Returns false and says why
/// in `error` when it cannot be written.
bool SaveScreenshot(std::FILE* file, int width, int height, std::string& error);

}  // namespace skylatch::gles
