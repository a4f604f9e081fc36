// The update check and the downloader against a local HTTPS release
// service (tests/updates/update_server.py) with a test CA made for the run.
#include "common/CommonProgramInfo.h"
#include "common/CommonIniSettingsStorage.h"
#include "logging/LoggingLogger.h"
#include "support/IniFiles.h"
#include "support/QtPrinters.h"
#include "support/WaitFor.h"
#include "updates/AutoUpdateApi.h"
#include "updates/AutoUpdateDownloader.h"
#include "updates/AutoUpdateManager.h"
#include "updates/AutoUpdateSignature.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// The Python release service, run once with "fixtures" to fill the shared folder and then with
// "serve" to answer requests.
const QString Script = QStringLiteral(PP_SOURCE_DIR "/tests/updates/update_server.py");

// Checks a Windows program's signature here the way the program checks it
// on Windows: the signature must be intact and its signer's certificate
// must be the pinned one (SHA-256 of its DER form).
TSignatureVerdict OsslsigncodeVerify(const QString &APath, const QString &APinnedPem, const QString &APinSha256)
{
  // Passed stays false on every early return; only a matching leaf digest sets it.
  TSignatureVerdict verdict;
  QProcess verify;
  // verify checks the signature with the pinned PEM as its CA file. A timeout after 60 s, a crash
  // or a nonzero exit fails at once.
  verify.start(u"osslsigncode"_s, {u"verify"_s, u"-in"_s, APath, u"-CAfile"_s, APinnedPem});
  if (!verify.waitForFinished(60000) || verify.exitStatus() != QProcess::NormalExit || verify.exitCode() != 0) {
    verdict.Detail = u"osslsigncode verify failed"_s;
    return verdict;
  }
  QTemporaryDir work;
  const QString signature = work.filePath(u"signature.p7"_s);
  const QString certs = work.filePath(u"certs.pem"_s);
  QProcess extract;
  // The exit codes of extract and print are not checked. If either fails, certs.pem is empty or
  // missing, the chain comes out empty, and the verdict ends as "no signer certificate".
  extract.start(u"osslsigncode"_s, {u"extract-signature"_s, u"-in"_s, APath, u"-out"_s, signature});
  extract.waitForFinished(60000);
  QProcess print;
  print.start(u"openssl"_s,
              {u"pkcs7"_s, u"-inform"_s, u"DER"_s, u"-in"_s, signature, u"-print_certs"_s, u"-out"_s, certs});
  print.waitForFinished(60000);
  const QList<QSslCertificate> chain = QSslCertificate::fromPath(certs);
  // The leaf is the certificate that issued none of the others.
  for (const QSslCertificate &candidate : chain) {
    bool issuer = false;
    // A candidate counts as an issuer when another certificate names its subject as issuer. The
    // other != candidate test also skips an identical copy, so a self-signed root does not mark
    // itself.
    for (const QSslCertificate &other : chain)
      if (&other != &candidate && other.issuerDisplayName() == candidate.subjectDisplayName() && other != candidate)
        issuer = true;
    if (issuer)
      continue;
    // toHex gives lowercase digits, so the pin must be lowercase hex to match. The first
    // certificate that issued none of the others decides the verdict.
    const QString sha = QString::fromLatin1(candidate.digest(QCryptographicHash::Sha256).toHex());
    verdict.Passed = sha == APinSha256;
    verdict.Detail = verdict.Passed ? sha : u"the signer is not the pinned certificate: "_s + sha;
    return verdict;
  }
  verdict.Detail = u"no signer certificate"_s;
  return verdict;
}

bool LogHas(const QString &AText, TLogLevel ALevel = llDebug)
{
  // Matches on a substring of the message, at ALevel or above.
  for (const TLogRecord &record : GlobalLogger()->RecentRecords())
    if (record.FLevel >= ALevel && record.FMessage.contains(AText))
      return true;
  return false;
}
} // namespace

// Shares one running service and one fixture folder across the whole suite. Each test gets its own
// work folder and, through TearDown, a fresh manager.
class AutoUpdateServerTest : public ::testing::Test
{
protected:
  static void SetUpTestSuite()
  {
    // GTEST_FAIL records a fatal failure and returns from this function, so the service is never
    // started and every test's SetUp then fails on the null FServer.
    if (QStandardPaths::findExecutable(u"osslsigncode"_s).isEmpty() ||
        QStandardPaths::findExecutable(u"x86_64-w64-mingw32-gcc"_s).isEmpty())
      GTEST_FAIL() << "osslsigncode and the mingw-w64 compiler are needed (scripts/setup-debian.sh)";
    // Allocated on the heap so they outlive each test; TearDownTestSuite frees them.
    FDir = new QTemporaryDir();
    QProcess fixtures;
    // fixtures fills FDir with the files read below and by the tests, such as ca.pem, pinned.pem,
    // pinned.sha256 and the sample programs. It is allowed two minutes.
    fixtures.start(u"python3"_s, {Script, u"fixtures"_s, FDir->path()});
    ASSERT_TRUE(fixtures.waitForFinished(120000));
    ASSERT_EQ(fixtures.exitCode(), 0) << fixtures.readAllStandardError().toStdString();
    // files/ holds what ServeFile writes, which the service hands out under /files/.
    QDir(FDir->path()).mkpath(u"files"_s);
    FServer = new QProcess();
    FServer->start(u"python3"_s, {Script, u"serve"_s, FDir->path()});
    ASSERT_TRUE(FServer->waitForStarted(10000));
    // The service announces its port as a first stdout line "PORT n". Output is gathered in 500 ms
    // waits until a newline arrives or 30 s pass.
    QByteArray line;
    QDeadlineTimer deadline(30000);
    while (!line.contains('\n') && !deadline.hasExpired()) {
      FServer->waitForReadyRead(500);
      line += FServer->readAllStandardOutput();
    }
    ASSERT_TRUE(line.startsWith("PORT ")) << line.toStdString();
    // mid(5) skips "PORT ", so "PORT 41234\n" gives 41234.
    FPort = line.mid(5).trimmed().toInt();
    // Adding the run's CA to the process-wide default lets HTTPS made with default TLS settings
    // accept the local service's certificate.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificates(QSslCertificate::fromPath(FDir->filePath(u"ca.pem"_s)));
    QSslConfiguration::setDefaultConfiguration(tls);
    // Trimmed so surrounding whitespace, such as a final newline, takes no part in the comparison
    // with the digest.
    FPin = QString::fromLatin1(ReadBytes(FDir->filePath(u"pinned.sha256"_s))).trimmed();
  }
  static void TearDownTestSuite()
  {
    // Killed rather than asked to stop, then given 5 s to exit before the QProcess is deleted.
    if (FServer) {
      FServer->kill();
      FServer->waitForFinished(5000);
    }
    delete FServer;
    FServer = nullptr;
    delete FDir;
    FDir = nullptr;
  }
  void SetUp() override
  {
    // Stops every test if suite setup did not start the service.
    ASSERT_NE(FServer, nullptr);
    // Debug level, so LogHas can also find debug lines.
    GlobalLogger()->SetMinLevel(llDebug);
    // Each test starts from the plain releases scenario and an empty request log, so Requests()
    // returns only that test's requests.
    Scenario({{u"mode"_s, u"releases"_s}});
    QFile::remove(FDir->filePath(u"requests.jsonl"_s));
  }
  // Dropping the singleton after each test keeps one test's manager state and callbacks out of the
  // next.
  void TearDown() override { TAutoUpdateManager::ReleaseInstance(); }

  static QString Base() { return u"https://127.0.0.1:%1"_s.arg(FPort); }
  static void Scenario(const QJsonObject &AScenario)
  {
    // The service answers later requests according to this file, so a scenario change affects only
    // requests made after it.
    WriteBytes(FDir->filePath(u"scenario.json"_s), QJsonDocument(AScenario).toJson());
  }
  static QList<QJsonObject> Requests()
  {
    QList<QJsonObject> requests;
    // One JSON object per non-empty line, in request order.
    for (const QByteArray &line : ReadBytes(FDir->filePath(u"requests.jsonl"_s)).split('\n'))
      if (!line.isEmpty())
        requests << QJsonDocument::fromJson(line).object();
    return requests;
  }
  static TSignatureVerifier PinnedVerifier()
  {
    const QString pem = FDir->filePath(u"pinned.pem"_s);
    const QString pin = FPin;
    // The lambda holds its own copies of the PEM path and the pin.
    return [pem, pin](const QString &APath) { return OsslsigncodeVerify(APath, pem, pin); };
  }
  static void ServeFile(const QString &AName, const QByteArray &ABytes)
  {
    // A file written as files/<name> is fetched at Base() + "/files/<name>".
    WriteBytes(FDir->filePath(u"files/"_s + AName), ABytes);
  }
  // A manager on an options file of its own, pointed at the local service.
  TAutoUpdateManager *Manager(const QString &AOptionsFile, const QString &AServiceUrl = QString())
  {
    // Options are loaded from the file before the storage is attached, so later saves go back to
    // the same file. Without AServiceUrl the service address is whatever the file holds.
    TAutoUpdateManager *manager = TAutoUpdateManager::GetInstance();
    auto storage = std::make_shared<TIniSettingsStorage>(AOptionsFile);
    manager->LoadFromStorage(*storage);
    manager->SetStorage(storage);
    // The work folder lies inside FWork, so kept answers and downloads disappear with the test.
    manager->SetWorkFolder(FWork.filePath(u"updates"_s));
    manager->SetSignatureVerifier(PinnedVerifier());
    if (!AServiceUrl.isEmpty()) {
      TAutoUpdateOptions options = manager->Options();
      options.ServiceUrl = AServiceUrl;
      manager->ApplyOptions(options);
    }
    return manager;
  }
  static bool CheckEnded(TAutoUpdateManager *AManager)
  {
    // Returns false if the state is still ucsChecking after 60 s.
    return WaitFor([AManager] { return AManager->State() != ucsChecking; }, 60000);
  }

  // Suite-wide state. Only FWork is per test: a new temporary folder for each one.
  static inline QTemporaryDir *FDir = nullptr;
  static inline QProcess *FServer = nullptr;
  static inline int FPort = 0;
  static inline QString FPin;
  QTemporaryDir FWork;
};

TEST_F(AutoUpdateServerTest, TheCheckSendsTheExactQueryAndHeadersAndOffersTheFirstOfThreeNewerReleases)
{
  TUpdateAPIClient client;
  QByteArray answer;
  // A Last-Modified without the answer it belongs to is not sent.
  const TUpdateCheckResult result = client.CheckForUpdates(Base() + u"/"_s, u"pigeonpost"_s, u"26.08"_s,
                                                           u"Wed, 09 Dec 2026 08:00:00 GMT"_s, {}, &answer);
  ASSERT_TRUE(result.Success) << result.ErrorMessage.toStdString();
  EXPECT_TRUE(result.HasUpdate);
  EXPECT_FALSE(result.NotModified);
  EXPECT_EQ(result.Release.Version, u"27.1"_s);
  // The description joins all three newer releases, newest first, each under its own "Version"
  // heading.
  EXPECT_EQ(result.Release.Description,
            u"Version 27.1\n\nNewest notes\n* First fix\n\nVersion 26.10\n\nMiddle notes\n\n"
            u"Version 26.9\n\nOldest newer notes"_s);
  EXPECT_EQ(result.Release.Changes.Groups.size(), 2u);
  // LastModified is taken from the service's answer; here it equals the value passed in.
  EXPECT_EQ(result.LastModified, u"Wed, 09 Dec 2026 08:00:00 GMT"_s);
  EXPECT_FALSE(answer.isEmpty());
  // A log record may be written after the call returns, so the line is waited for.
  EXPECT_TRUE(WaitFor([] { return LogHas(u"Update available. Current: 26.08, Latest: 27.1 (3 releases)"_s); }));

  const QList<QJsonObject> requests = Requests();
  ASSERT_EQ(requests.size(), 1);
  // The query names the product and the current version. The headers below are checked literally,
  // with the agent carrying FileVersionText().
  EXPECT_EQ(requests[0][u"path"_s].toString(), u"/api/v2/releases/?product__sku=pigeonpost&current_version=26.08"_s);
  const QJsonObject headers = requests[0][u"headers"_s].toObject();
  EXPECT_EQ(headers[u"User-Agent"_s].toString(), u"Pigeonpost/%1 (Linux)"_s.arg(FileVersionText()));
  EXPECT_EQ(headers[u"Accept"_s].toString(), u"application/json"_s);
  EXPECT_EQ(headers[u"Accept-Charset"_s].toString(), u"utf-8"_s);
  EXPECT_FALSE(headers.contains(u"If-Modified-Since"_s));

  // An https redirect is followed; the "results" shape reads the same.
  Scenario({{u"mode"_s, u"redirect_https"_s}});
  EXPECT_EQ(client.CheckForUpdates(Base(), u"pigeonpost"_s, u"26.08"_s, {}, {}).Release.Version, u"27.1"_s);
  Scenario({{u"mode"_s, u"results_object"_s}});
  EXPECT_EQ(client.CheckForUpdates(Base(), u"pigeonpost"_s, u"26.08"_s, {}, {}).Release.Version, u"27.1"_s);
  // With 27.1 as the current version, the same answer offers nothing.
  EXPECT_FALSE(client.CheckForUpdates(Base(), u"pigeonpost"_s, u"27.1"_s, {}, {}).HasUpdate);
}

// A 304 is judged by the kept answer, and the check says so in one line:
// never "No updates" for a check that offers a release.
TEST_F(AutoUpdateServerTest, ANotModifiedAnswerLogsOneTrueVerdict)
{
  TUpdateAPIClient client;
  QByteArray kept;
  const QString lastModified = u"Wed, 09 Dec 2026 08:00:00 GMT"_s;
  // The first check is unconditional and fills kept with the full answer that both 304 cases are
  // judged against.
  ASSERT_TRUE(client.CheckForUpdates(Base(), u"pigeonpost"_s, u"26.08"_s, {}, {}, &kept).Success);
  const struct
  {
    QString Version;
    bool HasUpdate;
    QString Verdict;
  } cases[] = {
    {u"26.08"_s, true, u"Update available (304 Not Modified). Current: 26.08, Latest: 27.1 (3 releases)"_s},
    {u"27.1"_s, false, u"No updates (304 Not Modified). Current version: 27.1"_s},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Version.toStdString());
    // Waiting for an idle logger and taking the last record id before the call limits the search
    // below to lines from this call. An id of -1 takes every record when the log is empty.
    GlobalLogger()->WaitUntilIdle(5000);
    const std::vector<TLogRecord> before = GlobalLogger()->RecentRecords();
    const std::int64_t lastBefore = before.empty() ? -1 : before.back().FId;
    const TUpdateCheckResult result = client.CheckForUpdates(Base(), u"pigeonpost"_s, c.Version, lastModified, kept);
    EXPECT_TRUE(result.NotModified);
    EXPECT_EQ(result.HasUpdate, c.HasUpdate);
    GlobalLogger()->WaitUntilIdle(5000);
    QStringList verdicts;
    for (const TLogRecord &record : GlobalLogger()->RecentRecords(lastBefore))
      if (record.FMessage.startsWith(u"No updates"_s) || record.FMessage.startsWith(u"Update available"_s))
        verdicts << record.FMessage;
    // Exactly one verdict line, and it must be the expected one.
    EXPECT_EQ(verdicts, QStringList{c.Verdict});
  }
}

TEST_F(AutoUpdateServerTest, AfterARestartCheckNowStillOffersTheKnownRelease)
{
  const QString optionsFile = FWork.filePath(u"options.ini"_s);
  // First start: a full check, which stores Last-Modified and the check date in the options file.
  TAutoUpdateManager *manager = Manager(optionsFile, Base());
  manager->CheckForUpdatesNow();
  ASSERT_TRUE(CheckEnded(manager));
  ASSERT_EQ(manager->State(), ucsIdle) << manager->LastError().toStdString();
  EXPECT_EQ(manager->LatestRelease().Version, u"27.1"_s);
  {
    // A separate storage on the same file, in its own scope, reads back what the manager saved.
    TIniSettingsStorage stored(optionsFile);
    EXPECT_EQ(stored.ReadString(u"AutoUpdate"_s, u"LastModified"_s, {}), u"Wed, 09 Dec 2026 08:00:00 GMT"_s);
    EXPECT_TRUE(stored.ReadDateTime(u"AutoUpdate"_s, u"LastCheckDate"_s, {}).isValid());
  }

  // The next start: the release is not remembered, the service answers 304.
  TAutoUpdateManager::ReleaseInstance();
  // No URL is passed, so the address comes from what the first run saved.
  manager = Manager(optionsFile);
  EXPECT_FALSE(manager->LatestRelease().IsValid());
  TUpdateCheckResult seen;
  manager->OnCheckCompleted = [&seen](const TUpdateCheckResult &AResult) { seen = AResult; };
  manager->CheckForUpdatesNow();
  ASSERT_TRUE(CheckEnded(manager));
  // The 304 is judged by updates/releases.json, kept in the work folder, so the release is offered
  // again.
  EXPECT_TRUE(seen.NotModified);
  EXPECT_TRUE(seen.HasUpdate);
  EXPECT_EQ(manager->LatestRelease().Version, u"27.1"_s);
  // Requests() accumulates within a test, so the second request is at index 1.
  ASSERT_EQ(Requests().size(), 2);
  EXPECT_EQ(Requests()[1][u"headers"_s].toObject()[u"If-Modified-Since"_s].toString(),
            u"Wed, 09 Dec 2026 08:00:00 GMT"_s);

  // Without the kept answer the check asks in full instead of trusting a 304.
  TAutoUpdateManager::ReleaseInstance();
  // Removing the kept answer must force a full request without If-Modified-Since.
  ASSERT_TRUE(QFile::remove(FWork.filePath(u"updates/releases.json"_s)));
  manager = Manager(optionsFile);
  manager->CheckForUpdatesNow();
  ASSERT_TRUE(CheckEnded(manager));
  EXPECT_EQ(manager->LatestRelease().Version, u"27.1"_s);
  ASSERT_EQ(Requests().size(), 3);
  EXPECT_FALSE(Requests()[2][u"headers"_s].toObject().contains(u"If-Modified-Since"_s));
}

TEST_F(AutoUpdateServerTest, UnsafeAnswersAreRefusedWithAClearLogLineAndTheOptionsFileKeepsItsKeys)
{
  const struct
  {
    const char16_t *Mode;
    bool PlainHttp;
    const char16_t *LogLine;
  } cases[] = {
    {u"releases", true, u"Refused: the address is not an https address: http://127.0.0.1:"},
    {u"redirect_http", false, u"redirects to an address that is not https: http://127.0.0.1:"},
    {u"big", false, u"bytes, more than the limit of 2097152"},
    {u"big_chunked", false, u"is larger than the limit of 2097152 bytes"},
    {u"badversion", false, u"a release version is not made of digits and dots: \"1.2.3\\x0a[Updates]\""},
  };
  // Both size cases expect a limit of 2097152 bytes (2 × 1024 × 1024), whether the size is
  // announced or the body arrives in chunks. badversion expects a version containing a line break
  // and a section header to be refused and logged in escaped form.
  for (const auto &c : cases) {
    SCOPED_TRACE(QString::fromUtf16(c.Mode).toStdString());
    Scenario({{u"mode"_s, QString::fromUtf16(c.Mode)}});
    const QString optionsFile = FWork.filePath(u"options-%1.ini"_s.arg(QString::fromUtf16(c.Mode)));
    // The plain-http case writes an http address into the options file, which must be refused
    // before any request is made.
    const QString base = c.PlainHttp ? u"http://127.0.0.1:%1"_s.arg(FPort) : Base();
    // The options file starts with a UTF-8 BOM and uses CRLF line ends. The byte-for-byte
    // comparison at the end proves a refused check rewrites nothing, not even the file's format.
    const QByteArray before = "\xEF\xBB\xBF[AutoUpdate]\r\nServiceURL=" + base.toUtf8() + "\r\n";
    WriteBytes(optionsFile, before);
    TAutoUpdateManager *manager = Manager(optionsFile);
    manager->CheckForUpdatesNow();
    ASSERT_TRUE(CheckEnded(manager));
    EXPECT_EQ(manager->State(), ucsError);
    EXPECT_TRUE(manager->LastError().contains(QString::fromUtf16(c.LogLine))) << manager->LastError().toStdString();
    EXPECT_TRUE(WaitFor([&] { return LogHas(QString::fromUtf16(c.LogLine), llError); }));
    EXPECT_FALSE(manager->LatestRelease().IsValid());
    EXPECT_EQ(ReadBytes(optionsFile), before);
    // A refused check writes no kept answer.
    EXPECT_FALSE(QFileInfo::exists(FWork.filePath(u"updates/releases.json"_s)));
    // Released inside the loop, so each case starts a fresh manager on its own options file.
    TAutoUpdateManager::ReleaseInstance();
  }
}

TEST_F(AutoUpdateServerTest, ADownloadIsKeptOnlyWithTheRightChecksumInAPrivateFolder)
{
  const QByteArray installer = ReadBytes(FDir->filePath(u"signed-pinned.exe"_s));
  ServeFile(u"setup.exe"_s, installer);
  QByteArray changed = installer;
  // Flipping the lowest bit of the middle byte keeps the size but changes the checksum.
  changed[changed.size() / 2] = char(changed[changed.size() / 2] ^ 1);
  ServeFile(u"changed.exe"_s, changed);
  const QString sha = QString::fromLatin1(QCryptographicHash::hash(installer, QCryptographicHash::Sha256).toHex());
  const QString folder = FWork.filePath(u"dl"_s);
  const QString dest = QDir(folder).filePath(u"setup.exe"_s);
  // Each download gets a fresh cancellation token that is never cancelled.
  auto download = [&](const QString &AUrl, std::int64_t ASize, const QString &ASha) {
    return DownloadInstaller(AUrl, dest, ASize, ASha, TCancellationTokenSource::Create()->GetToken(), {},
                             PinnedVerifier());
  };

  // The checksum is passed in upper case and still matches, so the comparison ignores case.
  const TDownloadOutcome good = download(Base() + u"/files/setup.exe"_s, installer.size(), sha.toUpper());
  ASSERT_TRUE(good.Success) << good.Error.toStdString();
  EXPECT_EQ(ReadBytes(dest), installer);
  // No .tmp file may remain beside the target, after success as after each failure below.
  EXPECT_FALSE(QFileInfo::exists(dest + u".tmp"_s));
  const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                          QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
  const QFileDevice::Permissions owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
  // Of the permission bits checked, only the owner's read, write and execute may be set on the
  // download folder, as with mode 0700.
  EXPECT_EQ(QFileInfo(folder).permissions() & (owner | others), owner);

  // The two size cases differ by one byte each way. One more than the real size is "unexpected";
  // one less fails as "more than the limit", because the body then exceeds the size it was given.
  const struct
  {
    QString Url;
    std::int64_t Size;
    QString Sha;
    const char16_t *Error;
  } failures[] = {
    {Base() + u"/files/changed.exe"_s, 0, sha, u"checksum does not match"},
    {Base() + u"/files/setup.exe"_s, 0, QString(), u"gave no SHA-256 checksum"},
    {Base() + u"/files/setup.exe"_s, installer.size() + 1, sha, u"file size is unexpected"},
    {Base() + u"/files/setup.exe"_s, installer.size() - 1, sha, u"more than the limit"},
    {u"http://127.0.0.1:%1/files/setup.exe"_s.arg(FPort), 0, sha, u"not an https address"},
    {Base() + u"/files/missing.exe"_s, 0, sha, u"HTTP error 404"},
  };
  for (const auto &f : failures) {
    SCOPED_TRACE(f.Url.toStdString());
    // Passes whether or not the previous case left a file behind.
    ASSERT_TRUE(QFile::remove(dest) || !QFileInfo::exists(dest));
    const TDownloadOutcome outcome = download(f.Url, f.Size, f.Sha);
    EXPECT_FALSE(outcome.Success);
    EXPECT_TRUE(outcome.Error.contains(QString::fromUtf16(f.Error))) << outcome.Error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(dest));
    EXPECT_FALSE(QFileInfo::exists(dest + u".tmp"_s));
  }
}

TEST_F(AutoUpdateServerTest, OnlyAnInstallerSignedWithThePinnedCertificatePasses)
{
  const QString dest = FWork.filePath(u"dl/setup.exe"_s);
  // Only the file signed with the pinned certificate may pass. The one signed with another
  // certificate and the unsigned sample must fail with the same message and leave no file.
  for (const auto &[name, passes] : {std::pair{u"signed-pinned.exe"_s, true}, std::pair{u"signed-other.exe"_s, false},
                                     std::pair{u"sample.exe"_s, false}}) {
    SCOPED_TRACE(name.toStdString());
    const QByteArray bytes = ReadBytes(FDir->filePath(name));
    ServeFile(name, bytes);
    const QString sha = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    const TDownloadOutcome outcome =
      DownloadInstaller(Base() + u"/files/"_s + name, dest, bytes.size(), sha, nullptr, {}, PinnedVerifier());
    EXPECT_EQ(outcome.Success, passes) << outcome.Error.toStdString();
    EXPECT_EQ(QFileInfo::exists(dest), passes);
    if (!passes) {
      EXPECT_TRUE(outcome.Error.contains(u"does not have a valid digital signature"_s));
    }
    QFile::remove(dest);
  }
  // A build that pins no certificate lets nothing pass.
  EXPECT_FALSE(VerifyInstallerSignature(FDir->filePath(u"signed-pinned.exe"_s), {}).Passed);
}

TEST_F(AutoUpdateServerTest, TheInstallerIsHashedAgainBeforeItStarts)
{
  const QByteArray installer = ReadBytes(FDir->filePath(u"signed-pinned.exe"_s));
  ServeFile(u"setup.exe"_s, installer);
  const QString sha = QString::fromLatin1(QCryptographicHash::hash(installer, QCryptographicHash::Sha256).toHex());
  // The scenario points the release at the served file with its real checksum and size.
  Scenario({{u"mode"_s, u"releases"_s}, {u"sha256"_s, sha}, {u"size"_s, installer.size()}});
  TAutoUpdateManager *manager = Manager(FWork.filePath(u"options.ini"_s), Base());
  manager->SetInstallsThroughInstaller(true);
  manager->CheckForUpdatesNow();
  ASSERT_TRUE(CheckEnded(manager));
  ASSERT_TRUE(manager->LatestRelease().IsValid());
  std::vector<TDownloadProgress> progress;
  manager->OnDownloadProgress = [&progress](const TDownloadProgress &AProgress) { progress.push_back(AProgress); };
  manager->DownloadUpdate();
  ASSERT_TRUE(WaitFor([manager] { return manager->State() != ucsDownloading; }, 60000));
  ASSERT_EQ(manager->State(), ucsReadyToInstall) << manager->LastError().toStdString();
  const QString path = manager->DownloadedFilePath();
  EXPECT_EQ(QFileInfo(path).fileName(), u"setup.exe"_s);
  // The download lands in updates/downloads/ under the work folder, keeping the name setup.exe.
  EXPECT_TRUE(path.startsWith(FWork.filePath(u"updates/downloads/"_s)));

  // A check while the installer waits is refused; one changed byte after
  // the download stops the start and removes the file.
  manager->CheckForUpdatesNow();
  // The check leaves the ready-to-install state untouched.
  EXPECT_EQ(manager->State(), ucsReadyToInstall);
  QByteArray changed = installer;
  // One bit flipped at byte 10 after the download must fail the second hashing that InstallUpdate
  // does.
  changed[10] = char(changed[10] ^ 1);
  WriteBytes(path, changed);
  EXPECT_FALSE(manager->InstallUpdate());
  // The failed start also deletes the file.
  EXPECT_FALSE(QFileInfo::exists(path));
  EXPECT_EQ(manager->State(), ucsError);
  EXPECT_TRUE(WaitFor([] { return LogHas(u"changed since it was checked"_s, llError); }));
}

TEST_F(AutoUpdateServerTest, ShutdownCancelsAndWaitsForARunningCheck)
{
  // In slow mode the service delays its answer, so the check is still running when Shutdown comes.
  Scenario({{u"mode"_s, u"slow"_s}});
  TAutoUpdateManager *manager = Manager(FWork.filePath(u"options.ini"_s), Base());
  bool completed = false;
  manager->OnCheckCompleted = [&completed](const TUpdateCheckResult &) { completed = true; };
  manager->CheckForUpdatesNow();
  // Waits until the service has recorded the request, so Shutdown interrupts a check that is
  // really in flight.
  ASSERT_TRUE(WaitFor([] { return !Requests().isEmpty(); }, 30000));
  QElapsedTimer timer;
  timer.start();
  manager->Shutdown(10000);
  // Well under the 10 s allowed, so Shutdown must cancel rather than wait out the slow answer.
  EXPECT_LT(timer.elapsed(), 5000);
  EXPECT_FALSE(manager->HasRunningTasks());
  // Any completion queued as an event would run here. completed staying false shows that a
  // cancelled check reports nothing.
  QCoreApplication::processEvents();
  EXPECT_FALSE(completed);
}
