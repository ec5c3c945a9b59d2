#include "engine/platform/gles/ui_renderer.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/engine.h"
#include "engine/platform/gles/gl.h"
#include "engine/platform/gles/shaders.h"
#include "engine/platform/gles/stream_buffer.h"
#include "engine/platform/gles/uniforms.h"
#include "engine/platform/platform.h"
#include "engine/ui/widgets.h"

namespace skylatch::gles {

namespace {

enum Mode { kRoundedRect = 0, kVignette = 1, kGlyph = 2, kGlyphShadow = 3, kRing = 4, kGlyphOutline = 5 };

struct Vertex {
    float x, y;            // screen pixels
    float lx, ly;          // pixels from the quad's centre
    float u, v;            // atlas
    float r, g, b, a;
    float halfW, halfH, radius, mode;
};

float Luminance(Color c) { return 0.299f * c.r + 0.587f * c.g + 0.114f * c.b; }

/// A button that appears swells twice over this many real seconds, so the eye finds it.
constexpr double kPulseSeconds = 0.8;

/// The pulse's growth of a button `age` real seconds after it appeared: 0 before and after.
float PulseGrowth(double age) {
    if (age <= 0 || age >= kPulseSeconds) return 0;
    const float s = std::sin(static_cast<float>(age / kPulseSeconds) * 2 * kPi);
    return 0.12f * s * s;
}

bool CircleOverlaps(float cx, float cy, float radius, const UiRect::Rect& r) {
    const float dx = cx - std::clamp(cx, r.x, r.x + r.w), dy = cy - std::clamp(cy, r.y, r.y + r.h);
    return dx * dx + dy * dy < radius * radius;
}
Color Faded(Color c, float f) { return {c.r, c.g, c.b, c.a * f}; }

}  // namespace

struct UiRenderer::Impl {
    Font font;
    GLuint program = 0, vao = 0, atlas = 0;
    Uniforms<1> screen;  ///< uScreen
    StreamBuffer vertexBuffer;
    std::vector<Vertex> vertices;
    std::vector<GlyphQuad> glyphs;
    float scale = 1;
    /// Buttons drawn in the last frame and the real time each appeared at (for the pulse).
    struct Shown {
        const Button* button;
        double since;
        bool drawn;
    };
    std::vector<Shown> shown;
    std::vector<UiRect::Rect> buttonRects;  ///< this frame's, to keep the stick clear of them
    std::vector<const SceneObject*> branches;  ///< sorted: the objects with widgets and those above them
    std::vector<SceneObject*> widgets;         ///< this frame's objects with widgets, in drawing order

    /// The active objects with a UiRect or a Joystick, in VisitActive's order (parents first,
    /// siblings in order), found by walking only the branches that lead to one: the rest of the
    /// scene (the level, its enemies and effects) is most of it and draws no interface.
    void FindWidgets(const Scene& scene) {
        branches.clear();
        for (const TypeInfo* type : {&TypeRegistry::Of<UiRect>(), &TypeRegistry::Of<Joystick>()})
            for (const Component* c : scene.ComponentsOfType(*type))
                if (c)
                    for (const SceneObject* o = &c->Owner(); o; o = o->Parent()) branches.push_back(o);
        std::sort(branches.begin(), branches.end());
        branches.erase(std::unique(branches.begin(), branches.end()), branches.end());
        widgets.clear();
        for (SceneObject* root : scene.Roots()) Walk(*root);
    }
    bool OnBranch(const SceneObject& o) const { return std::binary_search(branches.begin(), branches.end(), &o); }
    void Walk(SceneObject& o) {
        if (!o.ActiveSelf() || !OnBranch(o)) return;
        if (o.GetComponent<UiRect>() || o.GetComponent<Joystick>()) widgets.push_back(&o);
        for (SceneObject* child : o.Children()) Walk(*child);
    }

    /// Real seconds since `b` appeared; a button not drawn in the last frame appears now.
    double ShownFor(const Button& b, double now) {
        for (Shown& s : shown)
            if (s.button == &b) {
                s.drawn = true;
                return now - s.since;
            }
        shown.push_back({&b, now, true});
        return 0;
    }
    void ForgetHidden() {
        shown.erase(std::remove_if(shown.begin(), shown.end(), [](const Shown& s) { return !s.drawn; }), shown.end());
        for (Shown& s : shown) s.drawn = false;
    }

    explicit Impl(const std::string& fontPath) : font(fontPath) { CreateGl(); }
    ~Impl() { DeleteGl(); }

    /// The GL objects, made from what the renderer holds (the font's atlas among them): at the
    /// start, and again after the context was lost and restored.
    void CreateGl() {
        program = gl::BuildProgram(kUiShader.name, kUiShader.vertex, kUiShader.fragment);
        screen.Link(program, {"uScreen"});
        glUseProgram(program);
        glUniform1i(glGetUniformLocation(program, "uAtlas"), 0);  // texture unit 0, for good
        glGenVertexArrays(1, &vao);
        glBindVertexArray(vao);
        vertexBuffer = {};
        glGenBuffers(1, &vertexBuffer.buffer);
        glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer.buffer);
        const int sizes[5] = {2, 2, 2, 4, 4};
        size_t offset = 0;
        for (GLuint i = 0; i < 5; ++i) {
            glEnableVertexAttribArray(i);
            glVertexAttribPointer(i, sizes[i], GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offset));
            offset += static_cast<size_t>(sizes[i]) * sizeof(float);
        }
        glBindVertexArray(0);

        glGenTextures(1, &atlas);
        glBindTexture(GL_TEXTURE_2D, atlas);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, Font::AtlasSize(), Font::AtlasSize(), 0, GL_RED, GL_UNSIGNED_BYTE, font.Atlas().data());
        glGenerateMipmap(GL_TEXTURE_2D);
        int top = 0, bottom = 0;
        font.TakeChangedRows(top, bottom);  // all uploaded
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    void DeleteGl() {
        glDeleteTextures(1, &atlas);
        glDeleteBuffers(1, &vertexBuffer.buffer);
        glDeleteVertexArrays(1, &vao);
        glDeleteProgram(program);
    }

    void Quad(float x, float y, float w, float h, Color c, Mode mode, float radius = 0, float u0 = 0, float v0 = 0, float u1 = 0,
              float v1 = 0) {
        if (c.a <= 0 || w <= 0 || h <= 0) return;
        // Rounded shapes get a pixel of margin for their antialiased edge.
        const float pad = (mode == kRoundedRect || mode == kRing) ? 1.0f : 0.0f;
        const float hw = w * 0.5f, hh = h * 0.5f, cx = x + hw, cy = y + hh;
        const float xs[2] = {-hw - pad, hw + pad}, ys[2] = {-hh - pad, hh + pad};
        const float us[2] = {u0, u1}, vs[2] = {v0, v1};
        const int corners[6][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};
        for (const auto& k : corners) {
            float lx = xs[k[0]], ly = ys[k[1]];
            vertices.push_back({cx + lx, cy + ly, lx, ly, us[k[0]], vs[k[1]], c.r, c.g, c.b, c.a, hw, hh, radius, static_cast<float>(mode)});
        }
    }
    void RoundRect(const UiRect::Rect& r, Color c, float radius) { Quad(r.x, r.y, r.w, r.h, c, kRoundedRect, std::min(radius, std::min(r.w, r.h) * 0.5f)); }
    void Circle(float cx, float cy, float radius, Color c) { Quad(cx - radius, cy - radius, radius * 2, radius * 2, c, kRoundedRect, radius); }
    void Ring(float cx, float cy, float radius, float thickness, Color c) {
        // For rings the shader reads the outer radius from halfW and the thickness from radius.
        if (c.a <= 0) return;
        const float pad = 1, lo = -radius - pad, hi = radius + pad;
        const int corners[6][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};
        for (const auto& k : corners) {
            float lx = k[0] ? hi : lo, ly = k[1] ? hi : lo;
            vertices.push_back({cx + lx, cy + ly, lx, ly, 0, 0, c.r, c.g, c.b, c.a, radius, radius, thickness, static_cast<float>(kRing)});
        }
    }

    /// Text centred in `r`; light text gets a soft shadow for contrast over the scene.
    void Label(const std::string& text, const UiRect::Rect& r, float pixels, Color c) {
        if (text.empty() || pixels <= 0 || c.a <= 0) return;
        Font::Extent e = font.Measure(text, pixels);
        const float top = r.y + (r.h - e.height) * 0.5f, cx = r.x + r.w * 0.5f;
        const float distancePerScreenPixel = Font::DistancePerPixel() * Font::BakePixels() / pixels;
        // Strokes of small text are thinner than a pixel or two: thicken them by up to 0.3 px.
        const float edge = 0.5f - 0.3f * distancePerScreenPixel * Clamp01((32 - pixels) / 16);
        if (Luminance(c) > 0.5f) {
            // Light text sits over the sky, the castle and the bombs: a solid dark outline all
            // round keeps it at 4.5:1 or more over anything bright (a translucent label keeps
            // an opaque outline), and a drop shadow lifts it off the scene. The outline reaches
            // two pixels past the edge on small text, a few on large.
            const Color dark{0.04f, 0.06f, 0.12f, 0.92f * std::min(1.0f, c.a * 1.25f)};
            const float outline = Clamp(pixels * 0.07f, 2.0f, 3.5f);
            const float low = std::max(0.02f, 0.5f - outline * distancePerScreenPixel);
            const float off = Clamp(pixels * 0.05f, 0.5f, 3.0f);
            glyphs.clear();
            font.Layout(text, pixels, cx + off * 0.6f, top + off, glyphs);
            for (const GlyphQuad& g : glyphs)
                Quad(g.x0, g.y0, g.x1 - g.x0, g.y1 - g.y0, Color{dark.r, dark.g, dark.b, c.a * 0.5f}, kGlyphShadow, low, g.u0, g.v0, g.u1, g.v1);
            glyphs.clear();
            font.Layout(text, pixels, cx, top, glyphs);
            for (const GlyphQuad& g : glyphs) Quad(g.x0, g.y0, g.x1 - g.x0, g.y1 - g.y0, dark, kGlyphOutline, low, g.u0, g.v0, g.u1, g.v1);
        }
        glyphs.clear();
        font.Layout(text, pixels, cx, top, glyphs);
        for (const GlyphQuad& g : glyphs) Quad(g.x0, g.y0, g.x1 - g.x0, g.y1 - g.y0, c, kGlyph, edge, g.u0, g.v0, g.u1, g.v1);
    }

    void DrawImage(const Image& image, const UiRect::Rect& r) {
        switch (image.style) {
            case Image::Style::Flat: Quad(r.x, r.y, r.w, r.h, image.color, kRoundedRect); break;
            case Image::Style::Round: RoundRect(r, image.color, std::min(r.w, r.h) * 0.5f); break;
            case Image::Style::Vignette: Quad(r.x, r.y, r.w, r.h, image.color, kVignette); break;
        }
    }

    void DrawSlider(const Slider& s, const UiRect::Rect& r) {
        const float radius = r.h * 0.5f, border = std::max(1.5f, 2.5f * scale);
        RoundRect(r, Color{1, 1, 1, 0.85f}, radius);
        UiRect::Rect inner{r.x + border, r.y + border, r.w - 2 * border, r.h - 2 * border};
        RoundRect(inner, Color{0.10f, 0.12f, 0.20f, 0.55f}, inner.h * 0.5f);
        const float span = s.maxValue - s.minValue;
        const float fraction = span > 0 ? Clamp01((s.value - s.minValue) / span) : 0;
        if (fraction > 0) {
            UiRect::Rect fill = inner;
            fill.w = std::max(inner.h, inner.w * fraction);
            RoundRect(fill, s.fill, fill.h * 0.5f);
            // A lighter band on the upper half reads as a glossy bar.
            UiRect::Rect shine{fill.x + fill.h * 0.25f, fill.y + fill.h * 0.14f, fill.w - fill.h * 0.5f, fill.h * 0.3f};
            RoundRect(shine, Color{1, 1, 1, 0.25f}, shine.h * 0.5f);
        }
    }

    void DrawButton(const Button& b, const UiRect::Rect& r, bool hasImage) {
        DrawButton(b.label, b.color, r, b.interactable ? 1.0f : 0.5f, !hasImage);
    }

    /// A button's look: a rounded body in `color` with a soft shadow and a shine (unless an image
    /// draws the body), its label dark on light colours and white on dark ones.
    void DrawButton(const std::string& label, Color color, const UiRect::Rect& r, float fade, bool body) {
        const float radius = std::min(r.h * 0.5f, 26 * scale);
        if (body) {
            UiRect::Rect shadow{r.x, r.y + 4 * scale, r.w, r.h};
            RoundRect(shadow, Color{0.05f, 0.08f, 0.2f, 0.25f * fade * color.a}, radius);
            RoundRect(r, Faded(color, fade), radius);
            UiRect::Rect shine{r.x + radius * 0.5f, r.y + r.h * 0.08f, r.w - radius, r.h * 0.36f};
            RoundRect(shine, Color{1, 1, 1, 0.18f * fade * color.a}, shine.h * 0.5f);
        }
        if (!label.empty()) {
            Color text = Luminance(color) > 0.6f ? Color{0.13f, 0.18f, 0.32f, 1} : Color{1, 1, 1, 1};
            float pixels = std::min(r.h * 0.42f, 36 * scale);
            Font::Extent e = font.Measure(label, pixels);
            if (e.width > r.w * 0.86f) pixels *= r.w * 0.86f / e.width;
            Label(label, r, pixels, Faded(text, fade));
        }
    }

    /// The stick, unless a button lies over its resting place: then the screen asks for the
    /// button (the start screen, the attack after the landing), not for steering.
    void DrawStick(const PointerRouter::StickView& s) {
        if (s.radius <= 0) return;
        for (const UiRect::Rect& r : buttonRects)
            if (CircleOverlaps(s.restX, s.restY, s.radius, r)) return;
        if (!s.dragging) {
            // A faint stick where it rests (for either thumb) tells the player where to drag.
            for (float x : {s.restX, s.mirrorRestX}) {
                Ring(x, s.restY, s.radius, std::max(1.5f, 2 * scale), Color{1, 1, 1, 0.22f});
                Circle(x, s.restY, s.radius * kKnobFraction, Color{1, 1, 1, 0.22f});
                if (!s.mirrored) break;
            }
            return;
        }
        Circle(s.originX, s.originY, s.radius, Color{1, 1, 1, 0.16f});
        Ring(s.originX, s.originY, s.radius, std::max(2.0f, 3 * scale), Color{1, 1, 1, 0.55f});
        Circle(s.knobX, s.knobY + 3 * scale, s.radius * kKnobFraction, Color{0.05f, 0.08f, 0.2f, 0.2f});
        Circle(s.knobX, s.knobY, s.radius * kKnobFraction, Color{1, 1, 1, 0.9f});
    }

    /// The atlas rows the font baked since the last upload (the glyphs this frame's text needed
    /// first, and the few baked ahead each frame).
    void UploadBakedRows() {
        int top = 0, bottom = 0;
        if (!font.TakeChangedRows(top, bottom)) return;
        glBindTexture(GL_TEXTURE_2D, atlas);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, top, Font::AtlasSize(), bottom - top, GL_RED, GL_UNSIGNED_BYTE,
                        font.Atlas().data() + static_cast<size_t>(top) * Font::AtlasSize());
        glGenerateMipmap(GL_TEXTURE_2D);
    }

    /// Draws the quads gathered since the last clear in one call.
    void Submit(int width, int height) {
        if (vertices.empty()) return;
        UploadBakedRows();
        glViewport(0, 0, width, height);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glEnable(GL_BLEND);
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glUseProgram(program);
        screen.Set(0, static_cast<float>(width), static_cast<float>(height));
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, atlas);
        glBindVertexArray(vao);
        vertexBuffer.Upload(vertices.data(), vertices.size() * sizeof(Vertex));
        glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(vertices.size()));
        glBindVertexArray(0);
        glDisable(GL_BLEND);
    }
};

UiRenderer::UiRenderer(const std::string& fontPath) : impl_(std::make_unique<Impl>(fontPath)) {}
UiRenderer::~UiRenderer() = default;
void UiRenderer::RecreateGlObjects() {
    impl_->DeleteGl();
    impl_->CreateGl();
}
const Font& UiRenderer::GetFont() const { return impl_->font; }
int UiRenderer::QuadCount() const { return static_cast<int>(impl_->vertices.size() / 6); }

bool UiRenderer::BakeAhead(double realSeconds) { return impl_->font.BakeUntil(realSeconds, platform::NowSeconds); }

void UiRenderer::Render(Engine& engine, const PointerRouter::StickView& stick, int width, int height, bool debugOverlay) {
    Impl& d = *impl_;
    d.vertices.clear();
    if (!engine.HasScene() || width <= 0 || height <= 0) return;
    d.scale = UiScale(width, height);
    const double now = engine.GetTime().UnscaledNow();
    d.buttonRects.clear();
    d.FindWidgets(engine.CurrentScene());
    for (const SceneObject* o : d.widgets) {
        const auto* rect = o->GetComponent<UiRect>();
        if (rect && o->GetComponent<Button>()) d.buttonRects.push_back(ButtonRect(*rect, width, height));
    }
    bool stickDrawn = false;
    for (const SceneObject* widget : d.widgets) {
        const SceneObject& o = *widget;
        if (const auto* joystick = o.GetComponent<Joystick>(); joystick && !stickDrawn) {
            const SceneObject* hider = joystick->hideWhileActive.Get();
            if (!hider || !hider->ActiveInHierarchy()) d.DrawStick(stick);  // the router follows the first active joystick
            stickDrawn = true;
        }
        const auto* rect = o.GetComponent<UiRect>();
        if (!rect) continue;
        const UiRect::Rect r = rect->ScreenRect(width, height);
        const auto* image = o.GetComponent<Image>();
        if (image) d.DrawImage(*image, r);
        if (const auto* slider = o.GetComponent<Slider>()) d.DrawSlider(*slider, r);
        if (const auto* button = o.GetComponent<Button>()) {
            UiRect::Rect b = ButtonRect(*rect, width, height);
            const float grow = reducedMotion_ ? 0.0f : PulseGrowth(d.ShownFor(*button, now));
            b = {b.x - b.w * grow * 0.5f, b.y - b.h * grow * 0.5f, b.w * (1 + grow), b.h * (1 + grow)};
            d.DrawButton(*button, b, image != nullptr);
        }
        const auto* text = o.GetComponent<Text>();
        if (text && (debugOverlay || !text->debug)) d.Label(text->text, r, text->fontSize * d.scale, text->color);
    }
    d.ForgetHidden();
    d.Submit(width, height);
}

void UiRenderer::RenderOverlay(const OverlayView& overlay, int width, int height) {
    Impl& d = *impl_;
    d.vertices.clear();
    if (width <= 0 || height <= 0) return;
    d.scale = UiScale(width, height);
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    d.Quad(0, 0, w, h, Color{0.03f, 0.05f, 0.12f, 0.55f}, kRoundedRect);
    d.Label(overlay.title, UiRect::Rect{0, overlay.titleY - 40 * d.scale, w, 80 * d.scale}, 64 * d.scale, Color{1, 1, 1, 1});
    for (const OverlayView::Choice& c : overlay.choices) d.DrawButton(c.label, c.color, c.rect, 1, true);
    d.Submit(width, height);
}

}  // namespace skylatch::gles
