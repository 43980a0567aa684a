// SPDX-License-Identifier: MIT
// ZOL_Init and ZOL_Term while other threads keep calling the library: a call
// either completes or answers as without a camera, ZOL_Term waits for calls
// in flight, and nothing the library frees is touched (the sanitizer builds
// run these).
#include <gtest/gtest.h>
#include <semaphore.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ZOL_API.h"
#include "protocol/camera_protocol.h"
#include "sim_fixture.h"

using namespace zoltest;
using namespace std::chrono_literals;

namespace {

struct Export {
    const char* name;
    std::function<int()> call;
    std::set<int> answers;  // 0 (or what the camera answers) and the answer without a camera
};

// The exports one worker thread calls in turn, and what each answered how often.
struct Worker {
    std::vector<Export> exports;
    std::vector<std::map<int, long>> results;
};

TEST(LifecycleRace, CallsWhileInitAndTermRepeat) {
    constexpr int kCycles = 200;
    setenv("ZOL_DEVICE", "sim:fps=100", 1);

    std::vector<Worker> workers(4);
    workers[0].exports = {
        {"ZOL_Set_Gamma", [] { return ZOL_Set_Gamma(1); }, {0, 1}},
        {"ZOL_Get_Gamma",
         [] {
             int v;
             return ZOL_Get_Gamma(&v);
         },
         {0, 1}},
        {"ZOL_Set_BlackLevel", [] { return ZOL_Set_BlackLevel(12); }, {0, 1}},
        {"ZOL_Get_GainRB",
         [] {
             int v;
             return ZOL_Get_GainRB(1, &v);
         },
         {0, 1}},
    };
    workers[1].exports = {
        {"ZOL_Load_CIS_SerialNo",
         [] {
             unsigned char s[14];
             return ZOL_Load_CIS_SerialNo(s);
         },
         {0, 1}},
        {"ZOL_Check_CISFlash",
         [] {
             int st;
             return ZOL_Check_CISFlash(&st);
         },
         {0, -2}},
        {"ZOL_Save_Param", [] { return ZOL_Save_Param(0); }, {0, 6}},
    };
    workers[2].exports = {
        {"ZOL_GetFrame",
         [] {
             static thread_local std::vector<unsigned char> frame(zolprotocol::kFrameBytes);
             unsigned len = 0;
             return ZOL_GetFrame(frame.data(), unsigned(frame.size()), &len);
         },
         {0, 1, -1}},
        {"ZOL_GetIndex",
         [] {
             int i;
             return ZOL_GetIndex(&i);
         },
         {0}},
        {"ZOL_GetDataSemaphoHandle",
         [] {
             ZOL_HANDLE h = nullptr;
             const int r = ZOL_GetDataSemaphoHandle(&h);
             // A handle stays a semaphore even when the library stops meanwhile.
             if (r == 0) sem_trywait(static_cast<sem_t*>(h));
             return r;
         },
         {0, -1}},
    };
    workers[3].exports = {
        {"ZOL_GetDevStatus",
         [] {
             unsigned char st[16];
             return ZOL_GetDevStatus(sizeof st, st);
         },
         {0, 1}},
        {"ZOL_GetFpgaStatus",
         [] {
             unsigned char b[6];
             return ZOL_GetFpgaStatus(sizeof b, b);
         },
         {0, 1}},
        {"ZOL_GetStatus",
         [] {
             int s;
             return ZOL_GetStatus(&s);
         },
         {0}},
        {"ZOL_GetDevInfo",
         [] {
             unsigned char i[48];
             return ZOL_GetDevInfo(sizeof i, i);
         },
         {0, 1}},
    };

    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (Worker& w : workers) {
        w.results.resize(w.exports.size());
        threads.emplace_back([&w, &stop] {
            while (!stop.load()) {
                for (size_t k = 0; k < w.exports.size(); ++k) ++w.results[k][w.exports[k].call()];
                // Leave the shared machine's cores some room between rounds.
                std::this_thread::sleep_for(200us);
            }
        });
    }

    const auto start = std::chrono::steady_clock::now();
    int connectedCycles = 0;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        ASSERT_EQ(ZOL_Init(), 0);
        // Every other run lasts until the camera is open, so calls reach it.
        if (cycle % 2 == 0 && waitFor(isConnected, 1000ms)) ++connectedCycles;
        // Every tenth lasts until frames arrive, so copies from the ring overlap the end.
        if (cycle % 10 == 0)
            waitFor(
                [] {
                    int i = 0;
                    return ZOL_GetIndex(&i) == 0 && i >= 2;
                },
                1000ms);
        std::this_thread::sleep_for(std::chrono::milliseconds(cycle % 5));
        ASSERT_EQ(ZOL_Term(), 0);
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    stop.store(true);
    for (auto& t : threads) t.join();
    unsetenv("ZOL_DEVICE");

    long total = 0;
    std::map<int, long> all;
    std::string summary;
    for (const Worker& w : workers) {
        for (size_t k = 0; k < w.exports.size(); ++k) {
            const Export& e = w.exports[k];
            std::string counts;
            for (const auto& [answer, n] : w.results[k]) {
                EXPECT_TRUE(e.answers.count(answer)) << e.name << " answered " << answer;
                counts += " " + std::to_string(answer) + ":" + std::to_string(n);
                total += n;
                all[answer] += n;
            }
            summary += std::string("  ") + e.name + counts + "\n";
        }
    }
    const long ms = long(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
    std::printf("%d Init/Term cycles (%d with the camera open) in %ld ms, %ld calls:\n%s", kCycles, connectedCycles, ms,
                total, summary.c_str());
    RecordProperty("calls", std::to_string(total));
    RecordProperty("milliseconds", std::to_string(ms));
    // The calls did overlap both a working camera and a stopped library.
    EXPECT_GT(connectedCycles, 0);
    EXPECT_GT(workers[0].results[1][0], 0) << "no ZOL_Get_Gamma ever reached the camera";
    EXPECT_GT(workers[0].results[1][1], 0) << "no ZOL_Get_Gamma ever found the library stopped";
}

// A procedure that began before ZOL_Term finishes on its camera; calls that
// begin after it answer as without a camera.
//
// The save waits for the sensor-head EEPROM, held busy, polling its status,
// and gives up once it has waited half a second. The EEPROM is released as
// soon as ZOL_Term has closed the library to new calls, a few milliseconds
// in; an attempt in which the machine was so slow that the save did run that
// long (and may rightly have given up) decides nothing and is made again.
TEST(LifecycleRace, TermWaitsForACallInFlight) {
    using Clock = std::chrono::steady_clock;
    constexpr auto kSaveGivesUpAfter = std::chrono::milliseconds(500);
    setenv("ZOL_DEVICE", "sim:fps=30", 1);
    bool decided = false;
    for (int attempt = 1; attempt <= 3 && !decided; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        ASSERT_EQ(ZOL_Init(), 0);
        ASSERT_TRUE(waitFor(isConnected));
        camsim::Camera* cam = zol::transport::currentSimCamera();
        ASSERT_NE(cam, nullptr);

        std::atomic<bool> terminate{false};
        std::thread terminator([&] {
            terminate.wait(false);
            ZOL_Term();
        });
        cam->setEepromState(1, 1);
        const uint32_t before = cam->eepromBusyReports(1);
        std::atomic<int> saved{-9};
        Clock::duration saveTime{};  // read after the join
        std::thread saver([&] {
            const unsigned char serial[14] = {'R', 'A', 'C', 'E'};
            const Clock::time_point start = Clock::now();
            const int rc = ZOL_Save_CIS_SerialNo(serial);
            saveTime = Clock::now() - start;
            saved = rc;
        });
        // Only the save reads the status here: once the camera has reported
        // the EEPROM busy, the save is in flight.
        const bool inFlight = waitFor([&] { return cam->eepromBusyReports(1) > before; });
        terminate = true;
        terminate.notify_one();
        unsigned char info[48];
        const bool closed = waitFor([&] { return ZOL_GetDevInfo(sizeof info, info) == 1; });
        const int beforeRelease = saved.load();
        cam->setEepromState(1, 0);  // ZOL_Term is waiting, so the camera is still there
        saver.join();
        terminator.join();

        if (saved.load() != 0 && saveTime >= kSaveGivesUpAfter) continue;
        decided = true;
        EXPECT_TRUE(inFlight) << "the save never read the EEPROM's status";
        EXPECT_TRUE(closed) << "a call after ZOL_Term began must answer without a camera";
        EXPECT_EQ(beforeRelease, -9) << "the save ended before the EEPROM became ready";
        EXPECT_EQ(saved.load(), 0) << "the save in flight must finish on the camera";
    }
    EXPECT_TRUE(decided) << "in every attempt the save waited too long to decide";
    unsetenv("ZOL_DEVICE");
}

// Two threads calling ZOL_Init and ZOL_Term at once, in the three ways a
// program can do it. Every call returns 0, none waits for ever, and the
// library ends each round in the state the last call asked for.
enum class Interleaving { BothLooping, BothStarting, BothStopping };

struct LifecycleCase {
    const char* name;
    Interleaving how;
};

void PrintTo(const LifecycleCase& c, std::ostream* os) { *os << c.name; }

class LifecycleConcurrency : public ::testing::TestWithParam<LifecycleCase> {};

// One round of the interleaving; the two threads meet at `start` before their calls.
void lifecycleRound(Interleaving how, std::barrier<>& start, int round, std::atomic<int>& failures) {
    auto check = [&](int rc) {
        if (rc != 0) ++failures;
    };
    switch (how) {
    case Interleaving::BothLooping:
        start.arrive_and_wait();
        for (int i = 0; i < 4; ++i) {
            check(ZOL_Init());
            if ((round + i) % 3 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            check(ZOL_Term());
        }
        break;
    case Interleaving::BothStarting:
        start.arrive_and_wait();
        check(ZOL_Init());
        break;
    case Interleaving::BothStopping:
        start.arrive_and_wait();
        check(ZOL_Term());
        break;
    }
}

TEST_P(LifecycleConcurrency, EveryCallReturnsAndTheLibraryEndsWhereAsked) {
    constexpr int kRounds = 40;
    const Interleaving how = GetParam().how;
    setenv("ZOL_DEVICE", "sim:fps=100", 1);

    // A hang is the fault looked for: give it a bounded time and say which.
    auto run = std::async(std::launch::async, [&] {
        std::atomic<int> failures{0};
        unsigned char info[48];
        for (int round = 0; round < kRounds; ++round) {
            if (how == Interleaving::BothStopping) {
                if (ZOL_Init() != 0) ++failures;
                // Every other round stops a library whose camera is open.
                if (round % 2 == 0 && !waitFor(isConnected)) ++failures;
            }
            std::barrier<> start(2);
            std::thread other([&] { lifecycleRound(how, start, round, failures); });
            lifecycleRound(how, start, round + 1, failures);
            other.join();
            switch (how) {
            case Interleaving::BothStarting:
                // Started once: the camera opens, and one ZOL_Term stops it.
                if (!waitFor(isConnected)) ++failures;
                if (ZOL_Term() != 0) ++failures;
                if (ZOL_GetDevInfo(sizeof info, info) != 1) ++failures;
                break;
            case Interleaving::BothLooping:
            case Interleaving::BothStopping:
                // Stopped: calls answer as without a camera.
                if (ZOL_GetDevInfo(sizeof info, info) != 1) ++failures;
                break;
            }
        }
        // The library starts and works again afterwards.
        if (ZOL_Init() != 0 || !waitFor(isConnected) || ZOL_GetDevInfo(sizeof info, info) != 0) ++failures;
        ZOL_Term();
        return failures.load();
    });
    if (run.wait_for(std::chrono::minutes(2)) != std::future_status::ready) {
        std::fprintf(stderr, "%s: the lifecycle calls hung\n", GetParam().name);
        std::fflush(stderr);
        std::_Exit(1);
    }
    EXPECT_EQ(run.get(), 0) << "a lifecycle call failed or the library was not where the calls left it";
    unsetenv("ZOL_DEVICE");
}

INSTANTIATE_TEST_SUITE_P(Interleavings, LifecycleConcurrency,
                         ::testing::Values(LifecycleCase{"BothLooping", Interleaving::BothLooping},
                                           LifecycleCase{"BothStarting", Interleaving::BothStarting},
                                           LifecycleCase{"BothStopping", Interleaving::BothStopping}),
                         [](const ::testing::TestParamInfo<LifecycleCase>& p) { return p.param.name; });

}  // namespace
