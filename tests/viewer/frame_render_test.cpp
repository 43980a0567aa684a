// SPDX-License-Identifier: MIT
// Rendering at each zoom, boundary blanking, and the drawings of
// the display bitmap. The pixel conversion and the capture picture are tested
// with the formats (tests/formats/frame_colour_test.cpp).
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QRegion>
#include <algorithm>
#include <cstring>
#include <random>

#include "../formats/test_frames.h"
#include "imaging/display_bitmap.h"
#include "imaging/frame_layout.h"
#include "imaging/frame_render.h"

using namespace zolviewer;
using formatstest::rampFrame;
using formatstest::randomFrame;
using formatstest::Rgb;
using formatstest::setWord;
using formatstest::uniformFrame;

namespace {

using Bitmap = std::vector<uint32_t>;  // a display picture of its own

// Drops the alpha byte, so the tests compare colour only. The row goes through screenLine, so s
// counts screen rows and the tests need not know how the bitmap orders its lines.
Rgb pixelAt(const Bitmap& bits, int x, int s) {
    const uint32_t p = screenLine(bits.data(), s)[x];
    return {int(qRed(p)), int(qGreen(p)), int(qBlue(p))};
}

bool isBlack(const Bitmap& bits, int x, int s) { return pixelAt(bits, x, s) == Rgb{0, 0, 0}; }

// The screen picture of a frame with the boundary pixels blanked.
Bitmap renderWithoutBoundary(const std::vector<uint8_t>& frame, bool colour, int z) {
    // The edge is blanked in the unzoomed picture and only then zoomed, so one blanked source
    // pixel becomes a black band z screen pixels wide. Blanking after the zoom would need a width
    // for each zoom.
    std::vector<uint32_t> picture(kPicturePixels);
    convertPicture(frame.data(), colour, picture.data());
    blankPictureBoundary(picture.data());
    // The stale grey is not black, so a pixel that zoomPicture fails to write counts as painted in
    // paintedArea and spoils the expected rectangle.
    Bitmap bits(kBitmapPixels, 0xFF5A5A5A);
    zoomPicture(picture.data(), z, bits.data(), kBitmapSide, kWholeScreen);
    return bits;
}

// Bounding box (exclusive) of the non-black pixels.
QRect paintedArea(const Bitmap& bits) {
    // Starts as a null rectangle, which the union replaces with the first non-black pixel; an
    // all-black bitmap therefore gives a null result. Black holes inside the box do not show, so
    // callers check inner pixels separately.
    QRect area;
    for (int s = 0; s < kBitmapSide; ++s)
        for (int x = 0; x < kBitmapSide; ++x)
            if (!isBlack(bits, x, s)) area |= QRect(x, s, 1, 1);
    return area;
}

}  // namespace

TEST(Render, PaintedAreaAtEachZoom) {
    const std::vector<uint8_t> frame = uniformFrame(0xFFF0);
    for (int z : {1, 2, 4}) {
        for (bool grey : {false, true}) {
            Bitmap bits(kBitmapPixels, 0xFF5A5A5A);  // stale content everywhere
            if (grey)
                renderGrey(frame.data(), z, bits.data());
            else
                renderColour(frame.data(), z, bits.data());
            // The square is 202, 404 or 808 pixels wide. Since the bitmap began non-black,
            // equality also proves that the rest of the screen was cleared to black.
            EXPECT_EQ(paintedArea(bits), QRect(0, 0, 202 * z, 202 * z)) << "zoom " << z << " grey " << grey;
            // A pixel inside is a full z x z block of white.
            for (int dy = 0; dy < z; ++dy)
                for (int dx = 0; dx < z; ++dx)
                    EXPECT_EQ(pixelAt(bits, 100 * z + dx, 50 * z + dy), (Rgb{255, 255, 255}));
        }
    }
}

TEST(Render, SourcePixelLandsAtItsZoomedPosition) {
    const std::vector<uint8_t> frame = rampFrame();
    for (int z : {1, 2, 4}) {
        Bitmap bits(kBitmapPixels);
        renderGrey(frame.data(), z, bits.data());
        // The points mix small and large coordinates so that swapped axes or a wrong row step show
        // up. The expected greys are 3, 188, 204 and, after the wrap at 256, 95 for (150, 200), as
        // 351 & 0xFF.
        for (auto [x, r] : {std::pair{1, 1}, {37, 150}, {200, 3}, {150, 200}}) {
            const int g = (x + 1 + r) & 0xFF;
            // Reads the last pixel of the zoomed block, its bottom right corner: source x 37 at
            // zoom 4 is read at 37 * 4 + 3 = 151. A block that is shifted or too small misses it.
            EXPECT_EQ(pixelAt(bits, x * z + z - 1, r * z + z - 1), (Rgb{g, g, g})) << "zoom " << z;
        }
    }
}

// A part of the screen holds exactly what the whole screen holds there, for
// parts inside the picture, across its right and bottom edges and beside it;
// nothing outside the part is written.
TEST(Render, APartIsTheWholeScreensPixelsThere) {
    const std::vector<uint8_t> frame = randomFrame(5);
    std::vector<uint32_t> picture(kPicturePixels);
    convertPicture(frame.data(), true, picture.data());
    // Right and bottom are exclusive. The third part crosses the picture's right edge at zoom 1
    // (202) and zoom 2 (404), and the fourth holds the zoom 2 corner. The last three reach past
    // the bitmap or lie wholly beside it, so the part has to be clipped before anything is
    // written.
    const ScreenRect parts[] = {
        {0, 0, 202, 202},   {37, 11, 150, 90},  {190, 5, 420, 30}, {400, 398, 808, 420},
        {700, 0, 808, 808}, {3, 790, 811, 812}, {-5, -5, 20, 20},  {808, 0, 900, 10},
    };
    for (RenderPath path : {RenderPath::Avx2, RenderPath::Plain}) {
        // The limit is state shared by the whole process, not by one bitmap, so it holds for every
        // later render until it is set again.
        limitRenderPath(path);
        for (int z : {1, 2, 4}) {
            Bitmap whole(kBitmapPixels, 0xFF5A5A5A);
            zoomPicture(picture.data(), z, whole.data(), kBitmapSide, kWholeScreen);
            for (const ScreenRect& part : parts) {
                SCOPED_TRACE(testing::Message() << "zoom " << z << " part " << part.left << "," << part.top << " to "
                                                << part.right << "," << part.bottom);
                Bitmap bits(kBitmapPixels, 0xFF5A5A5A);
                zoomPicture(picture.data(), z, bits.data(), kBitmapSide, part);
                int wrong = 0;
                for (int s = 0; s < kBitmapSide; ++s)
                    for (int x = 0; x < kBitmapSide; ++x) {
                        const bool inside = x >= part.left && x < part.right && s >= part.top && s < part.bottom;
                        // Outside the part the fill colour must survive, which catches a write
                        // that strays. Inside, the whole-screen rendering made on the same path is
                        // the reference, so this test proves consistency and leaves correct
                        // colours to the pixel formula test.
                        const uint32_t expected = inside ? screenLine(whole.data(), s)[x] : 0xFF5A5A5Au;
                        // Counts differences instead of expecting each pixel, so a broken path
                        // gives one failure for each part and not hundreds of thousands.
                        wrong += screenLine(bits.data(), s)[x] != expected;
                    }
                EXPECT_EQ(wrong, 0);
            }
        }
    }
    // Puts the limit back for the tests that run after this one in the same process. The checks
    // above are EXPECTs, which do not leave the test, so a mismatch still reaches this line.
    limitRenderPath(RenderPath::Avx2);
}

// Works out each screen pixel again from the frame's words, independently of the zooming code, and
// holds both render paths to it. Adding a path means adding it to the list here and in the part
// test above.
TEST(Render, EveryPathMatchesThePixelFormula) {
    const std::vector<uint8_t> frame = randomFrame(11);
    for (RenderPath path : {RenderPath::Avx2, RenderPath::Plain}) {
        limitRenderPath(path);
        const int vector = int(path);
        for (bool grey : {false, true}) {
            for (int z : {1, 2, 4}) {
                Bitmap bits(kBitmapPixels, 0xFF777777);
                if (grey)
                    renderGrey(frame.data(), z, bits.data());
                else
                    renderColour(frame.data(), z, bits.data());
                int wrong = 0;
                for (int s = 0; s < kBitmapSide; ++s)
                    for (int x = 0; x < kBitmapSide; ++x) {
                        Rgb want{0, 0, 0};
                        // Integer division undoes the zoom: at zoom 4 the screen columns 20 to 23
                        // all come from source column 5. Positions past source pixel 201 keep the
                        // black set above.
                        const int sx = x / z, sr = s / z;
                        if (sx < 202 && sr < 202) {
                            // Two neighbouring pixels share a group of four words, and a row has
                            // 404 words. For source pixel (5, 3) the group starts at 3 * 404 + 4 *
                            // 2 = 1220; its own luma is word 3 * 404 + 2 * 5 + 1 = 1223, the last
                            // of the group.
                            const uint32_t g = uint32_t(sr) * 404 + 4 * uint32_t(sx / 2);
                            if (grey) {
                                const int v = greyOf(frameWord(frame.data(), uint32_t(sr) * 404 + 2 * sx + 1));
                                want = {v, v, v};
                            } else {
                                Bgr a{}, b{};
                                convertColourGroup(frameWord(frame.data(), g), frameWord(frame.data(), g + 1),
                                                   frameWord(frame.data(), g + 2), frameWord(frame.data(), g + 3), &a,
                                                   &b);
                                // The conversion yields both pixels of the pair at once; an odd
                                // column takes the second.
                                const Bgr& p = (sx & 1) ? b : a;
                                want = {p.r, p.g, p.b};
                            }
                        }
                        if (!(pixelAt(bits, x, s) == want)) ++wrong;
                    }
                EXPECT_EQ(wrong, 0) << "path " << vector << " grey " << grey << " zoom " << z;
            }
        }
        // The shown image carries the same pixels.
        DisplayBitmap bitmap;
        Bitmap bits(kBitmapPixels);
        renderColour(frame.data(), 4, bits.data());
        // The arguments select colour with the boundary shown, to match renderColour, which blanks
        // nothing. Zoom 4 fills the whole bitmap, so every shown pixel carries picture data.
        bitmap.drawFrame(frame.data(), 4, false, true);
        bitmap.present();
        const QImage shown = bitmap.shownImage();
        int wrong = 0;
        for (int s = 0; s < kBitmapSide; ++s)
            for (int x = 0; x < kBitmapSide; ++x) {
                const QRgb c = shown.pixel(x, s);
                if (!(Rgb{qRed(c), qGreen(c), qBlue(c)} == pixelAt(bits, x, s))) ++wrong;
            }
        EXPECT_EQ(wrong, 0) << "shown image, path " << vector;
    }
    limitRenderPath(RenderPath::Avx2);
}

TEST(Render, BoundaryLinesBlackAt200Percent) {
    const std::vector<uint8_t> frame = uniformFrame(0xFFF0);
    const Bitmap bits = renderWithoutBoundary(frame, true, 2);
    for (int i : {0, 1, 402, 403}) {
        for (int t = 0; t < 404; t += 7) {
            EXPECT_TRUE(isBlack(bits, t, i)) << "line " << i;
            EXPECT_TRUE(isBlack(bits, i, t)) << "column " << i;
        }
    }
    // The first and last lines inside the boundary must stay white, so blanking one pixel too many
    // fails here.
    for (int i : {2, 401}) {
        EXPECT_EQ(pixelAt(bits, 200, i), (Rgb{255, 255, 255})) << "line " << i;
        EXPECT_EQ(pixelAt(bits, i, 200), (Rgb{255, 255, 255})) << "column " << i;
    }
    EXPECT_EQ(paintedArea(bits), QRect(2, 2, 400, 400));
}

TEST(Render, BoundaryBlankingAt100And400Percent) {
    const std::vector<uint8_t> frame = uniformFrame(0xFFF0);
    for (int z : {1, 4}) {
        const Bitmap bits = renderWithoutBoundary(frame, false, z);
        // Only the outermost source pixel goes on each side: 200 x 200 from (1, 1) at zoom 1, and
        // 800 x 800 from (4, 4) at zoom 4. This covers the grey conversion, the 200 % test the
        // colour one.
        EXPECT_EQ(paintedArea(bits), QRect(z, z, 200 * z, 200 * z)) << "zoom " << z;
    }
}

TEST(DisplayBitmap, UsageWarningWhiteOnLightGreyAtItsPosition) {
    DisplayBitmap bitmap;
    // A black frame leaves the screen black, so every other colour found below belongs to the
    // warning. The warning is drawn after the frame because drawing a frame replaces the whole
    // bitmap.
    bitmap.drawFrame(uniformFrame(0x0000).data(), 1, true, true);
    bitmap.drawUsageWarning();
    bitmap.present();
    const QImage shown = bitmap.shownImage();
    EXPECT_EQ(shown.pixel(275, 392) & 0xFFFFFF, 0xC0C0C0u) << "text cell starts with background";
    EXPECT_EQ(shown.pixel(274, 392) & 0xFFFFFF, 0u);
    EXPECT_EQ(shown.pixel(275, 391) & 0xFFFFFF, 0u);
    int white = 0, grey = 0;
    QRect cell;
    // The scan starts above and left of the expected corner, so the cell's top left is really
    // measured and not set by the loop bounds. The size of the text depends on the font, hence
    // only lower limits for it.
    for (int y = 380; y < 440; ++y)
        for (int x = 260; x < 808; ++x) {
            const QRgb c = shown.pixel(x, y) & 0xFFFFFF;
            if (c == 0xFFFFFF) ++white;
            if (c == 0xC0C0C0) ++grey;
            if (c != 0) cell |= QRect(x, y, 1, 1);
        }
    EXPECT_GT(white, 50) << "the text is drawn";
    EXPECT_GT(grey, white);
    EXPECT_EQ(cell.topLeft(), QPoint(275, 392));
    EXPECT_GT(cell.width(), 150);
}

TEST(DisplayBitmap, PresentShowsTheBitmapTopDown) {
    DisplayBitmap bitmap;
    std::vector<uint8_t> frame = uniformFrame(0x0000);
    // Word 1 is the luma of the first pixel. At zoom 4 it fills screen pixels 0 to 3 both ways, so
    // (4, 4) is the first black one on the diagonal; a picture shown upside down would have its
    // bright block at the bottom.
    setWord(frame, 1, 0xFFF0);  // pixel (0, 0) bright, the rest black
    bitmap.drawFrame(frame.data(), 4, true, true);
    bitmap.present();
    const QImage shown = bitmap.shownImage();
    EXPECT_EQ(shown.pixel(0, 0) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(shown.pixel(3, 3) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(shown.pixel(4, 4) & 0xFFFFFF, 0u);
    EXPECT_EQ(shown.pixel(807, 807) & 0xFFFFFF, 0u);
}

TEST(DisplayBitmap, BlankPictureIsBlue) {
    DisplayBitmap bitmap;
    const std::vector<uint8_t> frame = uniformFrame(0xFFF0);
    bitmap.drawFrame(frame.data(), 1, false, true);
    // The fill comes after the frame and must cover both the white 202-pixel square and the black
    // around it; the points checked lie in both.
    bitmap.fillBlue(kBitmapSide, kBitmapSide);
    bitmap.present();
    const QImage shown = bitmap.shownImage();
    for (QPoint p : {QPoint(0, 0), QPoint(100, 100), QPoint(807, 0), QPoint(0, 807), QPoint(807, 807)})
        EXPECT_EQ(shown.pixel(p) & 0xFFFFFF, 0x0000FFu) << p.x() << "," << p.y();
}

TEST(DisplayBitmap, DrawingGoesIntoTheHiddenBufferUntilPresented) {
    DisplayBitmap bitmap;
    const std::vector<uint8_t> white = uniformFrame(0xFFF0);
    const std::vector<uint8_t> black = uniformFrame(0x0000);
    bitmap.drawFrame(white.data(), 4, true, true);
    bitmap.present();
    // The next picture is drawn while the white one stays shown, whole.
    bitmap.drawFrame(black.data(), 4, true, true);
    bitmap.drawUsageWarning();
    // Until present is called, neither the black frame nor the warning may reach the shown image.
    for (QPoint p : {QPoint(4, 4), QPoint(400, 400), QPoint(803, 803)})
        EXPECT_EQ(bitmap.shownImage().pixel(p) & 0xFFFFFF, 0xFFFFFFu) << p.x() << "," << p.y();
    bitmap.present();
    const QImage shown = bitmap.shownImage();
    EXPECT_EQ(shown.pixel(4, 4) & 0xFFFFFF, 0u);
    EXPECT_EQ(shown.pixel(275, 392) & 0xFFFFFF, 0xC0C0C0u);
    // Painting copies the shown pixels one to one, only where asked.
    QImage target(kBitmapSide, kBitmapSide, QImage::Format_RGB32);
    // Green occurs nowhere in the picture, so a green pixel is one that painting left alone.
    target.fill(Qt::green);
    {
        // The inner block ends the painter before the target's pixels are read.
        QPainter painter(&target);
        bitmap.paint(painter, QRegion(270, 390, 20, 20) + QRegion(700, 10, 5, 5));
    }
    EXPECT_EQ(target.pixel(275, 392) & 0xFFFFFF, 0xC0C0C0u);
    EXPECT_EQ(target.pixel(702, 12) & 0xFFFFFF, 0u);
    EXPECT_EQ(target.pixel(269, 392), QColor(Qt::green).rgb()) << "outside the region";
    EXPECT_EQ(target.pixel(4, 4), QColor(Qt::green).rgb()) << "outside the region";
}

// A picture control stands somewhere in its window: painting puts the picture
// at the painter's origin, whether the device is an image (a window's backing
// store, drawn into directly) or anything else (drawn through an image).
TEST(DisplayBitmap, PaintingLandsAtThePaintersOrigin) {
    DisplayBitmap bitmap;
    std::vector<uint8_t> frame = uniformFrame(0x0000);
    // Row 10 starts at word 4040 and column 20 has its luma at offset 41, so this is word 4081. At
    // zoom 2 it becomes screen pixels 40 to 41 across and 20 to 21 down.
    setWord(frame, 404 * 10 + 2 * 20 + 1, 0xFFF0);  // pixel (20, 10) white
    bitmap.drawFrame(frame.data(), 2, true, true);
    bitmap.present();
    const QRegion whole(0, 0, kBitmapSide, kBitmapSide);
    auto check = [](const QImage& out, const char* device) {
        EXPECT_EQ(out.pixel(17 + 40, 88 + 20) & 0xFFFFFF, 0xFFFFFFu) << device;
        EXPECT_EQ(out.pixel(17 + 41, 88 + 21) & 0xFFFFFF, 0xFFFFFFu) << device;
        EXPECT_EQ(out.pixel(17 + 42, 88 + 20) & 0xFFFFFF, 0u) << device;
        EXPECT_EQ(out.pixel(17 + 807, 88 + 807) & 0xFFFFFF, 0u) << device;
        EXPECT_EQ(out.pixel(16, 88), QColor(Qt::green).rgb()) << device << ": left of the picture";
        EXPECT_EQ(out.pixel(17, 87), QColor(Qt::green).rgb()) << device << ": above the picture";
    };
    for (QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB888}) {
        QImage target(900, 900, format);
        target.fill(Qt::green);
        {
            QPainter painter(&target);
            painter.translate(17, 88);
            bitmap.paint(painter, whole);
        }
        // Converted to one format first, so that the same pixel checks serve all three targets.
        check(target.convertToFormat(QImage::Format_RGB32), format == QImage::Format_RGB888 ? "rgb888" : "image");
    }
    // A painter that scales goes through an image too.
    QImage scaled(900, 900, QImage::Format_RGB32);
    scaled.fill(Qt::green);
    {
        QPainter painter(&scaled);
        painter.translate(17, 88);
        // Scaling after the translation keeps the origin at (17, 88) in device pixels. The white 2
        // x 2 block at (40, 20) shrinks to the single pixel (20, 10) from there, and the 808-pixel
        // picture ends after 404.
        painter.scale(0.5, 0.5);
        bitmap.paint(painter, whole);
    }
    EXPECT_EQ(scaled.pixel(17 + 20, 88 + 10) & 0xFFFFFF, 0xFFFFFFu) << "scaled";
    EXPECT_EQ(scaled.pixel(17 + 404, 88 + 404), QColor(Qt::green).rgb()) << "scaled: beyond the picture's half size";
}

// A picture cut at the image's edge writes nothing beyond it.
TEST(DisplayBitmap, PaintingIsClippedToTheImage) {
    DisplayBitmap bitmap;
    bitmap.drawFrame(uniformFrame(0xFFF0).data(), 4, true, true);
    bitmap.present();
    QImage target(500, 300, QImage::Format_RGB32);
    target.fill(Qt::green);
    {
        QPainter painter(&target);
        // The picture overhangs on the left, right and bottom: target columns 0 to 499 show
        // picture columns 100 to 599, and rows 50 to 299 show picture rows 0 to 249. Row 49 stays
        // green.
        painter.translate(-100, 50);
        bitmap.paint(painter, QRegion(0, 0, kBitmapSide, kBitmapSide));
    }
    EXPECT_EQ(target.pixel(0, 50) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(target.pixel(499, 299) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(target.pixel(0, 49), QColor(Qt::green).rgb());
}

// Between two pictures of the same zoom only the picture's square is
// repainted; a new zoom, the blue of a blank picture or the warning coming or
// going repaint everything, so that nothing of the former picture stays.
TEST(DisplayBitmap, RegionToRepaintFollowsWhatChanged) {
    DisplayBitmap bitmap;
    const std::vector<uint8_t> frame = uniformFrame(0x8000);
    enum Extra { None, Warning, Blue };
    struct Step {
        int zoom;
        Extra extra;
        int side;  // of the region expected (808: all)
    };
    // One bitmap runs through all steps, so each expected side depends on the step before it and
    // the order matters. In the step after the blue one the zoom is unchanged, so only the
    // vanished blue can ask for the full repaint.
    const Step steps[] = {
        {1, None, 808},     // the first picture
        {1, None, 202},     //
        {2, None, 808},     // zoom changed
        {2, None, 404},     //
        {2, Warning, 808},  // the warning appears
        {2, Warning, 404},  //
        {2, None, 808},     // the warning goes
        {4, None, 808},     //
        {4, None, 808},     // at 400 % the square is everything
        {1, Blue, 808},     // a blank picture
        {1, None, 808},     // and the picture after it
        {1, None, 202},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        const Step& s = steps[i];
        bitmap.drawFrame(frame.data(), s.zoom, true, true);
        // Extras go on top of the frame and before present, as the region is asked for only once
        // the finished picture has been shown.
        if (s.extra == Warning) bitmap.drawUsageWarning();
        if (s.extra == Blue) bitmap.fillBlue(kBitmapSide, kBitmapSide);
        bitmap.present();
        EXPECT_EQ(bitmap.regionToRepaint(), QRegion(0, 0, s.side, s.side)) << "step " << i;
    }
}
