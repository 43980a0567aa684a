// SPDX-License-Identifier: MIT
#include "core/user_dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>

namespace zolviewer {
namespace {

// A filter as the dialog takes it: the stored descriptions start with tab
// characters and show their pattern in brackets ("BMP File (*.bmp)"); the
// dialog gets the text before the brackets and the patterns of the filter,
// separated by spaces ("Media File (*.avi *.bmp)").
QString nameFilter(const QString& description, const QString& pattern) {
    QString label = description.trimmed();
    if (pattern.isEmpty()) return label;
    if (const qsizetype open = label.indexOf('('); open >= 0) label = label.left(open).trimmed();
    const QStringList patterns = pattern.split(';', Qt::SkipEmptyParts);
    QStringList cleaned;
    for (const QString& p : patterns) cleaned << p.trimmed();
    return label + " (" + cleaned.join(' ') + ")";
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
        if (!choice.filterDescription.isEmpty() || !choice.pattern.isEmpty())
            filters << nameFilter(choice.filterDescription, choice.pattern);
        for (const FileFilter& f : choice.moreFilters) filters << nameFilter(f.description, f.pattern);
        if (!filters.isEmpty()) {
            dialog.setNameFilters(filters);
            dialog.selectNameFilter(filters.first());
        }
        if (!choice.confirmOverwrite) dialog.setOption(QFileDialog::DontConfirmOverwrite);
        dialog.setDefaultSuffix(choice.defaultExtension);
        if (!choice.prefilledName.isEmpty()) dialog.selectFile(choice.prefilledName);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
        return dialog.selectedFiles().first();
    }
};

WidgetDialogs widgetDialogs;
UserDialogs* current = nullptr;
UserDialogs* fallback = &widgetDialogs;

}  // namespace

UserDialogs& userDialogs() { return current ? *current : *fallback; }

void setUserDialogs(UserDialogs* dialogs) { current = dialogs; }

void setFallbackUserDialogs(UserDialogs* dialogs) { fallback = dialogs ? dialogs : &widgetDialogs; }

}  // namespace zolviewer
