#include "core/user_dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>

namespace zolviewer {
namespace {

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
        QFileDialog dialog(owner, choice.title, choice.startFolder.isEmpty() ? QDir::currentPath() : choice.startFolder);
        dialog.setAcceptMode(choice.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dialog.setFileMode(choice.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        // The stored descriptions start with tab characters and carry their
        // pattern in brackets ("BMP File (*.bmp)").
        QString filter = choice.filterDescription.trimmed();
        if (!filter.contains('(') && !choice.pattern.isEmpty()) filter += " (" + choice.pattern + ")";
        if (!filter.isEmpty()) dialog.setNameFilter(filter);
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
