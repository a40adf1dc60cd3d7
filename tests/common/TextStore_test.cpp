#include "common/TextStore.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tx;

// Texts of every size, short ones filling many blocks and long ones with a
// block of their own in between, all readable whole at the end: nothing
// added later moved or overwrote an earlier text.
TEST(TextStore, EveryTextStaysWhereItWasAdded) {
    TextStore store;
    std::vector<std::string> texts;
    std::vector<std::string_view> held;
    for (int i = 0; i < 20000; ++i) {
        std::string t = "HTTP://127.0.0.1/SEC" + std::to_string(i % 20) + "/P" + std::to_string(i) + ".HTML";
        if (i % 1000 == 7) t = std::string(40000 + i, static_cast<char>('a' + i % 26));  // longer than a quarter block
        if (i % 1000 == 8) t = std::string(16 * 1024, 'q');                               // exactly a quarter block
        texts.push_back(t);
        held.push_back(store.Add(t));
    }
    for (size_t i = 0; i < texts.size(); ++i) ASSERT_EQ(held[i], texts[i]) << "text " << i;
    EXPECT_EQ(store.Add(""), std::string_view());
}

TEST(TextStore, ShortTextsShareBlocks) {
    TextStore store;
    size_t bytes = 0;
    for (int i = 0; i < 10000; ++i) bytes += store.Add("out/sec01/p" + std::to_string(i) + ".html").size();
    // About 190,000 bytes of text: a few 64 KiB blocks, not one allocation per text.
    EXPECT_GE(store.BlockBytes(), bytes);
    EXPECT_LE(store.BlockBytes(), bytes + 2 * 64 * 1024);
}
