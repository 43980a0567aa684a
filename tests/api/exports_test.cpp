// SPDX-License-Identifier: MIT
// libZOL_API.so exports exactly the library's 101 functions in the version
// node ZOL_API_1, the camera list in ZOL_API_1.1 (which inherits ZOL_API_1),
// and nothing else.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace {

// Checks the dynamic symbols and version nodes of the shared library at ZOL_API_SO by running nm
// and readelf on it and parsing what they print. This set holds the names expected in ZOL_API_1,
// and the map after it gives each later name its own node. One test compares both tables with the
// symbols found, the other follows the parent links between nodes. Both get their text through
// outputOf and stop on an empty result, so a failed command cannot pass for a library without
// symbols. A new export belongs in the map, because this set must keep its 101 names.
const std::set<std::string> kExports = {
    // lifecycle and connection
    "ZOL_Init",
    "ZOL_Term",
    "ZOL_GetStatus",
    "ZOL_GetVersion",
    // frames
    "ZOL_GetDataSemaphoHandle",
    "ZOL_GetIndex",
    "ZOL_GetFrame",
    // vendor requests
    "ZOL_GetDevInfo",
    "ZOL_GetDevFormatInfo",
    "ZOL_GetDevStatus",
    "ZOL_GetFpgaStatus",
    "ZOL_SetDevStatus",
    "ZOL_I2CRead",
    "ZOL_I2CWrite",
    "ZOL_FlashRead",
    "ZOL_FlashWrite",
    "ZOL_DeviceRead",
    "ZOL_DeviceWrite",
    // parameters
    "ZOL_Set_ControlMode",
    "ZOL_Get_ControlMode",
    "ZOL_Set_BlackLevel",
    "ZOL_Get_BlackLevel",
    "ZOL_Set_ExposureTime",
    "ZOL_Get_ExposureTime",
    "ZOL_Set_RawGain",
    "ZOL_Get_RawGain",
    "ZOL_Set_ControlTarget",
    "ZOL_Get_ControlTarget",
    "ZOL_Set_Hysteresis",
    "ZOL_Get_Hysteresis",
    "ZOL_Set_ControlSpeed",
    "ZOL_Get_ControlSpeed",
    "ZOL_Set_ControlMonitor",
    "ZOL_Get_ControlMonitor",
    "ZOL_Set_MinLightLevel",
    "ZOL_Get_MinLightLevel",
    "ZOL_Set_ALC_Param",
    "ZOL_Get_ALC_Param",
    "ZOL_Set_LightLevel",
    "ZOL_Get_LightLevel",
    "ZOL_Set_AWB",
    "ZOL_Get_AWB",
    "ZOL_Set_GainRB",
    "ZOL_Get_GainRB",
    "ZOL_Set_ColorMatrix",
    "ZOL_Get_ColorMatrix",
    "ZOL_Set_GainYC",
    "ZOL_Get_GainYC",
    "ZOL_Set_Gamma",
    "ZOL_Get_Gamma",
    "ZOL_Set_ImageFlip",
    "ZOL_Get_ImageFlip",
    "ZOL_Set_ImageRotation",
    "ZOL_Get_ImageRotation",
    "ZOL_Set_DVIImageSize",
    "ZOL_Get_DVIImageSize",
    "ZOL_Set_DP_Corr",
    "ZOL_Get_DP_Corr",
    "ZOL_Set_FPN_Corr",
    "ZOL_Get_FPN_Corr",
    "ZOL_Set_NoiseReduction",
    "ZOL_Get_NoiseReduction",
    "ZOL_Set_EdgeEnhancement",
    "ZOL_Get_EdgeEnhancement",
    "ZOL_Set_VFPN_Corr",
    "ZOL_Get_VFPN_Corr",
    "ZOL_Set_DVIResolution",
    "ZOL_Get_DVIResolution",
    "ZOL_Get_CIS_Connect",
    "ZOL_Set_CIS_LimitFlag",
    "ZOL_Get_CIS_LimitFlag",
    "ZOL_Set_CIS_ClockPhase",
    "ZOL_Get_CIS_ClockPhase",
    "ZOL_Get_FPGA_Ver",
    // data format and register tables
    "ZOL_Set_DataFormat",
    "ZOL_Get_DataFormat",
    "ZOL_Set_DP_Table",
    "ZOL_Get_DP_Table",
    "ZOL_Set_FPN_Table",
    "ZOL_Get_FPN_Table",
    "ZOL_Set_Gamma_Table",
    "ZOL_Get_Gamma_Table",
    // EEPROM records
    "ZOL_Save_Param",
    "ZOL_Save_Default_Param",
    "ZOL_Clear_Default_Param",
    "ZOL_Load_Param",
    "ZOL_Load_Default_Param",
    "ZOL_Save_Gamma_Table",
    "ZOL_Load_Gamma_Table",
    "ZOL_Save_CIS_DP_Table",
    "ZOL_Load_CIS_DP_Table",
    "ZOL_Save_CIS_FPN_Table",
    "ZOL_Load_CIS_FPN_Table",
    "ZOL_Save_CIS_SerialNo",
    "ZOL_Load_CIS_SerialNo",
    "ZOL_Save_CIS_UseCount",
    "ZOL_Load_CIS_UseCount",
    "ZOL_Save_CIS_UseCountLimit",
    "ZOL_Load_CIS_UseCountLimit",
    "ZOL_Check_CISFlash",
    "ZOL_Init_CISFlash",
};

// Added later, each in the version node that brought it.
const std::map<std::string, std::string> kLaterExports = {
    {"ZOL_ListCameras", "ZOL_API_1.1"},
    {"ZOL_GetNoCameraReason", "ZOL_API_1.2"},
    {"ZOL_OpenCamera", "ZOL_API_1.3"},
    {"ZOL_CloseCamera", "ZOL_API_1.3"},
    {"ZOL_CameraGetStatus", "ZOL_API_1.3"},
    {"ZOL_CameraGetNoCameraReason", "ZOL_API_1.3"},
    {"ZOL_CameraGetDataSemaphore", "ZOL_API_1.3"},
    {"ZOL_CameraWaitFrame", "ZOL_API_1.3"},
    {"ZOL_CameraGetFrame", "ZOL_API_1.3"},
    {"ZOL_CameraGetIndex", "ZOL_API_1.3"},
    {"ZOL_CameraSetParameter", "ZOL_API_1.3"},
    {"ZOL_CameraGetParameter", "ZOL_API_1.3"},
    {"ZOL_CameraSetDataFormat", "ZOL_API_1.3"},
    {"ZOL_CameraGetDataFormat", "ZOL_API_1.3"},
    {"ZOL_CameraSaveParam", "ZOL_API_1.3"},
    {"ZOL_CameraLoadParam", "ZOL_API_1.3"},
    {"ZOL_CameraLoadDefaultParam", "ZOL_API_1.3"},
    {"ZOL_BindCamera", "ZOL_API_1.3"},
};

// The output of a command, or "" when it fails.
std::string outputOf(const std::string& command) {
    // The command goes through a shell, hence the single quotes the callers put around the path.
    // Only standard output is captured.
    FILE* p = popen(command.c_str(), "r");
    if (!p) return {};
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    // A non-zero exit status discards text already read, so a partial listing is never compared.
    return pclose(p) == 0 ? text : std::string();
}

TEST(Exports, SharedLibraryExportsExactlyTheLibraryFunctions) {
    // A set drops duplicates, so a name entered twice above would also show up here as a wrong
    // count.
    ASSERT_EQ(kExports.size(), 101u);  // the list above is the original interface
    const std::string command = std::string("nm -D --defined-only '") + ZOL_API_SO + "'";
    const std::string symbols = outputOf(command);
    ASSERT_FALSE(symbols.empty()) << command;
    std::map<std::string, std::string> expected;  // function -> its version node
    for (const std::string& f : kExports) expected[f] = "ZOL_API_1";
    // insert keeps an existing key, so a name present in both tables would still be expected in
    // ZOL_API_1.
    expected.insert(kLaterExports.begin(), kLaterExports.end());
    std::set<std::string> nodes = {"ZOL_API_1"};
    // Functions sharing a node collapse into one entry, which leaves four nodes: ZOL_API_1 and its
    // three successors.
    for (const auto& [function, node] : kLaterExports) nodes.insert(node);

    std::map<std::string, std::string> functions;
    std::set<std::string> nodesDefined, others;
    std::istringstream lines(symbols);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        std::string address, type, name;
        if (!(in >> address >> type >> name)) continue;
        // For "ZOL_Init@@ZOL_API_1" the position is 8: the first 8 characters are the function,
        // and the text from 10 on is its node. A non-default version has a single "@" and is not
        // found here.
        const size_t at = name.find("@@");  // the symbol's default version
        // The linker emits each version node as an absolute symbol of its own, so these are
        // expected beside the functions.
        if (type == "A" && nodes.count(name)) {
            nodesDefined.insert(name);
        } else if (type == "T" && at != std::string::npos) {
            functions[name.substr(0, at)] = name.substr(at + 2);
        } else {
            // Data, weak symbols, functions without a default version and unknown absolute symbols
            // all end up here and fail the test.
            others.insert(name);
        }
    }
    EXPECT_EQ(nodesDefined, nodes);
    // Map equality catches a missing function, an extra one and one in the wrong node alike.
    EXPECT_EQ(functions, expected);
    // The message is evaluated only on failure, when the set has a first element to dereference.
    EXPECT_TRUE(others.empty()) << "other symbols exported (or without a version), first: " << *others.begin();
}

// Each node inherits the one before it: ZOL_API_1 <- ZOL_API_1.1 <- ZOL_API_1.2 ...
TEST(Exports, LaterVersionNodesInheritTheOneBefore) {
    const std::string command = std::string("readelf -V '") + ZOL_API_SO + "'";
    const std::string versions = outputOf(command);
    ASSERT_FALSE(versions.empty()) << command;
    std::set<std::string> later;
    for (const auto& [function, node] : kLaterExports) later.insert(node);
    std::string parent = "ZOL_API_1";
    // The set yields nodes in string order, which must match the inheritance order. One-digit
    // suffixes satisfy this, but "1.10" would sort before "1.2".
    for (const std::string& node : later) {
        // The newline makes the whole name match, not just the start of a longer one.
        const size_t at = versions.find("Name: " + node + "\n");
        ASSERT_NE(at, std::string::npos) << node << " not defined:\n" << versions;
        // Skipping the 6 characters of "Name: " avoids finding this entry again. For the last
        // entry next is npos, and substr then runs to the end of the text.
        const size_t next = versions.find("Name:", at + 6);
        // The search stays inside this node's entry, so another node's parent cannot satisfy it.
        // Without the newline, parent ZOL_API_1 would also match ZOL_API_1.1.
        EXPECT_NE(versions.substr(at, next - at).find("Parent 1: " + parent + "\n"), std::string::npos)
            << node << " does not inherit " << parent << ":\n"
            << versions;
        parent = node;
    }
}

}  // namespace
