#pragma once
// The contrast of a label drawn over the scene: the luminance of its strokes against the brightest
// of the pixels just outside them. The glyphs' outlines come from the font's own layout, so the
// measure knows which pixels are the text and which lie just beside it.

#include <string>
#include <vector>

#include "engine/platform/gles/font.h"
#include "engine/ui/widgets.h"

namespace skylatch {
class Engine;
}

namespace skylatch::testing {

struct Label {
    std::string path, text;
    UiRect::Rect rect;  ///< in pixels of the screen it was laid out for
    float pixels;       ///< the font's size on that screen
};

/// The labels drawn over the view in the current frame on a `width` x `height` screen (debug
/// labels are not drawn).
std::vector<Label> DrawnLabels(Engine& engine, int width, int height);

struct Contrast {
    float ratio = 0;  ///< (lighter + 0.05) / (darker + 0.05)
    size_t inside = 0, beside = 0;  ///< pixels measured in the strokes and just beside them
};

/// The contrast of `label` in `rgb` (`width` x `height`, rows top to bottom): the median
/// luminance of the pixels inside the strokes against the 95th percentile of a band from 0.75 to
/// 1.5 pixels outside them.
Contrast LabelContrast(const gles::Font& font, const Label& label, const unsigned char* rgb, int width, int height);

}  // namespace skylatch::testing
