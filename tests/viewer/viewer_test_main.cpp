// SPDX-License-Identifier: MIT
// Test entry: one QApplication for the process (offscreen platform), the
// simulated camera, and a fresh temporary working directory, which holds the
// settings file and the raw dump.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <filesystem>

#include "core/user_dialogs.h"

namespace {

// A dialog that no test answers fails the test instead of waiting for a person.
class UnansweredDialogs : public zolviewer::UserDialogs {
public:
    zolviewer::MessageAnswer message(QWidget*, const QString& text, const QString&, zolviewer::MessageIcon,
                                     zolviewer::MessageButtons) override {
        ADD_FAILURE() << "unanswered message box: " << text.toStdString();
        return zolviewer::MessageAnswer::Cancel;
    }
    std::optional<QString> chooseFile(QWidget*, const zolviewer::FileChoice& choice) override {
        ADD_FAILURE() << "unanswered file chooser: " << choice.title.toStdString();
        return std::nullopt;
    }
};

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("ZOL_DEVICE", "sim:fps=60", 1);
    char dir[] = "/tmp/zol_viewer_test.XXXXXX";
    if (!mkdtemp(dir) || chdir(dir) != 0) return 2;

    QApplication app(argc, argv);
    UnansweredDialogs unanswered;
    zolviewer::setFallbackUserDialogs(&unanswered);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();

    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return result;
}
