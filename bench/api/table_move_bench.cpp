// SPDX-License-Identifier: MIT
// Cost of the big table operations against the simulated camera: a full FPN
// register-table move (663 transfers) and an FPN save to the sensor head's
// EEPROM (663 chunk writes, each after a ready poll, then the gain), with the
// control transfers each made.
//
// Peers in the same run: the same 663 register writes sent straight to the
// simulated device (the device's own cost, no library), and the EEPROM save
// with no busy period (the library's cost per chunk) beside a 1 ms busy
// period, whose physical floor is 663 x 1 ms.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "ZOL_API.h"
#include "camera.h"
#include "transport/sim_transport.h"

namespace {

constexpr size_t kFpnBytes = 42432;
constexpr unsigned kFpnChunks = 663;

camsim::Camera* camera = nullptr;

std::vector<unsigned char> fpnPattern() {
    std::vector<unsigned char> t(kFpnBytes);
    for (size_t i = 0; i < t.size(); ++i) t[i] = static_cast<unsigned char>(i * 7 + 3);
    return t;
}

void reportTransfers(benchmark::State& state, uint32_t before) {
    const double perOp = double(camera->controlTransfers() - before) / double(state.iterations());
    state.counters["transfers"] = perOp;
}

void BM_FpnTableWrite(benchmark::State& state) {
    const auto table = fpnPattern();
    const uint32_t before = camera->controlTransfers();
    for (auto _ : state) {
        if (ZOL_Set_FPN_Table(table.data()) != 0) state.SkipWithError("table write failed");
    }
    reportTransfers(state, before);
}

void BM_FpnTableRead(benchmark::State& state) {
    std::vector<unsigned char> table(kFpnBytes);
    const uint32_t before = camera->controlTransfers();
    for (auto _ : state) {
        if (ZOL_Get_FPN_Table(table.data()) != 0) state.SkipWithError("table read failed");
        benchmark::DoNotOptimize(table.data());
    }
    reportTransfers(state, before);
}

// The floor: the same register writes handed to the simulated device directly.
void BM_FpnTableWriteDeviceOnly(benchmark::State& state) {
    auto table = fpnPattern();
    const uint32_t before = camera->controlTransfers();
    for (auto _ : state) {
        for (unsigned k = 0; k < kFpnChunks; ++k) {
            const camsim::Setup setup{0x40, 0x19, 0, uint16_t(0x1000 + 32 * k), 64};
            uint32_t n = 0;
            if (!camera->control(setup, table.data() + 64 * k, &n)) state.SkipWithError("device write failed");
        }
    }
    reportTransfers(state, before);
}

// Argument: the EEPROM's busy period after each write, in milliseconds.
void BM_FpnEepromSave(benchmark::State& state) {
    const int busyMs = int(state.range(0));
    camera->setEepromBusyTime(busyMs);
    const auto table = fpnPattern();
    const uint32_t before = camera->controlTransfers();
    for (auto _ : state) {
        const int rc = ZOL_Save_CIS_FPN_Table(table.data(), 0x0010);
        if (rc != 0) state.SkipWithError("FPN save failed");
    }
    // 663 chunk writes and the gain write, plus the status polls of the ready-waits.
    reportTransfers(state, before);
    state.counters["transfers_per_chunk"] = state.counters["transfers"] / kFpnChunks;
    state.counters["busy_floor_ms"] = double(kFpnChunks) * busyMs;
}

BENCHMARK(BM_FpnTableWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FpnTableRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FpnTableWriteDeviceOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FpnEepromSave)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

bool openedWithin(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int s = 0;
        if (ZOL_GetStatus(&s) == 0 && s == 1) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // A slow frame rate keeps the stream from competing with the control pipe.
    setenv("ZOL_DEVICE", "sim:fps=10", 1);
    if (ZOL_Init() != 0) return 1;
    camera = zol::transport::currentSimCamera();
    if (camera == nullptr || !openedWithin(std::chrono::seconds(3))) {
        ZOL_Term();
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ZOL_Term();
    return 0;
}
