// One GLSL program of the OpenGL ES 2 device: a vertex and a fragment shader
// linked with a fixed attribute layout. Failures keep the info log here and
// leave the program without a GL program, so Use answers false.
#pragma once

#include <GLES2/gl2.h>

#include <string>
#include <utility>
#include <vector>

class ShaderProgram {
public:
    enum ShaderKind { kVertexShader = 0, kFragmentShader = 1 };
    // Attribute locations bound before linking: "myVertex" is 0 in all three;
    // textured: "myUV" 1; masked: "myUV" 1, "myUV2" 2; vertex colour: "myColor" 1.
    enum Layout { kTexturedLayout = 0, kMaskedLayout = 1, kVertexColorLayout = 2 };

    ShaderProgram() = default;
    ~ShaderProgram();
    ShaderProgram(const ShaderProgram&) = delete;
    ShaderProgram& operator=(const ShaderProgram&) = delete;

    // Replaces the shader of that kind; a shader that fails to compile stays.
    bool Compile(int kind, const char* source);
    // Needs both shaders and no program yet.
    bool Link(int layout);
    bool Use();
    // False without a program, for an unknown name or components (1-4) or
    // dimension (2-4) out of range, or when GL reports an error.
    bool SetUniformInts(const char* name, const GLint* values, int components, int count);
    bool SetUniformFloats(const char* name, const GLfloat* values, int components, int count);
    bool SetUniformMatrix(const char* name, const GLfloat* values, int dimension, int count, bool transpose);
    // Detaches and deletes the shaders and the program.
    void ReleaseObjects();

    GLuint GetProgram() const { return program_; }
    const std::string& GetLog() const { return log_; }

private:
    // The uniform's location (looked up once per name and program); -1 when unknown.
    GLint LocationOf(const char* name);

    GLuint vertexShader_ = 0;
    GLuint fragmentShader_ = 0;
    GLuint program_ = 0;
    std::string log_;
    std::vector<std::pair<std::string, GLint>> locations_;
};
