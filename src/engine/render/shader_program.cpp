/*
 * Turns a pair of GLSL sources into a linked program and reports trouble as text. Both stages are
 * compiled first and linked only if both passed; a failed link puts the program id back to 0.
 * Uniform locations are asked of GL once per name and then come from a map, so a lookup makes
 * sense only after a successful build.
 */
#include "engine/render/shader_program.hpp"

#include <fmt/format.h>

#include <vector>

namespace rv {

namespace {

std::string compile(GLuint shader, std::string_view source) {
    const char* text = source.data();
    const auto len = static_cast<GLint>(source.size());
    glShaderSource(shader, 1, &text, &len);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok) return {};
    GLint log_len = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &log_len);
    // Holds at least one zeroed byte, so the text below is a valid empty string when the driver
    // has no log.
    std::vector<char> log(static_cast<std::size_t>(log_len > 1 ? log_len : 1));
    glGetShaderInfoLog(shader, static_cast<GLsizei>(log.size()), nullptr, log.data());
    return std::string(log.data());
}

}  // namespace

ShaderProgram::~ShaderProgram() {
    if (program_) glDeleteProgram(program_);
}

std::string ShaderProgram::build(std::string_view name, std::string_view vs, std::string_view fs) {
    GLuint v = glCreateShader(GL_VERTEX_SHADER);
    GLuint f = glCreateShader(GL_FRAGMENT_SHADER);
    std::string error = compile(v, vs);
    if (error.empty()) {
        error = compile(f, fs);
        if (!error.empty()) error = fmt::format("{} fragment shader: {}", name, error);
    } else {
        error = fmt::format("{} vertex shader: {}", name, error);
    }
    if (error.empty()) {
        program_ = glCreateProgram();
        glAttachShader(program_, v);
        glAttachShader(program_, f);
        glLinkProgram(program_);
        GLint ok = 0;
        glGetProgramiv(program_, GL_LINK_STATUS, &ok);
        if (!ok) {
            char log[1024] = {};
            glGetProgramInfoLog(program_, sizeof log, nullptr, log);
            error = fmt::format("{} link: {}", name, log);
            glDeleteProgram(program_);
            program_ = 0;
        }
    }
    // GL keeps an attached shader alive until its program is deleted, so dropping both here is
    // right after success and failure alike.
    glDeleteShader(v);
    glDeleteShader(f);
    // Keep one line per problem: compilers report several lines, the first is the one that matters.
    if (auto nl = error.find('\n'); nl != std::string::npos) error.resize(nl);
    return error;
}

GLint ShaderProgram::uniform(const char* name) {
    auto it = locations_.find(name);
    if (it != locations_.end()) return it->second;
    const GLint loc = glGetUniformLocation(program_, name);
    // A name the linked program does not use gives -1, which is cached too; glUniform calls ignore
    // that location.
    locations_.emplace(name, loc);
    return loc;
}

}  // namespace rv
