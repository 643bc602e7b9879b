// The interface's shader pair: Dear ImGui's vertices (position and texture coordinates in points,
// one packed colour) through the scale and offset that map the display to normalised coordinates,
// and the texture of the draw tinted by the vertex colour. The build compiles this file once per
// stage with glslc, defining GUI_VERTEX or GUI_FRAGMENT.
#version 450

#ifdef GUI_VERTEX
layout(push_constant) uniform Display {
  vec2 scale;
  vec2 offset;
} display;

layout(location = 0) in vec2 pos;
layout(location = 1) in vec2 uv;
layout(location = 2) in vec4 color;
layout(location = 0) out vec4 v_color;
layout(location = 1) out vec2 v_uv;

void main() {
  v_color = color;
  v_uv = uv;
  gl_Position = vec4(pos * display.scale + display.offset, 0.0, 1.0);
}
#endif

#ifdef GUI_FRAGMENT
layout(set = 0, binding = 0) uniform sampler2D image;

layout(location = 0) in vec4 v_color;
layout(location = 1) in vec2 v_uv;
layout(location = 0) out vec4 frag;

void main() {
  frag = v_color * texture(image, v_uv);
}
#endif
