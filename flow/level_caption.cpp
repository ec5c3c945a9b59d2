/*
 * Compares the game manager's level number with the last one written on each frame, so the label
 * is formatted and set only after a change.
 */
#include "flow/level_caption.h"

#include <cstdio>

#include "engine/scene/registration.h"
#include "flow/game_manager.h"

void LevelCaption::Describe(TypeBuilder<LevelCaption>& t) { t.Field("label", &LevelCaption::label); }
SKYLATCH_REGISTER(LevelCaption)

void LevelCaption::OnFrame() {
    const int level = GameManager::Instance(GetEngine())->levelCounter;
    if (level == shown_) return;
    shown_ = level;
    std::snprintf(line_, sizeof line_, "Level %d", level);
    label->Set(line_);
}
