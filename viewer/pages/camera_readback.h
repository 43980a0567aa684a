// SPDX-License-Identifier: MIT
// Bringing both pages in step with the camera: a full read-back of every
// page parameter, and an incremental one of the parameters the camera marks
// as changed. Neither sends anything to the camera.
//
// Both may run on any thread. The camera is read on the calling thread; the
// values reach the controls on the user-interface thread, in read order and
// followed by the enable rules, either at once (when called there) or as one
// queued piece of work, so a worker never waits for the user-interface thread.
#pragma once

#include <cstdint>

#include "params/library_result.h"
#include "protocol/camera_protocol.h"

namespace zolviewer {

class PageSet;

// Where the read-backs take the camera's values from.
class ParameterSource {
public:
    virtual ~ParameterSource() = default;
    // The change bits gathered since the last call, and the library's answer.
    virtual zolparams::LibraryResult changeBits(uint8_t bits[zolprotocol::kChangeBitBytes]) = 0;
    // Parameter register `reg`, decoded as its ZOL_Get_ call returns it, and that call's answer.
    virtual zolparams::LibraryResult read(int reg, int* value) = 0;
};

// The camera through the device library.
ParameterSource& libraryParameterSource();

// Reads the parameters whose change bits are set and shows them on `pages`
// (which outlives the work queued for it). Returns the library's answer to
// the change-bit read: when it failed, nothing else happens.
zolparams::LibraryResult refreshChangedFromCamera(PageSet& pages, ParameterSource& source = libraryParameterSource());
// Reads every page parameter (41 reads) and shows them on `pages`.
void refreshAllFromCamera(PageSet& pages, ParameterSource& source = libraryParameterSource());

}  // namespace zolviewer
