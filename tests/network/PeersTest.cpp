#include <gtest/gtest.h>
TEST(Peers, Placeholder) {}
