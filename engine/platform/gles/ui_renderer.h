#pragma once
// Draws the user interface over the 3D frame: every active object with a UiRect, in tree order,
// shows its Image, Slider, Button and Text, and the joystick its stick while it is dragged. All
// shapes are signed-distance quads of one shader; text uses the font's distance atlas. Needs a
// current GL context for its whole life.

#include <memory>
#include <string>

#include "engine/platform/gles/font.h"
#include "engine/input/pointer_router.h"
#include "engine/ui/overlay.h"

namespace skylatch {
class Engine;
}

namespace skylatch::gles {

class UiRenderer {
public:
    /// Throws std::runtime_error when the font cannot be read.
    explicit UiRenderer(const std::string& fontPath = kDefaultFontPath);
    ~UiRenderer();
    UiRenderer(const UiRenderer&) = delete;
    UiRenderer& operator=(const UiRenderer&) = delete;

    /// Draws the interface; labels marked `debug` only when `debugOverlay` is set.
    void Render(Engine& engine, const PointerRouter::StickView& stick, int width, int height, bool debugOverlay = false);
    /// Draws `overlay` over everything: the game dimmed, its title and its choices as buttons.
    void RenderOverlay(const OverlayView& overlay, int width, int height);
    /// Makes every GL object again (the context was lost and restored: the old ones are gone).
    void RecreateGlObjects();
    const Font& GetFont() const;
    /// Quads drawn in the last frame.
    int QuadCount() const;
    /// Reduced motion: buttons appear without their pulse.
    void SetReducedMotion(bool on) { reducedMotion_ = on; }
    /// Bakes glyphs no text has needed yet while the platform clock reads before `realSeconds`;
    /// text bakes what it needs regardless. False once every glyph is baked.
    bool BakeAhead(double realSeconds);

private:
    bool reducedMotion_ = false;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace skylatch::gles
