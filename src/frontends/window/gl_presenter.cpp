/*
 * Draws the indexed picture and the overlay with OpenGL, sending palette indices and the palette
 * and leaving the colours to the fragment shaders. open_gl_picture makes the context, programs and
 * textures in a GlPicture, which the caller passes to the other calls until close_gl_picture frees
 * it. gl_present uploads what changed, refreshes the text sprites, runs the extra passes of the
 * CRT look if chosen, then draws the picture, the overlay over it, and swaps. GlPicture keeps
 * copies of the last frame and palette to decide what to send, so textures and copies must change
 * together.
 */
#include "frontends/window/gl_presenter.h"

#include <epoxy/gl.h>

#if defined(__GLIBC__)
#include <dlfcn.h>
#include <link.h>
#endif

#include <array>
#include <cstring>
#include <map>
#include <string_view>
#include <vector>

#include "player/picture.h"

namespace korva {

namespace {

// The shaders spell 320, 200, 319 and 199 out as literals, so a change of the picture's size has
// to be made in them too.
constexpr int kW = kPictureWidth;
constexpr int kH = kPictureHeight;
// 256 palette entries of three bytes each.
constexpr int kDacBytes = 768;

// Every program draws one triangle over its viewport, or a quad given by
// u_quad (from the top-left corner to the bottom-right one, in clip space).
constexpr const char* kFullVertex = R"(
void main() {
    vec2 p = vec2(float((gl_VertexID & 1) * 4 - 1), float((gl_VertexID & 2) * 2 - 1));
    gl_Position = vec4(p, 0.0, 1.0);
}
)";

// Vertex ids 0 to 3 give the corners (0,0), (1,0), (0,1) and (1,1), the order a triangle strip
// needs. The corner doubles as the texture coordinate, so (0,0) is the quad's top-left and the
// first row uploaded to a texture shows at the top.
constexpr const char* kQuadVertex = R"(
uniform vec4 u_quad;
out vec2 v_uv;
void main() {
    vec2 corner = vec2(float(gl_VertexID & 1), float((gl_VertexID >> 1) & 1));
    v_uv = corner;
    gl_Position = vec4(mix(u_quad.xy, u_quad.zw, corner), 0.0, 1.0);
}
)";

// What the sharp and the CRT look share: where a fragment lies in the
// picture (top-left origin), and a palette index's colour, the DAC's 6-bit
// values widened to 8 as the processor's scaler does.
constexpr const char* kCommon = R"(
uniform usampler2D u_index;
uniform usampler2D u_dac;
uniform ivec4 u_rect;
uniform int u_window_h;
out vec4 o_colour;

ivec2 picture_pixel() {
    return ivec2(int(gl_FragCoord.x) - u_rect.x, u_window_h - 1 - int(gl_FragCoord.y) - u_rect.y);
}

uvec3 palette_colour(uint index) {
    uvec3 d = texelFetch(u_dac, ivec2(int(index), 0), 0).rgb & 63u;
    return (d << 2) | (d >> 4);
}

uvec3 colour_at(uint col, uint row) {
    return palette_colour(texelFetch(u_index, ivec2(int(col), int(row)), 0).r);
}
)";

// The processor's scaler (player/picture.cpp, make_axis and blend_pixels),
// pixel for pixel: each axis enlarged by its whole factor, the centre of
// each output pixel placed on it in 1/256 pixel, and two neighbours blended
// with 8-bit weights, across first and then down.
constexpr const char* kSharpFragment = R"(
uvec3 tap(uint x, uint target, uint source) {
    uint factor = max(1u, target / source);
    uint enlarged = source * factor;
    uint n = (2u * x + 1u) * enlarged;
    int position = int((n / target) * 128u + ((n % target) * 128u) / target) - 128;
    uint p = uint(max(position, 0));
    uint index = p >> 8;
    uint fraction = p & 255u;
    if (index >= enlarged - 1u) {
        index = enlarged - 1u;
        fraction = 0u;
    }
    uint a = index / factor;
    uint b = min(index + 1u, enlarged - 1u) / factor;
    uint w = a == b ? 0u : fraction;
    return uvec3(a, w == 0u ? a : b, w);
}

uvec3 blend(uvec3 a, uvec3 b, uint w) {
    return (a * (256u - w) + b * w) >> 8;
}

void main() {
    ivec2 p = picture_pixel();
    uvec3 cx = tap(uint(p.x), uint(u_rect.z), 320u);
    uvec3 cy = tap(uint(p.y), uint(u_rect.w), 200u);
    uvec3 top = blend(colour_at(cx.x, cy.x), colour_at(cx.y, cy.x), cx.z);
    uvec3 bottom = blend(colour_at(cx.x, cy.y), colour_at(cx.y, cy.y), cx.z);
    o_colour = vec4(vec3(blend(top, bottom, cy.z)) / 255.0, 1.0);
}
)";

// The frame's colours into a 320 x 200 texture (row y of it is source row
// y), for the CRT look.
constexpr const char* kDecodeFragment = R"(
void main() {
    ivec2 p = ivec2(gl_FragCoord.xy);
    o_colour = vec4(vec3(colour_at(uint(p.x), uint(p.y))) / 255.0, 1.0);
}
)";

// Half of the glow: a Gaussian blur across (u_step (1, 0)) or down (0, 1),
// in linear light, of a 320 x 200 texture.
constexpr const char* kBlurFragment = R"(
uniform sampler2D u_source;
uniform ivec2 u_step;
out vec4 o_colour;
void main() {
    const float weights[5] = float[5](0.2270, 0.1945, 0.1216, 0.0540, 0.0162);
    ivec2 p = ivec2(gl_FragCoord.xy);
    vec3 sum = vec3(0.0);
    for (int k = -4; k <= 4; ++k) {
        ivec2 q = clamp(p + k * u_step, ivec2(0), ivec2(319, 199));
        sum += weights[abs(k)] * pow(texelFetch(u_source, q, 0).rgb, vec3(2.2));
    }
    o_colour = vec4(pow(sum, vec3(1.0 / 2.2)), 1.0);
}
)";

// The CRT look. Down the picture, each source row is a beam with a
// Gaussian profile, wider where it is brighter (a bright line blooms into
// the dark gap beside it); across, each beam's spot is slightly soft. An
// aperture grille of red, green and blue stripes over the output columns,
// and a glow: the blurred frame added faintly. At small sizes, where rows
// and columns are too few pixels apart for them, the scanlines and the mask
// fade out rather than beat against the pixels.
constexpr const char* kCrtFragment = R"(
uniform sampler2D u_colour;
uniform sampler2D u_glow;
uniform ivec4 u_rect;
uniform int u_window_h;
out vec4 o_colour;

vec3 lin(vec3 c) {
    return pow(c, vec3(2.2));
}

vec3 source(int x, int y) {
    return lin(texelFetch(u_colour, ivec2(clamp(x, 0, 319), clamp(y, 0, 199)), 0).rgb);
}

vec3 beam(float d, vec3 c) {
    vec3 sigma = mix(vec3(0.22), vec3(0.34), sqrt(c));
    return exp(-0.5 * d * d / (sigma * sigma));
}

void main() {
    vec2 size = vec2(u_rect.zw);
    vec2 p = vec2(gl_FragCoord.x - float(u_rect.x),
                  float(u_window_h) - gl_FragCoord.y - float(u_rect.y));
    vec2 s = p / size * vec2(320.0, 200.0) - 0.5;
    ivec2 i = ivec2(floor(s));
    vec2 f = s - vec2(i);
    float fx = smoothstep(0.2, 0.8, f.x);
    vec3 r0 = mix(source(i.x, i.y), source(i.x + 1, i.y), fx);
    vec3 r1 = mix(source(i.x, i.y + 1), source(i.x + 1, i.y + 1), fx);
    vec3 lines = (r0 * beam(f.y, r0) + r1 * beam(1.0 - f.y, r1)) * 1.25;
    float scan = clamp((size.y / 200.0 - 1.5) / 1.5, 0.0, 1.0);
    vec3 c = mix(mix(r0, r1, f.y), lines, scan);

    float m = 0.28 * clamp((size.x / 320.0 - 1.5) / 1.5, 0.0, 1.0);
    int phase = int(gl_FragCoord.x) % 3;
    vec3 mask = phase == 0 ? vec3(1.0, 1.0 - m, 1.0 - m)
              : phase == 1 ? vec3(1.0 - m, 1.0, 1.0 - m)
                           : vec3(1.0 - m, 1.0 - m, 1.0);
    c *= mask / (1.0 - m / 3.0);

    c += 0.16 * lin(texture(u_glow, (s + 0.5) / vec2(320.0, 200.0)).rgb);
    o_colour = vec4(pow(clamp(c, 0.0, 1.0), vec3(1.0 / 2.2)), 1.0);
}
)";

// The overlay: a texture (text sprites, or a white texel for the boxes)
// times a tint.
constexpr const char* kOverlayFragment = R"(
uniform sampler2D u_texture;
uniform vec4 u_tint;
in vec2 v_uv;
out vec4 o_colour;
void main() {
    o_colour = texture(u_texture, v_uv) * u_tint;
}
)";

// Uniform locations stay -1 where a program lacks the name (the blur has no u_rect); OpenGL
// silently ignores a value set at -1.
struct Program {
    GLuint id = 0;
    GLint rect = -1, window_h = -1, index = -1, dac = -1;
};

}  // namespace

// Owns the context and every OpenGL object made in it. An id of 0 means not made yet, which lets
// close_gl_picture clean up after an opening that failed halfway.
struct GlPicture {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    std::string renderer;
    // Set once the desktop context was refused; compile picks the shader header by it.
    bool es = false;
    GLuint vao = 0;
    Program sharp, decode, crt, blur, overlay;
    GLint crt_colour = -1, crt_glow = -1, blur_source = -1, blur_step = -1;
    GLint overlay_quad = -1, overlay_texture = -1, overlay_tint = -1;
    GLuint index_texture = 0, dac_texture = 0;
    // The CRT look's textures: the decoded frame, the glow across and down.
    GLuint colour_texture = 0, across_texture = 0, glow_texture = 0;
    GLuint colour_fbo = 0, across_fbo = 0, glow_fbo = 0;
    GLuint white_texture = 0;
    // What the textures hold, to send only what changed.
    std::array<uint8_t, kW * kH> shown{};
    std::array<uint8_t, kDacBytes> shown_dac{};
    // False until the first upload: the new textures have undefined contents, so nothing may be
    // skipped by comparing with the zeroed copies.
    bool valid = false;
    bool crt_valid = false;              // the CRT look's textures hold the frame
    std::map<uint64_t, GLuint> sprites;  // text sprite id -> texture
};

namespace {

// Returns only the first line of the driver's log, so that the error stays a one-line reason.
std::string shader_log(GLuint shader, bool program) {
    GLint length = 0;
    if (program) {
        glGetProgramiv(shader, GL_INFO_LOG_LENGTH, &length);
    } else {
        glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    }
    // The reported length counts the terminating NUL and is 0 when there is no log; the trailing
    // NULs and newlines are stripped below.
    std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
    if (program) {
        glGetProgramInfoLog(shader, length, nullptr, log.data());
    } else {
        glGetShaderInfoLog(shader, length, nullptr, log.data());
    }
    while (!log.empty() && (log.back() == '\0' || log.back() == '\n')) log.pop_back();
    const auto nl = log.find('\n');
    return nl == std::string::npos ? log : log.substr(0, nl);
}

// Returns 0 with `error` set on failure; otherwise the caller owns the shader. The parts are
// joined in order, so a part that calls a function must follow the one that defines it.
GLuint compile(const GlPicture& gl, GLenum type, std::initializer_list<const char*> parts,
               std::string& error) {
    // The version has to come first in the source. OpenGL ES has no default precision for floats
    // in fragment shaders, nor for usampler2D, so they are given here.
    std::string source = gl.es ? "#version 300 es\n"
                                 "precision highp float;\n"
                                 "precision highp int;\n"
                                 "precision highp usampler2D;\n"
                                 "precision highp sampler2D;\n"
                               : "#version 330 core\n";
    for (const char* p : parts) source += p;
    const GLuint shader = glCreateShader(type);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        error = "a shader did not compile: " + shader_log(shader, false);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

bool link(const GlPicture& gl, Program& program, const char* vertex,
          std::initializer_list<const char*> fragment, std::string& error) {
    const GLuint v = compile(gl, GL_VERTEX_SHADER, {vertex}, error);
    if (v == 0) return false;
    const GLuint f = compile(gl, GL_FRAGMENT_SHADER, fragment, error);
    if (f == 0) {
        // The fragment shader is already gone at this point, but the vertex shader compiled and
        // would leak.
        glDeleteShader(v);
        return false;
    }
    program.id = glCreateProgram();
    glAttachShader(program.id, v);
    glAttachShader(program.id, f);
    glLinkProgram(program.id);
    // Deleting an attached shader only marks it: it lives on until the program itself is deleted,
    // so close_gl_picture has just the programs to free.
    glDeleteShader(v);
    glDeleteShader(f);
    GLint ok = GL_FALSE;
    glGetProgramiv(program.id, GL_LINK_STATUS, &ok);
    // On failure program.id keeps its value, for the log here and for close_gl_picture to delete.
    if (ok != GL_TRUE) {
        error = "a shader program did not link: " + shader_log(program.id, true);
        return false;
    }
    program.rect = glGetUniformLocation(program.id, "u_rect");
    program.window_h = glGetUniformLocation(program.id, "u_window_h");
    program.index = glGetUniformLocation(program.id, "u_index");
    program.dac = glGetUniformLocation(program.id, "u_dac");
    return true;
}

// Allocates without filling, and leaves the new texture bound so that the caller can send its
// pixels at once. Both filters are set because the default one expects mipmaps, without which the
// texture would be incomplete; integer textures must use GL_NEAREST for the same reason.
GLuint make_texture(GLint internal, int w, int h, GLenum format, GLenum type, GLint filter) {
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexImage2D(GL_TEXTURE_2D, 0, internal, w, h, 0, format, type, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return t;
}

// Leaves the new framebuffer bound; build checks the last one that way and then goes back to the
// window's.
GLuint make_target(GLuint texture) {
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    return fbo;
}

// Looks for the names anywhere in the renderer string, since drivers add details around them; case
// matters.
bool software_name(const std::string& name) {
    for (const char* soft : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer", "SWR"}) {
        if (name.find(soft) != std::string::npos) return true;
    }
    return false;
}

// OpenGL's libraries stay loaded to the program's end once they were
// loaded: the window system unloads them when it closes the display, and
// what Mesa keeps of its one-time set-up, and the thread-local storage of
// the dispatch libraries, are left behind then, in libraries no longer
// there (leak checkers report the one, and trip over the other). While the
// display is open they stay loaded anyway, also after auto gave OpenGL up.
void keep_libraries_loaded() {
#if defined(__GLIBC__)
    // The paths are copied because they are used after the walk has ended. RTLD_NOLOAD then
    // touches only libraries already in memory, RTLD_NODELETE pins them there, and the handles can
    // be dropped.
    std::vector<std::string> found;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* out) {
            const std::string_view path = info->dlpi_name;
            // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is
            // taken as the name.
            const std::string_view name = path.substr(path.rfind('/') + 1);
            const bool gl = name.starts_with("libGL") || name.starts_with("libEGL") ||
                            name.starts_with("libglapi") || name.find("_dri.so") != name.npos;
            if (gl) static_cast<std::vector<std::string>*>(out)->emplace_back(path);
            // Zero tells dl_iterate_phdr to go on to the next library.
            return 0;
        },
        &found);
    // (Opened again outside the walk, which holds the loader's lock.)
    for (const std::string& p : found) dlopen(p.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
#endif
}

// Needs a current context. Stops at the first failure and leaves what was made in `gl` for
// close_gl_picture.
bool build(GlPicture& gl, std::string& error) {
    // kCommon goes first because the sharp and decode shaders call its functions. As an example of
    // the sharp look's tap, 960 output rows from 200 source rows give factor 4 and 800 enlarged
    // rows. Output row 4 then has n = 9 * 800 = 7200 and position 896 + 64 - 128 = 832, that is
    // index 3 and fraction 64. Index 3 belongs to source row 0 and index 4 to row 1, so the two
    // are blended 192 to 64.
    if (!link(gl, gl.sharp, kFullVertex, {kCommon, kSharpFragment}, error) ||
        !link(gl, gl.decode, kFullVertex, {kCommon, kDecodeFragment}, error) ||
        !link(gl, gl.blur, kFullVertex, {kBlurFragment}, error) ||
        !link(gl, gl.crt, kFullVertex, {kCrtFragment}, error) ||
        !link(gl, gl.overlay, kQuadVertex, {kOverlayFragment}, error)) {
        return false;
    }
    gl.crt_colour = glGetUniformLocation(gl.crt.id, "u_colour");
    gl.crt_glow = glGetUniformLocation(gl.crt.id, "u_glow");
    gl.blur_source = glGetUniformLocation(gl.blur.id, "u_source");
    gl.blur_step = glGetUniformLocation(gl.blur.id, "u_step");
    gl.overlay_quad = glGetUniformLocation(gl.overlay.id, "u_quad");
    gl.overlay_texture = glGetUniformLocation(gl.overlay.id, "u_texture");
    gl.overlay_tint = glGetUniformLocation(gl.overlay.id, "u_tint");

    glGenVertexArrays(1, &gl.vao);
    // A core profile draws nothing without a bound vertex array, even though the vertex shaders
    // take no attributes. It stays bound for the context's life.
    glBindVertexArray(gl.vao);
    // The rows sent are packed without padding, while OpenGL assumes by default that each starts
    // at a multiple of four bytes.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.index_texture = make_texture(GL_R8UI, kW, kH, GL_RED_INTEGER, GL_UNSIGNED_BYTE, GL_NEAREST);
    gl.dac_texture = make_texture(GL_RGB8UI, 256, 1, GL_RGB_INTEGER, GL_UNSIGNED_BYTE, GL_NEAREST);
    gl.colour_texture = make_texture(GL_RGBA8, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, GL_NEAREST);
    gl.across_texture = make_texture(GL_RGBA8, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, GL_NEAREST);
    // The only linear filter: the CRT shader samples the glow between texels, at output
    // resolution, where the other textures are read texel by texel or drawn at their own size.
    gl.glow_texture = make_texture(GL_RGBA8, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, GL_LINEAR);
    gl.colour_fbo = make_target(gl.colour_texture);
    gl.across_fbo = make_target(gl.across_texture);
    gl.glow_fbo = make_target(gl.glow_texture);
    // Checks the framebuffer bound last, the glow's; the other two have textures of the same
    // format and size.
    const GLenum complete = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (complete != GL_FRAMEBUFFER_COMPLETE) {
        error = "cannot draw into a texture";
        return false;
    }
    const uint8_t white[4] = {255, 255, 255, 255};
    gl.white_texture = make_texture(GL_RGBA8, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, GL_NEAREST);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, white);
    // OpenGL holds on to an error until it is asked for, so this one call covers the texture and
    // framebuffer calls above.
    if (glGetError() != GL_NO_ERROR) {
        error = "cannot make its textures";
        return false;
    }
    return true;
}

// Sends the rows of indices that changed, and the DAC if it did.
uint64_t upload(GlPicture& gl, const uint8_t* visible, const uint8_t* dac) {
    // Returned as the number of bytes sent: 0 for an unchanged frame, 64,000 + 768 = 64,768 for
    // the first one.
    uint64_t bytes = 0;
    glBindTexture(GL_TEXTURE_2D, gl.index_texture);
    // First row of the run of changed rows being gathered, or -1 when there is none.
    int first = -1;
    // Sends rows `first` up to but not including `end` in one call, and copies them into `shown`
    // so that the next comparison is against what the texture holds. If rows 10 to 12 changed, the
    // call comes at y = 13 and sends 3 * 320 = 960 bytes.
    const auto send = [&](int end) {
        if (first < 0) return;
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, first, kW, end - first, GL_RED_INTEGER,
                        GL_UNSIGNED_BYTE, visible + static_cast<std::ptrdiff_t>(first) * kW);
        std::memcpy(gl.shown.data() + static_cast<std::ptrdiff_t>(first) * kW,
                    visible + static_cast<std::ptrdiff_t>(first) * kW,
                    static_cast<std::size_t>(end - first) * kW);
        bytes += static_cast<uint64_t>(end - first) * kW;
        first = -1;
    };
    for (int y = 0; y < kH; ++y) {
        const std::size_t at = static_cast<std::size_t>(y) * kW;
        const bool changed = !gl.valid || std::memcmp(gl.shown.data() + at, visible + at, kW) != 0;
        if (changed && first < 0) first = y;
        if (!changed) send(y);
    }
    // A run that reaches the bottom row meets no unchanged row after it, so it is sent here.
    send(kH);
    if (!gl.valid || std::memcmp(gl.shown_dac.data(), dac, kDacBytes) != 0) {
        glBindTexture(GL_TEXTURE_2D, gl.dac_texture);
        // The values go as they are, 6 bits each; palette_colour widens them, so 63 becomes 252 |
        // 3 = 255 and 32 becomes 128 | 2 = 130.
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 256, 1, GL_RGB_INTEGER, GL_UNSIGNED_BYTE, dac);
        std::memcpy(gl.shown_dac.data(), dac, kDacBytes);
        bytes += kDacBytes;
    }
    gl.valid = true;
    // A palette change alone also outdates the decoded frame and its glow, even with all indices
    // unchanged.
    if (bytes != 0) gl.crt_valid = false;
    return bytes;
}

// `p` must already be in use, as glUniform1i sets the uniforms of the current program. Texture
// unit 1 is left active, so code that binds a texture for unit 0 afterwards has to select that
// unit first.
void bind_frame(const GlPicture& gl, const Program& p) {
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, gl.index_texture);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, gl.dac_texture);
    glUniform1i(p.index, 0);
    glUniform1i(p.dac, 1);
}

// Leaves the framebuffer and a picture-sized viewport set; whoever draws to the window next must
// set both again.
void draw_into(GLuint fbo) {
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(0, 0, kW, kH);
    glDrawArrays(GL_TRIANGLES, 0, 3);
}

// The CRT look's textures from the frame: its colours, then the glow.
void prepare_crt(GlPicture& gl) {
    // A repeated frame, or one where only the overlay moved, needs none of the three passes again.
    if (gl.crt_valid) return;
    glUseProgram(gl.decode.id);
    bind_frame(gl, gl.decode);
    draw_into(gl.colour_fbo);
    glUseProgram(gl.blur.id);
    glUniform1i(gl.blur_source, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, gl.colour_texture);
    // Blurring across and then down gives the two-dimensional blur with 9 + 9 texel reads instead
    // of 81. Each pass reads one texture and writes another, since reading the texture being drawn
    // into is undefined.
    glUniform2i(gl.blur_step, 1, 0);
    draw_into(gl.across_fbo);
    glBindTexture(GL_TEXTURE_2D, gl.across_texture);
    glUniform2i(gl.blur_step, 0, 1);
    draw_into(gl.glow_fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    gl.crt_valid = true;
}

// Text sprites as textures, made for those new since the last present and
// dropped for those no longer drawn. Returns the bytes sent.
uint64_t update_sprites(GlPicture& gl, const Overlay& overlay) {
    uint64_t bytes = 0;
    std::map<uint64_t, GLuint> kept;
    for (const OverlayItem& item : overlay.items) {
        // Boxes have no sprite, and a sprite drawn more than once in the overlay is uploaded only
        // once.
        if (item.text == nullptr || kept.count(item.text->id) != 0) continue;
        // Sprites still in use move over to `kept`, so that those left in gl.sprites after the
        // loop are the ones to delete. The id alone decides: a text whose pixels change under the
        // same id would keep its old texture.
        if (auto it = gl.sprites.find(item.text->id); it != gl.sprites.end()) {
            kept.insert(*it);
            gl.sprites.erase(it);
            continue;
        }
        const SDL_Surface* s = item.text->surface;
        // ARGB words to R, G, B, A bytes.
        std::vector<uint8_t> rgba(static_cast<std::size_t>(s->w) * s->h * 4);
        for (int y = 0; y < s->h; ++y) {
            // The pitch is the row's length in bytes and can exceed 4 * w, so rows are found by it
            // and not by the width.
            const auto* row = reinterpret_cast<const uint32_t*>(
                static_cast<const uint8_t*>(s->pixels) + static_cast<std::ptrdiff_t>(y) * s->pitch);
            for (int x = 0; x < s->w; ++x) {
                uint8_t* o = &rgba[(static_cast<std::size_t>(y) * s->w + x) * 4];
                // Shifting the word gives the same bytes on any byte order: 0x80FF4020 becomes FF,
                // 40, 20, 80.
                o[0] = static_cast<uint8_t>(row[x] >> 16);
                o[1] = static_cast<uint8_t>(row[x] >> 8);
                o[2] = static_cast<uint8_t>(row[x]);
                o[3] = static_cast<uint8_t>(row[x] >> 24);
            }
        }
        const GLuint t = make_texture(GL_RGBA8, s->w, s->h, GL_RGBA, GL_UNSIGNED_BYTE, GL_NEAREST);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, s->w, s->h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        bytes += rgba.size();
        kept[item.text->id] = t;
    }
    for (const auto& [id, texture] : gl.sprites) glDeleteTextures(1, &texture);
    gl.sprites = std::move(kept);
    return bytes;
}

// Expects update_sprites to have run for this same overlay. The rectangles are in window pixels
// from the top-left corner.
void draw_overlay_gl(GlPicture& gl, const Overlay& overlay, const PictureRect& picture, int w,
                     int h) {
    if (overlay.empty()) return;
    glViewport(0, 0, w, h);
    // Never past the picture (as the processor's, which draws into it).
    glEnable(GL_SCISSOR_TEST);
    // OpenGL counts from the bottom: in a window 1000 high, a picture at y = 0 and 960 high has
    // its lower edge at 40.
    glScissor(picture.x, h - picture.y - picture.h, picture.w, picture.h);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glUseProgram(gl.overlay.id);
    glUniform1i(gl.overlay_texture, 0);
    glActiveTexture(GL_TEXTURE0);
    for (const OverlayItem& item : overlay.items) {
        // Pixels to clip space, where -1 is the left edge and 1 the right: x = 320 in a window
        // 1280 wide gives 640 / 1280 - 1 = -0.5. Vertically the sign turns, as clip space grows
        // upwards, so y0 is the top and the larger value.
        const float x0 = 2.0f * static_cast<float>(item.rect.x) / static_cast<float>(w) - 1.0f;
        const float x1 =
            2.0f * static_cast<float>(item.rect.x + item.rect.w) / static_cast<float>(w) - 1.0f;
        const float y0 = 1.0f - 2.0f * static_cast<float>(item.rect.y) / static_cast<float>(h);
        const float y1 =
            1.0f - 2.0f * static_cast<float>(item.rect.y + item.rect.h) / static_cast<float>(h);
        glUniform4f(gl.overlay_quad, x0, y0, x1, y1);
        const float a = static_cast<float>(item.alpha) / 255.0f;
        if (item.text == nullptr) {
            glBindTexture(GL_TEXTURE_2D, gl.white_texture);
            glUniform4f(gl.overlay_tint, static_cast<float>(item.colour.r) / 255.0f,
                        static_cast<float>(item.colour.g) / 255.0f,
                        static_cast<float>(item.colour.b) / 255.0f, a);
        } else {
            // at() throws if the sprite has no texture.
            glBindTexture(GL_TEXTURE_2D, gl.sprites.at(item.text->id));
            glUniform4f(gl.overlay_tint, 1.0f, 1.0f, 1.0f, a);
        }
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }
    // Both are switched off again because the next present relies on it: a scissor left on would
    // confine the clearing of the window to the picture, and the picture itself is drawn without
    // blending.
    glDisable(GL_BLEND);
    glDisable(GL_SCISSOR_TEST);
}

}  // namespace

// SDL uses these attributes when it creates an OpenGL window, so this has to be called before
// that.
void prepare_gl_window() {
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
}

// Returns an object the caller must hand to close_gl_picture, or null with the reason in `error`.
// On success the context is left current on the calling thread.
GlPicture* open_gl_picture(SDL_Window* window, std::string& error) {
    auto* gl = new GlPicture;
    gl->window = window;
    // OpenGL 3.3 core, else OpenGL ES 3.0.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    gl->context = SDL_GL_CreateContext(window);
    if (gl->context == nullptr) {
        // Kept for the message below: if the second attempt fails too, the reason shown is that of
        // the first.
        error = SDL_GetError();
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
        gl->context = SDL_GL_CreateContext(window);
        gl->es = true;
    }
    if (gl->context == nullptr) {
        error = "no OpenGL 3.3 or OpenGL ES 3.0 context (" + error + ")";
        close_gl_picture(gl);
        return nullptr;
    }
    if (SDL_GL_MakeCurrent(window, gl->context) != 0) {
        error = std::string("cannot use the OpenGL context: ") + SDL_GetError();
        close_gl_picture(gl);
        return nullptr;
    }
    // Comes after the context exists, since the driver's libraries are loaded by then and the walk
    // finds only what is loaded.
    keep_libraries_loaded();
    const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    gl->renderer = name != nullptr ? name : "unknown";
    if (!build(*gl, error)) {
        error = gl->renderer + ": " + error;
        close_gl_picture(gl);
        return nullptr;
    }
    return gl;
}

// Takes null and half-built objects. The window must still exist, because the context is made
// current on it once more.
void close_gl_picture(GlPicture* gl) {
    if (gl == nullptr) return;
    if (gl->context != nullptr) {
        // The delete calls act on the current context, which may be another one by now.
        SDL_GL_MakeCurrent(gl->window, gl->context);
        for (const auto& [id, texture] : gl->sprites) glDeleteTextures(1, &texture);
        for (GLuint* t : {&gl->index_texture, &gl->dac_texture, &gl->colour_texture,
                          &gl->across_texture, &gl->glow_texture, &gl->white_texture}) {
            if (*t != 0) glDeleteTextures(1, t);
        }
        for (GLuint* f : {&gl->colour_fbo, &gl->across_fbo, &gl->glow_fbo}) {
            if (*f != 0) glDeleteFramebuffers(1, f);
        }
        for (Program* p : {&gl->sharp, &gl->decode, &gl->crt, &gl->blur, &gl->overlay}) {
            if (p->id != 0) glDeleteProgram(p->id);
        }
        if (gl->vao != 0) glDeleteVertexArrays(1, &gl->vao);
        // Released first, so that the context is not current on this thread when it is deleted.
        SDL_GL_MakeCurrent(gl->window, nullptr);
        SDL_GL_DeleteContext(gl->context);
    }
    delete gl;
}

// The reference is valid until close_gl_picture.
const std::string& gl_renderer_name(const GlPicture& gl) {
    return gl.renderer;
}

bool gl_is_software(const GlPicture& gl) {
    return software_name(gl.renderer);
}

// SDL applies the interval to the current context, which is why the object goes unused. False
// means that the setting was refused.
bool gl_set_vsync(GlPicture&, bool on) {
    return SDL_GL_SetSwapInterval(on ? 1 : 0) == 0;
}

// Measured in pixels, which on high-density displays can be more than the window's size in screen
// units.
void gl_drawable_size(const GlPicture& gl, int& w, int& h) {
    SDL_GL_GetDrawableSize(gl.window, &w, &h);
}

// Draws one complete frame and returns the bytes uploaded for it. `visible` must hold 320 * 200
// indices and `dac` 768 bytes; the context must be current.
uint64_t gl_present(GlPicture& gl, const uint8_t* visible, const uint8_t* dac,
                    const PictureRect& picture, Look look, const Overlay& overlay, bool finish) {
    int w = 0, h = 0;
    gl_drawable_size(gl, w, h);
    uint64_t bytes = upload(gl, visible, dac);
    bytes += update_sprites(gl, overlay);
    // Has to come before the window is set up for drawing, because it changes framebuffer,
    // viewport and program.
    if (look == Look::kCrt) prepare_crt(gl);

    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, w, h);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // The viewport is flipped to OpenGL's bottom-left origin and also confines the oversized
    // triangle to the picture, leaving the cleared black around it.
    glViewport(picture.x, h - picture.y - picture.h, picture.w, picture.h);
    // The CRT shader fades its scanlines by height: none up to 300 output rows, full from 600, and
    // at 450 (2.25 - 1.5) / 1.5 = 0.5. The colour mask fades likewise by width, from 480 to 960
    // columns.
    const Program& p = look == Look::kCrt ? gl.crt : gl.sharp;
    glUseProgram(p.id);
    // Unlike the viewport this keeps the top-left origin, and the shaders flip gl_FragCoord by the
    // window's height: in a window 1000 high with the picture at y = 0, the top line has y 999 and
    // becomes 1000 - 1 - 999 = row 0.
    glUniform4i(p.rect, picture.x, picture.y, picture.w, picture.h);
    glUniform1i(p.window_h, h);
    if (look == Look::kCrt) {
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, gl.colour_texture);
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, gl.glow_texture);
        glUniform1i(gl.crt_colour, 0);
        glUniform1i(gl.crt_glow, 1);
    } else {
        bind_frame(gl, p);
    }
    glDrawArrays(GL_TRIANGLES, 0, 3);
    draw_overlay_gl(gl, overlay, picture, w, h);
    SDL_GL_SwapWindow(gl.window);
    // Waits until the graphics processor has carried out everything, the swap's commands included,
    // where the swap alone may return earlier.
    if (finish) glFinish();
    return bytes;
}

}  // namespace korva
