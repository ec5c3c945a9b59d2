#pragma once
// Assets the scene refers to by name: audio clips (assets/sounds/NAME.ogg). A clip's length is
// read when it is first asked for; its samples are decoded only by a device that plays them.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/object.h"

namespace skylatch {

class AudioClip : public Object {
public:
    AudioClip(std::string name, std::string path, float length) : name_(std::move(name)), path_(std::move(path)), length_(length) {}
    const std::string& Name() const { return name_; }
    const std::string& Path() const { return path_; }
    /// Length in seconds at pitch 1.
    float Length() const { return length_; }

private:
    std::string name_, path_;
    float length_;
};

class AssetStore {
public:
    /// Clips are looked up as `folder`/sounds/NAME.ogg.
    explicit AssetStore(std::string folder);
    /// The clip called `name`, or nullptr when no such file can be read.
    AudioClip* Clip(const std::string& name);
    const std::string& Folder() const { return folder_; }
    /// Every clip looked up so far, by name.
    const std::map<std::string, std::unique_ptr<AudioClip>>& Clips() const { return clips_; }
    /// Registers a clip without a file (tests).
    AudioClip& AddClip(const std::string& name, float length);

    /// The assets folder: $SKYLATCH_ASSETS, else the one beside the executable's source tree.
    static std::string DefaultFolder();

private:
    std::string folder_;
    std::map<std::string, std::unique_ptr<AudioClip>> clips_;
};

}  // namespace skylatch
