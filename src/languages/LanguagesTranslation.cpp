#include "languages/LanguagesTranslation.h"

using namespace Qt::StringLiterals;

QString T(const QString &AMessage)
{
  QString result = AMessage;
  return result.replace(u"{ENTER}"_s, u"\r\n"_s);
}
