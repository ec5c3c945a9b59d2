#pragma once
// A buffer refilled every frame: its storage grows to the largest frame's data (and half as
// much again) and is then kept, so a frame's data goes in by bufferSubData, with no new storage.

#include <algorithm>
#include <cstddef>

#include "engine/platform/gles/gl.h"

namespace skylatch::gles {

struct StreamBuffer {
    GLuint buffer = 0;
    size_t capacity = 0;  ///< bytes of storage

    /// Storage for at least `bytes`, the buffer bound to GL_ARRAY_BUFFER; true when it had to grow
    /// (what it held is gone).
    bool Reserve(size_t bytes) {
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        if (bytes <= capacity) return false;
        capacity = std::max<size_t>(bytes + bytes / 2, 4096);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(capacity), nullptr, GL_DYNAMIC_DRAW);
        return true;
    }
    /// `bytes` of `data` at the start of the buffer.
    void Upload(const void* data, size_t bytes) {
        Reserve(bytes);
        glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(bytes), data);
    }
};

}  // namespace skylatch::gles
