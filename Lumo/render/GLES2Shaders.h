// GLSL ES sources of the OpenGL ES 2 device's three programs.
#pragma once

namespace gles2_shaders {

// Three pairs of vertex and fragment shaders, each pair linked into one program. All three move
// myVertex by the myPMVMatrix uniform; the textured and masked pairs tint a texel with the
// myVertexColor uniform, while the last pair takes its colour from a vertex attribute. A varying
// needs the same name and type in both shaders of its pair, or the program does not link.
inline constexpr const char* kTexturedVertex =
    "attribute highp vec4 myVertex;\n"
    "attribute mediump vec2 myUV;\n"
    "uniform highp mat4 myPMVMatrix;\n"
    "varying mediump vec2 myTexCoord;\n"
    "void main(void) {\n"
    "\tgl_Position = myPMVMatrix * myVertex;\n"
    "\tmyTexCoord = myUV;\n"
    "}\n";

inline constexpr const char* kTexturedFragment =
    "uniform sampler2D sampler2d;\n"
    "uniform lowp vec4 myVertexColor;\n"
    "varying mediump vec2 myTexCoord;\n"
    "void main(void) {\n"
    "\tgl_FragColor = myVertexColor * texture2D(sampler2d, myTexCoord);\n"
    "}\n";

inline constexpr const char* kMaskedVertex =
    "attribute highp vec4 myVertex;\n"
    "attribute mediump vec2 myUV;\n"
    "attribute mediump vec2 myUV2;\n"
    "uniform highp mat4 myPMVMatrix;\n"
    "varying mediump vec2 myTexCoord;\n"
    "varying mediump vec2 myTexCoord2;\n"
    "void main(void) {\n"
    "\tgl_Position = myPMVMatrix * myVertex;\n"
    "\tmyTexCoord = myUV;\n"
    "\tmyTexCoord2 = myUV2;\n"
    "}\n";

// Only the mask's alpha is used: a tinted alpha of 0.5 under a mask alpha of 0.5 gives 0.25, with
// red, green and blue unchanged.
inline constexpr const char* kMaskedFragment =
    "uniform sampler2D samplerColor;\n"
    "uniform sampler2D samplerMask;\n"
    "uniform lowp vec4 myVertexColor;\n"
    "varying mediump vec2 myTexCoord;\n"
    "varying mediump vec2 myTexCoord2;\n"
    "void main(void) {\n"
    "\tlowp vec4 color = myVertexColor * texture2D(samplerColor, myTexCoord);\n"
    "\tlowp vec4 mask = texture2D(samplerMask, myTexCoord2);\n"
    "\tcolor.a = color.a * mask.a;\n"
    "\tgl_FragColor = color;\n"
    "}\n";

// The shader divides by 255 itself, so the attribute has to be passed unnormalized; normalized
// bytes would be divided twice and draw almost black.
inline constexpr const char* kVertexColorVertex =
    "attribute highp vec4 myVertex;\n"
    "attribute lowp vec4 myColor;\n"
    "uniform highp mat4 myPMVMatrix;\n"
    "varying mediump vec4 color;\n"
    "void main(void) {\n"
    "\tgl_Position = myPMVMatrix * myVertex;\n"
    "\tcolor = myColor / 255.0;\n"
    "}\n";

inline constexpr const char* kVertexColorFragment =
    "varying mediump vec4 color;\n"
    "void main(void) {\n"
    "\tgl_FragColor = color;\n"
    "}\n";

}  // namespace gles2_shaders
