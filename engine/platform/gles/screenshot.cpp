/*
 * Reads the framebuffer back as RGBA, turns it into top-down RGB rows and streams them as a PNG
 * through the caller's file, returning false with a reason at the first step that fails.
 */
#include "engine/platform/gles/screenshot.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <stb/stb_image_write.h>

#include "engine/platform/gles/gl.h"

namespace skylatch::gles {

bool SaveScreenshot(std::FILE* file, int width, int height, std::string& error) {
    if (width <= 0 || height <= 0) {
        error = "the window has no size";
        return false;
    }
    const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
    std::vector<unsigned char> rgba(w * h * 4);
    // Rows arrive without padding, which the width * 4 stride of the index arithmetic below relies
    // on.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    // GL's rows run bottom to top; the alpha channel holds blend leftovers, not opacity.
    std::vector<unsigned char> rgb(w * h * 3);
    // Output row 0 takes GL row h - 1: with h = 3, rows 0, 1, 2 come from 2, 1, 0.
    for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x)
            for (size_t c = 0; c < 3; ++c) rgb[(y * w + x) * 3 + c] = rgba[((h - 1 - y) * w + x) * 4 + c];
    // The encoder gets no result back from this callback, so a failed write shows up only in the
    // stream's error flag, tested after the flush.
    auto write = [](void* to, void* data, int size) { std::fwrite(data, 1, static_cast<size_t>(size), static_cast<std::FILE*>(to)); };
    if (!stbi_write_png_to_func(write, file, width, height, 3, rgb.data(), width * 3)) {
        error = "cannot encode the picture";
        return false;
    }
    if (std::fflush(file) != 0 || std::ferror(file)) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace skylatch::gles
