/*
 * Tests the fixed-step turntable behind the skin view. step_turntable banks frame time in an
 * accumulator and runs whole steps of STEP, capped per call. In each step it applies the drag
 * distance waiting in pending_dx, brakes or decays the spin, and after three idle seconds eases
 * yaw the shorter way back to its rest angle. The tests read the state fields directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "headless/skinview/model.hpp"

using namespace vexmor;
using skinview::Turntable;

namespace {

// One fixed step, 1/120 s rounded in single precision; the clock advances by this per step.
constexpr float STEP = 0.008333334f;
// Radians per degree, for angles written in degrees.
constexpr float DEGREE = 0.017453292f;

// All other fields keep their defaults; tests that need a spin or a fresh idle timer set them
// afterwards.
Turntable at_rest_with_yaw(float yaw)
{
    Turntable t;
    t.yaw = yaw;
    return t;
}

// Each call passes exactly one step of time and no new distance, so it runs one step.
void run_steps(Turntable& t, bool dragging, int steps)
{
    for (int i = 0; i < steps; ++i)
        skinview::step_turntable(t, dragging, STEP, 0.0f);
}

} // namespace

TEST(Turntable, TimeBelowOneStepOnlyAccumulatesAndTheDragWaits)
{
    Turntable t = at_rest_with_yaw(0.0f);
    // 0.004 s is under one step, so no step runs and the 10 px wait in pending_dx.
    skinview::step_turntable(t, true, 0.004f, 10.0f);
    EXPECT_EQ(t.yaw, 0.0f);
    EXPECT_EQ(t.clock, 0.0f);
    EXPECT_EQ(t.accumulator, 0.004f);
    EXPECT_EQ(t.pending_dx, 10.0f);

    // 0.004 + 0.005 = 0.009 reaches STEP, so one step runs and applies all 10 px: 10 × 0.013962635
    // rad.
    skinview::step_turntable(t, true, 0.005f, 0.0f);
    EXPECT_EQ(t.clock, STEP);
    EXPECT_EQ(t.pending_dx, 0.0f);
    EXPECT_EQ(t.yaw, 10.0f * 0.013962635f);
}

TEST(Turntable, HundredPixelsOfDragTurnEightyDegrees)
{
    // In one step the figure turns by exactly 100 x the drag gain.
    Turntable one = at_rest_with_yaw(0.0f);
    skinview::step_turntable(one, true, STEP, 100.0f);
    EXPECT_EQ(one.yaw, 1.3962635f);
    EXPECT_EQ(one.idle, 0.0f);

    // Spread over the steps of a long tick, the same total up to rounding.
    Turntable spread = at_rest_with_yaw(0.0f);
    // 0.25 s is 30 steps; the drag shared across them leaves a positive spin.
    skinview::step_turntable(spread, true, 0.25f, 100.0f);
    EXPECT_NEAR(spread.yaw, 1.3962635f, 2e-6f);
    EXPECT_EQ(spread.pending_dx, 0.0f);
    EXPECT_GT(spread.velocity, 0.0f);
}

TEST(Turntable, LongTicksKeepPaceWithTheClock)
{
    // 0.25 s is 30 steps although 1/120 rounds up in single precision.
    Turntable t;
    skinview::step_turntable(t, false, 0.25f, 0.0f);
    EXPECT_NEAR(t.clock / STEP, 30.0f, 1e-3f);
    EXPECT_EQ(t.accumulator, 0.0f);
    Turntable capped;
    // 1000 s is capped at 3600 steps (30 s of clock), with less than one step left over.
    skinview::step_turntable(capped, false, 1000.0f, 0.0f);
    EXPECT_NEAR(capped.clock / STEP, 3600.0f, 0.5f);
    EXPECT_LT(capped.accumulator, STEP);
    for (int tick = 1; tick < 40; ++tick)
        skinview::step_turntable(t, false, 0.25f, 0.0f);
    // 40 ticks of 0.25 s make 10 s of clock, within one step.
    EXPECT_NEAR(t.clock, 10.0f, STEP + 1e-3f);
}

TEST(Turntable, HoldingStillBrakesTheSpinWithoutTurning)
{
    Turntable t = at_rest_with_yaw(1.0f);
    t.velocity = 2.0f;
    t.idle = 0.0f;
    // A held button with no movement keeps yaw fixed and scales velocity by 1 − 0.18806368 each
    // step; after 12 steps about 0.08 is left.
    run_steps(t, true, 12);
    EXPECT_EQ(t.yaw, 1.0f);
    EXPECT_NEAR(t.velocity / 2.0f, std::pow(1.0f - 0.18806368f, 12.0f), 1e-5f);
    EXPECT_NEAR(t.velocity / 2.0f, 0.08f, 0.005f);
}

TEST(Turntable, ReleasedSpinDecaysToEightPercentInOneSecond)
{
    Turntable t = at_rest_with_yaw(0.0f);
    t.velocity = 1.0f;
    t.idle = 0.0f;
    // 120 steps are 1 s, each multiplying velocity by 0.97938216, giving exp(−2.5), about 0.082.
    run_steps(t, false, 120);
    EXPECT_NEAR(t.velocity, std::exp(-2.5f), 1e-6f);
    // Still inside the return delay: the turn is the spin alone, each step moving by the
    // velocity before its decay, a geometric series.
    const double decay = 0.97938216;
    EXPECT_NEAR(t.yaw, STEP * (1 - std::pow(decay, 120)) / (1 - decay), 1e-5);
}

TEST(Turntable, ReturnStartsOnlyAfterThreeIdleSeconds)
{
    Turntable t = at_rest_with_yaw(1.5f);
    t.idle = 0.0f;
    // With idle reset, 300 steps are 2.5 s, short of the 3 s delay, so yaw is unchanged.
    run_steps(t, false, 300); // 2.5 s
    EXPECT_EQ(t.yaw, 1.5f);

    // The default idle lets the return start at once: each step closes 0.009950161 of the gap, and
    // 120 steps leave about 30 %.
    Turntable waiting = at_rest_with_yaw(25 * DEGREE + 40 * DEGREE);
    run_steps(waiting, false, 120);
    // About 70 % of the remaining angle per second.
    EXPECT_NEAR((waiting.yaw - 25 * DEGREE) / (40 * DEGREE), std::pow(1.0f - 0.009950161f, 120.0f), 1e-4f);
    EXPECT_NEAR((waiting.yaw - 25 * DEGREE) / (40 * DEGREE), 0.30f, 0.01f);
}

TEST(Turntable, ReturnTakesTheShorterWayRound)
{
    Turntable t = at_rest_with_yaw(-170 * DEGREE);
    float travelled = 0.0f;
    float previous = t.yaw;
    for (int i = 0; i < 120 * 20; ++i) {
        run_steps(t, false, 1);
        // From −170°, the short way to 25° is 165° downward through ±180°, never through 0.
        ASSERT_TRUE(t.yaw <= -170 * DEGREE || t.yaw >= 25 * DEGREE - 1e-4f) << "through 0 at step " << i << ": " << t.yaw;
        ASSERT_LE(std::fabs(t.yaw), 3.14159274f);
        float delta = t.yaw - previous;
        // Passing −pi wraps yaw to +pi, so a jump above pi counts as one wrap.
        if (delta > 3.14159274f)
            delta -= 6.2831855f; // wrapped from -pi to pi
        travelled += delta;
        previous = t.yaw;
    }
    EXPECT_NEAR(t.yaw, 25 * DEGREE, 1e-3f);
    EXPECT_NEAR(travelled, -165 * DEGREE, 1e-3f);
}

TEST(Turntable, YawWrapsAcrossHalfATurn)
{
    Turntable t = at_rest_with_yaw(3.0f);
    skinview::step_turntable(t, true, STEP, 30.0f);
    // 3 + 0.419 = 3.419 exceeds pi, so yaw is brought back by 2pi to about −2.864.
    EXPECT_NEAR(t.yaw, 3.0f + 30.0f * 0.013962635f - 6.2831855f, 1e-6f);
}

TEST(Turntable, DistanceWithoutTheButtonIsDroppedWithoutTurning)
{
    Turntable t; // at rest at 25 degrees
    // Without the button, the distance is dropped and yaw stays at the default 25° rest.
    skinview::step_turntable(t, false, 3 * STEP, 50.0f);
    EXPECT_EQ(t.yaw, 0.43633232f);
    EXPECT_EQ(t.pending_dx, 0.0f);
}

TEST(Turntable, NonFiniteAndOutOfRangeInputsCountAsZeroOrAreCapped)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        float dt, dx;
    };
    // Each of these inputs counts as nothing: no time, no distance, no steps.
    const Case nothing[] = {
        { "NaN time and distance", nan, nan },
        { "infinite time", inf, 0.0f },
        { "minus infinite distance", 0.0f, -inf },
        { "negative time", -1.0f, 0.0f },
    };
    for (const auto& c : nothing) {
        Turntable t;
        skinview::step_turntable(t, true, c.dt, c.dx);
        EXPECT_EQ(t.accumulator, 0.0f) << c.name;
        EXPECT_EQ(t.pending_dx, 0.0f) << c.name;
        EXPECT_EQ(t.clock, 0.0f) << c.name;
        EXPECT_EQ(t.yaw, 0.43633232f) << c.name;
    }
    Turntable capped;
    skinview::step_turntable(capped, false, 1000.0f, 0.0f);
    EXPECT_NEAR(capped.clock, 30.0f, 0.01f);
}
