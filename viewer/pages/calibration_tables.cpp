// SPDX-License-Identifier: MIT
// The Calibration page's table buttons: defective-pixel tables, FPN tables,
// gamma tables and the usage values. Each talks to the camera through the
// page's CameraJob, so the window and the live picture keep going; the
// worker gets its own copy of whatever it sends or fills, and the page's
// tables change only on the user-interface thread when the job has ended.
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QPushButton>
#include <memory>

#include "ZOL_API.h"
#include "core/user_dialogs.h"
#include "core/viewer_log.h"
#include "core/viewer_state.h"
#include "formats/gamma_file.h"
#include "pages/calibration_page.h"
#include "pages/camera_job.h"
#include "pages/control_ids.h"
#include "pages/frame_wait.h"
#include "pages/page_set.h"

namespace zolviewer {

namespace {

using zolformats::GammaTables;

// The message of a frame wait that did not give a frame, or null.
const char* frameWaitMessage(FrameWait outcome) {
    // Ok and Cancelled both take the default and give null, so a null answer does not mean that
    // there is a frame. The finishing steps test for Ok separately afterwards, and a cancelled
    // wait ends without a message.
    switch (outcome) {
    case FrameWait::NoFrame: return "capture error";
    case FrameWait::BadFrame: return "capture data error";
    default: return nullptr;
    }
}

// The straight-line gamma table: entry i = i.
std::array<uint8_t, zolformats::kGammaTableBytes> straightGammaTable() {
    std::array<uint8_t, zolformats::kGammaTableBytes> t{};
    // Each entry takes two bytes, high byte first: the value 258 is stored as 1, 2.
    for (size_t i = 0; i < zolformats::kGammaEntries; ++i) {
        t[2 * i] = uint8_t(i >> 8);
        t[2 * i + 1] = uint8_t(i & 0xFF);
    }
    return t;
}

// The longest path the page remembers.
constexpr int kRememberedPathLength = 255;

}  // namespace

void CalibrationPage::connectTableButtons() {
    const std::pair<int, void (CalibrationPage::*)()> buttons[] = {
        {ids::kGammaUpload, &CalibrationPage::uploadGammaTables},
        {ids::kGammaDownload, &CalibrationPage::downloadGammaTables},
        {ids::kGammaSave, &CalibrationPage::saveGammaTables},
        {ids::kGammaClear, &CalibrationPage::clearGammaTables},
        {ids::kDefectStart, &CalibrationPage::detectDefectPixels},
        {ids::kDefectUpload, &CalibrationPage::uploadDefectTable},
        {ids::kDefectDownload, &CalibrationPage::downloadDefectTable},
        {ids::kDefectSave, &CalibrationPage::saveDefectTable},
        {ids::kDefectClear, &CalibrationPage::clearDefectTable},
        {ids::kFpnStart, &CalibrationPage::detectFpn},
        {ids::kFpnUpload, &CalibrationPage::uploadFpnTable},
        {ids::kFpnDownload, &CalibrationPage::downloadFpnTable},
        {ids::kFpnSave, &CalibrationPage::saveFpnTable},
        {ids::kFpnClear, &CalibrationPage::clearFpnTable},
    };
    // While an operation runs the buttons do nothing: the page's tables and
    // the camera's stay as that operation leaves them.
    for (const auto& [id, handler] : buttons) {
        // The busy test has to come before the handler, because start() refuses a second job only
        // after a handler has done its first steps. The clear handlers change the page's table and
        // two gamma handlers open a file dialog before they call start(), and none of them looks
        // at its answer.
        connect(static_cast<QPushButton*>(control(id)), &QPushButton::clicked, this, [this, handler = handler] {
            if (!job_->busy()) (this->*handler)();
        });
    }
    // Both save buttons share one handler; the slider's index tells it which value to store and
    // which library call to use.
    for (const int index : {int(CalibrationSlider::UpperLimit), int(CalibrationSlider::UsageCount)}) {
        connect(static_cast<QPushButton*>(
                    control(index == CalibrationSlider::UpperLimit ? ids::kUpperLimitSave : ids::kUsageCountSave)),
                &QPushButton::clicked, this, [this, index] {
                    if (!job_->busy()) saveUsageValue(index);
                });
    }
}

void CalibrationPage::info(const char* text) {
    userDialogs().message(this, QString::fromLatin1(text), "info", MessageIcon::Information, MessageButtons::Ok);
}

void CalibrationPage::showDefectTable() {
    // Without a published Calibration page the text is left alone. The table itself has already
    // been changed by the caller, so only the display is skipped.
    if (!pages_.calibration.load()) return;
    defectText_->setPlainText(
        QString::fromStdString(defectTableText(defectTable, choice(CalibrationList::DefectType))));
}

void CalibrationPage::showFpnTable() {
    if (!pages_.calibration.load()) return;
    fpnText_->setPlainText(QString::fromStdString(fpnTableText(fpnTable, fpnShownMean)));
}

// ---- Defective pixels ----

void CalibrationPage::detectDefectPixels() {
    struct Result {
        FrameWait outcome = FrameWait::Cancelled;
        DefectList found;
    };
    // Both steps share ownership of the result, so it lives until the later of them is gone. No
    // lock is needed: the worker writes it, and CameraJob::end() joins the worker before the
    // finishing step reads it.
    auto r = std::make_shared<Result>();
    // The controls are read here, on the user-interface thread, and the worker gets plain copies.
    // Moving a slider during the wait does not affect the running detection.
    const int threshold = level(CalibrationSlider::Threshold);
    const int type = choice(CalibrationList::DefectType);
    job_->start(
        "Waiting for a frame",
        [r, threshold, type](const std::atomic<bool>& cancel) {
            std::vector<uint8_t> frame;
            r->outcome = waitForNewFrame(frame, cancel);
            // The frame is searched only after an Ok outcome; with any other outcome the buffer
            // may not hold a whole frame.
            if (r->outcome == FrameWait::Ok) r->found = detectDefects(frame.data(), threshold, type);
        },
        [this, r] {
            // An error shows its message and a cancelled wait returns silently; both leave the
            // page's table as it was.
            if (const char* error = frameWaitMessage(r->outcome)) return info(error);
            if (r->outcome != FrameWait::Ok) return;
            // This replaces the whole page table, so nothing of an earlier detection remains. The
            // camera's table stays the same until the upload button sends this one.
            fillDefectTable(defectTable, r->found);
            showDefectTable();
        });
}

void CalibrationPage::uploadDefectTable() {
    // Starts as false and becomes true only when the library answers 0, so the finishing step
    // needs no separate error value.
    auto ok = std::make_shared<bool>(false);
    const int type = choice(CalibrationList::DefectType);
    job_->start(
        "Uploading the defect pixel table",
        [ok, type, table = defectTable](const std::atomic<bool>&) { *ok = ZOL_Set_DP_Table(type, table.data()) == 0; },
        [this, ok] { info(*ok ? "Defect Pixel Table upload complete" : "Defect Pixel Table upload error"); });
}

void CalibrationPage::downloadDefectTable() {
    struct Result {
        bool ok = false;
        DefectTable table;
    };
    // A failed download leaves in the page's table what the camera sent
    // before it failed.
    auto r = std::make_shared<Result>(Result{false, defectTable});
    // The type picks which of the camera's tables is read, and is taken before the job starts
    // because the worker must not touch the list.
    const int type = choice(CalibrationList::DefectType);
    job_->start(
        "Downloading the defect pixel table",
        [r, type](const std::atomic<bool>&) { r->ok = ZOL_Get_DP_Table(type, r->table.data()) == 0; },
        [this, r] {
            // Copied back whether or not the call succeeded; the outcome only chooses the message.
            defectTable = r->table;
            info(r->ok ? "Defect Pixel Table download complete" : "Defect Pixel Table download error");
            showDefectTable();
        });
}

void CalibrationPage::saveDefectTable() {
    // The sensor head keeps what the camera holds, not the page's table.
    auto message = std::make_shared<const char*>(nullptr);
    // The page's table is not captured at all: the job reads the camera's table of this type and
    // hands those same bytes to the sensor head.
    const int type = choice(CalibrationList::DefectType);
    job_->start(
        "Saving the defect pixel table to the sensor head",
        [message, type](const std::atomic<bool>&) {
            DefectTable held{};
            // The save is tried only after a good read, so a failed read cannot put the zeroed
            // buffer into the sensor head. Each of the three branches sets the message, which
            // therefore is not null when the finishing step shows it.
            if (ZOL_Get_DP_Table(type, held.data()) != 0)
                *message = "Defect Pixel Table read error";
            else if (ZOL_Save_CIS_DP_Table(type, held.data()) != 0)
                *message = "Defect Pixel Table save error";
            else
                *message = "Defect Pixel Table save complete";
        },
        [this, message] { info(*message); });
}

void CalibrationPage::clearDefectTable() {
    // The qualified name is needed because this method hides the free function of the same name.
    // The page's table is emptied before the camera is asked, so it stays empty even when the
    // camera refuses the cleared table.
    zolviewer::clearDefectTable(defectTable);
    auto ok = std::make_shared<bool>(false);
    const int type = choice(CalibrationList::DefectType);
    job_->start(
        "Clearing the defect pixel table",
        [ok, type, table = defectTable](const std::atomic<bool>&) { *ok = ZOL_Set_DP_Table(type, table.data()) == 0; },
        [this, ok] {
            info(*ok ? "Defect Pixel Table clear complete" : "Defect Pixel Table clear error");
            showDefectTable();
        });
}

// ---- Fixed-pattern noise ----

void CalibrationPage::detectFpn() {
    struct Result {
        FrameWait outcome = FrameWait::Cancelled;
        uint32_t mean = 0;
        FpnTable table{};
    };
    auto r = std::make_shared<Result>();
    job_->start(
        "Waiting for a frame",
        [r](const std::atomic<bool>& cancel) {
            std::vector<uint8_t> frame;
            r->outcome = waitForNewFrame(frame, cancel);
            if (r->outcome != FrameWait::Ok) return;
            // The offsets are computed and packed on the worker too, so the user-interface thread
            // only copies the finished table and shows it.
            const FpnOffsets offsets = computeFpnOffsets(frame.data());
            r->mean = offsets.mean;
            packFpnTable(r->table, offsets);
        },
        [this, r] {
            if (const char* error = frameWaitMessage(r->outcome)) return info(error);
            if (r->outcome != FrameWait::Ok) return;
            fpnTable = r->table;
            // The mean belongs to the table just detected and is shown with it, so the two must
            // change together. Download and clear replace the table and therefore set the mean to
            // 0.
            fpnShownMean = int(r->mean);
            showFpnTable();
        });
}

void CalibrationPage::uploadFpnTable() {
    auto ok = std::make_shared<bool>(false);
    // The shared pointer lets copies of the work function share one snapshot of the table instead
    // of each copying it. Later changes to the page's table do not reach the snapshot.
    auto table = std::make_shared<const FpnTable>(fpnTable);
    job_->start(
        "Uploading the FPN table",
        [ok, table](const std::atomic<bool>&) { *ok = ZOL_Set_FPN_Table(table->data()) == 0; },
        [this, ok] { info(*ok ? "FPN Table upload complete" : "FPN Table upload error"); });
}

void CalibrationPage::downloadFpnTable() {
    auto ok = std::make_shared<bool>(false);
    // Starts as a copy of the page's table, so bytes that a failed call did not write keep their
    // present values when the table is copied back.
    auto table = std::make_shared<FpnTable>(fpnTable);
    job_->start(
        "Downloading the FPN table",
        [ok, table](const std::atomic<bool>&) { *ok = ZOL_Get_FPN_Table(table->data()) == 0; },
        [this, ok, table] {
            fpnTable = *table;
            info(*ok ? "FPN Table download complete" : "FPN Table download error");
            // Only the table comes from the camera, without a mean, so the mean of an earlier
            // detection no longer fits what is shown.
            fpnShownMean = 0;
            showFpnTable();
        });
}

void CalibrationPage::saveFpnTable() {
    // The sensor head keeps the camera's table with the gain it has now.
    auto message = std::make_shared<const char*>(nullptr);
    job_->start(
        "Saving the FPN table to the sensor head",
        [message](const std::atomic<bool>&) {
            auto held = std::make_unique<FpnTable>();
            // A failed read ends the job before the save call, so the sensor head keeps its
            // earlier table.
            if (ZOL_Get_FPN_Table(held->data()) != 0) {
                *message = "FPN Table read error";
                return;
            }
            int gain = 0;
            // A failed gain read does not stop the save: the table then goes to the sensor head
            // with gain 0, whatever the call left in the variable.
            if (ZOL_Get_RawGain(&gain) != 0) gain = 0;
            *message =
                ZOL_Save_CIS_FPN_Table(held->data(), gain) == 0 ? "FPN Table save complete" : "FPN Table save error";
        },
        [this, message] { info(*message); });
}

void CalibrationPage::clearFpnTable() {
    // The page's table is zeroed at once, but the text is redrawn only in the finishing step,
    // after the camera has answered.
    fpnTable.fill(0);
    auto ok = std::make_shared<bool>(false);
    job_->start(
        "Clearing the FPN table",
        [ok](const std::atomic<bool>&) {
            // The empty parentheses of make_unique value-initialize the table, and that is what
            // makes every byte zero.
            const auto zeros = std::make_unique<const FpnTable>();
            *ok = ZOL_Set_FPN_Table(zeros->data()) == 0;
        },
        [this, ok] {
            info(*ok ? "FPN Table clear complete" : "FPN Table clear error");
            fpnShownMean = 0;
            showFpnTable();
        });
}

// ---- Gamma tables ----

std::optional<QString> CalibrationPage::chooseGammaFile(QString& remembered, bool save) {
    // Upload and download each pass their own remembered path, so each dialog opens where that
    // operation was last used. A remembered "/data/g.bin" gives the folder "/data" and, for saving
    // only, the prefilled name "g.bin".
    const QFileInfo last(remembered);
    FileChoice choice;
    choice.save = save;
    choice.title = save ? "Save As" : "Open";
    choice.confirmOverwrite = false;
    if (!remembered.isEmpty()) {
        QString folder = last.path();
        while (folder.size() > 1 && folder.endsWith('/')) folder.chop(1);
        choice.startFolder = folder;
        if (save) choice.prefilledName = last.fileName();
    }
    std::optional<QString> chosen = userDialogs().chooseFile(this, choice);
    // Only the remembered copy is cut to the limit; the caller gets the full path. A cancelled
    // dialog leaves the remembered path unchanged.
    if (chosen) remembered = chosen->left(kRememberedPathLength);
    return chosen;
}

void CalibrationPage::uploadGammaTables() {
    const std::optional<QString> path = chooseGammaFile(gammaUploadPath, false);
    if (!path) return info("Gamma upload cancel");
    auto message = std::make_shared<const char*>(nullptr);
    job_->start(
        "Uploading the gamma tables",
        [message, file = path->toStdString()](const std::atomic<bool>&) {
            auto tables = std::make_unique<GammaTables>();
            // The whole file is read before the first camera call, so an unreadable file leaves
            // all three camera tables untouched.
            if (!zolformats::readGammaFile(file, *tables)) {
                *message = "Gamma upload load error";
                return;
            }
            static const char* const errors[3] = {"Gamma(0) upload error", "Gamma(1) upload error",
                                                  "Gamma(2) upload error"};
            for (int n = 0; n < 3; ++n) {
                // The three tables lie one after another in the buffer, table n starting at n
                // times the table size. The first failure stops the loop and nothing is rolled
                // back: if table 1 fails, table 0 is already replaced and table 2 is not sent.
                if (ZOL_Set_Gamma_Table(n, tables->data() + n * zolformats::kGammaTableBytes) != 0) {
                    *message = errors[n];
                    return;
                }
            }
            *message = "Gamma upload complete";
        },
        [this, message] { info(*message); });
}

void CalibrationPage::downloadGammaTables() {
    const std::optional<QString> path = chooseGammaFile(gammaDownloadPath, true);
    if (!path) return info("Gamma download cancel");
    auto message = std::make_shared<const char*>(nullptr);
    job_->start(
        "Downloading the gamma tables",
        [message, file = path->toStdString()](const std::atomic<bool>&) {
            auto tables = std::make_unique<GammaTables>();
            static const char* const errors[3] = {"Gamma(0) download error", "Gamma(1) download error",
                                                  "Gamma(2) download error"};
            for (int n = 0; n < 3; ++n) {
                // All three tables must arrive before the file is written, so a failed transfer
                // does not touch an existing file.
                if (ZOL_Get_Gamma_Table(n, tables->data() + n * zolformats::kGammaTableBytes) != 0) {
                    *message = errors[n];
                    return;
                }
            }
            const zolcommon::WriteResult saved = zolformats::writeGammaFile(file, *tables);
            // The reason for a failed write goes to the log only; the message box shows a fixed
            // text.
            if (!saved) logWriteError(file, reasonAfterPath(saved.reason(), file));
            *message = saved ? "Gamma download complete" : "Gamma download save error";
        },
        [this, message] { info(*message); });
}

void CalibrationPage::saveGammaTables() {
    // The camera body keeps the camera's current tables.
    auto ok = std::make_shared<bool>(false);
    job_->start(
        "Saving the gamma tables",
        [ok](const std::atomic<bool>&) {
            std::array<uint8_t, zolformats::kGammaTableBytes> table{};
            // Each table is read and saved before the next one, through the same buffer. An early
            // return leaves the result false, while tables already saved stay saved.
            for (int n = 0; n < 3; ++n)
                if (ZOL_Get_Gamma_Table(n, table.data()) != 0 || ZOL_Save_Gamma_Table(n, table.data()) != 0) return;
            *ok = true;
        },
        [this, ok] { info(*ok ? "Gamma save complete" : "Gamma save error"); });
}

void CalibrationPage::clearGammaTables() {
    auto ok = std::make_shared<bool>(false);
    job_->start(
        "Clearing the gamma tables",
        [ok](const std::atomic<bool>&) {
            const auto straight = straightGammaTable();
            // The same straight table goes to all three places. A failure stops the loop and
            // leaves the later tables as they were; the page keeps no gamma table that would need
            // updating.
            for (int n = 0; n < 3; ++n)
                if (ZOL_Set_Gamma_Table(n, straight.data()) != 0) return;
            *ok = true;
        },
        [this, ok] { info(*ok ? "Gamma clear complete" : "Gamma clear error"); });
}

// ---- Usage count ----

void CalibrationPage::saveUsageValue(int index) {
    // Any index other than the upper limit counts as the usage count, so the one flag selects the
    // progress text, the library call and the message.
    const bool limit = index == CalibrationSlider::UpperLimit;
    const int value = level(size_t(index));
    auto ok = std::make_shared<bool>(false);
    job_->start(
        limit ? "Saving the upper limit" : "Saving the usage count",
        [ok, limit, value](const std::atomic<bool>&) {
            *ok = (limit ? ZOL_Save_CIS_UseCountLimit(value) : ZOL_Save_CIS_UseCount(value)) == 0;
        },
        [this, ok, limit] {
            info(limit ? (*ok ? "Limit save complete" : "Limit save error")
                       : (*ok ? "Count save complete" : "Count save error"));
        });
}

}  // namespace zolviewer
