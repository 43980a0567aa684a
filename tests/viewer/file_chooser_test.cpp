// SPDX-License-Identifier: MIT
// The real file chooser offering more than one file type, driven as a user
// would on the offscreen platform: the types as the dialog lists them, the
// name following the type chosen, and the type told back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

#include "core/user_dialogs.h"

using namespace zolviewer;

TEST(FileChooser, TheChosenTypeNamesTheFileAndIsToldBack) {
    struct Case {
        const char* prefilled;
        int type;               // the entry the user picks
        const char* nameShown;  // the name field after picking it
        const char* chosen;     // the file the chooser answers
    };
    const Case cases[] = {
        {"shot.bmp", 2, "shot.tif", "shot.tif"},  // the offered name takes the type's extension
        {"notes", 1, "notes", "notes.png"},       // a name without one gets it on saving
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const Case& k : cases) {
        SCOPED_TRACE(k.prefilled);
        FileChoice c;
        c.save = true;
        c.title = "Save File";
        c.filterDescription = QString(10, '\t') + " BMP File (*.bmp)";
        c.pattern = "*.bmp";
        c.moreFilters = {{"16-bit PNG", "*.png"}, {"16-bit TIFF", "*.tif;*.tiff"}};
        c.defaultExtension = "bmp";
        c.prefilledName = k.prefilled;
        c.startFolder = dir.path();
        int chosen = -1;
        c.chosenFilter = &chosen;

        QStringList listed;
        QString nameShown;
        bool seen = false;
        QTimer user;
        QObject::connect(&user, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr || seen) return;
            seen = true;
            listed = dialog->nameFilters();
            auto* types = dialog->findChild<QComboBox*>("fileTypeCombo");
            auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
            if (types == nullptr || name == nullptr) {
                dialog->reject();
                return;
            }
            types->setCurrentIndex(k.type);
            emit types->activated(k.type);
            emit types->textActivated(types->itemText(k.type));
            nameShown = name->text();
            QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
        });
        user.start(20);
        const std::optional<QString> path = widgetUserDialogs().chooseFile(nullptr, c);
        user.stop();

        ASSERT_TRUE(seen) << "no chooser came";
        EXPECT_EQ(listed, QStringList({"BMP File (*.bmp)", "16-bit PNG (*.png)", "16-bit TIFF (*.tif *.tiff)"}));
        EXPECT_EQ(nameShown, k.nameShown);
        ASSERT_TRUE(path.has_value()) << "the chooser was cancelled (no type list or name field)";
        EXPECT_EQ(*path, QDir(dir.path()).filePath(k.chosen));
        EXPECT_EQ(chosen, k.type);
    }
}

// A type whose own name has brackets keeps them; only the patterns' go.
TEST(FileChooser, ATypeKeepsTheBracketsOfItsName) {
    FileChoice c;
    c.save = true;
    c.filterDescription = QString(7, '\t') + " AVI File (*.avi)";
    c.pattern = "*.avi";
    c.moreFilters = {{"Lossless video (Matroska/FFV1)", "*.mkv"}};
    QStringList listed;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            listed = dialog->nameFilters();
            dialog->reject();
        }
    });
    user.start(20);
    EXPECT_FALSE(widgetUserDialogs().chooseFile(nullptr, c).has_value());
    user.stop();
    EXPECT_EQ(listed, QStringList({"AVI File (*.avi)", "Lossless video (Matroska/FFV1) (*.mkv)"}));
}
