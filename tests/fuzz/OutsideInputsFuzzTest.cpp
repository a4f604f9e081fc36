// Mutation fuzzing of the inputs that come from outside besides the list
// files: answers of LAN name peers (NetBIOS, LLMNR, mDNS, SMB2), INI and
// language files, and message files. Each input may be accepted or refused,
// but never crash, hang or trip a sanitizer; where a parser promises more
// (a bound on what it returns) that is checked too.
#include "common/CommonIniFile.h"
#include "delivery/SendMessageCommandLine.h"
#include "fuzz/FuzzSupport.h"
#include "languages/LanguagesTranslation.h"
#include "logging/LoggingLogger.h"
#include "network/LanNamesPackets.h"
#include "network/NetworkLanNamesLlmnr.h"
#include "network/NetworkLanNamesMdns.h"
#include "network/NetworkLanNamesNetBios.h"
#include "network/NetworkLanNamesSmb.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace LanNamesPackets;

namespace {

// Copies a QByteArray into the parsers' byte type; Seed does the reverse for the corpus.
TBytes Bytes(const QByteArray &AData) { return TBytes(AData.begin(), AData.end()); }

QByteArray Seed(const TBytes &AData)
{
  return QByteArray(reinterpret_cast<const char *>(AData.data()), qsizetype(AData.size()));
}

bool WriteFile(const QString &APath, const QByteArray &AData)
{
  QFile file(APath);
  // Succeeds only if the file opened and every byte was written. Truncate makes each input replace
  // the previous one.
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(AData) == AData.size();
}

class OutsideInputsFuzz : public ::testing::Test
{
protected:
  // Refused inputs are logged; thousands of lines would only fill the queue.
  void SetUp() override { SetLogLevel(llFatal); }
  // Restores the normal log level for the tests that follow.
  void TearDown() override { SetLogLevel(llInfo); }
};

} // namespace

TEST_F(OutsideInputsFuzz, NetBIOSAnswers)
{
  // A hand-built answer to a name query, built so that its transaction id (0x77) and name (PC1,
  // suffix 0) match what the parser is asked for below.
  TBytes nameAnswer = Hex("0077 8500");
  Append(nameAnswer, Hex("0000 0001 0000 0000 20"));
  const QByteArray wanted = EncodeNetBIOSName("PC1", 0);
  nameAnswer.insert(nameAnswer.end(), wanted.begin(), wanted.end());
  Append(nameAnswer, Hex("00 0020 0001 00000000 0006 0000 0A000009"));
  // The second seed is a node status answer with id 0x4242 that lists three names.
  FuzzInputs("netbios",
             {Seed(NodeStatusResponse(0x4242, {{"WORKGROUP", 0x8400}, {"PC-SEVEN", 0x0400}, {"PC-SEVEN", 0x0420}})),
              Seed(nameAnswer)},
             [](const QByteArray &AInput) {
               const TBytes data = Bytes(AInput);
               // Both NetBIOS parsers see every input, and the input counts as accepted if either
               // returns a value.
               bool accepted = ParseNetBIOSNameQueryAnswer(data, 0x77, "PC1").has_value();
               if (const std::optional<TNetBIOSNodeStatus> status = ParseNetBIOSNodeStatus(data, 0x4242)) {
                 // Each listed name takes 18 bytes of the answer.
                 EXPECT_LE(std::size_t(status->Names.size()) * 18, data.size());
                 // A MAC address is either absent or exactly six bytes.
                 EXPECT_TRUE(status->MAC.isEmpty() || status->MAC.size() == 6);
                 // Called only to run the name choice on parsed data; its result is not checked.
                 NetBIOSWorkstationName(*status);
                 accepted = true;
               }
               return accepted;
             });
}

TEST_F(OutsideInputsFuzz, LLMNRAndMDNSAnswers)
{
  // The reverse-lookup name of a fixed address, which every PTR answer below is parsed against.
  const QByteArray question = ReverseQueryName(0x0A000005);
  TBytes addressAnswer;
  Put16(addressAnswer, 0x99);
  Append(addressAnswer, Hex("8000 0001 0001 0000 0000"));
  AppendName(addressAnswer, "pc1");
  // An LLMNR address answer with id 0x99 for "pc1", which is the fourth seed.
  Append(addressAnswer, Hex("0001 0001 C00C 0001 0001 0000001E 0004 0A000007"));
  FuzzInputs("llmnr-mdns",
             {Seed(PTRResponse(7, "pc7.local")), Seed(PTRResponse(7, "pc7", 0x8001)),
              Seed(PTRResponse(7, "pc7.local", 1, false)), Seed(addressAnswer)},
             [&](const QByteArray &AInput) {
               const TBytes data = Bytes(AInput);
               const QString name = ParseReversePTRAnswer(data, 7, question);
               // A DNS name is at most 255 bytes, whatever the pointers say.
               EXPECT_LE(name.size(), 255);
               // 12 is the size of the fixed DNS header, so name reading starts right after it and
               // must leave pos inside the data.
               std::int64_t pos = 12;
               QByteArray read;
               if (ReadDNSName(data, pos, read)) {
                 EXPECT_LE(read.size(), 255);
                 EXPECT_LE(pos, std::int64_t(data.size()));
               }
               // Accepted when either the PTR name or the LLMNR address parse gives a result.
               return !name.isEmpty() || ParseLLMNRAddressAnswer(data, 0x99, "PC1").has_value();
             });
}

TEST_F(OutsideInputsFuzz, SMB2ChallengeAnswers)
{
  // The two target-type values given to Challenge: the first seeds use the domain value, and the
  // second uses the server value with no target information.
  constexpr std::uint32_t Server = 0x00020000, Domain = 0x00010000;
  // The third seed puts a fixed prefix before the challenge, so the parser meets it inside a
  // longer packet.
  TBytes framed = Hex("FE534D42 0000 4E544C4D5353500003000000");
  Append(framed, Challenge(u"DOM"_s, Domain, {{2, u"DOM"_s}, {1, u"DC1"_s}}));
  FuzzInputs("smb2",
             {Seed(Challenge(u"CORP"_s, Domain, {{2, u"CORP"_s}, {1, u"FILESRV"_s}, {3, u"filesrv.corp.example"_s}})),
              Seed(Challenge(u"STANDALONE"_s, Server, {})), Seed(framed)},
             [](const QByteArray &AInput) {
               const QString name = ParseSMBChallengeName(Bytes(AInput));
               // Each returned character needs at least two input bytes, so 40 bytes allow a name
               // of at most 20 characters.
               EXPECT_LE(name.size() * 2, AInput.size());
               return !name.isEmpty();
             });
}

TEST_F(OutsideInputsFuzz, IniFiles)
{
  // Seeds include UTF-8 with a BOM and comments, UTF-16 given with an explicit length of 18, and
  // bad lines: a key before any section, an empty section name, a line without '=' and an empty
  // key.
  FuzzInputs("ini",
             {"\xEF\xBB\xBF; comment\r\n[Defaults]\r\nDefaultHostsFile=C:\\Lists\\default.json\r\n"
              "MessageText=Line{ENTER}Gr\xC3\xBC\xC3\x9F"
              "e\r\n\r\n[Window]\r\nLeft=-10\r\nMaximized=1\r\n",
              QByteArray("\xFF\xFE[\0A\0]\0\r\0\n\0k\0=\0v\0", 18), "k=before\n[]\nno equals\n[S]\n=x\nk= v \r\n"},
             [](const QByteArray &AInput) {
               TIniFile ini;
               // Input that does not load counts as refused, and no further checks run on it.
               if (!ini.LoadFromData(AInput))
                 return false;
               for (const QString &section : ini.Sections())
                 for (const TIniKeyValue &value : ini.ReadSectionValues(section)) {
                   // Every value is read as an integer, a float and a bool to run the converters
                   // on arbitrary text; the results are ignored.
                   ini.ReadInteger(section, value.Key, 0);
                   ini.ReadFloat(section, value.Key, 0);
                   ini.ReadBool(section, value.Key, false);
                 }
               // What it writes it reads again.
               TIniFile again;
               // The output of ToData must load again, and a failure prints the loader's error.
               EXPECT_TRUE(again.LoadFromData(ini.ToData())) << again.ErrorString().toStdString();
               return true;
             });
}

TEST_F(OutsideInputsFuzz, LanguageFiles)
{
  QTemporaryDir dir;
  const QString path = dir.filePath(u"Fuzz.lng"_s);
  // The German language file from the source tree serves as a realistic seed.
  QFile german(QStringLiteral(PP_SOURCE_DIR "/data/languages/German.lng"));
  ASSERT_TRUE(german.open(QIODevice::ReadOnly));
  TLangChanger &changer = TLangChanger::Instance();
  FuzzInputs("lng",
             {german.readAll(),
              "[Translations]\r\nPigeonpostForm.{LB}x{EQ}.Caption=a{ENTER}b\r\nForm.cmb.Items=a,b,,c\r\n"
              "[Messages]\r\nSend message=S{ENTER}\r\n%s of %d=%d von %s\r\n"},
             [&, count = 0](const QByteArray &AInput) mutable {
               // The file's sections as the language reader takes them apart.
               TIniFile ini(inmCaseSensitive);
               // The section contents are read case-sensitively, the way the language reader reads
               // them.
               if (!ini.LoadFromData(AInput))
                 return false;
               for (const QString &section : {u"Translations"_s, u"Messages"_s})
                 for (const TIniKeyValue &entry : ini.ReadSectionValues(section)) {
                   // Each key and value goes through unescaping to fuzz its handling of escape
                   // sequences.
                   TLangChanger::UnescapeKey(entry.Key);
                   TLangChanger::UnescapeValue(entry.Value);
                 }
               // The whole way through the file now and then: a load reads
               // the file in a buffer of the size limit, which is slow here.
               if (++count % 16 != 0 || !WriteFile(path, AInput))
                 return true;
               changer.SetLangFile(QString()); // the same name again would not reload
               changer.SetLangFile(path);
               // After a full load, a lookup, a message translation and a form's entries are taken
               // from the fuzzed file.
               changer.T(u"Send message"_s);
               changer.TranslateMessage(u"%s of %d"_s);
               changer.FormEntries(u"PigeonpostForm"_s);
               return true;
             });
  // Clears the language file so later tests do not run with the fuzzed one.
  changer.SetLangFile(QString());
}

TEST_F(OutsideInputsFuzz, MessageFiles)
{
  QTemporaryDir dir;
  const QString path = dir.filePath(u"message.txt"_s);
  FuzzInputs("message",
             {"\xEF\xBB\xBFGr\xC3\xBC\xC3\x9F"
              "e\r\nzweite Zeile\r\n",
              QByteArray("\xFF\xFEH\0i\0\r\0\n\0", 10), "plain\rold mac\nunix\r\n\r\n", "caf\xE9 \x93quoted\x94"},
             [&](const QByteArray &AInput) {
               // Each input replaces the same file on disk and is then read through
               // ReadMessageFile.
               if (!WriteFile(path, AInput))
                 return false;
               QString text, error;
               const bool read = ReadMessageFile(path, text, error);
               if (!read) {
                 // A refused message file must come with an error text.
                 EXPECT_FALSE(error.isEmpty());
               }
               return read;
             });
}
