/*
 * Builds the serializer exceptions' messages and holds the helpers that the serializer registries
 * and file dialogs share. Extensions are keyed as lower-case text with a leading dot. Filters are
 * written in the Windows pipe form, description and pattern alternating, and converted to Qt's
 * ";;"-separated form for display; an entry's 1-based position in the pipe form is what
 * GetDefaultFilterIndex returns and QtFilterForIndex takes.
 */
#include "common/CommonSerializers.h"

#include "common/CommonFormat.h"
#include "common/CommonText.h"

using namespace Qt::StringLiterals;

ESerializerFileNotFoundException::ESerializerFileNotFoundException(const QString &AFilePath)
  : ESerializerFileException(Format(u"File not found: %s"_s, AFilePath), AFilePath, u"Load"_s)
{}

ESerializerSchemaVersionException::ESerializerSchemaVersionException(const QString &AActualVersion,
                                                                     const QString &AExpectedVersion)
  : ESerializerFormatException(
      Format(u"Unsupported schema version: %s. Expected: %s"_s, AActualVersion, AExpectedVersion)),
    FActualVersion(AActualVersion), FExpectedVersion(AExpectedVersion)
{}

ESerializerInvalidDataException ESerializerInvalidDataException::WithDetails(const QString &ADetails,
                                                                             const QString &AFilePath)
{
  // The operation is set to "Load" only when a file path is given.
  return ESerializerInvalidDataException(Format(u"Invalid data format: %s"_s, ADetails), AFilePath,
                                         AFilePath.isEmpty() ? QString() : u"Load"_s);
}

ESerializerValidationException::ESerializerValidationException(const QString &AParameterName, const QString &AReason)
  : ESerializerException(Format(u"Validation failed for \"%s\": %s"_s, AParameterName, AReason))
{}

namespace SerializerRegistryDetail {

QString ExtensionKey(const QString &AExtension)
{
  // "JSON" and ".Json" both become ".json", so registry lookups match however the extension was
  // written.
  const QString lower = AsciiLower(AExtension);
  return lower.startsWith(u'.') ? lower : u"."_s + lower;
}

QString ExtensionOfFileName(const QString &AFileName)
{
  const qsizetype separator = std::max(AFileName.lastIndexOf(u'/'), AFileName.lastIndexOf(u'\\'));
  const qsizetype dot = AFileName.lastIndexOf(u'.');
  // There is no extension when the last dot is missing, belongs to a directory name or ends the
  // name: "a.d/file" and "file." give empty, "Save.JSON" gives ".json".
  if (dot <= separator || dot == AFileName.size() - 1)
    return QString();
  return AsciiLower(AFileName.mid(dot));
}

QString BuildFileDialogFilter(const std::vector<std::pair<QString, QString>> &AEntries,
                              const TFileDialogLabels &ALabels)
{
  QStringList parts;
  QStringList patterns;
  for (const auto &[formatName, extension] : AEntries) {
    parts.append(Format(u"%s (*%s)|*%s"_s, formatName, extension, extension));
    patterns.append(u"*"_s + extension);
  }
  // The combined entry appears only with two or more formats, e.g. "All supported formats
  // (*.json;*.xml)|*.json;*.xml"; the all-files entry always ends the filter.
  if (AEntries.size() > 1) {
    const QString patternList = patterns.join(u';');
    parts.append(Format(u"%s (%s)|%s"_s, ALabels.AllSupported, patternList, patternList));
  }
  parts.append(Format(u"%s (*.*)|*.*"_s, ALabels.AllFiles));
  return parts.join(u'|');
}

void RaiseNoExtension() { throw ESerializerException(u"File has no extension"_s); }

void RaiseUnsupported(const QString &AExtension)
{
  throw ESerializerException(Format(u"%s: %s"_s, u"Unsupported file format"_s, AExtension));
}

} // namespace SerializerRegistryDetail

namespace {

struct TFilterPair
{
  QString Description;
  QString Pattern;
};

std::vector<TFilterPair> SplitFilter(const QString &AFilter)
{
  std::vector<TFilterPair> result;
  const QStringList parts = AFilter.split(u'|');
  // Description and pattern alternate, so a trailing part without a partner is dropped.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
    result.push_back({parts.at(i), parts.at(i + 1)});
  return result;
}

QString PairToQt(const TFilterPair &APair)
{
  QStringList patterns;
  for (const QString &pattern : APair.Pattern.split(u';', Qt::SkipEmptyParts)) {
    const QString trimmed = Trim(pattern);
    if (!trimmed.isEmpty())
      patterns.append(trimmed == u"*.*"_s ? u"*"_s : trimmed);
  }
  QString description = Trim(APair.Description);
  // The Windows description repeats its patterns in parentheses; Qt reads
  // the patterns from there, space-separated.
  if (description.endsWith(u')')) {
    const qsizetype open = description.lastIndexOf(u'(');
    if (open >= 0)
      description = TrimRight(description.left(open));
  }
  return Format(u"%s (%s)"_s, description, patterns.join(u' '));
}

} // namespace

QString FileDialogFilterToQt(const QString &AFilter)
{
  QStringList result;
  for (const TFilterPair &pair : SplitFilter(AFilter))
    result.append(PairToQt(pair));
  return result.join(u";;"_s);
}

int GetDefaultFilterIndex(const QString &AFilter, const QString &AExtension)
{
  QString extension = Trim(AExtension);
  if (AFilter.isEmpty() || extension.isEmpty())
    return 1;
  if (!extension.startsWith(u'.'))
    extension.prepend(u'.');
  const QString wanted = u"*"_s + extension;
  // Preference order: an entry whose pattern is exactly "*.ext", then the first entry whose
  // patterns contain it (an all-supported list), then the "*.*" entry, then 1.
  int allFiles = 0;
  int containing = 0;
  int index = 0;
  for (const TFilterPair &pair : SplitFilter(AFilter)) {
    ++index;
    const QString pattern = Trim(pair.Pattern);
    if (pattern == u"*.*"_s)
      allFiles = index;
    else if (pattern == wanted)
      return index;
    else if (containing == 0 && pattern.contains(wanted))
      containing = index;
  }
  if (containing)
    return containing;
  return allFiles ? allFiles : 1;
}

QString QtFilterForIndex(const QString &AFilter, int AIndex)
{
  const std::vector<TFilterPair> pairs = SplitFilter(AFilter);
  // Indexes are 1-based, as GetDefaultFilterIndex returns them; an index out of range gives empty
  // text.
  if (AIndex < 1 || size_t(AIndex) > pairs.size())
    return QString();
  return PairToQt(pairs.at(size_t(AIndex - 1)));
}
