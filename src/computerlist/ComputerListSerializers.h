#pragma once

#include "common/CommonErrors.h"
#include "common/CommonSerializers.h"
#include "computerlist/ComputerListModel.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <stdexcept>

// Raised when a stored password cannot be opened (another user, another
// machine, damaged text). Reading a list counts these instead of failing.
class EPasswordDecryptionError : public EError
{
public:
  using EError::EError;
};

// What a load noticed without failing.
struct TComputerListLoadReport
{
  // Items kept with a name nobody could type in the program (the name rule
  // applies to names people type, never to what a file holds).
  int RefusedNames = 0;
  // Items whose stored password cannot be opened here; the sealed text is
  // kept and written back unchanged.
  int UnreadablePasswords = 0;
};

class IComputerListSerializer : public virtual ISerializer
{
public:
  virtual void SaveToFile(const TComputerList *AList, const QString &AFileName, bool ASupportsAltCreds) = 0;
  // Adds the file's items to AList (the caller clears it first). All or
  // nothing: a load that fails leaves AList as it was.
  virtual void LoadFromFile(TComputerList *AList, const QString &AFileName, bool ASupportsAltCreds) = 0;
  virtual TComputerListLoadReport LastLoadReport() const = 0;
};

using TComputerListSerializerFactory = TSerializerFactory<IComputerListSerializer>;

// Argument checks, logging and error wrapping shared by every list format.
class TComputerListSerializerBase : public TSerializer, public IComputerListSerializer
{
public:
  void SaveToFile(const TComputerList *AList, const QString &AFileName, bool ASupportsAltCreds) override;
  void LoadFromFile(TComputerList *AList, const QString &AFileName, bool ASupportsAltCreds) override;
  TComputerListLoadReport LastLoadReport() const override { return FReport; }

  virtual QString GetLogCategory() const;

  // Nesting of groups deeper than this is refused on load.
  static constexpr int MaxNesting = TComputerListItem::MaxDepth;

protected:
  virtual void DoSave(const TComputerList &AList, const QString &AFileName, bool ASupportsAltCreds) = 0;
  virtual void DoLoad(TComputerList &AList, const QString &AFileName, bool ASupportsAltCreds) = 0;

  TComputerListLoadReport FReport;
};

// Registers the four list formats (.json, .xml, .txt, .rhf). Called once at
// program start; calling it again only replaces the same entries.
void RegisterComputerListSerializers();

// ---- helpers of the formats ----------------------------------------------

namespace ComputerListFiles {

inline constexpr char16_t SchemaVersion[] = u"1.0";
QString LogCategory();

// Base64 in lines of 76 characters separated by CR LF; empty for empty.
QString ProtectPassword(const QString &APassword);
// What a file stores for an item's password: a sealed text that could not
// be opened goes back as it was read, anything else is sealed anew.
QString StoredPassword(const TComputerListItem &AItem);
// Raises EPasswordDecryptionError.
QString UnprotectPassword(const QString &AProtected);

// The whole file; refuses files beyond a sane size. APadding bytes of
// capacity stay free after the data (for readers that scan past the end).
QByteArray ReadWholeFile(const QString &AFileName, qsizetype APadding = 0);
// Temporary file and rename, so that a failed save leaves the old file whole.
void WriteFileAtomically(const QString &AFileName, const QByteArray &AData);
// "\n" line ends to "\r\n" (the data must have no other CR or LF).
QByteArray ToCrLf(const QByteArray &AData);
QByteArray Utf8Bom();
// Characters XML 1.0 cannot carry become U+FFFD (the writer would drop them).
QString XmlSafe(const QString &AText);

// Collects what a load produces and decides about names and passwords.
class TLoadContext
{
public:
  explicit TLoadContext(bool ASupportsAltCreds) : FSupportsAltCreds(ASupportsAltCreds) {}
  bool SupportsAltCreds() const { return FSupportsAltCreds; }

  // Counts (and remembers for the log) a name that the name rule refuses;
  // the item is kept all the same.
  void NoteName(const QString &AName, TComputerListItemType AType);
  // Sets the mode and, for Specified, the user name and the opened password;
  // a password that cannot be opened is kept sealed and counted.
  void ApplyCredentials(TComputerListItem &AItem, TUserConnectAs AMode, const QString &AUserName,
                        const QString &AProtectedPassword);
  // Raises when ALevel (1 = a child of the root) is deeper than allowed.
  static void CheckNesting(int ALevel);

  // Moves the loaded items (and the root's credentials) into the target and
  // logs one warning per kind of finding.
  void Commit(TComputerList &ALoaded, TComputerList &ATarget, TComputerListLoadReport &AReport);

private:
  bool FSupportsAltCreds;
  TComputerListLoadReport FReport;
  QStringList FRefusedNames; // the first few, for the log
};

} // namespace ComputerListFiles
