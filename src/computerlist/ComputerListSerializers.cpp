/*
 * Holds what every computer list format shares: argument checks, logging and error wrapping around
 * each load and save, the format registry by file extension, and helpers for files, passwords and
 * XML text. SaveToFile and LoadFromFile check their input and then run the format's DoSave or
 * DoLoad inside RunLogged, which attaches the file name and operation to any failure. A load
 * builds into a list of its own through a TLoadContext, which counts refused names and unreadable
 * passwords. Only Commit moves the items into the caller's list and hands back the report.
 */
#include "computerlist/ComputerListSerializers.h"

#include "common/CommonAtomicFile.h"
#include "common/CommonErrors.h"
#include "common/CommonFormat.h"
#include "common/CommonSecrets.h"
#include "common/CommonText.h"
#include "computerlist/ComputerListSerializersJson.h"
#include "computerlist/ComputerListSerializersLegacy.h"
#include "computerlist/ComputerListSerializersText.h"
#include "computerlist/ComputerListSerializersXml.h"
#include "languages/LanguagesTranslation.h"
#include "logging/LoggingLogger.h"

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {

// Runs one load or save; every failure is logged once and leaves as an
// ESerializerException that names the file and the operation.
template <class F>
void RunLogged(const QString &ACategory, const QString &AOperation, const QString &AFileName, F AWork)
{
  // ESerializerException is caught by reference so that the file and operation are set on the
  // thrown object itself, and `throw;` passes it on with its own type. Any other std::exception
  // becomes a plain ESerializerException with the same message.
  try {
    AWork();
  } catch (ESerializerException &e) {
    e.SetFilePath(AFileName);
    e.SetOperation(AOperation);
    LogError(ACategory, T(u"Serializer error during %s of \"%s\": %s"_s), AOperation, AFileName, e.Message());
    throw;
  } catch (const std::exception &e) {
    const QString message = ExceptionMessage(e);
    LogError(ACategory, T(u"Serializer error during %s of \"%s\": %s"_s), AOperation, AFileName, message);
    throw ESerializerException(message, AFileName, AOperation);
  }
}

} // namespace

QString TComputerListSerializerBase::GetLogCategory() const { return ComputerListFiles::LogCategory(); }

void TComputerListSerializerBase::SaveToFile(const TComputerList *AList, const QString &AFileName,
                                             bool ASupportsAltCreds)
{
  // These checks run before RunLogged, so their exceptions carry no file or operation and are not
  // logged.
  if (!AList)
    throw ESerializerValidationException(u"AList"_s, T(u"Computer list cannot be nil"_s));
  if (Trim(AFileName).isEmpty())
    throw ESerializerValidationException(u"AFileName"_s, T(u"File name can't be empty"_s));
  RunLogged(GetLogCategory(), u"Save"_s, AFileName, [&] {
    const QString directory = QFileInfo(AFileName).path();
    // A bare file name has the path ".", which needs no folder; for "lists/a.json" the folder
    // "lists" is made, with any missing parents, before the format writes.
    if (!directory.isEmpty() && directory != u"."_s && !QDir().mkpath(directory))
      throw ESerializerFileException(Format(T(u"Couldn't create the folder %s"_s), directory));
    LogInfo(GetLogCategory(), T(u"Saving computer list to file: %s"_s), AFileName);
    DoSave(*AList, AFileName, ASupportsAltCreds);
  });
}

void TComputerListSerializerBase::LoadFromFile(TComputerList *AList, const QString &AFileName, bool ASupportsAltCreds)
{
  if (!AList)
    throw ESerializerValidationException(u"AList"_s, T(u"Computer list cannot be nil"_s));
  if (Trim(AFileName).isEmpty())
    throw ESerializerValidationException(u"AFileName"_s, T(u"File name can't be empty"_s));
  if (!QFileInfo(AFileName).isFile())
    throw ESerializerFileNotFoundException(AFileName);
  // Cleared before the load, so the counts of an earlier file never show for this one.
  FReport = TComputerListLoadReport();
  LogInfo(GetLogCategory(), T(u"Loading computer list from file: %s"_s), AFileName);
  RunLogged(GetLogCategory(), u"Load"_s, AFileName, [&] { DoLoad(*AList, AFileName, ASupportsAltCreds); });
}

void RegisterComputerListSerializers()
{
  TComputerListSerializerFactory::RegisterSerializer(u".json"_s,
                                                     [] { return std::make_unique<TJsonComputerListSerializer>(); });
  TComputerListSerializerFactory::RegisterSerializer(u".xml"_s,
                                                     [] { return std::make_unique<TXmlComputerListSerializer>(); });
  TComputerListSerializerFactory::RegisterSerializer(
    u".txt"_s, [] { return std::make_unique<TPlainTextComputerListSerializer>(u'|'); });
  TComputerListSerializerFactory::RegisterSerializer(u".rhf"_s,
                                                     [] { return std::make_unique<TRhfComputerListSerializer>(); });
}

// ---------------------------------------------------------------------------

namespace ComputerListFiles {

QString LogCategory() { return u"ComputerListSerializer"_s; }

namespace {
// A list file is never larger than this; anything bigger is not ours.
constexpr qint64 MaxFileSize = qint64(1) << 30;

// A name in quotes with its control characters as \uXXXX.
QString QuotedForLog(const QString &AName)
{
  QString result = u"\""_s;
  for (const QChar c : AName) {
    const char16_t u = c.unicode();
    if (u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029)
      result += u"\\u%1"_s.arg(uint(u), 4, 16, QChar(u'0'));
    else
      result += c;
  }
  return result + u'"';
}

// The field list-file passwords are sealed for.
const QString ListPasswordField = QStringLiteral("ComputerList/Password");
} // namespace

QString ProtectPassword(const QString &APassword)
{
  QString base64;
  try {
    base64 = ProtectSecret(APassword, ListPasswordField);
  } catch (const ESecretProtectionError &e) {
    throw EPasswordDecryptionError(e.Message());
  }
  // The list formats keep Base64 in lines of 76 characters.
  QString result;
  // For 100 characters of Base64 this gives 76, CR LF, and the last 24; no line break ends the
  // text.
  for (qsizetype i = 0; i < base64.size(); i += 76) {
    if (i > 0)
      result += u"\r\n"_s;
    result += base64.mid(i, 76);
  }
  return result;
}

QString StoredPassword(const TComputerListItem &AItem)
{
  // The sealed text is used only while no plain password is set, so a password entered later
  // replaces it on the next save.
  if (AItem.UserPassword().isEmpty() && !AItem.SealedPassword().isEmpty())
    return AItem.SealedPassword();
  return ProtectPassword(AItem.UserPassword());
}

QString UnprotectPassword(const QString &AProtected)
{
  try {
    return UnprotectSecret(AProtected, ListPasswordField);
  } catch (const ESecretProtectionError &e) {
    throw EPasswordDecryptionError(e.Message());
  }
}

QByteArray ReadWholeFile(const QString &AFileName, qsizetype APadding)
{
  QFile file(AFileName);
  if (!file.open(QIODevice::ReadOnly))
    throw ESerializerFileException(Format(T(u"Couldn't read the file: %s"_s), file.errorString()));
  // Checked before any buffer is sized, so a huge file is refused without allocating for it.
  if (file.size() > MaxFileSize)
    throw ESerializerFileException(T(u"The file is too large for a computer list"_s));
  // Read in place into a buffer with room after the end, so that a reader
  // that wants padding need not copy the file once more.
  QByteArray data;
  const qint64 size = file.size();
  // Sequential devices report no reliable size and are read with readAll; an empty file takes that
  // path too.
  if (size > 0 && !file.isSequential()) {
    data.reserve(qsizetype(size) + APadding);
    data.resize(qsizetype(size));
    const qint64 got = file.read(data.data(), size);
    // A short read trims the array to what arrived, and a failed read (-1) trims it to nothing;
    // the error check below reports such a failure.
    data.resize(qsizetype(std::max<qint64>(got, 0)));
    // The file may have grown since its size was taken; the rest is appended, which can use up the
    // padding room.
    if (got == size && !file.atEnd())
      data += file.readAll();
  } else
    data = file.readAll();
  if (file.error() != QFileDevice::NoError)
    throw ESerializerFileException(Format(T(u"Couldn't read the file: %s"_s), file.errorString()));
  LogDebug(LogCategory(), u"File read successfully. Size: %d bytes"_s, data.size());
  return data;
}

void WriteFileAtomically(const QString &AFileName, const QByteArray &AData)
{
  QString error;
  if (!SaveFileAtomically(AFileName, AData, &error))
    throw ESerializerFileException(Format(T(u"Couldn't write the file: %s"_s), error));
}

QByteArray ToCrLf(const QByteArray &AData)
{
  QByteArray result;
  result.reserve(AData.size() + AData.size() / 16);
  for (const char c : AData) {
    if (c == '\n')
      result.append('\r');
    result.append(c);
  }
  return result;
}

QByteArray Utf8Bom() { return QByteArrayLiteral("\xEF\xBB\xBF"); }

QString XmlSafe(const QString &AText)
{
  QString result = AText;
  const qsizetype n = result.size();
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = result.at(i).unicode();
    bool bad = (c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0D) || c == 0xFFFE || c == 0xFFFF;
    // A valid surrogate pair is skipped as a whole; a high surrogate without a low one after it,
    // or a lone low one, is replaced.
    if (QChar::isHighSurrogate(c)) {
      if (i + 1 < n && QChar::isLowSurrogate(result.at(i + 1).unicode())) {
        ++i;
        continue;
      }
      bad = true;
    } else if (QChar::isLowSurrogate(c))
      bad = true;
    if (bad)
      result[i] = QChar(0xFFFD);
  }
  return result;
}

void TLoadContext::NoteName(const QString &AName, TComputerListItemType AType)
{
  // An accepted name leaves no trace; a refused one is counted every time, but only the first 10
  // are kept for the log.
  if (IsValidItemName(AName, false, AType))
    return;
  ++FReport.RefusedNames;
  if (FRefusedNames.size() < 10)
    FRefusedNames << AName;
}

void TLoadContext::ApplyCredentials(TComputerListItem &AItem, TUserConnectAs AMode, const QString &AUserName,
                                    const QString &AProtectedPassword)
{
  // The mode is always set, but user name and password only for Specified, so other modes leave
  // what the item already had.
  AItem.SetUserConnectAs(AMode);
  if (AMode != TUserConnectAs::Specified)
    return;
  AItem.SetUserName(AUserName);
  try {
    // An unreadable password does not fail the load: the sealed text stays on the item, so
    // StoredPassword writes it back unchanged, and the item is counted.
    AItem.SetUserPassword(UnprotectPassword(AProtectedPassword));
  } catch (const EPasswordDecryptionError &e) {
    LogDebug(LogCategory(), u"Stored password of \"%s\" not readable: %s"_s, AItem.Name(), e.Message());
    AItem.SetSealedPassword(AProtectedPassword);
    ++FReport.UnreadablePasswords;
  }
}

void TLoadContext::CheckNesting(int ALevel)
{
  if (ALevel > TComputerListSerializerBase::MaxNesting)
    throw ESerializerInvalidDataException(
      Format(T(u"Groups are nested deeper than %d levels"_s), TComputerListSerializerBase::MaxNesting));
}

void TLoadContext::Commit(TComputerList &ALoaded, TComputerList &ATarget, TComputerListLoadReport &AReport)
{
  // The root's credentials reach the target only with alternate credentials enabled and a mode
  // other than Inherited; otherwise the target keeps its own.
  if (FSupportsAltCreds && ALoaded.UserConnectAs() != TUserConnectAs::Inherited) {
    ATarget.SetUserConnectAs(ALoaded.UserConnectAs());
    ATarget.SetUserName(ALoaded.UserName());
    ATarget.SetUserPassword(ALoaded.UserPassword());
    ATarget.SetSealedPassword(ALoaded.SealedPassword());
  }
  // What the file's root held that this program does not use goes with the
  // list, so that saving it writes that back.
  if (ALoaded.Extras())
    ATarget.SetExtras(ALoaded.Extras());
  // The items move only here, once the whole file has been read, so a load that throws earlier
  // leaves the target as it was.
  ATarget.MoveChildrenFrom(ALoaded);
  if (FReport.RefusedNames > 0) {
    // Shown quoted and escaped: such names may hold line breaks and other
    // control characters.
    QStringList shown;
    for (const QString &name : std::as_const(FRefusedNames))
      shown << QuotedForLog(name);
    // With 12 refused names the log shows the first 10 and then "...".
    if (FReport.RefusedNames > FRefusedNames.size())
      shown << u"..."_s;
    LogWarning(LogCategory(),
               T(u"%d item(s) have a name that could not be typed in the program; they are kept as read: %s"_s),
               FReport.RefusedNames, shown.join(u", "_s));
  }
  if (FReport.UnreadablePasswords > 0)
    LogWarning(LogCategory(),
               T(u"%d stored password(s) could not be read (saved by another user or on another machine); "
                 "those items are kept with the password as stored, which cannot be used here"_s),
               FReport.UnreadablePasswords);
  AReport = FReport;
}

} // namespace ComputerListFiles
