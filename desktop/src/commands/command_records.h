#pragma once
// Readers of the argument records that commands take: ImageInput (send_input)
// and ViewDef (save_view). Both accept the object form and the array form.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "registry/view_def.h"
#include "transport/types.h"
#include "util/result.h"

namespace kelm::desktop {

// Errors are the reader's texts ("missing field `data`", "invalid type: ...,
// expected struct ImageInput", "... struct ImageInput with 2 elements").
// The data (base64) is passed on unchanged.
Result<transport::ImageInput> read_image_input(const nlohmann::json& value);
Result<std::vector<transport::ImageInput>> read_image_inputs(const nlohmann::json& value);
Result<registry::ViewDef> read_view_def(const nlohmann::json& value);

}  // namespace kelm::desktop
