// SPDX-License-Identifier: MIT
// The viewer's log: one line per event on standard error ("ZOL_Viewer: ..."),
// for what went wrong without a message box, or beside one: above all every
// file the viewer could not write or read, with the system's reason.
// Any thread.
#pragma once

#include <functional>
#include <string>

namespace zolviewer {

void logLine(const std::string& text);

// "could not write PATH: REASON" and "could not read PATH: REASON".
void logWriteError(const std::string& path, const std::string& reason);
void logReadError(const std::string& path, const std::string& reason);

// The system's reason for an error number (strerror); for 0, which a failed
// call left when it set none, `otherwise`.
std::string systemReason(int error, const char* otherwise = "not written completely");

// The reason in a writer's message that names the file ("... PATH: REASON"):
// what follows "PATH: "; the whole message when it does not name PATH.
std::string reasonAfterPath(const std::string& message, const std::string& path);

// Test seam: every line also goes to `sink` (called under the log's lock,
// on the logging thread); empty: none.
void setLogSinkForTest(std::function<void(const std::string&)> sink);

}  // namespace zolviewer
