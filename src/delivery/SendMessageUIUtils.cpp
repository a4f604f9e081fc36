#include "delivery/SendMessageUIUtils.h"

#include <QComboBox>

void TMessageTypeUIHelper::Fill(QComboBox *ACombo, const QHash<QString, QIcon> &AImages)
{
  if (!ACombo)
    return;
  ACombo->clear();
  for (TMsgType type : {msgtNone, msgtInfo, msgtWarning, msgtError})
    ACombo->addItem(AImages.value(MsgTypeToName(type).toLower()), MsgTypeToDisplayText(type), int(type));
  ACombo->setCurrentIndex(0);
}

TMsgType TMessageTypeUIHelper::GetSelected(const QComboBox *ACombo)
{
  if (!ACombo || ACombo->currentIndex() < 0)
    return msgtNone;
  const QVariant data = ACombo->currentData();
  return data.isValid() ? IndexToMsgType(data.toInt()) : msgtNone;
}

void TMessageTypeUIHelper::Select(QComboBox *ACombo, TMsgType AType)
{
  if (!ACombo)
    return;
  const int index = ACombo->findData(int(AType));
  if (index >= 0)
    ACombo->setCurrentIndex(index);
}
