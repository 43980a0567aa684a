// SPDX-License-Identifier: MIT
// libZOL_API.so exports exactly the library's 101 functions, each in the
// version node ZOL_API_1, and nothing else.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

namespace {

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

TEST(Exports, SharedLibraryExportsExactlyTheLibraryFunctions) {
    ASSERT_EQ(kExports.size(), 101u);  // the list above is the whole interface
    const std::string command = std::string("nm -D --defined-only '") + ZOL_API_SO + "'";
    FILE* nm = popen(command.c_str(), "r");
    ASSERT_NE(nm, nullptr);
    const std::string node = "ZOL_API_1";
    const std::string versioned = "@@" + node;  // the symbol's default version
    std::set<std::string> functions, others;
    bool nodeDefined = false;
    char line[512];
    while (std::fgets(line, sizeof line, nm)) {
        std::istringstream in(line);
        std::string address, type, name;
        if (!(in >> address >> type >> name)) continue;
        if (type == "A" && name == node) {
            nodeDefined = true;
        } else if (type == "T" && name.size() > versioned.size() &&
                   name.compare(name.size() - versioned.size(), versioned.size(), versioned) == 0) {
            functions.insert(name.substr(0, name.size() - versioned.size()));
        } else {
            others.insert(name);
        }
    }
    ASSERT_EQ(pclose(nm), 0) << command;
    EXPECT_TRUE(nodeDefined) << "no version node " << node;
    EXPECT_EQ(functions, kExports);
    EXPECT_TRUE(others.empty()) << "other symbols exported (or without the version " << node
                                << "), first: " << *others.begin();
}

}  // namespace
