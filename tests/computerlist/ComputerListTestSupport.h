/*
 * Helpers shared by the list-file tests. A test can save SampleList through a serializer, read it
 * back and compare two Dump strings. TKeep and the credentials flag drop the fields a given format
 * or mode does not carry, so the comparison covers only what should survive. TFakeProtectionScope
 * must be alive while passwords are saved or loaded, since it registers the serializers and
 * installs the scripted protection.
 */
#pragma once

#include "common/CommonSecrets.h"
#include "computerlist/ComputerListSerializers.h"
#include "fakes/FakeSecretProtection.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <memory>

// Shared by the list-file tests: a list that uses every field, a printable
// form of a tree, and file helpers.
namespace ComputerListTest {

using namespace Qt::StringLiterals;

inline const QString LongPassword = u"S3cret-\u00DCn\u00EFcode-password-long-enough-for-two-Base64-lines-0123456789"_s;

// What a format keeps of an item.
enum TKeep
{
  // kAll adds image, notes and the favourite flag to each line. kLegacy leaves them out, so a list
  // read back from a format without those fields still compares equal.
  kAll,
  kLegacy
};

// Office carries every group field, including CRLF notes and stored credentials with the long
// password. Its subgroup Empty checks that a group with no children survives a round trip. PC2's
// description mixes quotes, a backslash, markup, a tab, an accented letter and a character outside
// the BMP.
inline std::unique_ptr<TComputerList> SampleList()
{
  auto list = std::make_unique<TComputerList>();
  list->SetUserConnectAs(TUserConnectAs::Current);
  auto *office = list->AddChild(std::make_unique<TGroupObject>(u"Office"_s, u"Main office"_s));
  office->SetExpanded(true);
  office->SetChecked(true);
  office->SetNotes(u"a\r\nb"_s);
  office->SetImageName(u"folder-red"_s);
  office->SetUserConnectAs(TUserConnectAs::Specified);
  office->SetUserName(u"DOM\\admin"_s);
  office->SetUserPassword(LongPassword);
  auto *pc1 = office->AddChild(std::make_unique<TComputerObject>(u"PC1"_s, u"Web server"_s));
  pc1->SetChecked(true);
  pc1->SetFavorite(true);
  pc1->SetNotes(u"line1\r\nline2"_s);
  pc1->SetImageName(u"server"_s);
  office->AddChild(std::make_unique<TGroupObject>(u"Empty"_s));
  list->AddChild(std::make_unique<TComputerObject>(u"10.0.0.5"_s))->SetUserConnectAs(TUserConnectAs::Current);
  list->AddChild(std::make_unique<TComputerObject>(u"PC2"_s, u"Quote \" \\ <tag> & tab\t \u00E9\U0001F600"_s))
    ->SetUserConnectAs(TUserConnectAs::Prompt);
  return list;
}

// Walks the tree depth first, two spaces of indent per level, printing booleans as 0 or 1. A
// group's children are written right after its own line, so the text follows tree order and equal
// strings mean equal shapes.
inline void DumpGroup(const TGroupObject &AGroup, TKeep AKeep, bool ACreds, int ALevel, QString &AOut)
{
  for (const TComputerListItem *item : AGroup.Children()) {
    const bool computer = item->GetItemType() == itComputer;
    AOut += QString(ALevel * 2, u' ') + (computer ? u"C "_s : u"G "_s) + item->Name() + u" | "_s + item->Description() +
            u" | checked="_s + QString::number(item->Checked());
    if (AKeep == kAll) {
      AOut += u" | img="_s + item->ImageName() + u" | notes="_s + item->Notes();
      if (computer)
        AOut += u" | fav="_s + QString::number(static_cast<const TComputerObject *>(item)->Favorite());
    }
    if (!computer)
      AOut += u" | expanded="_s + QString::number(static_cast<const TGroupObject *>(item)->Expanded());
    if (ACreds)
      AOut += u" | "_s + UserConnectAsToText(item->UserConnectAs()) + u" "_s + item->UserName() + u" "_s +
              item->UserPassword();
    AOut += u'\n';
    if (!computer)
      DumpGroup(*static_cast<const TGroupObject *>(item), AKeep, ACreds, ALevel + 1, AOut);
  }
}

inline QString Dump(const TComputerList &AList, TKeep AKeep = kAll, bool ACreds = true)
{
  QString out;
  // The root's own connect mode is printed only when credentials are compared, since it is the
  // only root field dumped.
  if (ACreds)
    out += u"root "_s + UserConnectAsToText(AList.UserConnectAs()) + u'\n';
  DumpGroup(AList, AKeep, ACreds, 0, out);
  return out;
}

inline QByteArray ReadBytes(const QString &AFileName)
{
  QFile file(AFileName);
  // A file that cannot be opened reads as empty bytes, the same as an empty file.
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void WriteBytes(const QString &AFileName, const QByteArray &AData)
{
  QFile file(AFileName);
  // An open failure is silent, and the test then sees it only through whatever reads the file
  // next.
  if (file.open(QIODevice::WriteOnly))
    file.write(AData);
}

// Installs the scripted protection for the test's lifetime.
struct TFakeProtectionScope
{
  std::shared_ptr<TFakeSecretProtection> Fake = std::make_shared<TFakeSecretProtection>();
  // Serializers are registered before the fake is installed, so any serializer created during the
  // test finds the fake in place.
  TFakeProtectionScope()
  {
    RegisterComputerListSerializers();
    SetSecretProtection(Fake);
  }
  // Clearing the protection on exit keeps the fake from reaching later tests.
  ~TFakeProtectionScope() { SetSecretProtection(nullptr); }
};

} // namespace ComputerListTest
