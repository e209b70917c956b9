/*
 * A broken contract must end the process and report its place and message, while a kept one simply
 * returns.
 */
#include "Platform/Foundation/Verify.hpp"

#include <gtest/gtest.h>

using tessaly::platform::verify;

TEST(Verify, BrokenContractAbortsWithWhatAndWhere) {
    EXPECT_DEATH(verify(false, "a drawable needs a size"),
                 "broken contract at .*VerifyTests.cpp:[0-9]+.*a drawable needs a size");
}

TEST(Verify, KeptContractReturns) {
    verify(true, "never reported");
    SUCCEED();
}
