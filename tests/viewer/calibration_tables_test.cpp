// SPDX-License-Identifier: MIT
// The Calibration page's table buttons on the simulated camera, end to end:
// defect and FPN detection against the sensor's own faults, the corrections
// they feed, gamma tables through files, what the sensor head keeps across a
// restart, and the messages of operations that fail.
#include <QAbstractButton>
#include <QApplication>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/user_dialogs.h"
#include "core/viewer_log.h"
#include "image_pipeline.h"
#include "imaging/frame_layout.h"
#include "pages/camera_job.h"
#include "pages/page_controls.h"
#include "pages_session.h"

using namespace zolviewer;
using namespace viewertest;

namespace {

using Pixels = std::vector<std::pair<int, int>>;

// Message boxes and file choosers answered without a person.
class Answers : public UserDialogs {
public:
    struct Message {
        QString text, caption;
        bool cursorRestored;
    };
    std::vector<Message> messages;
    std::deque<std::optional<QString>> files;  // the answers of the next file dialogs
    std::vector<FileChoice> choices;           // the file dialogs shown

    MessageAnswer message(QWidget*, const QString& text, const QString& caption, MessageIcon, MessageButtons) override {
        messages.push_back({text, caption, QApplication::overrideCursor() == nullptr});
        return MessageAnswer::Ok;
    }
    std::optional<QString> chooseFile(QWidget*, const FileChoice& choice) override {
        choices.push_back(choice);
        if (files.empty()) return std::nullopt;
        std::optional<QString> f = files.front();
        files.pop_front();
        return f;
    }
};

// The sensor's defective pixels of one kind, in row-major order.
Pixels sensorDefects(bool bright) {
    const camsim::ImagePipeline sensor;
    Pixels p;
    for (const auto& d : sensor.defects())
        if (d.bright == bright) p.emplace_back(d.x, d.y);
    std::sort(p.begin(), p.end(),
              [](auto a, auto b) { return std::tie(a.second, a.first) < std::tie(b.second, b.first); });
    return p;
}

Pixels pixelsOf(const DefectTable& table) {
    Pixels p;
    for (int i = 0; i < defectTableLength(table); ++i) p.emplace_back(defectEntry(table, i).x, defectEntry(table, i).y);
    return p;
}

using Luma = std::vector<int>;  // 12-bit luma, 202 x 202 row-major

// The luma of a frame made after `frames` more frames have come.
Luma lumaAfter(int frames = 4) {
    int start = 0;
    ZOL_GetIndex(&start);
    EXPECT_TRUE(spinUntil([&] {
        int now = 0;
        ZOL_GetIndex(&now);
        return now - start >= frames;
    }));
    std::vector<uint8_t> frame(kFrameBytes);
    unsigned length = 0;
    ZOL_GetFrame(frame.data(), kFrameBytes, &length);
    EXPECT_EQ(checkFrame(frame.data(), length), zolformats::FrameCheck::Valid);
    Luma l(202 * 202);
    for (size_t i = 0; i < l.size(); ++i) l[i] = frameWord(frame.data(), uint32_t(2 * i + 1)) >> 4;
    return l;
}

// Standard deviation of the luma over rows and columns 1..199, without the
// sensor's defective pixels.
double spread(const Luma& l) {
    std::vector<bool> skip(l.size(), false);
    const camsim::ImagePipeline sensor;
    for (const auto& d : sensor.defects()) skip[size_t(d.y * 202 + d.x)] = true;
    double sum = 0, squares = 0;
    int n = 0;
    for (int y = 1; y < 200; ++y)
        for (int x = 1; x < 200; ++x) {
            const size_t i = size_t(y * 202 + x);
            if (skip[i]) continue;
            sum += l[i];
            squares += double(l[i]) * l[i];
            ++n;
        }
    const double mean = sum / n;
    return std::sqrt(squares / n - mean * mean);
}

using Gamma = std::array<std::vector<uint8_t>, 3>;

Gamma cameraGamma() {
    Gamma g;
    for (int n = 0; n < 3; ++n) {
        g[size_t(n)].assign(8192, 0);
        EXPECT_EQ(ZOL_Get_Gamma_Table(n, g[size_t(n)].data()), 0);
    }
    return g;
}

Gamma gammaOf(uint16_t (*entry)(int table, int i)) {
    Gamma g;
    for (int n = 0; n < 3; ++n)
        for (int i = 0; i < 4096; ++i) {
            g[size_t(n)].push_back(uint8_t(entry(n, i) >> 8));
            g[size_t(n)].push_back(uint8_t(entry(n, i)));
        }
    return g;
}

void writeText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

}  // namespace

class CalibrationTables : public PagesSession {
protected:
    void SetUp() override {
        PagesSession::SetUp();
        setUserDialogs(&answers);
    }
    void TearDown() override {
        PagesSession::TearDown();
        setUserDialogs(nullptr);
    }

    // Starts the viewer on the Calibration page.
    void startOnCalibration(const std::string& device = "sim:fps=60") {
        startSettled(device);
        selectTab(1);
        settle();
    }

    QAbstractButton* button(int id) const { return static_cast<QAbstractButton*>(calibration()->control(id)); }

    // The operator presses button `id`; returns the message the operation
    // ended with (empty: none). The operation runs off the user-interface
    // thread under the wait cursor, which is restored before the message.
    QString press(int id, bool evenIfDisabled = false) {
        const size_t before = answers.messages.size();
        if (evenIfDisabled)
            emit button(id)->clicked();
        else
            button(id)->click();
        CameraJob* job = calibration()->cameraJob();
        if (job->busy()) {
            EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor) << id;
        }
        EXPECT_TRUE(spinUntil([&] { return !job->busy(); }, 20000)) << id;
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << id;
        if (answers.messages.size() == before) return {};
        EXPECT_EQ(answers.messages.size(), before + 1) << id;
        const Answers::Message& m = answers.messages.back();
        EXPECT_EQ(m.caption, "info") << id;
        EXPECT_TRUE(m.cursorRestored) << id;
        return m.text;
    }

    void setExposure(int value) { moveSlider(picture()->slider(PictureSlider::ExposureTime), value); }
    void setThreshold(int value) { moveSlider(calibration()->slider(CalibrationSlider::Threshold), value); }
    QString defectText() const { return calibration()->defectText()->toPlainText(); }
    QString fpnText() const { return calibration()->fpnText()->toPlainText(); }

    Answers answers;
};

// Dark defects stand out in the lit picture at threshold 0, bright ones in a
// dark picture (no exposure); with the tables uploaded and the correction on,
// a new detection finds none of them.
TEST_F(CalibrationTables, DetectedDefectsAreTheSensorsAndTheCorrectionRemovesThem) {
    startOnCalibration();
    const Pixels dark = sensorDefects(false), bright = sensorDefects(true);
    ASSERT_EQ(dark.size(), 20u);

    choose(1, 4104, kDarkDefects);
    setThreshold(0);
    EXPECT_EQ(press(3013), "");
    EXPECT_EQ(pixelsOf(calibration()->defectTable), dark);
    EXPECT_TRUE(defectText().startsWith("Dark (20)\n--------------------\n")) << defectText().left(40).toStdString();
    EXPECT_EQ(press(3014), "Defect Pixel Table upload complete");

    setExposure(0);
    lumaAfter();  // the dark picture has arrived
    choose(1, 4104, kBrightDefects);
    EXPECT_TRUE(defectText().startsWith("Dark (20)")) << "a new type alone does not re-render";
    setThreshold(128);
    EXPECT_EQ(press(3013), "");
    EXPECT_EQ(pixelsOf(calibration()->defectTable), bright);
    EXPECT_EQ(press(3014), "Defect Pixel Table upload complete");

    // The camera holds both tables; a download shows the selected one.
    EXPECT_EQ(press(3015), "Defect Pixel Table download complete");
    EXPECT_EQ(pixelsOf(calibration()->defectTable), bright);
    choose(1, 4104, kDarkDefects);
    EXPECT_EQ(press(3015), "Defect Pixel Table download complete");
    EXPECT_EQ(pixelsOf(calibration()->defectTable), dark);

    choose(1, 4103, 1);  // "Defect Pixel Corr." on
    int correction = 0;
    ASSERT_EQ(ZOL_Get_DP_Corr(&correction), 0);
    EXPECT_EQ(correction, 1);
    choose(1, 4104, kBrightDefects);
    lumaAfter();
    EXPECT_EQ(press(3013), "");
    EXPECT_EQ(pixelsOf(calibration()->defectTable), Pixels{});
    EXPECT_EQ(defectText(), "Bright (0)\n--------------------\n");
    setExposure(400);
    choose(1, 4104, kDarkDefects);
    setThreshold(0);
    lumaAfter();
    EXPECT_EQ(press(3013), "");
    EXPECT_EQ(pixelsOf(calibration()->defectTable), Pixels{});

    // Clear empties the page's table and the camera's table of the type.
    EXPECT_EQ(press(3017), "Defect Pixel Table clear complete");
    EXPECT_EQ(defectText(), "Dark (0)\n--------------------\n");
    std::array<uint8_t, 512> held{};
    ASSERT_EQ(ZOL_Get_DP_Table(0, held.data()), 0);
    EXPECT_EQ(pixelsOf(held), Pixels{});
    ASSERT_EQ(ZOL_Get_DP_Table(1, held.data()), 0);
    EXPECT_EQ(pixelsOf(held), bright) << "the other table stays";
}

// In a dark, flat picture the FPN table made from one frame, uploaded with
// "FPN Corr." Mode2, at least halves the spread of the luma.
TEST_F(CalibrationTables, FpnCorrectionHalvesTheSpread) {
    startOnCalibration();
    setExposure(0);
    const double before = spread(lumaAfter());
    ASSERT_GT(before, 10.0);

    choose(1, 4105, 1);  // FPN detection mode "ON (Mode2)"
    int mode = -1;
    ASSERT_EQ(ZOL_Get_FPN_Corr(&mode), 0);
    EXPECT_EQ(mode, 2);
    EXPECT_EQ(press(3018), "") << "the hidden Start still detects";
    EXPECT_GT(calibration()->fpnShownMean, 0);
    EXPECT_TRUE(fpnText().startsWith(QString("Avarage %1\n--------------------\n").arg(calibration()->fpnShownMean)));
    EXPECT_EQ(press(3019), "FPN Table upload complete");
    const double after = spread(lumaAfter());
    EXPECT_LE(after, before / 2) << before << " -> " << after;

    // Download shows what the camera holds, with the header at 0; Clear zeroes both.
    const FpnTable detected = calibration()->fpnTable;
    calibration()->fpnTable.fill(0);
    EXPECT_EQ(press(3020), "FPN Table download complete");
    EXPECT_EQ(calibration()->fpnTable, detected);
    EXPECT_TRUE(fpnText().startsWith("Avarage 0\n"));
    EXPECT_EQ(press(3022), "FPN Table clear complete");
    EXPECT_EQ(calibration()->fpnTable, FpnTable{});
    EXPECT_NEAR(spread(lumaAfter()), before, before / 10);
}

// Clear loads the straight line into all three tables: with a curve chosen
// the picture is the same as with gamma off. An uploaded inverted table
// inverts it.
TEST_F(CalibrationTables, GammaClearIsStraightAndAnInvertedTableInverts) {
    startOnCalibration();
    setExposure(0);  // a still picture
    const Luma off = lumaAfter();
    choose(1, 4102, 1);  // "Curve1"
    EXPECT_EQ(press(3010), "Gamma clear complete");
    EXPECT_EQ(cameraGamma(), gammaOf([](int, int i) { return uint16_t(i); }));
    const Luma straight = lumaAfter();
    for (size_t i = 202; i < 202 * 201; ++i) ASSERT_EQ(straight[i], off[i]) << i;

    const std::string file = (std::filesystem::current_path() / "inverted.txt").string();
    std::string text = "# inverted\n";
    for (int i = 0; i < 4096; ++i)
        text += std::to_string(4095 - i) + "," + std::to_string(4095 - i) + "," + std::to_string(4095 - i) + "\n";
    writeText(file, text);
    answers.files.push_back(QString::fromStdString(file));
    EXPECT_EQ(press(3007), "Gamma upload complete");
    const Luma inverted = lumaAfter();
    for (size_t i = 202; i < 202 * 201; ++i) ASSERT_NEAR(inverted[i], 4095 - off[i], 2) << i;
}

// Download writes the camera's tables to a file that uploads as the same
// tables; files that do not hold 4096 data lines are refused before anything
// reaches the camera; huge numbers keep their low 16 bits.
TEST_F(CalibrationTables, GammaFiles) {
    startOnCalibration();
    const Gamma original = cameraGamma();
    const std::filesystem::path dir = std::filesystem::current_path();
    const std::string saved = (dir / "gamma.txt").string();

    answers.files.push_back(QString::fromStdString(saved));
    EXPECT_EQ(press(3008), "Gamma download complete");
    ASSERT_TRUE(answers.choices.back().save);
    EXPECT_FALSE(answers.choices.back().confirmOverwrite);
    EXPECT_EQ(press(3010), "Gamma clear complete");
    answers.files.push_back(QString::fromStdString(saved));
    EXPECT_EQ(press(3007), "Gamma upload complete");
    EXPECT_EQ(cameraGamma(), original);
    {
        std::ifstream in(saved, std::ios::binary);
        const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 4096);
        EXPECT_EQ(all.find("\r\n"), all.find('\n') - 1);
    }

    // The dialogs start from the files last chosen.
    answers.files.push_back(std::nullopt);
    EXPECT_EQ(press(3007), "Gamma upload cancel");
    EXPECT_EQ(answers.choices.back().startFolder, QString::fromStdString(dir.string()));
    EXPECT_EQ(answers.choices.back().prefilledName, "");
    answers.files.push_back(std::nullopt);
    EXPECT_EQ(press(3008), "Gamma download cancel");
    EXPECT_EQ(answers.choices.back().startFolder, QString::fromStdString(dir.string()));
    EXPECT_EQ(answers.choices.back().prefilledName, "gamma.txt");
    EXPECT_EQ(calibration()->gammaUploadPath, QString::fromStdString(saved));
    EXPECT_EQ(cameraGamma(), original);

    auto lines = [](int count, const std::string& line) {
        std::string t;
        for (int i = 0; i < count; ++i) t += line + "\r\n";
        return t;
    };
    struct Case {
        const char* name;
        std::string text;
        const char* message;
    };
    const Case refused[] = {
        {"garbage lines", lines(5000, "garbage,here") + lines(100, "1;2;3"), "Gamma upload load error"},
        {"too few lines", lines(4095, "1,2,3"), "Gamma upload load error"},
        {"short last line without its line end", lines(4095, "10,20,30") + "1,2,3", "Gamma upload load error"},
        {"binary", std::string(20000, '\0'), "Gamma upload load error"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir / "bad.txt").string();
        writeText(path, c.text);
        answers.files.push_back(QString::fromStdString(path));
        EXPECT_EQ(press(3007), c.message);
        EXPECT_EQ(cameraGamma(), original);
    }
    answers.files.push_back(QString::fromStdString((dir / "missing.txt").string()));
    EXPECT_EQ(press(3007), "Gamma upload load error");

    writeText((dir / "huge.txt").string(), lines(4096, "70000,-1,99999999999"));
    answers.files.push_back(QString::fromStdString((dir / "huge.txt").string()));
    EXPECT_EQ(press(3007), "Gamma upload complete");
    EXPECT_EQ(cameraGamma(), gammaOf([](int n, int) { return uint16_t(n == 0 ? 4464 : n == 1 ? 65535 : 59391); }));

    // A download that cannot be saved: the log names the file and the system's reason.
    std::vector<std::string> logged;
    std::mutex loggedLock;
    setLogSinkForTest([&](const std::string& line) {
        std::lock_guard<std::mutex> hold(loggedLock);
        logged.push_back(line);
    });
    answers.files.push_back(QString("/nonexistent-folder/gamma.txt"));
    EXPECT_EQ(press(3008), "Gamma download save error");
    setLogSinkForTest({});
    const std::string expected = "could not write /nonexistent-folder/gamma.txt: " + std::string(std::strerror(ENOENT));
    std::string all;
    for (const std::string& line : logged) all += line + "\n";
    EXPECT_EQ(std::count(logged.begin(), logged.end(), expected), 1) << expected << "\nnot once in:\n" << all;
}

// What the page saves is in the sensor head's and the camera body's EEPROMs
// after a restart: the defect table, the FPN table with the gain of the
// moment, the gamma tables, the usage count and its limit. The FPN save runs
// while the window goes on, with a busy indicator.
TEST_F(CalibrationTables, SavedTablesAndCountsSurviveARestart) {
    const std::string device = "sim:fps=60,state=" + (std::filesystem::current_path() / "eeproms").string();
    startOnCalibration(device);

    choose(1, 4104, kDarkDefects);
    setThreshold(0);
    EXPECT_EQ(press(3013), "");
    EXPECT_EQ(press(3014), "Defect Pixel Table upload complete");
    EXPECT_EQ(press(3016), "Defect Pixel Table save complete");
    const DefectTable defects = calibration()->defectTable;

    setExposure(0);
    moveSlider(picture()->slider(PictureSlider::DigitalGain), 40);
    choose(1, 4105, 1);
    ASSERT_TRUE(enabled(1, 3021));
    EXPECT_EQ(press(3018), "");
    EXPECT_EQ(press(3019), "FPN Table upload complete");
    const FpnTable fpn = calibration()->fpnTable;
    {
        const size_t before = answers.messages.size();
        button(3021)->click();
        CameraJob* job = calibration()->cameraJob();
        EXPECT_TRUE(job->busy()) << "the save runs off the user-interface thread";
        button(3017)->click();
        EXPECT_EQ(calibration()->defectTable, defects) << "no second operation while one runs";
        bool indicated = false;
        ASSERT_TRUE(spinUntil(
            [&] {
                auto* bar = calibration()->findChild<QProgressDialog*>("cameraJobProgress");
                indicated = indicated || (bar && bar->isVisible());
                return !job->busy();
            },
            20000));
        EXPECT_TRUE(indicated);
        ASSERT_EQ(answers.messages.size(), before + 1);
        EXPECT_EQ(answers.messages.back().text, "FPN Table save complete");
    }

    EXPECT_EQ(press(3010), "Gamma clear complete");
    EXPECT_EQ(press(3009), "Gamma save complete");

    moveSlider(calibration()->slider(CalibrationSlider::UpperLimit), 200);
    moveSlider(calibration()->slider(CalibrationSlider::UsageCount), 17);
    EXPECT_EQ(press(3011), "Limit save complete");
    EXPECT_EQ(press(3012), "Count save complete");

    closeViewer();
    startSettled(device);
    DefectTable dp{};
    ASSERT_EQ(ZOL_Load_CIS_DP_Table(0, dp.data()), 0);
    EXPECT_EQ(dp, defects);
    FpnTable table{};
    int gain = -1;
    ASSERT_EQ(ZOL_Load_CIS_FPN_Table(table.data(), &gain), 0);
    EXPECT_EQ(table, fpn);
    EXPECT_EQ(gain, 40);
    for (int n = 0; n < 3; ++n) {
        std::vector<uint8_t> g(8192);
        ASSERT_EQ(ZOL_Load_Gamma_Table(n, g.data()), 0);
        EXPECT_EQ(g, gammaOf([](int, int i) { return uint16_t(i); })[size_t(n)]) << n;
    }
    int count = -1, limit = -1;
    ASSERT_EQ(ZOL_Load_CIS_UseCount(&count), 0);
    ASSERT_EQ(ZOL_Load_CIS_UseCountLimit(&limit), 0);
    EXPECT_EQ(count, 17);
    EXPECT_EQ(limit, 200);
    EXPECT_EQ(calibration()->level(CalibrationSlider::UsageCount), 17);
    EXPECT_EQ(calibration()->level(CalibrationSlider::UpperLimit), 200);
}

// With the camera gone every operation ends in its error message; the
// page's tables are what the operation leaves: unchanged by failed
// transfers, emptied by Clear, the FPN header at 0 after a download.
TEST_F(CalibrationTables, FailuresEndInTheirMessages) {
    const std::filesystem::path plug = std::filesystem::current_path() / "plug";
    std::ofstream(plug).put('1');
    startOnCalibration("sim:fps=60,present=" + plug.string());
    DefectTable marked;
    clearDefectTable(marked);
    marked[0] = 0;
    marked[1] = 3;
    marked[2] = 0;
    marked[3] = 4;
    calibration()->defectTable = marked;
    calibration()->fpnTable.fill(0x11);
    calibration()->fpnShownMean = 77;
    std::filesystem::remove(plug);
    ASSERT_TRUE(spinUntil([] { return !cameraConnected(); }));

    struct Case {
        int button;
        const char* message;
    };
    const Case cases[] = {
        {3013, "capture error"},
        {3014, "Defect Pixel Table upload error"},
        {3015, "Defect Pixel Table download error"},
        {3016, "Defect Pixel Table read error"},
        {3019, "FPN Table upload error"},
        {3020, "FPN Table download error"},
        {3021, "FPN Table read error"},
        {3009, "Gamma save error"},
        {3010, "Gamma clear error"},
        {3011, "Limit save error"},
        {3012, "Count save error"},
    };
    for (const Case& c : cases) EXPECT_EQ(press(c.button, true), c.message) << c.button;
    EXPECT_EQ(calibration()->defectTable, marked);
    EXPECT_EQ(defectText(), "Dark (1)\n--------------------\n3,4\n");
    FpnTable ones;
    ones.fill(0x11);
    EXPECT_EQ(calibration()->fpnTable, ones);
    EXPECT_TRUE(fpnText().startsWith("Avarage 0\n--------------------\n 17, 17,")) << fpnText().left(50).toStdString();

    const std::string file = (std::filesystem::current_path() / "g.txt").string();
    writeText(file, [] {
        std::string t;
        for (int i = 0; i < 4096; ++i) t += "1,2,3\n";
        return t;
    }());
    answers.files.push_back(QString::fromStdString(file));
    EXPECT_EQ(press(3007), "Gamma(0) upload error");
    answers.files.push_back(QString::fromStdString(file));
    EXPECT_EQ(press(3008), "Gamma(0) download error");

    EXPECT_EQ(press(3017), "Defect Pixel Table clear error");
    EXPECT_EQ(defectText(), "Dark (0)\n--------------------\n");
    EXPECT_EQ(press(3022), "FPN Table clear error");
    EXPECT_EQ(calibration()->fpnTable, FpnTable{});
}
