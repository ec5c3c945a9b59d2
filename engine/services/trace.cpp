/*
 * Writes frame and type first, then the fields, replacing invalid UTF-8 so that dump does not
 * throw on it.
 */
#include "engine/services/trace.h"

namespace skylatch {

void Trace::Emit(std::string_view type, nlohmann::json fields) {
    if (!writer_) return;
    nlohmann::ordered_json line;
    line["frame"] = frame_;
    line["type"] = type;
    for (auto& [key, value] : fields.items()) line[key] = value;
    writer_(line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace skylatch
