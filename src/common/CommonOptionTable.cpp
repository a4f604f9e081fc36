/*
 * Brings a numeric option value into its key's range or choice list, leaving booleans and strings
 * as they are.
 */
#include "common/CommonOptionTable.h"

#include <algorithm>

namespace OptionKeys {

TOptionValue Clamped(const TOptionKeyInfo &AKey, const TOptionValue &AValue)
{
  const int *number = std::get_if<int>(&AValue);
  if (!number)
    return AValue;
  // A Max below Min collapses the range to Min alone.
  if (AKey.Type == TOptionType::Integer)
    return std::clamp(*number, AKey.Min, std::max(AKey.Min, AKey.Max));
  if (AKey.Type == TOptionType::Choice && !AKey.Choices.contains(*number))
    return AKey.Fallback;
  return AValue;
}

} // namespace OptionKeys
