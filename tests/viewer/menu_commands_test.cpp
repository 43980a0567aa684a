// SPDX-License-Identifier: MIT
// The main window's commands on the simulated camera: the messages of the
// EEPROM commands for each library result, the connection check, the capture
// toggle texts, the still request, the setting data files, the version box,
// the debug console and the keys that must do nothing.
#include <QAction>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QPointer>
#include <QRegularExpression>
#include <deque>
#include <filesystem>
#include <fstream>

#include "app/debug_console.h"
#include "app/main_menu.h"
#include "app/menu_commands.h"
#include "core/user_dialogs.h"
#include "imaging/live_session.h"
#include "pages/parameter_model.h"
#include "pages_session.h"
#include "params/setting_data.h"

using namespace zolviewer;
using namespace viewertest;

namespace {

// Answers every box with `answer` and every chooser with the next queued
// path (cancel when none is left), remembering what was asked.
class ScriptedDialogs : public UserDialogs {
public:
    struct Message {
        QString text, caption;
        MessageIcon icon;
        MessageButtons buttons;
    };
    // Both records grow in the order of asking until a test clears them, so `back()` is the latest
    // box or chooser.
    std::vector<Message> messages;
    std::vector<FileChoice> choices;
    std::deque<QString> paths;
    // One answer serves all boxes until the test changes it.
    MessageAnswer answer = MessageAnswer::Ok;

    MessageAnswer message(QWidget*, const QString& text, const QString& caption, MessageIcon icon,
                          MessageButtons buttons) override {
        messages.push_back({text, caption, icon, buttons});
        return answer;
    }
    std::optional<QString> chooseFile(QWidget*, const FileChoice& choice) override {
        choices.push_back(choice);
        if (paths.empty()) return std::nullopt;
        // Copied before the pop, which destroys the queue's own string.
        QString p = paths.front();
        paths.pop_front();
        return p;
    }
};

// Library results the EEPROM commands see, set per case.
int fakeResult = 0;
// Ignores its argument and reads fakeResult when called, so the fakes are installed once and each
// case only sets the variable.
int fake(int) { return fakeResult; }

}  // namespace

// Runs the window's commands with ScriptedDialogs in place of real boxes, so a command that asks
// something gets its answer at once and the test can check what was asked. Tests start the viewer
// themselves, each with the camera it needs, then call run() with a command id.
class MenuCommands : public PagesSession {
protected:
    void SetUp() override {
        PagesSession::SetUp();
        // Installed before a test body starts the viewer, so even the first box goes to the
        // script.
        setUserDialogs(&dialogs);
    }
    void TearDown() override {
        // The base tears down first, so a box raised meanwhile still reaches the script. The
        // pointer is then cleared before `dialogs` is destroyed with the fixture.
        PagesSession::TearDown();
        setUserDialogs(nullptr);
    }
    void run(int id) { window->runCommand(id); }
    // Empty when no box was shown, so a comparison fails cleanly instead of reading the back of an
    // empty vector.
    QString lastText() const { return dialogs.messages.empty() ? QString() : dialogs.messages.back().text; }
    QString buttonText(int p, int id) const {
        // The cast gives null for a missing control as well as for one that is not a button; both
        // read as an empty text.
        auto* b = qobject_cast<QAbstractButton*>(pageAt(p)->control(id));
        return b ? b->text() : QString();
    }
    QString menuText(int id) const {
        // Menu actions carry their command id in decimal as object name, which is how they are
        // found here.
        QAction* a = window->menuBar()->findChild<QAction*>(QString::number(id));
        return a ? a->text() : QString();
    }

    ScriptedDialogs dialogs;
};

TEST_F(MenuCommands, EepromCommandMessagesForEachResult) {
    startSettled();
    // Replaced after the start, so only the commands below meet the fakes. All five entries are
    // the same function, so the message can differ only by command and result.
    window->eepromCalls = {fake, fake, fake, fake, fake};
    // These two are compared by address further down, not by content; that works because each row
    // copies one of the two pointers.
    const char* const kInfo = "i";
    const char* const kWarn = "w";
    // Results 2, 5 and 7 mean "nothing stored" for the two load commands and give an information
    // box. For the saves and the clear, any nonzero result listed is an error with a warning icon.
    const struct {
        int command;
        int result;
        const char* text;
        const char* icon;
    } cases[] = {
        {kCmdLoadParameter, 0, "Load Parameter : Complete.", kInfo},
        {kCmdLoadParameter, 1, "Load Parameter : Error!", kWarn},
        {kCmdLoadParameter, 2, "No Saved Parameter Found in EEPROM.", kInfo},
        {kCmdLoadParameter, 5, "No Saved Parameter Found in EEPROM.", kInfo},
        {kCmdLoadParameter, 7, "No Saved Parameter Found in EEPROM.", kInfo},
        {kCmdLoadParameter, -1, "Load Parameter : Error!", kWarn},
        {kCmdSaveParameter, 0, "Save Parameter : Complete.", kInfo},
        {kCmdSaveParameter, 1, "Save Parameter : Error!", kWarn},
        {kCmdSaveParameter, 2, "Save Parameter : Error!", kWarn},
        {kCmdSaveParameter, 5, "Save Parameter : Error!", kWarn},
        {kCmdSaveParameter, 7, "Save Parameter : Error!", kWarn},
        {kCmdLoadDefault, 0, "Load Default Parameter : Complete.", kInfo},
        {kCmdLoadDefault, 1, "Load Default Parameter : Error!", kWarn},
        {kCmdLoadDefault, 2, "No Default Parameter Found in EEPROM.\nUse Application Default Setting.", kInfo},
        {kCmdLoadDefault, 5, "No Default Parameter Found in EEPROM.\nUse Application Default Setting.", kInfo},
        {kCmdLoadDefault, 7, "No Default Parameter Found in EEPROM.\nUse Application Default Setting.", kInfo},
        {kCmdSaveDefault, 0, "Save Parameter as Default : Complete.", kInfo},
        {kCmdSaveDefault, 1, "Save Parameter as Default : Error!", kWarn},
        {kCmdSaveDefault, 2, "Save Parameter as Default : Error!", kWarn},
        {kCmdSaveDefault, 5, "Save Parameter as Default : Error!", kWarn},
        {kCmdSaveDefault, 7, "Save Parameter as Default : Error!", kWarn},
        {kCmdClearDefault, 0, "Clear Default Parameter : Complete.", kInfo},
        {kCmdClearDefault, 1, "Clear Default Parameter : Error!", kWarn},
        {kCmdClearDefault, 2, "Clear Default Parameter : Error!", kWarn},
        {kCmdClearDefault, 5, "Clear Default Parameter : Error!", kWarn},
        {kCmdClearDefault, 7, "Clear Default Parameter : Error!", kWarn},
    };
    for (const auto& c : cases) {
        fakeResult = c.result;
        // Each case has to show exactly one box of its own, so the earlier ones are dropped.
        dialogs.messages.clear();
        run(c.command);
        // Fatal, because the checks after it read the first message.
        ASSERT_EQ(dialogs.messages.size(), 1u) << c.command << " " << c.result;
        EXPECT_EQ(dialogs.messages[0].text, c.text) << c.command << " " << c.result;
        EXPECT_EQ(dialogs.messages[0].caption, "Message");
        EXPECT_EQ(dialogs.messages[0].icon, c.icon == kInfo ? MessageIcon::Information : MessageIcon::Warning);
    }
}

// Without a stored default the application's defaults reach both pages and the camera.
TEST_F(MenuCommands, LoadDefaultWithoutStoredDefaultsPutsTheApplicationsOwn) {
    startSettled();
    // Both sliders are moved off the values expected later (0 and 128), so the test cannot pass by
    // nothing happening.
    moveSlider(picture()->slider(PictureSlider::BlackLevel), 90);
    moveSlider(calibration()->slider(CalibrationSlider::Threshold), 7);
    // Makes sure no stored default is found by the load that follows.
    run(kCmdClearDefault);
    run(kCmdLoadDefault);
    EXPECT_EQ(lastText(), "No Default Parameter Found in EEPROM.\nUse Application Default Setting.");
    EXPECT_EQ(picture()->slider(PictureSlider::BlackLevel)->value(), 0);
    // The test never moves this slider itself; it has to agree with the picture page's black
    // level, which was at 90.
    EXPECT_EQ(calibration()->slider(CalibrationSlider::BlackLevel)->value(), 0);
    EXPECT_EQ(calibration()->slider(CalibrationSlider::Threshold)->value(), 128);
    // Starts at a value the check rejects, so a call that succeeds without filling it in is
    // noticed.
    int v = -1;
    EXPECT_EQ(ZOL_Get_BlackLevel(&v), 0);
    EXPECT_EQ(v, 0);
}

TEST_F(MenuCommands, CommandsThatNeedACameraSayThereIsNone) {
    // This test does not create the path named here, and the commands below must find no camera.
    startViewer("sim:fps=60,present=" + (std::filesystem::current_path() / "absent").string());
    for (int id : {kCmdVideoCapture, kCmdStillCapture, kCmdSaveCsv, kCmdLoadParameterFile, kCmdSaveParameterFile}) {
        dialogs.messages.clear();
        run(id);
        ASSERT_EQ(dialogs.messages.size(), 1u) << id;
        EXPECT_EQ(dialogs.messages[0].text, "No Connected Camera!") << id;
        EXPECT_EQ(dialogs.messages[0].icon, MessageIcon::Warning);
        // The refusal comes before any file is asked for, so the user does not pick a name in
        // vain.
        EXPECT_TRUE(dialogs.choices.empty()) << id;
    }
    // No request may stay queued either, or it could be served once a camera appears.
    EXPECT_EQ(program->stillCapture.pending(), 0);
    EXPECT_EQ(program->csvExport.active(), 0);
}

TEST_F(MenuCommands, VideoCaptureToggleTexts) {
    startSettled();
    // The idle state shows in four places that must agree: the menu, the same button on both pages
    // and the status text. It is checked after a cancelled start and again after a real stop.
    auto idle = [&] {
        EXPECT_EQ(menuText(kCmdVideoCapture), "Start Video Capture");
        EXPECT_EQ(buttonText(0, 3004), "Video Capture");
        EXPECT_EQ(buttonText(1, 3004), "Video Capture");
        EXPECT_EQ(picture()->statusText()->text(), "LIVE");
    };
    // Start answered with Cancel: no file chooser, nothing changes.
    dialogs.answer = MessageAnswer::Cancel;
    // The box asks with the same words as the menu item, and Cancel must leave the texts alone.
    run(kCmdVideoCapture);
    EXPECT_EQ(lastText(), "Start Video Capture");
    EXPECT_EQ(dialogs.messages.back().buttons, MessageButtons::OkCancel);
    idle();

    // A recording running: Stop answered with Cancel keeps it and its texts.
    showVideoCaptureState(*window, true);
    // No recording is started through the menu; the flag is set here and the texts just above.
    // That way the cancelled stop is judged on leaving both as they were.
    program->videoCapture.setActiveForTest(true);
    run(kCmdVideoCapture);
    EXPECT_EQ(lastText(), "Stop Video Capture");
    EXPECT_TRUE(program->videoCapture.videoCaptureActive());
    EXPECT_EQ(menuText(kCmdVideoCapture), "Stop Video Capture");
    EXPECT_EQ(buttonText(0, 3004), "Stop Capture");
    EXPECT_EQ(buttonText(1, 3004), "Stop Capture");
    EXPECT_EQ(picture()->statusText()->text(), "LIVE (REC)");
    // Stop answered with OK ends it and shows the idle texts.
    dialogs.answer = MessageAnswer::Ok;
    // The same command id as before: whether it starts or stops depends on the active flag at that
    // moment.
    run(kCmdVideoCapture);
    EXPECT_FALSE(program->videoCapture.videoCaptureActive());
    idle();
}

TEST_F(MenuCommands, StillCaptureTwiceBeforeAFrameKeepsOneRequestAndTheLastPath) {
    startSettled();
    live().stopDisplayThread();  // no frame is taken meanwhile
    // One path for each run; the second request replaces the name of the first instead of queuing
    // behind it.
    dialogs.paths = {"/tmp/first.bmp", "/tmp/second.bmp"};
    run(kCmdStillCapture);
    run(kCmdStillCapture);
    EXPECT_EQ(program->stillCapture.pending(), 1);
    EXPECT_EQ(program->stillCapture.fileName(), "/tmp/second.bmp");
    // The chooser opens both times, so a pending request does not block a new choice of name.
    ASSERT_EQ(dialogs.choices.size(), 2u);
    const FileChoice& c = dialogs.choices[0];
    EXPECT_TRUE(c.save);
    EXPECT_EQ(c.title, "Save File");
    // The description is led by ten tab characters, which belong to the expected text.
    EXPECT_EQ(c.filterDescription, QString(10, '\t') + " BMP File (*.bmp)");
    EXPECT_EQ(c.pattern, "*.bmp");
    EXPECT_EQ(c.defaultExtension, "bmp");
    // The time-stamped name: 2026-03-05_09-07-02_041.bmp
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d_\\d{3}\\.bmp$")
                    .match(c.prefilledName)
                    .hasMatch())
        << c.prefilledName.toStdString();
}

TEST_F(MenuCommands, SaveAsCsvStartsTheExportAndGreysItsControls) {
    startSettled();
    // The controls checked below are on page 1.
    selectTab(1);
    live().stopDisplayThread();  // the export stays pending
    dialogs.paths = {"/tmp/luma.csv"};
    run(kCmdSaveCsv);
    EXPECT_EQ(program->csvExport.active(), 1);
    // No frame has been taken yet, so the count left is still the full one.
    EXPECT_EQ(program->csvExport.framesLeft(), program->csvExport.frameCount());
    // The menu item and the three page controls are greyed together, so a second export cannot be
    // started from either place while one is active.
    EXPECT_FALSE(window->menuBar()->findChild<QAction*>("40010")->isEnabled());
    for (int id : {7018, 7020, 7019}) EXPECT_FALSE(enabled(1, id)) << id;
    ASSERT_EQ(dialogs.choices.size(), 1u);
    EXPECT_EQ(dialogs.choices[0].defaultExtension, "csv");
}

// Save, change, load: the camera and both pages show the saved values again;
// a file with a wrong value says so and changes nothing.
TEST_F(MenuCommands, SettingDataFilesThroughTheMenu) {
    // Started with the trace, because the last part has to show that a refused file sends no
    // writes to the camera.
    startTraced();
    ASSERT_TRUE(spinUntil(cameraConnected));
    settle();
    moveSlider(picture()->slider(PictureSlider::BlackLevel), 77);
    // Index 2 of this list comes back below as the gamma choice on both pages.
    choose(0, 4107, 2);
    const std::string file = (std::filesystem::current_path() / "set.zol").string();
    dialogs.paths = {QString::fromStdString(file)};
    run(kCmdSaveParameterFile);
    EXPECT_EQ(lastText(), "Save Parameter : Complete.");
    ASSERT_EQ(dialogs.choices.size(), 1u);
    EXPECT_EQ(dialogs.choices[0].filterDescription, QString(10, '\t') + " ZOL Setting Data (*.zol)");
    EXPECT_TRUE(dialogs.choices[0].prefilledName.endsWith(".zol"));

    // Both settings are moved off the saved ones (77 to 5, index 2 to 0), so a load that does
    // nothing would be noticed.
    moveSlider(picture()->slider(PictureSlider::BlackLevel), 5);
    choose(0, 4107, 0);
    dialogs.paths = {QString::fromStdString(file)};
    run(kCmdLoadParameterFile);
    EXPECT_EQ(lastText(), "Load Parameter : Complete.");
    // The choosers of the save and the load are both recorded; the last one is the load's.
    EXPECT_FALSE(dialogs.choices.back().save);
    EXPECT_EQ(dialogs.choices.back().title, "Open File");
    EXPECT_TRUE(dialogs.choices.back().prefilledName.isEmpty());
    EXPECT_EQ(picture()->slider(PictureSlider::BlackLevel)->value(), 77);
    EXPECT_EQ(calibration()->slider(CalibrationSlider::BlackLevel)->value(), 77);
    EXPECT_EQ(picture()->list(PictureList::Gamma)->currentIndex(), 2);
    EXPECT_EQ(calibration()->list(CalibrationList::GammaMode)->currentIndex(), 2);

    // A hand-edited file with a value out of range: error, nothing sent.
    std::ifstream in(file, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // Each of the three passes moves just behind the next newline, so the result is the offset
    // where the fourth line begins. With "a\nbb\nc\nd" it goes 0, 2, 5, 7.
    const size_t line5 = [&] {
        size_t p = 0;
        for (int n = 1; n < 4; ++n) p = text.find('\n', p) + 1;
        return p;
    }();
    // Only the characters before the newline are replaced, so the other lines keep their places
    // and this one value is what the load rejects.
    text.replace(line5, text.find('\n', line5) - line5, "99999999");
    // The temporary stream closes at the end of the statement, so the whole text is on disk before
    // the load reads it.
    std::ofstream(file, std::ios::binary) << text;
    // 12 differs from the saved 77, so a partly applied file would show. The trace mark is taken
    // after the move, which keeps the slider's own writes out of the count.
    moveSlider(picture()->slider(PictureSlider::BlackLevel), 12);
    const auto mark = traceMark();
    dialogs.paths = {QString::fromStdString(file)};
    run(kCmdLoadParameterFile);
    EXPECT_EQ(lastText(), "Load Parameter : Error!");
    EXPECT_EQ(dialogs.messages.back().icon, MessageIcon::Warning);
    // Nothing may be sent, not even the good values that stand before the bad line.
    EXPECT_TRUE(writesSince(mark).empty());
    EXPECT_EQ(picture()->slider(PictureSlider::BlackLevel)->value(), 12);
    // Asks the library as well as the slider: the refused file must leave the value set by hand in
    // place.
    int v = 0;
    EXPECT_EQ(ZOL_Get_BlackLevel(&v), 0);
    EXPECT_EQ(v, 12);
}

TEST_F(MenuCommands, VersionBoxShowsBothVersions) {
    startViewer();
    run(kCmdVersion);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].caption, "info");
    unsigned int api = 0;
    ZOL_GetVersion(&api);
    // The API version packs four numbers into one word, highest byte first: 0x01000100 reads as
    // 1.0.1.0. Each application number is cut to its low byte.
    const QString expected = QString("App Version %1.%2.%3.%4\nAPI Version %5.%6.%7.%8\n")
                                 .arg(window->program().appVersion.major & 0xFF)
                                 .arg(window->program().appVersion.minor & 0xFF)
                                 .arg(window->program().appVersion.build & 0xFF)
                                 .arg(window->program().appVersion.revision & 0xFF)
                                 .arg(api >> 24)
                                 .arg((api >> 16) & 0xFF)
                                 .arg((api >> 8) & 0xFF)
                                 .arg(api & 0xFF);
    EXPECT_EQ(dialogs.messages[0].text, expected);
    // Pins the actual numbers too; the comparison above would follow whatever versions the program
    // and library report.
    EXPECT_EQ(expected, "App Version 1.0.1.1\nAPI Version 1.0.1.0\n");
}

TEST_F(MenuCommands, DebugOpensOneConsoleThatRemembersTheSlaveAddress) {
    // Written before the start, so the viewer comes up with these settings.
    writeSettings("[ZOL_Viewer]\nWindowMode=0\nExpertMode=1\n");
    startViewer();
    run(kCmdDebug);
    DebugConsole* first = window->debugConsole();
    ASSERT_NE(first, nullptr);
    run(kCmdDebug);
    // A second command must come back to the open console, not make another.
    EXPECT_EQ(window->debugConsole(), first);
    EXPECT_EQ(first->windowTitle(), "Debug");
    EXPECT_EQ(first->field(2001)->text(), "58");
    EXPECT_EQ(first->field(2003)->text(), "2");
    EXPECT_EQ(first->field(2010)->text(), "4000");
    // More than an address holds: of 0x1D0 the low seven bits remain, 0x1D0 & 0x7F = 0x50, and the
    // field shows 50 after the click.
    first->field(2001)->setText("1D0");
    qobject_cast<QAbstractButton*>(first->findChild<QWidget*>("3002"))->click();
    EXPECT_EQ(first->field(2001)->text(), "50");
    first->close();
    QApplication::processEvents();
    // Qt's processEvents does not by itself carry out deletions deferred with deleteLater, so they
    // are delivered here. Without this the closed console could still exist at the next check.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window->debugConsole(), nullptr);
    run(kCmdDebug);
    ASSERT_NE(window->debugConsole(), nullptr);
    // This is a new console, so the address must have been kept somewhere that outlives the first
    // one; a fresh start shows 58.
    EXPECT_EQ(window->debugConsole()->field(2001)->text(), "50");
    window->debugConsole()->close();
}

// The console's commands are its buttons: Escape leaves it open; its close
// box closes it.
TEST_F(MenuCommands, EscapeLeavesTheDebugConsoleOpen) {
    writeSettings("[ZOL_Viewer]\nWindowMode=0\nExpertMode=1\n");
    startViewer();
    run(kCmdDebug);
    // QPointer turns null when the object is destroyed, so the console can be tested after it may
    // have gone.
    QPointer<DebugConsole> console = window->debugConsole();
    ASSERT_NE(console, nullptr);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Sent to a field inside the console, as when typing there. A key the field does not accept
    // goes on to its parents, where a dialog would normally close on Escape.
    QApplication::sendEvent(console->field(2001), &press);
    QApplication::processEvents();
    // Carries out any pending deletion first; otherwise a console closed by Escape could still
    // look alive.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Fatal, because the next lines use the console.
    ASSERT_FALSE(console.isNull()) << "Escape closed the console";
    EXPECT_TRUE(console->isVisible());
    console->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(console.isNull()) << "the close box did not close it";
}

TEST_F(MenuCommands, EnterAndEscapeDoNothing) {
    startViewer();
    for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        // A fresh event for each key, since the accepted flag stays on an event once set.
        // sendEvent does not take ownership, so it can live on the stack.
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(window, &press);
    }
    // Lets anything the keys have queued, such as a close, happen before the window is checked.
    QApplication::processEvents();
    EXPECT_TRUE(window->isVisible());
    // No key may have set off a command that shows a box.
    EXPECT_TRUE(dialogs.messages.empty());
}
