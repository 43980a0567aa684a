// SPDX-License-Identifier: MIT
// What the live display asks the player: while a recording or still plays
// (or is paused) on the Picture page, the video covers that page's live
// picture, and a picture nobody sees is not drawn.
#pragma once

namespace zolviewer {

class PlaybackStatus {
public:
    virtual ~PlaybackStatus() = default;
    // Any thread: whether a playback is shown on the Picture page now.
    virtual bool shown() const = 0;
};

}  // namespace zolviewer
