// SPDX-License-Identifier: MIT
// The player as the live display asks it: whether a playback covers the
// Picture page's live picture, read from the play state.
#pragma once

#include "core/viewer_state.h"
#include "imaging/playback_status.h"
#include "pages/playback.h"

namespace zolviewer {

class PlayStateStatus final : public PlaybackStatus {
public:
    bool playbackShown() const override { return viewer.playState.load() != kPlayStopped; }
};

}  // namespace zolviewer
