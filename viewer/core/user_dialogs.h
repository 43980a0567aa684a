// SPDX-License-Identifier: MIT
// Every message box and file chooser of the viewer goes through this
// interface, so that tests can answer them without a person.
#pragma once

#include <QString>
#include <optional>
#include <vector>

class QWidget;

namespace zolviewer {

enum class MessageIcon { Information, Warning, Error };
enum class MessageButtons { Ok, OkCancel };
enum class MessageAnswer { Ok, Cancel };

struct FileFilter {
    QString description;  // as stored, leading tabs included
    QString pattern;      // "*.avi; *.bmp"
};

struct FileChoice {
    bool save = false;                    // save dialog, else open dialog (the file must exist)
    QString title;                        // "Save File", "Open File"
    QString filterDescription;            // as stored, leading tabs included; empty with pattern: no filter
    QString pattern;                      // "*.bmp"
    std::vector<FileFilter> moreFilters;  // entries after the first (which is preselected)
    QString defaultExtension;             // "bmp"
    QString prefilledName;                // empty: none
    QString startFolder;                  // empty: the working folder
    bool confirmOverwrite = true;         // save: ask before replacing an existing file
    // When given, the chooser sets it to the filter the user left selected:
    // 0 the first, 1 the first of moreFilters, and so on.
    int* chosenFilter = nullptr;
};

class UserDialogs {
public:
    virtual ~UserDialogs() = default;
    virtual MessageAnswer message(QWidget* owner, const QString& text, const QString& caption, MessageIcon icon,
                                  MessageButtons buttons) = 0;
    // The chosen path, or nothing when the user cancelled.
    virtual std::optional<QString> chooseFile(QWidget* owner, const FileChoice& choice) = 0;
};

// The dialogs in use: the real ones unless a test installed its own.
UserDialogs& userDialogs();
// The real dialogs (QMessageBox, QFileDialog), whatever is installed.
UserDialogs& widgetUserDialogs();
// Installs `dialogs` (not owned); null restores the fallback.
void setUserDialogs(UserDialogs* dialogs);
// What answers when nothing is installed: the real dialogs unless replaced
// (a test program replaces them so that no dialog ever waits for a person).
void setFallbackUserDialogs(UserDialogs* dialogs);

}  // namespace zolviewer
