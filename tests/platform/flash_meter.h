#pragma once
// Counts flashes in a run of frames. A change is a move of a cell's value by at least a threshold
// away from its extreme since the cell's previous change, in the other direction than that one;
// a flash is a pair of opposing changes. Two measures are followed side by side:
//   general: relative luminance, threshold 0.1 (a tenth of the maximum), and only where the
//            darker of the two states is below 0.8;
//   red:     (R - G - B) x 320 of the sRGB values where red is at least 0.8 of R + G + B (else 0),
//            threshold 20.
// A frame's figure is the most changes within the second ending at it that a quarter of the
// screen or more went through; three flashes a second is six changes. Slow fades count as well as
// jumps, since a change is measured from the extreme, not from the previous frame.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

namespace skylatch::testing {

class FlashMeter {
public:
    /// The frames to come are `width` x `height` RGB pixels; `cell` x `cell` pixels are averaged
    /// into one cell before they are followed.
    FlashMeter(int width, int height, int framesPerSecond, int cell = 2);

    /// One frame, rows top to bottom, 3 bytes a pixel.
    void Add(const unsigned char* rgb);

    struct Worst {
        int changes = 0;     ///< within one second, over at least a quarter of the screen
        int64_t frame = -1;  ///< the frame (counted from 0) that second ended at; -1: none
        int Flashes() const { return changes / 2; }
    };
    Worst General() const { return general_.worst; }
    Worst Red() const { return red_.worst; }
    int64_t Frames() const { return frame_; }

private:
    /// One measure's state per cell and the screen's count of changes in the last second.
    struct Measure {
        float threshold, darkerBelow;
        std::vector<float> low, high;   ///< the cell's extremes since its last change
        std::vector<int8_t> last;       ///< the direction of its last change, 0 before the first
        std::vector<int> recent;        ///< its changes within the last second
        std::vector<int> cellsWith;     ///< cells by their count of recent changes
        std::deque<std::pair<int64_t, int>> pending;  ///< (frame, cell) of each recent change
        Worst worst;

        void Start(size_t cells, float threshold, float darkerBelow);
        void Add(int64_t frame, const std::vector<float>& values, int framesPerSecond);
        void Count(int cell, int by);
    };

    int width_, fps_, cell_, columns_, rows_;
    int64_t frame_ = 0;
    std::vector<float> luminance_, reds_;  ///< per cell, this frame
    std::vector<float> colour_;            ///< per cell, its mean R, G and B (0..1)
    Measure general_, red_;
};

/// Relative luminance of an sRGB pixel, 0 (black) to 1 (white).
float RelativeLuminance(const unsigned char* rgb);

}  // namespace skylatch::testing
