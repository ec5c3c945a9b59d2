#pragma once
// A panel the platform draws over the game, outside the scene and its logic: the pause menu. The
// app decides what it holds and where; the renderer only draws it (gles::UiRenderer::RenderOverlay).

#include <string>
#include <vector>

#include "engine/core/color.h"
#include "engine/ui/widgets.h"

namespace skylatch {

struct OverlayView {
    struct Choice {
        std::string label;
        UiRect::Rect rect;  ///< screen pixels
        Color color;
    };
    std::string title;
    float titleY = 0;  ///< the title's centre line, screen pixels from the top
    std::vector<Choice> choices;
};

}  // namespace skylatch
