// SPDX-License-Identifier: MIT
#include "app/menu_commands.h"

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QMenuBar>
#include <QMetaObject>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

#include "ZOL_API.h"
#include "app/main_menu.h"
#include "app/main_window.h"
#include "app/program.h"
#include "core/timestamp_name.h"
#include "core/user_dialogs.h"
#include "core/viewer_log.h"
#include "core/viewer_state.h"
#include "formats/file_format.h"
#include "formats/lossless_recording.h"
#include "imaging/video_capture.h"
#include "pages/calibration_page.h"
#include "pages/camera_readback.h"
#include "pages/control_ids.h"
#include "pages/page_set.h"
#include "pages/picture_page.h"
#include "pages/playback.h"
#include "params/eeprom_commands.h"
#include "params/setting_data.h"

namespace zolviewer {
namespace {

// Carries out the commands of the menu and the page buttons, all of which enter through
// handleMenuCommand. Most commands check for a camera, ask for a file or a confirmation, and hand
// the work to an object of the program; a cancelled dialog ends the command without a message.
// Recording and CSV export outlast their command, so the controls they disable are given back
// later, through handlers the main window installs. The menu entry and the buttons on both pages
// must show the same recording state, and showVideoCaptureState keeps them in step.
const char* const kMessageCaption = "Message";

void tell(QWidget* owner, const QString& text, MessageIcon icon = MessageIcon::Information) {
    userDialogs().message(owner, text, kMessageCaption, icon, MessageButtons::Ok);
}

// Any answer other than Ok counts as a refusal.
bool confirmed(QWidget* owner, const char* question) {
    return userDialogs().message(owner, question, kMessageCaption, MessageIcon::Information,
                                 MessageButtons::OkCancel) == MessageAnswer::Ok;
}

// The connection check of the commands that need a camera.
bool cameraConnected(QWidget* owner) {
    int status = 0;
    // The call has to return 0 and bit 0 of the status has to be set: a status of 3 passes, a
    // status of 2 does not.
    if (ZOL_GetStatus(&status) == 0 && (status & 1)) return true;
    tell(owner, "No Connected Camera!", MessageIcon::Warning);
    return false;
}

// A file chooser of the commands: title, filter, extension, and for a save
// dialog the time-stamped default name.
FileChoice chooser(bool save, const char* description, const char* extension) {
    FileChoice c;
    c.save = save;
    c.title = save ? "Save File" : "Open File";
    c.filterDescription = chooserFilter(description);
    c.pattern = QString("*.") + extension;
    c.defaultExtension = extension;
    // Only a save dialog gets a name; when opening, the name stays empty.
    if (save) c.prefilledName = QString::fromStdString(makeTimestampName()) + "." + extension;
    return c;
}

// An empty result means no file was chosen, and the callers then return without a message.
std::optional<QString> choose(QWidget* owner, bool save, const char* description, const char* extension) {
    return userDialogs().chooseFile(owner, chooser(save, description, extension));
}

// The still's types after the BMP of the chooser, in its order.
struct StillType {
    const char* description;
    // Several patterns for one type are separated by semicolons.
    const char* pattern;
    zolformats::FileFormat format;
};
// The order is that of the chooser's extra filters, which chooseStill fills from this table.
// Filter 0 is the BMP, so filter n stands for entry n - 1.
constexpr StillType kExactStillTypes[] = {
    {"16-bit PNG", "*.png", zolformats::FileFormat::Png},
    {"16-bit TIFF", "*.tif;*.tiff", zolformats::FileFormat::Tiff},
};

// The still's file and format: the extension decides when it names a still
// format, else the type chosen in the chooser.
std::optional<std::pair<std::string, zolformats::FileFormat>> chooseStill(QWidget* owner) {
    FileChoice c = chooser(true, "BMP File (*.bmp)", "bmp");
    for (const StillType& t : kExactStillTypes) c.moreFilters.push_back({t.description, t.pattern});
    int chosen = 0;
    // The chooser writes the index of the selected filter into this local variable; it stays 0,
    // the BMP type, if nothing is written.
    c.chosenFilter = &chosen;
    const std::optional<QString> path = userDialogs().chooseFile(owner, c);
    if (!path) return std::nullopt;
    // The range check keeps the table access valid: 2 gives entry 1, TIFF, while 0 or any index
    // past the table falls back to BMP.
    const zolformats::FileFormat typed = chosen >= 1 && size_t(chosen) <= std::size(kExactStillTypes)
                                             ? kExactStillTypes[chosen - 1].format
                                             : zolformats::FileFormat::Bmp;
    const std::string file = path->toStdString();
    return std::make_pair(file, zolformats::chosenFormat(file, zolformats::kStillExtensions, typed));
}

// The video's types after the AVI of the chooser, in its order, each a
// lossless Matroska file of one codec; a .mkv name under the AVI type gets
// the default for the view.
struct LosslessType {
    const char* description;
    // Used only when the file turns out to be Matroska.
    zolformats::LosslessCodec codec;
};
// As with the stills, filter n stands for entry n - 1. Both the filter list and the range check in
// chooseVideo follow the table's size, so a new row needs no change there.
constexpr LosslessType kLosslessTypes[] = {
    {"Lossless video (Matroska/FFVHuff)", zolformats::LosslessCodec::Ffvhuff},
    {"Lossless video, smallest, slower (Matroska/FFV1)", zolformats::LosslessCodec::Ffv1},
    {"Uncompressed video (Matroska)", zolformats::LosslessCodec::Raw},
};

// The video's file and format: the extension decides between AVI and
// Matroska, else the type chosen; a lossless type also names the codec.
std::optional<std::pair<std::string, RecordingFormat>> chooseVideo(QWidget* owner) {
    // Filled in by hand rather than through chooser, because the filter text has seven leading
    // tabs instead of ten and the dialog starts in the current folder.
    FileChoice c;
    c.save = true;
    c.title = "Save File";
    c.filterDescription = QString(7, '\t') + " AVI File (*.avi)";
    c.pattern = "*.avi";
    for (const LosslessType& type : kLosslessTypes) c.moreFilters.push_back({type.description, "*.mkv"});
    c.defaultExtension = "avi";
    c.prefilledName = QString::fromStdString(makeTimestampName()) + ".avi";
    c.startFolder = ".";
    int chosen = 0;
    c.chosenFilter = &chosen;
    const std::optional<QString> path = userDialogs().chooseFile(owner, c);
    if (!path) return std::nullopt;
    const bool losslessType = chosen >= 1 && size_t(chosen) <= std::size(kLosslessTypes);
    const std::string file = path->toStdString();
    RecordingFormat format;
    format.file = zolformats::chosenFormat(file, zolformats::kRecordingExtensions,
                                           chosen >= 1 ? zolformats::FileFormat::Mkv : zolformats::FileFormat::Avi);
    // The codec is taken from the table only if both the file and the chosen type are Matroska.
    // Filter 2 with a .mkv name gives FFV1; a .mkv name under filter 0 leaves the codec at its
    // initial value, as does an AVI file.
    if (format.file == zolformats::FileFormat::Mkv && losslessType) format.codec = kLosslessTypes[chosen - 1].codec;
    return std::make_pair(file, format);
}

// A result of the library's EEPROM commands, with the texts params/ keeps.
void eepromCommand(MainWindow& window, int id) {
    using zolparams::EepromCommand;
    using zolparams::EepromOutcome;
    // Shows the result and returns the outcome, so the switch below can decide what the pages
    // need. The message therefore comes before any refresh. Only an error gets the warning icon; a
    // missing stored set is reported as information.
    auto report = [&](EepromCommand command, int code) {
        const zolparams::LibraryResult result(code);
        const EepromOutcome outcome = zolparams::eepromOutcome(command, result);
        tell(&window, zolparams::eepromMessage(command, result),
             outcome == EepromOutcome::Error ? MessageIcon::Warning : MessageIcon::Information);
        return outcome;
    };
    const EepromParameterCalls& calls = window.eepromCalls;
    PageSet& pages = window.program().pages;
    auto resetPicture = [&pages] {
        // The pointer is loaded once into a local, so the null test and the call use the same
        // page.
        if (PicturePage* picture = pages.picture.load()) picture->resetToDefaults();
    };
    // The argument is passed straight on: 0 when the defaults were loaded from the camera, 1 when
    // none were stored.
    auto resetCalibration = [&pages](int full) {
        if (CalibrationPage* calibration = pages.calibration.load()) calibration->resetToDefaults(full);
    };
    switch (id) {
    case kCmdLoadParameter:
        // A successful load changes values in the camera, so the pages have to read them again.
        // After any other outcome they stay as they are.
        if (report(EepromCommand::Load, calls.load(0)) == EepromOutcome::Done) refreshAllFromCamera(pages);
        break;
    case kCmdSaveParameter: report(EepromCommand::Save, calls.save(0)); break;
    case kCmdLoadDefault: {
        // Two outcomes lead to more work. When nothing is stored, both pages go back to their own
        // defaults; when the load succeeded, only the Calibration page is reset. In both cases the
        // refresh comes after the reset, so what the camera reports is shown last. An error leaves
        // the pages untouched.
        const EepromOutcome outcome = report(EepromCommand::LoadDefault, calls.loadDefault(0));
        if (outcome == EepromOutcome::Done) {
            resetCalibration(0);
            refreshAllFromCamera(pages);
        } else if (outcome == EepromOutcome::NothingStored) {
            resetPicture();
            resetCalibration(1);
            refreshAllFromCamera(pages);
        }
        break;
    }
    case kCmdSaveDefault: report(EepromCommand::SaveDefault, calls.saveDefault(0)); break;
    case kCmdClearDefault: report(EepromCommand::ClearDefault, calls.clearDefault(0)); break;
    default: break;
    }
}

QString versionText(const AppVersion& a) {
    unsigned int api = 0;
    ZOL_GetVersion(&api);
    char text[512];
    std::snprintf(text, sizeof text, "App Version %d.%d.%d.%d\nAPI Version %d.%d.%d.%d\n", a.major & 0xFF,
                  a.minor & 0xFF, a.build & 0xFF, a.revision & 0xFF, int((api >> 24) & 0xFF), int((api >> 16) & 0xFF),
                  int((api >> 8) & 0xFF), int(api & 0xFF));
    return QString::fromLatin1(text);
}

// The capture's menu entry and both pages' "Video Capture" buttons.
void enableVideoCaptureCommand(MainWindow& window, bool enabled) {
    // The menu entry and the buttons change together, since each of them starts the same command.
    window.setCommandEnabled(kCmdVideoCapture, enabled);
    for (int p = 0; p < 2; ++p)
        if (TabPage* page = window.page(p)) page->setControlsEnabled({ids::kVideoCaptureButton}, enabled);
}

// What a stopped recording gives back once its file is complete: "Display
// Boundary Pixels", the capture command and the idle texts.
void showVideoCaptureStopped(MainWindow& window) {
    window.setCommandEnabled(kCmdBoundaryPixels, true);
    showVideoCaptureState(window, false);
}

void videoCaptureCommand(MainWindow& window) {
    VideoCapture& capture = window.program().videoCapture;
    // One command both starts and stops. Stopping comes first and needs no camera, so a recording
    // can still be ended after the camera is gone.
    if (capture.videoCaptureActive()) {
        if (!confirmed(&window, "Stop Video Capture")) return;
        // The capture thread completes the file on its own; until it reports
        // its end (videoCaptureFinished) the capture cannot be started again
        // and the picture size cannot change. A file already closed (after a
        // failed write) has nothing to wait for.
        capture.stop();
        // While the thread is still completing the file, the command is disabled and "Display
        // Boundary Pixels" stays disabled too; videoCaptureFinished gives both back.
        if (capture.captureRunning())
            enableVideoCaptureCommand(window, false);
        else
            showVideoCaptureStopped(window);
        return;
    }
    if (!cameraConnected(&window)) return;
    if (!confirmed(&window, "Start Video Capture")) return;
    // The picture size cannot change during a recording.
    window.setCommandEnabled(kCmdBoundaryPixels, false);
    // The save chooser belongs to the live page, as the still's does.
    TabPage* liveTab = window.program().pages.liveTabPage();
    const auto video = chooseVideo(liveTab ? static_cast<QWidget*>(liveTab) : &window);
    // Cancelled: no file, no message.
    if (video) capture.start(video->first, video->second);
    // The state of the capture is asked rather than assumed, which covers a cancelled chooser and
    // a start that did not take effect in the same way: the boundary command comes back and the
    // texts stay idle.
    if (capture.videoCaptureActive())
        showVideoCaptureState(window, true);
    else
        window.setCommandEnabled(kCmdBoundaryPixels, true);
}

void stillCaptureCommand(MainWindow& window) {
    TabPage* liveTab = window.program().pages.liveTabPage();
    // The dialogs belong to the live page if there is one, else to the window.
    QWidget* owner = liveTab ? static_cast<QWidget*>(liveTab) : &window;
    if (!cameraConnected(owner)) return;
    const auto still = chooseStill(owner);
    if (!still) return;
    // Only a request is placed here, with the path and the format; this command reports no result
    // of its own.
    window.program().stillCapture.request(still->first, still->second);
}

void csvCommand(MainWindow& window) {
    if (!cameraConnected(&window)) return;
    const auto path = choose(&window, true, "CSV File (*.csv)", "csv");
    if (!path) return;
    // The controls are disabled before the export starts. In the opposite order, an export that
    // ended at once would have them enabled by csvExportEnded first and then disabled for good.
    window.setCommandEnabled(kCmdSaveCsv, false);
    if (TabPage* calibration = window.page(1))
        calibration->setControlsEnabled({ids::kCsvButton, ids::kFrameCountField, ids::kFrameCountStepper}, false);
    window.program().csvExport.start(path->toStdString());
}

void loadParameterFileCommand(MainWindow& window) {
    if (!cameraConnected(&window)) return;
    const auto path = choose(&window, false, "ZOL Setting Data (*.zol)", "zol");
    if (!path) return;
    std::string why;
    const zolparams::SettingDataResult result = zolparams::loadSettingDataFile(path->toStdString(), &why);
    if (result == zolparams::SettingDataResult::Done) {
        // The pages are refreshed before the message, so they already show the loaded values while
        // it is open.
        refreshAllFromCamera(window.program().pages);
        tell(&window, "Load Parameter : Complete.");
    } else {
        // Only a file error is written to the log, with its reason; other failures show just the
        // message.
        if (result == zolparams::SettingDataResult::FileError)
            logReadError(path->toStdString(), reasonAfterPath(why, path->toStdString()));
        tell(&window, "Load Parameter : Error!", MessageIcon::Warning);
    }
}

void saveParameterFileCommand(MainWindow& window) {
    if (!cameraConnected(&window)) return;
    const auto path = choose(&window, true, "ZOL Setting Data (*.zol)", "zol");
    if (!path) return;
    std::string why;
    const zolparams::SettingDataResult result = zolparams::saveSettingDataFile(path->toStdString(), &why);
    // Saving changes nothing in the camera, so unlike loading it needs no refresh of the pages.
    if (result == zolparams::SettingDataResult::Done) {
        tell(&window, "Save Parameter : Complete.");
    } else {
        if (result == zolparams::SettingDataResult::FileError)
            logWriteError(path->toStdString(), reasonAfterPath(why, path->toStdString()));
        tell(&window, "Save Parameter : Error!", MessageIcon::Warning);
    }
}

// A fault with 250 frames and 8.33 seconds ends in "250 frames (8.3 s) were kept."; with one frame
// it reads "1 frame" and "was". The five texts go into a single arg call, which replaces all
// markers in one pass, so a path that itself contains "%2" is not filled in by a later argument.
QString captureFaultMessage(const CaptureFault& fault) {
    const QString frames = fault.framesKept == 1 ? QString("1 frame") : QString("%1 frames").arg(fault.framesKept);
    return QString("The recording stopped: %1 could not be written (%2). %3 (%4 s) %5 kept.")
        .arg(QString::fromStdString(fault.path), QString::fromStdString(fault.reason), frames,
             QString::number(fault.secondsKept, 'f', 1), fault.framesKept == 1 ? "was" : "were");
}

}  // namespace

// The functions are assigned by position, so their order has to follow the members of the
// structure: load, save, load default, save default, clear default. Each window holds its own copy
// in eepromCalls, and eepromCommand calls through that.
EepromParameterCalls libraryEepromCalls() {
    return {ZOL_Load_Param, ZOL_Save_Param, ZOL_Load_Default_Param, ZOL_Save_Default_Param, ZOL_Clear_Default_Param};
}

QString chooserFilter(const char* description) { return QString(10, '\t') + " " + description; }

// Sets the texts of the Picture page, of both capture buttons and of the menu entry. A page or
// control that does not exist is skipped, since qobject_cast of null gives null.
void showVideoCaptureState(MainWindow& window, bool recording) {
    if (auto* picture = qobject_cast<PicturePage*>(window.page(0)))
        picture->statusText()->setText(recording ? "LIVE (REC)" : "LIVE");
    for (int p = 0; p < 2; ++p)
        if (auto* b = qobject_cast<QAbstractButton*>(window.page(p) ? window.page(p)->control(ids::kVideoCaptureButton)
                                                                    : nullptr))
            b->setText(recording ? "Stop Capture" : "Video Capture");
    if (QAction* entry = menuAction(window.menuBar(), kCmdVideoCapture))
        entry->setText(recording ? "Stop Video Capture" : "Start Video Capture");
    // The command is enabled in either state, because the same entry stops a recording. A caller
    // that wants it disabled has to do so after this call.
    enableVideoCaptureCommand(window, true);
}

// Runs when the capture reports that its file is complete, and ends the wait that
// videoCaptureCommand began by disabling the command.
void videoCaptureFinished(MainWindow& window) { showVideoCaptureStopped(window); }

void videoCaptureFailed(MainWindow& window, const CaptureFault& fault) {
    // The controls are put right before the message opens, so they are not left in the recording
    // state behind it. Without stoppedHere they are not touched.
    if (fault.stoppedHere) showVideoCaptureStopped(window);
    tell(&window, captureFaultMessage(fault), MessageIcon::Warning);
}

void handleMenuCommand(MainWindow& window, int id) {
    switch (id) {
    case kCmdVersion:
        userDialogs().message(&window, versionText(window.program().appVersion), "info", MessageIcon::Information, MessageButtons::Ok);
        break;
    case kCmdExit:
        // Closes through the orderly close, after the command has returned.
        QMetaObject::invokeMethod(&window, &QWidget::close, Qt::QueuedConnection);
        break;
    case kCmdDebug: window.openDebugConsole(); break;
    case kCmdBoundaryPixels: {
        LiveSession& live = window.program().live();
        // The new state is the opposite of what the session holds, not of the menu's check mark,
        // which is then set to match.
        const bool on = !live.showBoundaryPixels();
        live.setShowBoundaryPixels(on);
        if (QAction* action = menuAction(window.menuBar(), kCmdBoundaryPixels)) action->setChecked(on);
        break;
    }
    case kCmdVideoCapture: videoCaptureCommand(window); break;
    case kCmdStillCapture: stillCaptureCommand(window); break;
    case kCmdSaveCsv: csvCommand(window); break;
    case kCmdLoadParameterFile: loadParameterFileCommand(window); break;
    case kCmdSaveParameterFile: saveParameterFileCommand(window); break;
    case kCmdLoadParameter:
    case kCmdSaveParameter:
    case kCmdLoadDefault:
    case kCmdSaveDefault:
    // The five EEPROM commands share one function, which tells them apart by the id.
    case kCmdClearDefault: eepromCommand(window, id); break;
    case kCmdOpenAndPlay:
        // Without a chosen file the player is not called, so a running playback goes on.
        if (const std::optional<QString> path = askMediaFile(&window)) window.player().playFile(*path);
        break;
    case kCmdPausePlay: window.player().togglePause(); break;
    case kCmdPlayStop: window.player().stopPlayback(); break;
    default:
        // Other ids, Enter and Escape among them, are ignored.
        break;
    }
}

}  // namespace zolviewer
