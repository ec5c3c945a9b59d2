#pragma once
// The event sink: what the headless services were asked, what changed on screen and every fault,
// as one JSON object per line. Disabled sinks cost one branch per event.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace skylatch {

class Trace {
public:
    using Writer = std::function<void(const std::string& line)>;

    bool Enabled() const { return static_cast<bool>(writer_); }
    /// Lines go to `writer`; an empty writer disables the sink.
    void SetWriter(Writer writer) { writer_ = std::move(writer); }
    void SetFrame(uint64_t frame) { frame_ = frame; }
    uint64_t Frame() const { return frame_; }
    /// Writes {"frame": F, "type": type, ...fields} when enabled.
    void Emit(std::string_view type, nlohmann::json fields = nlohmann::json::object());

private:
    Writer writer_;
    uint64_t frame_ = 0;
};

}  // namespace skylatch
