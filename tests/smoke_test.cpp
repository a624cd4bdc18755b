/*
 * Runs four mono frames through one state and checks the status and frame count, but no sample
 * values.
 */
#include <gtest/gtest.h>

#include "zarvik.h"

TEST(Smoke, ZeroOrderHoldDoublesAtRatioTwo) {
    int32_t error = -1;
    VEK_STATE *state = vek_new(VEK_CONV_ZOH, 1, &error);
    ASSERT_NE(state, nullptr);
    const float in[4] = {0, 1, 2, 3};
    float out[16] = {};
    VEK_DATA data = {in, out, 4, 16, 0, 0, 0, 2.0};
    ASSERT_EQ(vek_process(state, &data), VEK_OK);
    // Nine is below the 16 frames of room, so output space does not limit the count.
    EXPECT_EQ(data.frames_out_made, 9);
    vek_delete(state);
}
