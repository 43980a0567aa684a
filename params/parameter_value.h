// SPDX-License-Identifier: MIT
// A parameter value as an operator writes it: a whole decimal number, or for
// a list one of its item texts (case ignored). zolctl set and the GStreamer
// element's features both read values this way.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "params/camera_parameters.h"

namespace zolparams {

// The shown value `text` names, not yet checked against the range; none when
// it is neither a number nor an item.
std::optional<int> parseShownValue(const CameraParameter& p, std::string_view text);

// "minimum..maximum" of a parameter.
std::string rangeText(const CameraParameter& p);

}  // namespace zolparams
