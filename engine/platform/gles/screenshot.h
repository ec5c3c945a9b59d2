#pragma once
// Writes what the bound framebuffer holds to a PNG file.

#include <string>

namespace skylatch::gles {

/// Reads the `width` x `height` framebuffer (call before swapping buffers) and writes it as an
/// opaque RGB PNG. Returns false and says why in `error` when the file cannot be written.
bool SaveScreenshot(const std::string& path, int width, int height, std::string& error);

}  // namespace skylatch::gles
