// The viewport's shader set "talvorn-viewport": one vertex stage (vs_main) and two fragment
// stages, lit triangles (fs_tri) and flat lines (fs_line). The build compiles this file once per
// stage with glslc, defining that stage's name.
#version 450

layout(set = 0, binding = 0) uniform Uniforms {
  mat4 view_proj;
  vec4 light_dir;
  // (2 / width, 2 / height, 0, 0): one pixel in normalised device coordinates.
  vec4 px;
} u;

#ifdef VS_MAIN
layout(location = 0) in vec3 pos;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec4 color;
layout(location = 0) out vec4 v_color;
layout(location = 1) out vec3 v_normal;

void main() {
  vec4 p = u.view_proj * vec4(pos, 1.0);
  // Instances 1 to 3 move the vertex by one pixel right, up, or both, after the division by w:
  // four instances make a line two pixels thick.
  vec2 o = vec2(float(gl_InstanceIndex & 1), float(gl_InstanceIndex >> 1));
  p.xy += o * u.px.xy * p.w;
  gl_Position = p;
  v_color = color;
  v_normal = normal;
}
#endif

#ifdef FS_TRI
layout(location = 0) in vec4 v_color;
layout(location = 1) in vec3 v_normal;
layout(location = 0) out vec4 frag;

void main() {
  // Two-sided light with an ambient floor: no face is darker than 45 % of its colour.
  float diffuse = abs(dot(normalize(v_normal), normalize(u.light_dir.xyz)));
  float shade = 0.45 + 0.55 * diffuse;
  frag = vec4(v_color.rgb * shade, v_color.a);
}
#endif

#ifdef FS_LINE
layout(location = 0) in vec4 v_color;
layout(location = 1) in vec3 v_normal;
layout(location = 0) out vec4 frag;

void main() { frag = v_color; }
#endif
