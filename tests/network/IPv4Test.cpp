#include "network/NetworkIPv4.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(IPv4, OneRuleForValidationAndParsing)
{
  struct Case
  {
    QString Text;
    std::optional<std::uint32_t> Value;
  };
  const Case cases[] = {
    {u"10.0.0.1"_s, 0x0A000001u},
    {u"010.0.0.1"_s, 0x0A000001u}, // decimal, never octal
    {u"255.255.255.255"_s, 0xFFFFFFFFu},
    {u"0.0.0.0"_s, 0u},
    {u"256.0.0.1"_s, {}},
    {u"1.2.3"_s, {}},
    {u"1.2.3.4.5"_s, {}},
    {u"1.2.3.4 "_s, {}},
    {u" 1.2.3.4"_s, {}},
    {u"1..3.4"_s, {}},
    {u"0x1.2.3.4"_s, {}},
    {u"0001.2.3.4"_s, {}},
    {u""_s, {}},
    {u"１.2.3.4"_s, {}}, // full-width digit
  };
  for (const Case &c : cases) {
    EXPECT_EQ(ParseIPv4(c.Text), c.Value) << c.Text.toStdString();
    EXPECT_EQ(IsValidIPv4(c.Text), c.Value.has_value()) << c.Text.toStdString();
  }
  EXPECT_EQ(IPv4ToString(0x7F000002u), u"127.0.0.2"_s);
}
