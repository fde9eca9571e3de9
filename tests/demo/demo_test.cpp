// The indexed-container demonstration, reached through the test registry.
#include <string>

#include <gtest/gtest.h>

#include "shared_test/src/demo.h"
#include "shared_test/src/test-registry.h"

namespace {

TEST(Multi, ListsByKeyThroughTheRegistry) {
  ostrel::C_TestRegistryHx420 registry;
  registry.Register("multi", "ignored");
  ::testing::internal::CaptureStdout();
  registry.Call();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "\nSeqNum ordered: \n"
            "SeqNum: 1, Cmd: 77 \nSeqNum: 2, Cmd: 55 \nSeqNum: 3, Cmd: 33 \n"
            "SeqNum: 4, Cmd: 33 \nSeqNum: 5, Cmd: 33 \n"
            "\nCmd ordered: \n"
            "SeqNum: 3, Cmd: 33 \nSeqNum: 4, Cmd: 33 \nSeqNum: 5, Cmd: 33 \n"
            "SeqNum: 2, Cmd: 55 \nSeqNum: 1, Cmd: 77 \n"
            "End of MultiIndex test\n");
}

TEST(Multi, SequenceNumbersAreUniqueAndCommandsAreNot) {
  ostrel::T_LastFrameDataContainer frames;
  EXPECT_TRUE(frames.insert({7, 1}).second);
  EXPECT_FALSE(frames.insert({7, 2}).second);
  EXPECT_TRUE(frames.insert({8, 1}).second);
  EXPECT_EQ(frames.get<ostrel::T_TagCmd>().count(1), 2u);
  EXPECT_EQ(frames.get<2>().count(boost::make_tuple(1, 8)), 1u);
}

}  // namespace
