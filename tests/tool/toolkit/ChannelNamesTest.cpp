// How --all-channels names its outputs and how messages name channels. The
// pattern is searched for "%d" alone, never handed to a formatting function:
// any other "%" in a name stands as it is.
#include <gtest/gtest.h>

#include <string>

#include "ChannelList.h"
#include "ChannelOutputs.h"

namespace kelvara_tool_test {
namespace {

using kelvara_tool::ChannelOutputName;
using kelvara_tool::NameChannels;

TEST(ChannelOutputNames, PatternGivesEachChannelItsName) {
    const struct {
        const char* pattern;
        int channel;
        const char* name;
    } cases[] = {
        {"cam-ch%d.mkv", 3, "cam-ch3.mkv"},
        {"cam.mkv", 12, "cam-ch12.mkv"},
        {"day/%d/cam-%d.mkv", 1, "day/1/cam-1.mkv"},
        {"dir.old/cam", 0, "dir.old/cam-ch0"},
        {".hidden", 2, ".hidden-ch2"},
        {"%s-%n-%%-%x.mkv", 5, "%s-%n-%%-%x-ch5.mkv"},
        {"100%-%d.mkv", 7, "100%-7.mkv"},
    };
    for (const auto& c : cases) EXPECT_EQ(ChannelOutputName(c.pattern, c.channel), c.name) << c.pattern;
}

TEST(ChannelOutputNames, ChannelsAreNamedAsASentenceNamesThem) {
    EXPECT_EQ(NameChannels({}), "no channel");
    EXPECT_EQ(NameChannels({4}), "channel 4");
    EXPECT_EQ(NameChannels({0, 1}), "channels 0 and 1");
    EXPECT_EQ(NameChannels({3, 0, 12}), "channels 0, 3 and 12");
}

}  // namespace
}  // namespace kelvara_tool_test
