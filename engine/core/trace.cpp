#include "engine/core/trace.h"

#include "engine/core/number_text.h"

namespace skylatch {

namespace {
// Game values are floats; written as doubles they would carry float noise (0.05 as
// 0.05000000074505806). A number that is exactly a float is written as that float's shortest text.
void ShortenFloats(nlohmann::json& v) {
    if (v.is_number_float()) {
        double d = v.get<double>();
        float f = static_cast<float>(d);
        if (static_cast<double>(f) != d) return;
        v = ShortestDecimalOf(f);
    } else if (v.is_array() || v.is_object()) {
        for (auto& item : v) ShortenFloats(item);
    }
}
}  // namespace

void Trace::Emit(std::string_view type, nlohmann::json fields) {
    if (!writer_) return;
    nlohmann::ordered_json line;
    line["frame"] = frame_;
    line["type"] = type;
    ShortenFloats(fields);
    for (auto& [key, value] : fields.items()) line[key] = value;
    writer_(line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace skylatch
