// SPDX-License-Identifier: MIT
// A parameter value as an operator writes it: a whole decimal number, or for
// a list one of its item texts (case ignored) or the item's short name, its
// text in lower-case words joined by hyphens ("H Flip" -> h-flip, the name
// GStreamer tools show). zolctl set and the GStreamer element's features both
// read values this way.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "params/camera_parameters.h"

namespace zolparams {

// "AGC/ALC Target" -> "agc-alc-target", "H Flip" -> "h-flip".
std::string hyphenName(std::string_view text);

// The shown value `text` names, not yet checked against the range; none when
// it is neither a number nor an item. An item's text or short name comes
// before a number ("100" is the item "100%" of a list that has it).
std::optional<int> parseShownValue(const CameraParameter& p, std::string_view text);

// parseShownValue within the parameter's range; otherwise none, with a
// reason in `why` that names the parameter and what it accepts.
std::optional<int> checkedShownValue(const CameraParameter& p, std::string_view text, std::string* why);

// "minimum..maximum" of a parameter.
std::string rangeText(const CameraParameter& p);

// What a parameter accepts, for messages: "0..255", or for a list its items
// with their short names and numbers ("'H Flip' (h-flip, 1), ...").
std::string acceptedText(const CameraParameter& p);

}  // namespace zolparams
