// Textures through OpenGL 3 for the image loaders of Oskelde (font atlas, icons, PNG images).
#pragma once

#include "oskelde/textures.hpp"

namespace oskelde {

/// A texture backend that makes GL_RGBA8 textures in the current OpenGL context; the texture
/// identifier is the GL texture name.
TextureBackend opengl_texture_backend();

}  // namespace oskelde
