/*
 * Implements the base item's copying, validity and name comparison, and the two raisers that the
 * header's templates call for a null item or a null source category; both throw
 * ECategorizedItemsError with a translated message.
 */
#include "categorized/CategorizedItemsModel.h"

#include "languages/LanguagesTranslation.h"

using namespace Qt::StringLiterals;

void TBaseCategorizedItem::Assign(const TBaseCategorizedItem &ASource)
{
  FID = ASource.FID;
  FName = ASource.FName;
  FDisplayOrder = ASource.FDisplayOrder;
  FImageName = ASource.FImageName;
}

bool TBaseCategorizedItem::IsValid() const { return !Trim(FName).isEmpty(); }

bool TBaseCategorizedItem::Equals(const TBaseCategorizedItem &AOther) const { return SameText(FName, AOther.FName); }

std::unique_ptr<TBaseCategorizedItem> TBaseCategorizedItem::Clone() const
{
  // Builds a base item, so a kind with fields of its own must override Clone to be cloned as
  // itself.
  auto Result = std::make_unique<TBaseCategorizedItem>();
  Result->Assign(*this);
  return Result;
}

namespace CategorizedDetail {

void RaiseNilItem() { throw ECategorizedItemsError(T(u"Item cannot be nil"_s)); }

void RaiseNilSourceCategory() { throw ECategorizedItemsError(T(u"Source category cannot be nil"_s)); }

} // namespace CategorizedDetail
