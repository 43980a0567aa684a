// SPDX-License-Identifier: MIT
#include "core/user_dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>
#include <algorithm>

namespace zolviewer {
namespace {

// A filter as the dialog takes it: the stored descriptions start with tab
// characters and show their pattern in brackets ("BMP File (*.bmp)"); the
// dialog gets the text before the brackets and the patterns of the filter,
// separated by spaces ("Media File (*.avi *.bmp)").
QString nameFilter(const QString& description, const QString& pattern) {
    QString label = description.trimmed();
    if (pattern.isEmpty()) return label;
    // Only the brackets of the patterns go: "Lossless video (Matroska/FFV1)" keeps its own.
    if (const qsizetype open = label.lastIndexOf("(*"); open >= 0) label = label.left(open).trimmed();
    const QStringList patterns = pattern.split(';', Qt::SkipEmptyParts);
    QStringList cleaned;
    for (const QString& p : patterns) cleaned << p.trimmed();
    return label + " (" + cleaned.join(' ') + ")";
}

// The extension of a filter's first pattern ("*.tif;*.tiff" -> "tif"), empty for none.
QString firstExtension(const QString& pattern) {
    const QString first = pattern.split(';', Qt::SkipEmptyParts).value(0).trimmed();
    return first.startsWith("*.") ? first.mid(2) : QString();
}

class WidgetDialogs : public UserDialogs {
public:
    MessageAnswer message(QWidget* owner, const QString& text, const QString& caption, MessageIcon icon,
                          MessageButtons buttons) override {
        QMessageBox box(owner);
        box.setWindowTitle(caption);
        box.setText(text);
        box.setIcon(icon == MessageIcon::Information ? QMessageBox::Information
                    : icon == MessageIcon::Warning   ? QMessageBox::Warning
                                                     : QMessageBox::Critical);
        box.setStandardButtons(buttons == MessageButtons::OkCancel ? QMessageBox::Ok | QMessageBox::Cancel
                                                                   : QMessageBox::Ok);
        return box.exec() == QMessageBox::Ok ? MessageAnswer::Ok : MessageAnswer::Cancel;
    }

    std::optional<QString> chooseFile(QWidget* owner, const FileChoice& choice) override {
        QFileDialog dialog(owner, choice.title,
                           choice.startFolder.isEmpty() ? QDir::currentPath() : choice.startFolder);
        dialog.setAcceptMode(choice.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dialog.setFileMode(choice.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        QStringList filters;
        std::vector<QString> patterns;  // each filter's, in the same order
        if (!choice.filterDescription.isEmpty() || !choice.pattern.isEmpty()) {
            filters << nameFilter(choice.filterDescription, choice.pattern);
            patterns.push_back(choice.pattern);
        }
        for (const FileFilter& f : choice.moreFilters) {
            filters << nameFilter(f.description, f.pattern);
            patterns.push_back(f.pattern);
        }
        if (!filters.isEmpty()) {
            dialog.setNameFilters(filters);
            dialog.selectNameFilter(filters.first());
        }
        if (!choice.confirmOverwrite) dialog.setOption(QFileDialog::DontConfirmOverwrite);
        dialog.setDefaultSuffix(choice.defaultExtension);
        if (!choice.prefilledName.isEmpty()) dialog.selectFile(choice.prefilledName);
        // Another file type chosen: the dialog gives a typed name's extension
        // the type's; a name without one gets it on saving.
        if (choice.save && filters.size() > 1)
            QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&](const QString& filter) {
                const qsizetype index = filters.indexOf(filter);
                if (index >= 0) dialog.setDefaultSuffix(firstExtension(patterns[size_t(index)]));
            });
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
        if (choice.chosenFilter) *choice.chosenFilter = std::max(0, int(filters.indexOf(dialog.selectedNameFilter())));
        return dialog.selectedFiles().first();
    }
};

// Process-wide: every layer asks its questions through userDialogs() on the
// user-interface thread, from modal code deep in the pages and commands; the
// test programs install their answerers here once for all of them.
WidgetDialogs widgetDialogs;
UserDialogs* current = nullptr;
UserDialogs* fallback = &widgetDialogs;

}  // namespace

UserDialogs& userDialogs() { return current ? *current : *fallback; }

UserDialogs& widgetUserDialogs() { return widgetDialogs; }

void setUserDialogs(UserDialogs* dialogs) { current = dialogs; }

void setFallbackUserDialogs(UserDialogs* dialogs) { fallback = dialogs ? dialogs : &widgetDialogs; }

}  // namespace zolviewer
