#pragma once
// The audio device on OpenAL: one source per voice, clips decoded with stb_vorbis into buffers
// that are shared by every voice playing the same file.

#include <memory>

#include "engine/services/services.h"

namespace skylatch::openal {

/// Opens the OpenAL device named `deviceName` (nullptr: the default device). When no device
/// opens, prints one warning line and returns the headless device, so the game goes on silent.
std::unique_ptr<AudioDevice> MakeOpenAlAudio(const char* deviceName = nullptr);

}  // namespace skylatch::openal
