/*
 * Tests the language singleton: loading a .lng file, looking up texts in its Messages and
 * Translations sections, grouping Translations by form, switching languages without leftovers,
 * refusing oversized or NUL-containing files with a logged error, and lookups from other threads
 * during switches. Each fixture test writes German.lng into its own temporary folder. The
 * singleton keeps its loaded file between tests, so TearDown sets it back to no file. The last two
 * tests check the class-name helpers and the language files shipped in the source tree.
 */
#include "languages/LanguagesTranslation.h"

#include "common/CommonIniFile.h"
#include "logging/LoggingLogger.h"

#include <QDir>
#include <QMetaObject>
#include <QObject>
#include <QTemporaryDir>
#include <QTimer>

#include "languages/LanguageFiles.h"
#include "support/QtPrinters.h"
#include "support/RecordingLogWriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace Qt::StringLiterals;

namespace {
// Covers each escape ({ENTER}, {EQ}, {LB}) in keys and values, a lowercase {lb} that must stay as
// written, a duplicated key, a key and value padded with spaces, dotted form names in
// Translations, and one entry without a dot.
const QString GermanText = uR"([Metadata]
NativeName=Deutsch
LanguageName=German
LanguageCode=de
[Messages]
Message:=Nachricht:
Two lines=Zwei{ENTER}Zeilen
Sending{EQ}test=Senden=Test
{LB}Info]=[Hinweis]
{lb}lower=not unescaped
{LB}EQ}={ENTER}
Twice=erste
Twice=zweite
Source{ENTER}break=Quelle{ENTER}Umbruch
   Padded   =   Gepolstert   
[Translations]
PigeonpostForm.Caption=Taubenpost
PigeonpostForm.cmbTimeoutType.Items=Sekunden,Minuten,Stunden
FormStored.btnClose.Caption=Schließen
NoDotEntry=ohne Punkt
)"_s;

// Gives each test a fresh temporary folder holding German.lng; FGerman is that file's full path.
class Translation : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(FDir.isValid());
    FGerman = FDir.filePath(u"German.lng"_s);
    ASSERT_TRUE(WriteLanguageFile(FGerman, GermanText));
  }
  // The singleton outlives the test, so setting an empty file name here keeps a later test from
  // starting in German.
  void TearDown() override { TLangChanger::Instance().SetLangFile(QString()); }

  QTemporaryDir FDir;
  QString FGerman;
};
} // namespace

TEST_F(Translation, LookupsOfALoadedFile)
{
  TLangChanger &changer = TLangChanger::Instance();
  // The spaces around the path are trimmed before use: LangFile reports the bare path.
  changer.SetLangFile(u"  "_s + FGerman + u" "_s);
  EXPECT_EQ(changer.LangFile(), FGerman);

  struct Case
  {
    QString Text, Expected;
  };
  // Keys are matched after their own escapes are undone, so the text "[Info]" finds the file key
  // "{LB}Info]"; "Padded" shows that both the key and the value lose their surrounding spaces.
  const Case cases[] = {
    {u"Message:"_s, u"Nachricht:"_s},
    {u"message:"_s, u"message:"_s}, // names in language files are case-sensitive
    {u"Not in the file"_s, u"Not in the file"_s},
    {u"Two lines"_s, u"Zwei\r\nZeilen"_s},
    {u"Sending=test"_s, u"Senden=Test"_s},
    {u"[Info]"_s, u"[Hinweis]"_s},
    {u"{lb}lower"_s, u"not unescaped"_s}, // escapes only as written
    {u"[EQ}"_s, u"\r\n"_s}, // one pass: "{LB}EQ}" is "[" + "EQ}"
    {u"Twice"_s, u"zweite"_s}, // a later duplicate replaces an earlier one
    {u"Source{ENTER}break"_s, u"Quelle\r\nUmbruch"_s},
    {u"English{ENTER}only"_s, u"English\r\nonly"_s},
    {u"Padded"_s, u"Gepolstert"_s},
    {u""_s, u""_s},
  };
  for (const Case &c : cases)
    EXPECT_EQ(T(c.Text), c.Expected) << c.Text.toStdString();

  // The two sections answer separately.
  EXPECT_EQ(changer.Translate(u"PigeonpostForm.Caption"_s), u"Taubenpost"_s);
  // Translate reads only [Translations] and TranslateMessage only [Messages], so a name from the
  // other section comes back unchanged.
  EXPECT_EQ(changer.Translate(u"Message:"_s), u"Message:"_s);
  EXPECT_EQ(changer.TranslateMessage(u"PigeonpostForm.Caption"_s), u"PigeonpostForm.Caption"_s);

  // The form index groups Translations by their first segment, in file order.
  EXPECT_EQ(
    changer.FormEntries(u"PigeonpostForm"_s),
    (TTranslationEntries{{u"Caption"_s, u"Taubenpost"_s}, {u"cmbTimeoutType.Items"_s, u"Sekunden,Minuten,Stunden"_s}}));
  EXPECT_EQ(changer.FormEntries(u"FormStored"_s), (TTranslationEntries{{u"btnClose.Caption"_s, u"Schließen"_s}}));
  // "NoDotEntry" has no dot to split on, so it belongs to no form.
  EXPECT_TRUE(changer.FormEntries(u"NoDotEntry"_s).isEmpty());
}

// LangFile echoes whatever was set, even a missing file or a folder; the loaded content must still
// fall back to the built-in English texts.
TEST_F(Translation, NoTextOfThePreviousLanguageSurvivesASwitch)
{
  TLangChanger &changer = TLangChanger::Instance();
  const QString french = FDir.filePath(u"French.lng"_s);
  // The French file has no [Translations] section, so the form caption and form entries must
  // vanish whenever French is loaded.
  ASSERT_TRUE(WriteLanguageFile(french, u"[Messages]\nMessage:=Message :\n"_s));
  struct Step
  {
    QString File;
    QString Expected;
    bool FormEntries;
  };
  const Step steps[] = {
    {FGerman, u"Nachricht:"_s, true},
    {FDir.filePath(u"Missing.lng"_s), u"Message:"_s, false}, // file gone: English, not German
    {FGerman, u"Nachricht:"_s, true},
    {french, u"Message :"_s, false}, // nothing of German is left
    {FGerman, u"Nachricht:"_s, true},
    {QString(), u"Message:"_s, false}, // the program's own English
    {FDir.path(), u"Message:"_s, false}, // a folder is no language file
  };
  // German is loaded again between every other step, so each step shows that German's Messages and
  // Translations are both dropped, not merely overlaid.
  for (const Step &step : steps) {
    changer.SetLangFile(step.File);
    EXPECT_EQ(changer.LangFile(), step.File);
    EXPECT_EQ(T(u"Message:"_s), step.Expected) << step.File.toStdString();
    EXPECT_EQ(changer.Translate(u"PigeonpostForm.Caption"_s) == u"Taubenpost"_s, step.FormEntries);
    EXPECT_EQ(changer.FormEntries(u"PigeonpostForm"_s).isEmpty(), !step.FormEntries);
  }
}

TEST_F(Translation, UnreadableOrHostileFilesLeaveEnglishAndAreLogged)
{
  TLangChanger &changer = TLangChanger::Instance();
  changer.SetLangFile(FGerman);
  // The writer is added after German is loaded, so it records only what the following loads log.
  auto writer = std::make_shared<TRecordingLogWriter>();
  GlobalLogger()->AddWriter(writer);

  const QString huge = FDir.filePath(u"Huge.lng"_s);
  QFile file(huge);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // One byte over TIniFile::MaxFileSize makes the load fail on size alone, whatever the content.
  ASSERT_TRUE(file.resize(TIniFile::MaxFileSize + 1));
  file.close();
  changer.SetLangFile(huge);
  EXPECT_EQ(T(u"Message:"_s), u"Message:"_s);
  // Keeps the fallback English result for this key, so the NUL-file case at the end can be
  // compared against a refused load.
  const QString english = T(u"[[=={ENTER}"_s);

  // Logging is waited for, with a bound of 5000, before the writer is removed and its records are
  // read, so an error still on its way is not missed.
  ASSERT_TRUE(GlobalLogger()->WaitUntilIdle(5000));
  GlobalLogger()->RemoveWriter(writer);
  const std::vector<TLogRecord> records = writer->Records();
  // Matches only an error of category LangChanger whose message names the huge file, followed by
  // ": " and a reason.
  const bool logged = std::any_of(records.begin(), records.end(), [&](const TLogRecord &ARecord) {
    return ARecord.FLevel == llError && ARecord.FCategory == u"LangChanger"_s &&
           ARecord.FMessage.startsWith(u"Couldn't load language file "_s + huge + u": "_s);
  });
  EXPECT_TRUE(logged);

  // Binary garbage and absurd keys load as what they are, without a crash;
  // only a NUL byte (no text file has one) makes the file refused.
  const QString garbage = FDir.filePath(u"Garbage.lng"_s);
  QByteArray bytes;
  // The bytes follow a fixed arithmetic pattern; std::max with 1 turns each zero into 1, so the
  // garbage has no NUL byte.
  for (int i = 0; i < 4096; ++i)
    bytes.append(char(std::max((i * 7919) % 256, 1)));
  // After the garbage, a Messages line whose key is made only of escapes and whose value ends in
  // an unclosed "{ENTER", then a line with an empty key.
  bytes.append("\n[Messages]\n{LB}{LB}{EQ}{EQ}{ENTER}=\x01\x02{ENTER}{ENTER\n=no key\n");
  QFile out(garbage);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  ASSERT_EQ(out.write(bytes), bytes.size());
  out.close();
  changer.SetLangFile(garbage);
  EXPECT_EQ(T(u"[[=={ENTER}"_s), u"\r\n{ENTER"_s); // the value's ends are trimmed

  const QString withNul = FDir.filePath(u"WithNul.lng"_s);
  QFile nul(withNul);
  ASSERT_TRUE(nul.open(QIODevice::WriteOnly));
  // The same content with one NUL byte in front; the file must now be refused as a whole.
  ASSERT_EQ(nul.write(QByteArray(1, '\0') + bytes), bytes.size() + 1);
  nul.close();
  changer.SetLangFile(withNul);
  // Refused, the lookup gives the same English as after the oversized file.
  EXPECT_EQ(T(u"[[=={ENTER}"_s), english);
}

// Two readers look up one text nonstop while the main thread switches languages 30 times; each
// answer must be one of the three complete ones, never a torn or stale mix.
TEST_F(Translation, LookupsFromManyThreadsWhileTheLanguageChanges)
{
  TLangChanger &changer = TLangChanger::Instance();
  const QString french = FDir.filePath(u"French.lng"_s);
  ASSERT_TRUE(WriteLanguageFile(french, u"[Messages]\nMessage:=Message :\n"_s));
  // Both flags are atomic because the reader lambdas capture them by reference across threads.
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 2; ++i)
    readers.emplace_back([&] {
      while (!stop.load()) {
        const QString text = T(u"Message:"_s);
        if (text != u"Nachricht:"_s && text != u"Message :"_s && text != u"Message:"_s)
          ++wrong;
        std::this_thread::yield(); // two cores are shared with the writer
      }
    });
  for (int i = 0; i < 30; ++i)
    changer.SetLangFile(i % 3 == 0 ? FGerman : i % 3 == 1 ? french : QString());
  stop = true;
  for (std::thread &reader : readers)
    reader.join();
  EXPECT_EQ(wrong.load(), 0);
}

// The cases show that a leading T is dropped, a bare "T" stays as it is, a name without a leading
// T is unchanged, and a namespace prefix is removed.
TEST(TranslationClasses, ClassNamesDropTheLeadingT)
{
  for (const auto &[name, expected] : {std::pair{u"TPigeonpostForm"_s, u"PigeonpostForm"_s},
                                       {u"QMainWindow"_s, u"QMainWindow"_s},
                                       {u"T"_s, u"T"_s},
                                       {u"pp::TFormStored"_s, u"FormStored"_s}})
    EXPECT_EQ(TLangChanger::ClassNameWithoutT(name), expected);
  // The list runs from the class itself up through its base classes.
  EXPECT_EQ(TLangChanger::Instance().ClassNames(&QTimer::staticMetaObject), (QStringList{u"QTimer"_s, u"QObject"_s}));
}

// Reads the real files from the source tree through PP_SOURCE_DIR; English.lng and German.lng must
// be among them.
TEST(TranslationClasses, ShippedLanguageFilesAreWellFormed)
{
  const QDir folder(QStringLiteral(PP_SOURCE_DIR "/data/languages"));
  const QStringList files = folder.entryList({u"*.lng"_s}, QDir::Files);
  EXPECT_TRUE(files.contains(u"English.lng"_s));
  EXPECT_TRUE(files.contains(u"German.lng"_s));
  for (const QString &name : files) {
    // Case-sensitive, like the names in the language files.
    TIniFile ini(inmCaseSensitive);
    ASSERT_TRUE(ini.Load(folder.filePath(name))) << name.toStdString();
    // Zero skipped lines means every line of the file parsed.
    EXPECT_EQ(ini.SkippedLines(), 0) << name.toStdString();
    EXPECT_FALSE(ini.ReadString(u"Metadata"_s, u"NativeName"_s).isEmpty()) << name.toStdString();
    EXPECT_EQ(ini.ReadString(u"Metadata"_s, u"LanguageCode"_s).size(), 2) << name.toStdString();
  }
}
