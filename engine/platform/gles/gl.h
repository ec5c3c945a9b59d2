#pragma once
// OpenGL ES 3.0 as the renderers use it: only what WebGL 2 also offers (no mapped buffers, no
// geometry shaders, no base-instance draws). A desktop GL 3.3 core context runs the same calls
// and the same shaders under a different #version line.

#include <GLES3/gl3.h>

#include <string>

namespace skylatch::gl {

/// Set once the context exists: true for OpenGL ES, false for desktop GL core.
void SetEs(bool es);
bool IsEs();

/// Compiles and links a program from shader bodies without a #version line (it is added here).
/// Throws std::runtime_error with the driver's log on failure.
GLuint BuildProgram(const char* name, const std::string& vertexBody, const std::string& fragmentBody);

}  // namespace skylatch::gl
