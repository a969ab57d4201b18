#include "config/nodepath.h"

#include <gtest/gtest.h>

// The one rule the command line's no and nmmgr and the console's no keep:
// 1 to nodes= (250 when nodes= says nothing usable), and the bot's node
// wherever it lies within 1 to 250.
TEST(isboardnode, the_nodes_of_the_table_and_the_bots) {
  struct { long long n; int32_t nodes, bot; bool is; } cases[] = {
      {1, 5, 9, true},     {5, 5, 9, true},    {6, 5, 9, false},   {9, 5, 9, true},  {10, 5, 9, false},
      {0, 5, 9, false},    {-3, 5, 9, false},  {9, 12, 9, true},   {12, 12, 9, true}, {13, 12, 9, false},
      {250, 0, 0, true},   {251, 0, 0, false}, {250, -1, 0, true}, {250, 300, 0, true}, {251, 300, 0, false},
      {0, 5, 0, false},    {251, 5, 251, false}, // a bot's node no board has
      {-1, 5, -1, false},  {300, 5, 9, false},  {44, 5, 44, true},
  };
  for (auto &c : cases)
    EXPECT_EQ(isboardnode(c.n, c.nodes, c.bot), c.is) << c.n << " of " << c.nodes << ", bot " << c.bot;
}

TEST(isboardnode, the_last_node_of_a_board) {
  struct { int32_t nodes, last; } cases[] = {{1, 1}, {5, 5}, {250, 250}, {251, 250}, {0, 250}, {-4, 250}};
  for (auto &c : cases) EXPECT_EQ(lastboardnode(c.nodes), c.last) << c.nodes;
}
