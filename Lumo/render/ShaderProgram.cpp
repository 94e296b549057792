/*
 * Builds a GL program from two shaders and feeds its uniforms. The calls have an order: Compile
 * for both kinds, Link, then Use before the uniform setters, because the glUniform calls write to
 * the program in use. The setters share one path: check the arguments, get the location from
 * LocationOf, upload, then ask glGetError. ReleaseObjects returns the object to its empty state,
 * from which it can be compiled and linked again.
 */
#include "render/ShaderProgram.h"

#include <cstring>

ShaderProgram::~ShaderProgram() { ReleaseObjects(); }

bool ShaderProgram::Compile(int kind, const char* source) {
    log_.clear();
    if ((kind != kVertexShader && kind != kFragmentShader) || source == nullptr) return false;
    const GLuint shader = glCreateShader(kind == kVertexShader ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
    if (shader == 0) return false;
    // The old shader goes only once a new one exists, so a failed glCreateShader leaves the slot
    // as it was.
    GLuint& slot = kind == kVertexShader ? vertexShader_ : fragmentShader_;
    if (slot != 0) glDeleteShader(slot);
    // Stored before compiling, so a shader that fails is still owned here and is deleted by the
    // next Compile of its kind or by ReleaseObjects.
    slot = shader;
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint compiled = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled == GL_TRUE) return true;
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    if (length > 0) {
        log_.resize(static_cast<std::size_t>(length));
        glGetShaderInfoLog(shader, length, nullptr, log_.data());
    }
    return false;
}

bool ShaderProgram::Link(int layout) {
    log_.clear();
    if (vertexShader_ == 0 || fragmentShader_ == 0 || program_ != 0) return false;
    program_ = glCreateProgram();
    if (program_ == 0) return false;
    glAttachShader(program_, vertexShader_);
    glAttachShader(program_, fragmentShader_);
    // Attribute bindings take effect at the next glLinkProgram, so they must come before it.
    glBindAttribLocation(program_, 0, "myVertex");
    switch (layout) {
        case kTexturedLayout:
            glBindAttribLocation(program_, 1, "myUV");
            break;
        case kMaskedLayout:
            glBindAttribLocation(program_, 1, "myUV");
            glBindAttribLocation(program_, 2, "myUV2");
            break;
        case kVertexColorLayout:
            glBindAttribLocation(program_, 1, "myColor");
            break;
        default:
            break;
    }
    glLinkProgram(program_);
    GLint linked = GL_FALSE;
    glGetProgramiv(program_, GL_LINK_STATUS, &linked);
    if (linked == GL_TRUE) return true;
    GLint length = 0;
    glGetProgramiv(program_, GL_INFO_LOG_LENGTH, &length);
    if (length > 0) {
        log_.resize(static_cast<std::size_t>(length));
        glGetProgramInfoLog(program_, length, nullptr, log_.data());
    }
    // The log is read first, while the program still exists. The shaders go too, so both must be
    // compiled again before another Link.
    ReleaseObjects();
    return false;
}

bool ShaderProgram::Use() {
    if (program_ == 0) return false;
    glUseProgram(program_);
    // glGetError also returns an error left pending by an earlier GL call, so false need not come
    // from glUseProgram.
    return glGetError() == GL_NO_ERROR;
}

GLint ShaderProgram::LocationOf(const char* name) {
    if (name == nullptr) return -1;
    for (const auto& [known, location] : locations_) {
        if (std::strcmp(known.c_str(), name) == 0) return location;
    }
    const GLint location = glGetUniformLocation(program_, name);
    // An unknown name is kept with its -1 as well, so GL is asked about it only once per program.
    locations_.emplace_back(name, location);
    return location;
}

bool ShaderProgram::SetUniformInts(const char* name, const GLint* values, int components, int count) {
    // count is in vectors, not single numbers: 3 components with a count of 2 read six values.
    if (program_ == 0 || values == nullptr || components < 1 || components > 4) return false;
    const GLint location = LocationOf(name);
    if (location == -1) return false;
    switch (components) {
        case 1: glUniform1iv(location, count, values); break;
        case 2: glUniform2iv(location, count, values); break;
        case 3: glUniform3iv(location, count, values); break;
        default: glUniform4iv(location, count, values); break;
    }
    return glGetError() == GL_NO_ERROR;
}

bool ShaderProgram::SetUniformFloats(const char* name, const GLfloat* values, int components, int count) {
    if (program_ == 0 || values == nullptr || components < 1 || components > 4) return false;
    const GLint location = LocationOf(name);
    if (location == -1) return false;
    switch (components) {
        case 1: glUniform1fv(location, count, values); break;
        case 2: glUniform2fv(location, count, values); break;
        case 3: glUniform3fv(location, count, values); break;
        default: glUniform4fv(location, count, values); break;
    }
    return glGetError() == GL_NO_ERROR;
}

bool ShaderProgram::SetUniformMatrix(const char* name, const GLfloat* values, int dimension, int count,
                                     bool transpose) {
    // Each matrix takes dimension * dimension floats, so a dimension of 3 with a count of 2 reads
    // 18. OpenGL ES 2 accepts only GL_FALSE as the transpose flag; with true it reports an error
    // and the answer is false.
    if (program_ == 0 || values == nullptr || dimension < 2 || dimension > 4) return false;
    const GLint location = LocationOf(name);
    if (location == -1) return false;
    const GLboolean flag = transpose ? GL_TRUE : GL_FALSE;
    switch (dimension) {
        case 2: glUniformMatrix2fv(location, count, flag, values); break;
        case 3: glUniformMatrix3fv(location, count, flag, values); break;
        default: glUniformMatrix4fv(location, count, flag, values); break;
    }
    return glGetError() == GL_NO_ERROR;
}

void ShaderProgram::ReleaseObjects() {
    if (program_ != 0) {
        if (vertexShader_ != 0) glDetachShader(program_, vertexShader_);
        if (fragmentShader_ != 0) glDetachShader(program_, fragmentShader_);
        glDeleteProgram(program_);
    }
    if (vertexShader_ != 0) glDeleteShader(vertexShader_);
    if (fragmentShader_ != 0) glDeleteShader(fragmentShader_);
    // Zeroed ids turn a second call into a no-op, so the destructor can follow an explicit
    // release.
    program_ = vertexShader_ = fragmentShader_ = 0;
    // Locations belong to the deleted program; the next one may number its uniforms differently.
    locations_.clear();
}
