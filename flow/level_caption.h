#pragma once
#include "engine/prelude.h"

/// Shows which level comes on the start screen: "Level N" from the game manager's level number,
/// written into a label whenever the number differs from the one shown.
class LevelCaption : public Behaviour {
public:
    static void Describe(TypeBuilder<LevelCaption>& t);
    void OnFrame() override;

    Ref<Text> label;  ///< best authored quiet: the caption is not part of the game's trace

private:
    int shown_ = -1;  ///< the level number in the label; -1 before the first frame
    char line_[32] = {};
};
