// SPDX-License-Identifier: MIT
// The viewer's own events between the main window and its pages. None carries
// data. Page selected/unselected are sent (handled before the sender goes on);
// live hide/show and the playback graph event are posted.
#pragma once

#include <QEvent>

namespace zolviewer {

enum ViewerEventType : int {
    kGraphEvent = QEvent::User + 1,            // to the main window: the playback has events queued
    kLiveHideEvent = QEvent::User + 2,         // to both pages: a playback starts
    kLiveShowEvent = QEvent::User + 3,         // to both pages: the playback ended
    kPageSelectedEvent = QEvent::User + 10,    // to the page that becomes visible
    kPageUnselectedEvent = QEvent::User + 11,  // to the page being hidden
};

}  // namespace zolviewer
