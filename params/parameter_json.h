// SPDX-License-Identifier: MIT
// The parameter set as JSON, for scripts and for the files that carry it
// (`zolctl list --json`, the exact stills): one object per row of the table
// with its name, kind, exports, range, default and items, and the camera's
// value and its text when read.
#pragma once

#include <string>

namespace zolparams {

// A JSON array, one object per parameter on its own line ("[\n  {...},\n
// ...\n]"). With readCamera each object also has "value" and "text", both
// null for a parameter that could not be read (counted in *failed when given).
std::string parameterSetJson(bool readCamera, int* failed = nullptr);

}  // namespace zolparams
