/*
 * Turns pairs of shader bodies into linked GL programs that run on either OpenGL ES or desktop
 * core. Each body gets its #version line from one file-wide flag, read at compile time, so SetEs
 * must run before BuildProgram; changing the flag later leaves programs already built as they are.
 * A failed compile or link ends in an exception carrying the driver's log.
 */
#include "engine/platform/gles/gl.h"

#include <stdexcept>
#include <vector>

namespace skylatch::gl {

namespace {
bool es = true;

/// Throws "`what`: the driver's log" when `object` (a shader or a program) failed its `status`
/// query (compile or link), deleting it first. Each kind has its own query, log and delete calls.
template <class GetParameter, class GetLog, class Delete>
void ThrowUnlessBuilt(GLuint object, GLenum status, GetParameter getParameter, GetLog getLog, Delete remove,
                      const std::string& what) {
    GLint ok = 0;
    getParameter(object, status, &ok);
    if (ok) return;
    GLint length = 0;
    getParameter(object, GL_INFO_LOG_LENGTH, &length);
    // The spare zeroed byte keeps the string terminated and readable even when the driver reports
    // no log; the message then ends after the colon.
    std::vector<char> log(static_cast<size_t>(length > 0 ? length : 1) + 1, '\0');
    getLog(object, length, nullptr, log.data());
    remove(object);
    throw std::runtime_error(what + ": " + log.data());
}

GLuint Compile(const char* name, GLenum kind, const std::string& body) {
    // GLSL ES has no default float precision in fragment shaders, so the ES prefix sets it.
    std::string source = es ? "#version 300 es\nprecision highp float;\nprecision highp int;\n" : "#version 330 core\n";
    source += body;
    GLuint shader = glCreateShader(kind);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    ThrowUnlessBuilt(shader, GL_COMPILE_STATUS, glGetShaderiv, glGetShaderInfoLog, glDeleteShader,
                     std::string(name) + (kind == GL_VERTEX_SHADER ? " vertex" : " fragment") + " shader");
    return shader;
}
}  // namespace

void SetEs(bool on) { es = on; }
bool IsEs() { return es; }

GLuint BuildProgram(const char* name, const std::string& vertexBody, const std::string& fragmentBody) {
    GLuint vs = Compile(name, GL_VERTEX_SHADER, vertexBody);
    GLuint fs = Compile(name, GL_FRAGMENT_SHADER, fragmentBody);
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    // Attached shaders are only marked for deletion here; GL frees them with the program,
    // including when the failed link below deletes it.
    glDeleteShader(vs);
    glDeleteShader(fs);
    ThrowUnlessBuilt(program, GL_LINK_STATUS, glGetProgramiv, glGetProgramInfoLog, glDeleteProgram, std::string(name) + " program");
    return program;
}

}  // namespace skylatch::gl
