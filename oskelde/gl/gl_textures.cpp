/*
 * Supplies the callbacks that turn images into OpenGL textures and free them again. Creation
 * uploads the pixels with the requested filtering and wrapping, then returns the texture name cast
 * to a pointer-sized identifier, or null if no name was obtained; destruction casts it back. Both
 * act on the context current at the time of the call.
 */
#include "oskelde/gl_textures.hpp"

#include <cstdint>

#include <epoxy/gl.h>

namespace oskelde {

TextureBackend opengl_texture_backend() {
  TextureBackend backend;
  backend.create = [](const ImageRgba& image, const TextureOptions& opts) -> ImTextureID {
    GLuint tex = 0;
    glGenTextures(1, &tex);
    if (tex == 0) {
      return nullptr;
    }
    // The caller's 2D binding is remembered here and restored after the upload, so creating a
    // texture in mid-frame does not disturb it.
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, tex);
    const GLint filter = opts.linear ? GL_LINEAR : GL_NEAREST;
    const GLint min_filter = opts.mipmaps ? (opts.linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST) : filter;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min_filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    const GLint wrap = opts.clamp ? GL_CLAMP_TO_EDGE : GL_REPEAT;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, image.width, image.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 image.pixels.data());
    if (opts.mipmaps) {
      glGenerateMipmap(GL_TEXTURE_2D);
    }
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(tex));
  };
  backend.destroy = [](ImTextureID id) {
    const auto tex = static_cast<GLuint>(reinterpret_cast<std::uintptr_t>(id));
    if (tex != 0) {
      glDeleteTextures(1, &tex);
    }
  };
  return backend;
}

}  // namespace oskelde
