// SPDX-License-Identifier: MIT
// The element's camera properties, made from the parameter table: one per
// parameter the viewer shows, named after its caption in lower-case words
// joined by hyphens ("Black Level" -> black-level). Levels are integer
// properties with the table's range and default; lists are enumerations
// whose values carry the list's item texts. And the "features" text: a list
// of NAME=VALUE pairs checked as zolctl set checks its arguments.
#pragma once

#include <glib-object.h>

#include <string>
#include <string_view>
#include <vector>

#include "params/camera_parameters.h"

namespace zolgst {

// "AGC/ALC Target" -> "agc-alc-target".
std::string propertyName(std::string_view caption);

// Whether the viewer shows the parameter on one of its pages.
bool shownByViewer(const zolparams::CameraParameter& p);

// The property's description, with the parameter's range and default.
GParamSpec* parameterSpec(const zolparams::CameraParameter& p);

// One checked feature: the parameter and the shown value to write.
struct Feature {
    const zolparams::CameraParameter* parameter = nullptr;
    int value = 0;
};

// Reads "NAME=VALUE NAME=VALUE ..." (white space between pairs; a name or
// value with spaces in quotes: 'Black Level'=40 'Image Flip'='H Flip'). A
// name is a parameter's caption or its property name, case ignored; a value
// a whole number, an item of a list or the item's enumeration nick
// (h-flip), within the parameter's range. False with the reason in `why`,
// naming the entry and what it accepts, at the first entry that is not good.
bool parseFeatures(std::string_view text, std::vector<Feature>* features, std::string* why);

// Whether a value set on the parameter's property is within its range; the
// integer properties take any value so that the start can refuse it.
bool checkChosenValue(const zolparams::CameraParameter& p, int value, std::string* why);

}  // namespace zolgst
