#pragma once
// Private to the render backend: compiles and links one GLSL program, caching uniform locations.
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/render/gl_api.hpp"

namespace rv {

class ShaderProgram {
  public:
    ShaderProgram() = default;
    ~ShaderProgram();
    ShaderProgram(const ShaderProgram&) = delete;
    ShaderProgram& operator=(const ShaderProgram&) = delete;

    // Empty string on success, else the compiler's complaint prefixed with `name`.
    std::string build(std::string_view name, std::string_view vertex_source,
                      std::string_view fragment_source);
    GLuint id() const { return program_; }
    GLint uniform(const char* name);

  private:
    GLuint program_ = 0;
    std::unordered_map<std::string, GLint> locations_;
};

}  // namespace rv
