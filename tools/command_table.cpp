// SPDX-License-Identifier: MIT
// The subcommands of zolctl: one row each. A new subcommand is its function,
// declared here and defined in the file of its family, and its row below.
#include <array>

#include "zolctl_command.h"

namespace zolctl {

// cameras_command.cpp
int camerasCommand(const Invocation&);
// stream_commands.cpp
int statusCommand(const Invocation&);
int streamCommand(const Invocation&);
int dumpCommand(const Invocation&);
// parameter_commands.cpp
int listCommand(const Invocation&);
int getCommand(const Invocation&);
int setCommand(const Invocation&);
// eeprom_commands.cpp
int eepromCommand(const Invocation&);
// setting_file_commands.cpp
int paramsCommand(const Invocation&);
// capture_commands.cpp
int snapshotCommand(const Invocation&);
int recordCommand(const Invocation&);
int csvCommand(const Invocation&);
int rawCommand(const Invocation&);
// repair_commands.cpp
int repairCommand(const Invocation&);
// serve_command.cpp
int serveCommand(const Invocation&);

namespace {

const std::array kCommands = {
    Command{"cameras", "", "the connected cameras, one line each: serial number and USB path",
            "Prints SERIAL PATH for each camera (SERIAL - when the camera has none); exit 1 when\n"
            "none is found. Either names one camera for the other commands and programs:\n"
            "  ZOL_DEVICE=usb:serial=SERIAL zolctl status\n"
            "  ZOL_DEVICE=usb:path=PATH zolctl status\n"
            "No camera is opened for the list; a camera another program uses is listed too.",
            camerasCommand},
    Command{"status", "", "connection, library and firmware versions, status bytes", "", statusCommand},
    Command{"stream", "", "frames per second and frame validity, once a second, until Ctrl-C", "", streamCommand},
    Command{"list", "[--json] [--table]", "every camera parameter with its value, range and label",
            "--json   one JSON object for scripts: {\"parameters\": [{\"name\", \"kind\", \"value\", \"text\",\n"
            "         \"minimum\", \"maximum\", \"default\", \"items\", ...}]}; value and text are null when\n"
            "         the camera could not be read\n"
            "--table  the parameter table alone, without the camera's values (no camera needed)",
            listCommand},
    Command{"get", "NAME", "print one parameter's value (NAME as in `zolctl list`, any case)",
            "A list's value is its item with its number, as `zolctl list` shows them: Curve2 (2);\n"
            "set takes that text back.",
            getCommand},
    Command{"set", "NAME VALUE", "set one parameter",
            "VALUE is a whole number within the parameter's range, or for a list one of its items\n"
            "(or what get prints: Curve2 (2)).\n"
            "An unknown NAME or a VALUE out of range is a usage error: nothing is sent.",
            setCommand},
    Command{"eeprom", "load|save|load-default|save-default|clear-default",
            "the parameter set kept in the camera's EEPROM",
            "load, load-default: restore the saved (default) set; exit 1 also when none is stored\n"
            "save, save-default: store the camera's current set (as the default)\n"
            "clear-default:      forget the default set",
            eepromCommand},
    Command{"dump", "FILE|-", "write the next valid frame's bytes to FILE, as the library gives them",
            "- writes them to standard output.", dumpCommand},
    Command{"params", "save|load FILE", "the camera's parameters to or from a setting data file (.zol)",
            "save FILE: write every parameter's value to FILE\n"
            "load FILE: check the whole file first; a malformed file exits 2 and nothing is sent,\n"
            "           a failing camera write exits 1 with the export that failed",
            paramsCommand},
    Command{"snapshot", "FILE.bmp|.png|.tif [--grey] [--boundary] [--frames N]",
            "one frame as a picture; the extension chooses the format",
            "200 x 200 pixels (202 x 202 with --boundary: the boundary pixels too), in colour, or\n"
            "grey (the luma) with --grey; .png and .tif hold the CSV export's pixels.\n"
            ".bmp         24-bit BMP, as the viewer's still (8 bits per sample)\n"
            ".png         16-bit PNG of the exact 12-bit samples, stored in the high bits\n"
            "             (sample << 4, sBIT 12); text chunks \"Software\", \"Creation Time\",\n"
            "             \"zol:frame\" and \"zol:parameters\" (the parameter set as list --json)\n"
            ".tif, .tiff  16-bit TIFF, the samples stored as in the PNG; ImageDescription holds\n"
            "             the frame's time, index and parameter set as JSON\n"
            "--frames N   a .tif stack of N consecutive frames, one page each\n"
            "Any other extension is a usage error; nothing is written.",
            snapshotCommand},
    Command{"record", "FILE.avi|.mkv --seconds N [--grey] [--boundary] [--codec ffvhuff|ffv1|raw]",
            "N seconds of video: .avi as the viewer records, .mkv lossless",
            ".avi  an AVI 2.0 file of JPEG frames (quality 80), as the viewer records; the file\n"
            "      carries the rate the recording achieved\n"
            ".mkv  lossless: Matroska of the exact 12-bit samples as the camera sends them: in\n"
            "      its colour data format the YCbCr 4:2:2 planes (yuv422p12le, chroma offset\n"
            "      2048), in its luma-only format the luma (gray12le; gray16le, sample << 4, for\n"
            "      ffvhuff); each frame stamped with its arrival time (a frame not read is a\n"
            "      gap); the tags carry the parameter set (ZOL_PARAMETERS, JSON)\n"
            "--grey  .mkv only: the camera sends the luma-only data format meanwhile,\n"
            "      its format is restored afterwards\n"
            "--codec  .mkv only: how the samples are stored (all lossless); by default ffvhuff\n"
            "      in colour, raw in grey, both fast enough for every frame at 120 fps:\n"
            "      ffvhuff  Huffman coded; in colour two fifths of raw's size, in grey hardly\n"
            "               smaller than raw (gray16le) at more than twice its time\n"
            "      ffv1     the smallest files (a quarter of ffvhuff's), but about 3 ms a\n"
            "               frame: frames are lost at high rates on a busy machine\n"
            "      raw      uncompressed, the least work\n"
            "200 x 200 (202 x 202 with --boundary); .mkv in colour keeps whole pixel pairs:\n"
            "      202 x 200 (whole rows). Ctrl-C ends it early, the file complete.\n"
            "On a terminal a line shows the frames, seconds and rate once a second.",
            recordCommand},
    Command{"csv", "BASE.csv --frames N [--boundary]", "N frames' 12-bit luma as CSV files BASE_001.csv, ...",
            "one file per frame, 200 lines of 200 values (202 with --boundary), CR LF line ends;\n"
            "the camera sends the luma-only data format meanwhile, its format is restored afterwards",
            csvCommand},
    Command{"raw", "FILE|- [--frames N] [--colour] [--boundary]",
            "the exact samples of each frame as 16-bit words (the luma, or YCbCr 4:2:2)",
            "Frame after frame to FILE, or to standard output for -, top-down, little-endian\n"
            "16-bit words, each 12-bit sample in the high bits (sample << 4):\n"
            "  default   gray16le: the luma, 200 x 200 (202 x 202 with --boundary) per frame,\n"
            "            the CSV export's values\n"
            "  --colour  yuv422p16le: the camera's YCbCr 4:2:2 as it sends it, planar, whole\n"
            "            rows (pixel pairs are not split): the Y plane (202 x 200), then Cb\n"
            "            and Cr (101 x 200 each; 202 rows with --boundary), chroma offset\n"
            "            2048 << 4; in the camera's luma-only data format the chroma is that\n"
            "            offset throughout\n"
            "--frames N stops after N frames, else Ctrl-C. A reader that closes the pipe ends it\n"
            "quietly (exit 0). For example:\n"
            "  zolctl raw - --frames 60 | ffmpeg -f rawvideo -pix_fmt gray16le -s 200x200 -r 60 -i - out.mkv\n"
            "  zolctl raw - --colour | ffmpeg -f rawvideo -pix_fmt yuv422p16le -s 202x200 -r 60 -i - out.mkv",
            rawCommand},
    Command{"repair", "FILE.avi", "rebuild a recording cut short (killed, power lost) from its whole frames",
            "walks the frames the file holds, drops a cut frame at its end and writes the counts and\n"
            "indexes as a finished recording has them, in place (through a temporary file beside it).\n"
            "The rate is the one the file carries: the recording's own if it ended, else the\n"
            "provisional one written at its start (the frames carry no times). A file that is\n"
            "complete is left as it is (exit 0); one that is not a recording of zolctl or the\n"
            "viewer, or holds no whole frame, is left as it is with exit 1. No camera is needed.",
            repairCommand},
    Command{"serve", "[--bind ADDRESS] [--port 8554] [--path /zol] [--quality N] [--credentials FILE]",
            "the live picture over RTSP (JPEG over RTP) for players, recorders and other machines",
            "Serves rtsp://ADDRESS:PORT/PATH until Ctrl-C; for example: ffplay rtsp://127.0.0.1:8554/zol\n"
            "Every client watches the one camera; it is opened when the first client comes and\n"
            "closed when the last one leaves. A client that leaves does not stop the others.\n"
            "--bind ADDRESS     the IP address to listen on; default 127.0.0.1 (this machine only).\n"
            "                   Any other address (0.0.0.0: every network) needs --credentials.\n"
            "--port N           the TCP port (default 8554; 0 picks a free one, printed at start)\n"
            "--path /NAME       the stream's path (default /zol)\n"
            "--quality N        JPEG quality 1 to 100 (default 80, as the recordings)\n"
            "--credentials FILE a file only its owner can read (chmod 600) holding one line\n"
            "                   user:password; clients must then give them (RTSP digest\n"
            "                   authentication): rtsp://user:password@HOST:PORT/PATH\n"
            "The stream is not encrypted: digest authentication keeps the password off the\n"
            "network, not the picture. Without GStreamer's RTSP server at build time, serve is\n"
            "not available (exit 2).",
            serveCommand},
};

}  // namespace

std::span<const Command> commands() { return kCommands; }

}  // namespace zolctl
