// SPDX-License-Identifier: MIT
#include "formats/png_writer.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "common/file_replacement.h"









namespace zolformats {
namespace {

// The fastest deflate level and one filter: a still is written in a few
// milliseconds instead of tens, for a few percent more bytes (measured in
// bench/formats). Every level is lossless.
constexpr int kDeflateLevel = 1;
// One filter for every row spares libpng from trying several on each. Sub stores each byte as its
// difference from the same byte of the pixel to the left.
constexpr int kRowFilters = PNG_FILTER_SUB;

// libpng reports errors by longjmp: everything with a destructor is made
// before this function, which holds only plain pointers.
struct PngJob {
    FILE* file;
    int side;
    int colourType;
    const png_byte* const* rows;
    png_color_8 significant;
    png_text* texts;
    int textCount;
    // Filled by onError and read by savePng16 after writePng returns false. It starts zeroed, so
    // it is an empty string when no error was reported.
    char message[200];
};

// libpng requires that its error handler never returns. The text is copied into the job first, cut
// to 199 characters if longer, then the jump makes the setjmp in writePng yield 1.
void onError(png_structp png, png_const_charp message) {
    auto* job = static_cast<PngJob*>(png_get_error_ptr(png));
    std::snprintf(job->message, sizeof job->message, "%s", message);
    png_longjmp(png, 1);
}

// Replaces libpng's own handler, which would print warnings to stderr; a warning doesn't stop the
// write.
void onWarning(png_structp, png_const_charp) {}

// Runs libpng's fixed sequence: header settings and chunks are registered first, png_write_info
// puts out those that precede the image, then come the rows and the end. False means that libpng
// stopped; the reason, if it gave one, is in job->message.
bool writePng(PngJob* job) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, job, onError, onWarning);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    // Any later libpng error resumes here with a nonzero value, so one branch frees both
    // structures for every failure. png and info aren't changed after setjmp, which keeps their
    // values defined after the jump. A null info is accepted by the destroy call.
    if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, job->file);
    png_set_IHDR(png, info, png_uint_32(job->side), png_uint_32(job->side), 16, job->colourType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, kDeflateLevel);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, kRowFilters);
    png_set_sBIT(png, info, &job->significant);
    png_set_text(png, info, job->texts, job->textCount);
    png_write_info(png, info);
    // The cast only satisfies libpng's older non-const signature; the rows are read, not changed.
    png_write_image(png, const_cast<png_bytepp>(job->rows));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

zolcommon::WriteResult savePng16(const std::string& path, const ExactPicture& picture, const FrameMetadata& meta) {
    using zolcommon::WriteResult;
    // The exact size matters because the row pointers below are computed from side and channels
    // alone. For example, side 200 with 3 channels needs 120000 samples.
    if (picture.side <= 0 || (picture.channels != 1 && picture.channels != 3) ||
        picture.samples.size() != size_t(picture.side) * size_t(picture.side) * size_t(picture.channels))
        return WriteResult::failed("no picture");

    // PNG's 16-bit samples are big-endian.
    const size_t rowSamples = size_t(picture.side) * size_t(picture.channels);
    std::vector<png_byte> bytes(picture.samples.size() * 2);
    for (size_t i = 0; i < picture.samples.size(); ++i) {
        // The 12-bit sample 0xABC is stored as 0xABC0 and goes out as the bytes 0xAB, 0xC0.
        const uint16_t v = storedSample(picture.samples[i]);
        bytes[2 * i] = png_byte(v >> 8);
        bytes[2 * i + 1] = png_byte(v);
    }
    std::vector<const png_byte*> rows(size_t(picture.side));
    // The pointers lead into bytes, which must not be resized until writePng is done. At side 200
    // in RGB, a row is 600 samples, so the pointers are 1200 bytes apart.
    for (size_t y = 0; y < rows.size(); ++y) rows[y] = bytes.data() + y * rowSamples * 2;

    // Mutable local copies, because png_text takes non-const pointers. The texts point into these
    // strings and into the key arrays, so both must outlive writePng.
    std::string software = meta.software, created = isoUtcTime(meta.time), frame = frameJson(meta, false);
    std::string parameters = meta.parametersJson.empty() ? "" : "{\"parameters\": " + meta.parametersJson + "}";
    char kSoftware[] = "Software", kCreated[] = "Creation Time", kFrame[] = "zol:frame",
         kParameters[] = "zol:parameters";
    png_text texts[4]{};
    auto setText = [&](png_text& t, char* key, std::string& value, int compression) {
        t.compression = compression;
        t.key = key;
        t.text = value.data();
        t.text_length = value.size();
    };
    setText(texts[0], kSoftware, software, PNG_TEXT_COMPRESSION_NONE);
    setText(texts[1], kCreated, created, PNG_TEXT_COMPRESSION_NONE);
    setText(texts[2], kFrame, frame, PNG_TEXT_COMPRESSION_NONE);
    setText(texts[3], kParameters, parameters, PNG_TEXT_COMPRESSION_zTXt);

    PngJob job{};
    job.side = picture.side;
    job.colourType = picture.channels == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB;
    job.rows = rows.data();
    // libpng takes the gray field for grey pictures and the other three for RGB, so setting all
    // four serves both.
    job.significant.gray = job.significant.red = job.significant.green = job.significant.blue = kExactSampleBits;
    job.texts = texts;
    // Without parameters the fourth entry is left out, so no empty chunk is written.
    job.textCount = parameters.empty() ? 3 : 4;

    // The picture goes to a temporary file that replaces `path` once complete.
    zolcommon::FileReplacement file(path);
    std::string why;
    if (!file.open(&why)) return WriteResult::failed(why);
    job.file = file.stream();
    if (job.file == nullptr) return WriteResult::failed(file.message("cannot write", errno));
    // Cleared so that a value found after writePng comes from the writing and not from an earlier
    // call.
    errno = 0;
    const bool written = writePng(&job);
    // The stream is asked first, since the system's reason for a failed write says more than
    // libpng's general message. EIO stands in when the stream failed but errno was left at 0.
    const int writeError = std::ferror(job.file) ? (errno != 0 ? errno : EIO) : 0;
    if (writeError) return WriteResult::failed(file.message("cannot write", writeError));
    if (!written) return WriteResult::failed("cannot write " + path + ": " + job.message);
    // Only here does the new picture take the place of the file at path; each return above leaves
    // before that.
    if (!file.commit(&why)) return WriteResult::failed(why);
    return WriteResult::written();
}

}  // namespace zolformats
