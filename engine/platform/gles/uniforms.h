#pragma once
// A program's uniforms: their locations looked up once, when the program is linked, and each
// value sent only when it differs from the one the program holds (a program keeps its uniforms'
// values from frame to frame). Values compare bit for bit.

#include <array>
#include <cstddef>
#include <cstring>

#include "engine/platform/gles/gl.h"

namespace skylatch::gles {

template <size_t N>
class Uniforms {
public:
    /// Looks up `names` in `program` (just linked: its uniforms hold nothing known yet).
    void Link(GLuint program, const std::array<const char*, N>& names) {
        for (size_t i = 0; i < N; ++i) {
            at_[i] = glGetUniformLocation(program, names[i]);
            sent_[i].count = 0;
        }
    }
    void Set(size_t i, float x, float y) {
        const float v[2] = {x, y};
        if (Changed(i, v, 2)) glUniform2f(at_[i], x, y);
    }
    void Set(size_t i, float x, float y, float z) {
        const float v[3] = {x, y, z};
        if (Changed(i, v, 3)) glUniform3f(at_[i], x, y, z);
    }
    void SetMatrix(size_t i, const float* m) {
        if (Changed(i, m, 16)) glUniformMatrix4fv(at_[i], 1, GL_FALSE, m);
    }

private:
    struct Sent {
        int count = 0;  ///< floats held in `value`; 0: nothing sent since the link
        std::array<float, 16> value{};
    };
    /// Remembers `count` floats as uniform `i`'s value; false when they are the ones it holds.
    bool Changed(size_t i, const float* v, int count) {
        Sent& s = sent_[i];
        const size_t bytes = static_cast<size_t>(count) * sizeof(float);
        if (s.count == count && std::memcmp(s.value.data(), v, bytes) == 0) return false;
        s.count = count;
        std::memcpy(s.value.data(), v, bytes);
        return true;
    }

    std::array<GLint, N> at_{};
    std::array<Sent, N> sent_{};
};

}  // namespace skylatch::gles
