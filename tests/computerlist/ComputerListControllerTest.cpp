#include "common/CommonTasks.h"
#include "computerlist/ComputerListController.h"
#include "computerlist/ComputerListSerializers.h"
#include "computerlist/ComputerListTestSupport.h"
#include "logging/LoggingLogger.h"
#include "support/QtPrinters.h"
#include "support/RecordingLogWriter.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace Qt::StringLiterals;
using namespace ComputerListTest;

namespace {

// Complaints of QAbstractItemModelTester, counted so that a test fails on them.
std::atomic<int> GModelTestFailures{0};
QtMessageHandler GPreviousHandler = nullptr;
void CountModelTestFailures(QtMsgType AType, const QMessageLogContext &AContext, const QString &AText)
{
  if (AContext.category && QByteArray(AContext.category) == "qt.modeltest" && AType != QtDebugMsg)
    ++GModelTestFailures;
  if (GPreviousHandler)
    GPreviousHandler(AType, AContext, AText);
}

// Answers from a script and records what was asked.
class TScriptedPrompts : public IComputerListPrompts
{
public:
  TAnswer SaveAnswer = paCancel;
  QString OpenName;
  QString SaveName;
  TComputerImportMode ImportMode = imAddNewOnly;
  bool ImportAccepted = true;
  bool DeleteAnswer = true;
  int SaveQuestions = 0;
  QStringList Errors;
  QStringList Infos;
  QStringList DeleteQuestions;

  TAnswer AskSaveChanges(QObject *) override
  {
    ++SaveQuestions;
    return SaveAnswer;
  }
  QString AskOpenFileName(QObject *, const QString &, const QString &, const QString &) override { return OpenName; }
  QString AskSaveFileName(QObject *, const QString &, const QString &, const QString &, const QString &) override
  {
    return SaveName;
  }
  bool AskImportMode(QObject *, TComputerImportMode &AMode) override
  {
    AMode = ImportMode;
    return ImportAccepted;
  }
  bool ConfirmDelete(QObject *, const QString &AQuestion) override
  {
    DeleteQuestions.append(AQuestion);
    return DeleteAnswer;
  }
  void ShowError(QObject *, const QString &AText) override { Errors.append(AText); }
  void ShowInformation(QObject *, const QString &AText) override { Infos.append(AText); }
};

QByteArray Sha256(const QString &AFileName)
{
  return QCryptographicHash::hash(ReadBytes(AFileName), QCryptographicHash::Sha256).toHex();
}

// Names of a group's rows as the model shows them.
QStringList Rows(const TComputerListItemModel &AModel, const QModelIndex &AParent = {})
{
  QStringList result;
  for (int row = 0; row < AModel.rowCount(AParent); ++row)
    result.append(AModel.ItemOf(AModel.index(row, 0, AParent))->Name());
  return result;
}

class ComputerListControllerTest : public ::testing::Test
{
protected:
  TFakeProtectionScope Protection;
  QTemporaryDir Dir;
  std::shared_ptr<TScriptedPrompts> Prompts = std::make_shared<TScriptedPrompts>();
  std::unique_ptr<TComputerListController> Controller;
  std::unique_ptr<QAbstractItemModelTester> Tester;

  void SetUp() override
  {
    GModelTestFailures = 0;
    GPreviousHandler = qInstallMessageHandler(CountModelTestFailures);
    TComputerListOptions options;
    options.SortOnlineFirst = false;
    TComputerListManager::GetInstance()->ApplyOptions(options);
    Controller = std::make_unique<TComputerListController>(Prompts, true, false);
    // Fails the test on any model notification that does not add up.
    Tester = std::make_unique<QAbstractItemModelTester>(Controller->ItemModel(),
                                                        QAbstractItemModelTester::FailureReportingMode::Warning);
  }
  void TearDown() override
  {
    Tester.reset();
    Controller.reset();
    qInstallMessageHandler(GPreviousHandler);
    EXPECT_EQ(GModelTestFailures.load(), 0) << "the item model broke its notification contract";
  }

  QString Path(const QString &AName) const { return Dir.filePath(AName); }

  TComputerListItemModel &Model() { return *Controller->ItemModel(); }

  // Office{PC1, Lab{PC3}}, PC2
  void BuildSample()
  {
    TGroupObject *office = Controller->AddGroupObject(u"Office"_s, QString(), nullptr);
    Controller->AddComputerObject(u"PC1"_s, QString(), office);
    TGroupObject *lab = Controller->AddGroupObject(u"Lab"_s, QString(), office);
    Controller->AddComputerObject(u"PC3"_s, QString(), lab);
    Controller->AddComputerObject(u"PC2"_s, QString(), nullptr);
  }

  void WaitForChecks()
  {
    QDeadlineTimer deadline(10000);
    while (Controller->PendingStatusChecks() > 0 && !deadline.hasExpired())
      QThread::msleep(5);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
};

TEST_F(ComputerListControllerTest, SiblingsSortGroupsFavouritesOnlineAndNaturalNames)
{
  TGroupObject *g = Controller->AddGroupObject(u"G"_s, QString(), nullptr);
  for (const QString &name : {u"10.0.0.10"_s, u"host10"_s, u"10.0.0.9"_s, u"host2"_s})
    Controller->AddComputerObject(name, QString(), g);
  Controller->AddComputerObject(u"Z"_s, QString(), g)->SetFavorite(true);
  Controller->AddGroupObject(u"B"_s, QString(), g);
  Controller->AddGroupObject(u"a"_s, QString(), g);
  Controller->BeginBatchUpdate();
  Controller->EndBatchUpdate();
  const QModelIndex gi = Model().IndexOf(g);
  EXPECT_EQ(Rows(Model(), gi),
            (QStringList{u"a"_s, u"B"_s, u"Z"_s, u"10.0.0.9"_s, u"10.0.0.10"_s, u"host2"_s, u"host10"_s}));

  // Online-first: online before an offline smaller name, but after an offline favourite.
  Controller->FindComputerByName(u"10.0.0.9"_s)->SetIsOnline(false);
  Controller->FindComputerByName(u"Z"_s)->SetIsOnline(false);
  Controller->SetOnlineFirst(true);
  EXPECT_EQ(Rows(Model(), Model().IndexOf(g)),
            (QStringList{u"a"_s, u"B"_s, u"Z"_s, u"10.0.0.10"_s, u"host2"_s, u"host10"_s, u"10.0.0.9"_s}));
  // A status change re-sorts its siblings in place.
  Controller->SetComputerOnlineStatus(u"10.0.0.9"_s, true);
  EXPECT_EQ(Rows(Model(), Model().IndexOf(g)).at(3), u"10.0.0.9"_s);
}

TEST_F(ComputerListControllerTest, OnlineFirstOptionHoldsFromCreation)
{
  Controller.reset();
  TComputerListOptions options;
  options.SortOnlineFirst = true;
  TComputerListManager::GetInstance()->ApplyOptions(options);
  TComputerListController controller(Prompts, true, false);
  EXPECT_TRUE(controller.OnlineFirst());
  options.SortOnlineFirst = false;
  options.AutoUpdateInterval = 0;
  TComputerListManager::GetInstance()->ApplyOptions(options);
  EXPECT_FALSE(controller.OnlineFirst());
  // Interval 0 means off, even with auto update enabled.
  EXPECT_TRUE(controller.IsAutoUpdateEnabled());
  EXPECT_FALSE(controller.IsAutoUpdateTimerActive());
  controller.SetAutoUpdateInterval(5000);
  EXPECT_TRUE(controller.IsAutoUpdateTimerActive());
}

// Options changed on another thread reach the controller on its own thread:
// its timer is never touched from the wrong one (Qt warns and the timer breaks).
std::atomic<int> GThreadWarnings{0};
TEST_F(ComputerListControllerTest, OptionsChangedOnAnotherThreadApplyOnTheControllersThread)
{
  const QtMessageHandler previous =
    qInstallMessageHandler([](QtMsgType AType, const QMessageLogContext &, const QString &AText) {
      if (AType == QtWarningMsg && AText.contains(u"another thread"_s))
        ++GThreadWarnings;
    });
  TComputerListOptions options;
  options.AutoUpdateEnabled = true;
  options.AutoUpdateInterval = 7000;
  std::thread([&] { TComputerListManager::GetInstance()->ApplyOptions(options); }).join();
  QCoreApplication::sendPostedEvents();
  qInstallMessageHandler(previous);
  EXPECT_EQ(GThreadWarnings.load(), 0);
  EXPECT_EQ(Controller->AutoUpdateInterval(), 7000u);
  EXPECT_TRUE(Controller->IsAutoUpdateTimerActive());
  Controller->SetAutoUpdateEnabled(false);
  EXPECT_FALSE(Controller->IsAutoUpdateTimerActive());
}

TEST_F(ComputerListControllerTest, FilterShowsMatchesInsideGroupsWithTheirAncestors)
{
  BuildSample();
  Controller->SetFilterText(u"pc3"_s);
  EXPECT_EQ(Rows(Model()), QStringList{u"Office"_s});
  const QModelIndex office = Model().index(0, 0);
  EXPECT_EQ(Rows(Model(), office), QStringList{u"Lab"_s});
  EXPECT_EQ(Rows(Model(), Model().index(0, 0, office)), QStringList{u"PC3"_s});
  Controller->SetFilterText(u"pc"_s);
  EXPECT_EQ(Rows(Model()), (QStringList{u"Office"_s, u"PC2"_s}));
  Controller->SetFilterText(u"nothing"_s);
  EXPECT_EQ(Model().rowCount(), 0);
  Controller->SetFilterText(QString());
  EXPECT_EQ(Rows(Model()), (QStringList{u"Office"_s, u"PC2"_s}));
}

TEST_F(ComputerListControllerTest, GroupBoxesFollowTheirChildren)
{
  TGroupObject *g = Controller->AddGroupObject(u"G"_s, QString(), nullptr);
  TComputerObject *a = Controller->AddComputerObject(u"a"_s, QString(), g);
  TComputerObject *b = Controller->AddComputerObject(u"b"_s, QString(), g);
  TComputerObject *c = Controller->AddComputerObject(u"c"_s, QString(), g);
  TGroupObject *empty = Controller->AddGroupObject(u"E"_s, QString(), nullptr);
  a->SetChecked(true);
  b->SetChecked(true);
  Controller->BeginBatchUpdate();
  Controller->EndBatchUpdate();
  auto state = [&](TComputerListItem *AItem) {
    return Model().data(Model().IndexOf(AItem), Qt::CheckStateRole).toInt();
  };
  EXPECT_EQ(state(g), Qt::PartiallyChecked);
  EXPECT_EQ(state(empty), Qt::Unchecked);

  std::vector<std::pair<QString, bool>> reported;
  Controller->SetOnItemCheckedChange(
    [&](TComputerListItem *AItem, bool AChecked) { reported.emplace_back(AItem->Name(), AChecked); });
  // Invert: b and a swap with c; the group stays mixed; no per-item events.
  Controller->InvertChecked();
  EXPECT_FALSE(a->Checked());
  EXPECT_TRUE(c->Checked());
  EXPECT_EQ(state(g), Qt::PartiallyChecked);
  EXPECT_TRUE(reported.empty());
  EXPECT_TRUE(Controller->CheckedStateChanged());

  // A click on the group's box sets every child and reports each.
  EXPECT_TRUE(Model().setData(Model().IndexOf(g), Qt::Checked, Qt::CheckStateRole));
  EXPECT_EQ(state(g), Qt::Checked);
  EXPECT_EQ(reported.size(), 2u);
  Model().setData(Model().IndexOf(a), Qt::Unchecked, Qt::CheckStateRole);
  EXPECT_EQ(reported.back(), std::make_pair(u"a"_s, false));
  EXPECT_EQ(state(g), Qt::PartiallyChecked);
  Controller->UncheckAll();
  EXPECT_FALSE(Controller->HasCheckedItems());
  Controller->CheckAll();
  EXPECT_EQ(Controller->GetCheckedComputers().size(), 3u);
}

TEST_F(ComputerListControllerTest, CheckedComputersComeInModelOrderWithRepeats)
{
  TGroupObject *g1 = Controller->AddGroupObject(u"G1"_s, QString(), nullptr);
  TGroupObject *g2 = Controller->AddGroupObject(u"G2"_s, QString(), nullptr);
  Controller->AddComputerObject(u"pc"_s, QString(), g1)->SetChecked(true);
  Controller->AddComputerObject(u"x"_s, QString(), g1);
  Controller->AddComputerObject(u"PC"_s, QString(), g2)->SetChecked(true);
  const auto checked = Controller->GetCheckedComputers();
  ASSERT_EQ(checked.size(), 2u);
  EXPECT_EQ(checked[0]->Parent(), g1);
  EXPECT_EQ(checked[1]->Parent(), g2);
  Controller->SetComputerOnlineStatus(u"pc"_s, false);
  EXPECT_FALSE(checked[0]->IsOnline());
  EXPECT_FALSE(checked[1]->IsOnline());
}

TEST_F(ComputerListControllerTest, CorruptFileLeavesTheCurrentListFileAndStateAlone)
{
  BuildSample();
  const QString good = Path(u"good.json"_s);
  Controller->SaveAs(good);
  Controller->LoadFromFile(good);
  Controller->FindComputerByName(u"PC2"_s)->SetDescription(u"edited"_s);
  Controller->SetModified(true);
  const QByteArray goodHash = Sha256(good);

  for (const QString &name : {u"bad.json"_s, u"bad.xml"_s, u"bad.unknown"_s, u"missing.json"_s}) {
    if (name != u"missing.json"_s)
      WriteBytes(Path(name), "{ \"not\": [ a list");
    EXPECT_ANY_THROW(Controller->LoadFromFile(Path(name))) << name.toStdString();
    EXPECT_EQ(Controller->FileName(), good);
    EXPECT_EQ(TComputerListManager::GetInstance()->DefaultHostsFile(), good); // a damaged list is not forgotten
    EXPECT_TRUE(Controller->Modified());
    EXPECT_EQ(Controller->ComputerList()->ComputerCount(), 3);
    EXPECT_EQ(Controller->FindComputerByName(u"PC2"_s)->Description(), u"edited"_s);
    EXPECT_EQ(Sha256(good), goodHash);
  }
  // The dialog path names the file, and where in it the fault is.
  Prompts->OpenName = Path(u"bad.json"_s);
  Prompts->SaveAnswer = IComputerListPrompts::paNo;
  try {
    Controller->ShowOpenDialog(nullptr);
    ADD_FAILURE();
  } catch (const EComputerListControllerError &e) {
    EXPECT_EQ(e.Message(), u"Couldn't load the computer list "_s + Path(u"bad.json"_s) +
                             u": Invalid data format: Invalid JSON format at line 1, column 12: invalid literal; "
                             u"last read: '\"not\": [ a'"_s);
  }
  EXPECT_EQ(Controller->ComputerList()->ComputerCount(), 3);
}

TEST_F(ComputerListControllerTest, SaveOnLeavingFollowsWhatChanged)
{
  BuildSample();
  // New list with only check marks changed: nothing asked, nothing saved.
  Controller->SetModified(false);
  Controller->CheckAll();
  EXPECT_TRUE(Controller->PromptSaveChanges(nullptr));
  EXPECT_EQ(Prompts->SaveQuestions, 0);

  // With a JSON file: saved silently, marks included.
  const QString json = Path(u"list.json"_s);
  Controller->SaveAs(json);
  Controller->UncheckAll();
  EXPECT_TRUE(Controller->PromptSaveChanges(nullptr));
  EXPECT_EQ(Prompts->SaveQuestions, 0);
  EXPECT_FALSE(ReadBytes(json).contains("\"Checked\": true"));
  EXPECT_FALSE(Controller->CheckedStateChanged());

  // A text list cannot keep check marks: never rewritten behind the user's back.
  const QString text = Path(u"list.txt"_s);
  Controller->SaveAs(text);
  const QByteArray textHash = Sha256(text);
  Controller->CheckAll();
  EXPECT_TRUE(Controller->PromptSaveChanges(nullptr));
  EXPECT_EQ(Sha256(text), textHash);

  // A silent save that fails never keeps the window open.
  Controller->SaveAs(json);
  Controller->CheckAll();
  QFile::remove(json);
  QDir().mkpath(json + u"/blocker"_s);
  EXPECT_TRUE(Controller->PromptSaveChanges(nullptr));
  EXPECT_TRUE(Prompts->Errors.isEmpty());

  // Real changes ask; Cancel stays, No leaves, Yes with a failing save reports and stays.
  Controller->SetModified(true);
  Prompts->SaveAnswer = IComputerListPrompts::paCancel;
  EXPECT_FALSE(Controller->PromptSaveChanges(nullptr));
  Prompts->SaveAnswer = IComputerListPrompts::paNo;
  EXPECT_TRUE(Controller->PromptSaveChanges(nullptr));
  Prompts->SaveAnswer = IComputerListPrompts::paYes;
  EXPECT_FALSE(Controller->PromptSaveChanges(nullptr));
  ASSERT_EQ(Prompts->Errors.size(), 1);
  EXPECT_TRUE(Prompts->Errors[0].startsWith(u"Couldn't save computer list to \""_s));
  EXPECT_EQ(Prompts->SaveQuestions, 3);
}

TEST_F(ComputerListControllerTest, SavingCreatesAMissingFolder)
{
  BuildSample();
  const QString deep = Path(u"a/b/c/list.json"_s);
  Controller->SaveAs(deep);
  EXPECT_TRUE(QFile::exists(deep));
  EXPECT_EQ(Controller->FileName(), deep);
  EXPECT_FALSE(Controller->Modified());
}

TEST_F(ComputerListControllerTest, ImportModesMergeReplaceAndDuplicate)
{
  // Live: Office{Lab{PC3}, PC1}, PC2
  BuildSample();
  // File: Lab{PC3, PC9}, PC2, PC7, "Bad|Name"{PC8}
  TComputerList file;
  auto *lab = file.AddChild(std::make_unique<TGroupObject>(u"lab"_s));
  lab->AddChild(std::make_unique<TComputerObject>(u"pc3"_s));
  lab->AddChild(std::make_unique<TComputerObject>(u"PC9"_s));
  file.AddChild(std::make_unique<TComputerObject>(u"PC2"_s));
  file.AddChild(std::make_unique<TComputerObject>(u"PC7"_s));
  auto *bad = file.AddChild(std::make_unique<TGroupObject>(u"Bad"_s));
  bad->AddChild(std::make_unique<TComputerObject>(u"PC8"_s));
  const QString source = Path(u"import.json"_s);
  TComputerListSerializerFactory::CreateSerializerByExtension(source)->SaveToFile(&file, source, false);
  // The writer refuses invalid names, so the bad one goes in by hand.
  QByteArray bytes = ReadBytes(source);
  bytes.replace("\"Bad\"", "\"Bad|Name\"");
  WriteBytes(source, bytes);

  TComputerImportStatistics stats;
  Controller->ImportComputerList(source, false, true, stats);
  EXPECT_EQ(stats.GroupsMerged, 1); // lab found deeper, inside Office
  EXPECT_EQ(stats.DuplicateCount, 2);
  EXPECT_EQ(stats.ComputersAdded, 2);
  EXPECT_EQ(stats.InvalidCount, 1);
  EXPECT_EQ(stats.GroupsAdded, 0);
  EXPECT_EQ(Controller->FindComputerByName(u"PC9"_s)->Parent()->Name(), u"Lab"_s);
  EXPECT_EQ(Controller->ComputerList()->ComputerCount(), 5);

  Controller->ImportComputerList(source, false, false, stats);
  EXPECT_EQ(stats.ComputersAdded, 4);
  EXPECT_EQ(stats.GroupsAdded, 1);
  EXPECT_EQ(Controller->ComputerList()->ComputerCount(), 9);

  Controller->ImportComputerList(source, true, false, stats);
  EXPECT_EQ(Controller->ComputerList()->ComputerCount(), 4);
  EXPECT_EQ(stats.InvalidCount, 1);
  EXPECT_EQ(Rows(Model()), (QStringList{u"lab"_s, u"PC2"_s, u"PC7"_s}));

  // A file that does not parse leaves the list whole, even when replacing.
  WriteBytes(Path(u"broken.json"_s), "{\"Version\": ");
  EXPECT_ANY_THROW(Controller->ImportComputerList(Path(u"broken.json"_s), true, false, stats));
  EXPECT_EQ(Controller->ComputerList()->ComputerCount(), 4);
  EXPECT_ANY_THROW(Controller->ImportComputerList(Path(u"none.json"_s), true, false, stats));

  // The dialog path marks the list modified and shows the summary.
  Controller->SetModified(false);
  Prompts->OpenName = source;
  Prompts->ImportMode = imAddNewOnly;
  EXPECT_TRUE(Controller->ShowImportDialog(nullptr));
  EXPECT_TRUE(Controller->Modified());
  ASSERT_EQ(Prompts->Infos.size(), 1);
  EXPECT_TRUE(Prompts->Infos[0].startsWith(u"Import completed:\r\n\r\nGroups added: 0"_s));
  Prompts->ImportAccepted = false;
  EXPECT_FALSE(Controller->ShowImportDialog(nullptr));
}

TEST_F(ComputerListControllerTest, KeysOfOtherToolsFollowTheirItemsButNotANewList)
{
  const QString file = Path(u"other.json"_s);
  WriteBytes(file, R"({"generator": "inventory", "items": [
    {"type": "group", "name": "Office", "site": "B2", "items": [
      {"type": "computer", "name": "PC1", "mac": "00:11:22:33:44:55"}]}]})");
  const QString imported = Path(u"import.json"_s);
  WriteBytes(imported, R"({"items": [{"type": "computer", "name": "PC9", "rack": 7},
    {"type": "group", "name": "Lab", "floor": 3, "items": []}]})");

  // Opened, grown by an import, saved: every tool's key stays with its item.
  Controller->LoadFromFile(file);
  TComputerImportStatistics stats;
  Controller->ImportComputerList(imported, false, false, stats);
  const QString saved = Path(u"saved.json"_s);
  Controller->SaveAs(saved);
  const QByteArray text = ReadBytes(saved);
  for (const char *kept : {"\"generator\": \"inventory\"", "\"site\": \"B2\"", "\"mac\": \"00:11:22:33:44:55\"",
                           "\"rack\": 7", "\"floor\": 3"})
    EXPECT_TRUE(text.contains(kept)) << kept;

  // A new list starts without what the last file held, its list-wide account included.
  Controller->ComputerList()->SetUserConnectAs(TUserConnectAs::Specified);
  Controller->ComputerList()->SetUserName(u"listadmin"_s);
  Controller->ComputerList()->SetUserPassword(u"list-secret"_s);
  Prompts->SaveAnswer = IComputerListPrompts::paNo;
  ASSERT_TRUE(Controller->ShowNewDialog(nullptr));
  EXPECT_EQ(Controller->ComputerList()->UserConnectAs(), TComputerList().UserConnectAs());
  EXPECT_TRUE(Controller->ComputerList()->UserName().isEmpty());
  EXPECT_TRUE(Controller->ComputerList()->UserPassword().isEmpty());
  const QString fresh = Path(u"fresh.json"_s);
  Controller->SaveAs(fresh);
  EXPECT_FALSE(ReadBytes(fresh).contains("generator"));
  EXPECT_FALSE(ReadBytes(fresh).contains("listadmin"));
}

TEST_F(ComputerListControllerTest, MovingAndDeletingKeepTheTreeSound)
{
  BuildSample();
  TGroupObject *office = Controller->FindGroupByName(u"Office"_s);
  TGroupObject *lab = Controller->FindGroupByName(u"Lab"_s);
  Controller->MoveItem(office, lab); // into its own subtree: refused
  EXPECT_EQ(office->Parent(), Controller->ComputerList());
  Controller->MoveItems({Controller->FindComputerByName(u"PC2"_s)}, lab);
  EXPECT_EQ(Controller->FindComputerByName(u"PC2"_s)->Parent(), lab);
  EXPECT_TRUE(lab->Expanded());

  // A group selected with a computer inside it: asked once, the computer counted once.
  Controller->DeleteSelected(nullptr, {lab, Controller->FindComputerByName(u"PC3"_s)});
  ASSERT_EQ(Prompts->DeleteQuestions.size(), 1);
  EXPECT_EQ(Prompts->DeleteQuestions[0], u"Are you sure you want to delete 1 group(s) and 2 computer(s)?"_s);
  EXPECT_EQ(Controller->ComputerList()->ComputerCount(), 1);
  Controller->Clear();
  EXPECT_FALSE(Controller->HasItems());
  EXPECT_EQ(Model().rowCount(), 0);
}

TEST_F(ComputerListControllerTest, DropsFollowTheNodeUnderThePointer)
{
  BuildSample();
  TComputerListItemModel &model = Model();
  TGroupObject *office = Controller->FindGroupByName(u"Office"_s);
  TGroupObject *lab = Controller->FindGroupByName(u"Lab"_s);
  TComputerObject *pc1 = Controller->FindComputerByName(u"PC1"_s);
  TComputerObject *pc3 = Controller->FindComputerByName(u"PC3"_s);
  Controller->AddComputerObject(u"PC4"_s, QString(), nullptr);
  auto drag = [&](std::vector<TComputerListItem *> AItems) {
    QModelIndexList indexes;
    for (TComputerListItem *item : AItems)
      indexes.append(model.IndexOf(item));
    return std::unique_ptr<QMimeData>(model.mimeData(indexes));
  };
  // A group onto a computer of its own subgroup: refused.
  auto data = drag({office});
  EXPECT_FALSE(model.canDropMimeData(data.get(), Qt::MoveAction, -1, 0, model.IndexOf(pc3)));
  // Two top-level computers onto empty space (they are there already): refused.
  data = drag({Controller->FindComputerByName(u"PC2"_s), Controller->FindComputerByName(u"PC4"_s)});
  EXPECT_FALSE(model.canDropMimeData(data.get(), Qt::MoveAction, -1, 0, QModelIndex()));
  // A top-level computer onto a computer inside Lab moves into Lab.
  data = drag({Controller->FindComputerByName(u"PC2"_s)});
  EXPECT_TRUE(model.canDropMimeData(data.get(), Qt::MoveAction, -1, 0, model.IndexOf(pc3)));
  model.dropMimeData(data.get(), Qt::MoveAction, -1, 0, model.IndexOf(pc3));
  EXPECT_EQ(Controller->FindComputerByName(u"PC2"_s)->Parent(), lab);
  EXPECT_TRUE(Controller->Modified());
  // A drop from outside (or a stale drag) names nothing.
  QMimeData forged;
  forged.setData(TComputerListItemModel::DragMimeType(), QByteArray::number(quintptr(pc1), 16));
  EXPECT_FALSE(model.canDropMimeData(&forged, Qt::MoveAction, -1, 0, QModelIndex()));
  EXPECT_FALSE(model.canDropMimeData(data.get(), Qt::MoveAction, -1, 0, QModelIndex()));
}

TEST_F(ComputerListControllerTest, StatusChecksAgainstARealListener)
{
  QTcpServer listener;
  ASSERT_TRUE(listener.listen(QHostAddress(u"127.0.0.1"_s), 0));
  Controller->AddComputerObject(u"127.0.0.1"_s, QString(), nullptr);
  Controller->AddComputerObject(u"127.0.0.2"_s, QString(), nullptr);
  Controller->SetCheckState(cstTCPConnect);
  Controller->SetCheckTCPPort(listener.serverPort());
  Controller->SetCheckTimeout(1000);
  auto writer = std::make_shared<TRecordingLogWriter>();
  GlobalLogger()->AddWriter(writer);
  SetLogLevel(llDebug);

  Controller->Update();
  WaitForChecks();
  EXPECT_TRUE(Controller->FindComputerByName(u"127.0.0.1"_s)->IsOnline());
  EXPECT_FALSE(Controller->FindComputerByName(u"127.0.0.2"_s)->IsOnline());

  listener.close();
  Controller->Update();
  WaitForChecks();
  EXPECT_FALSE(Controller->FindComputerByName(u"127.0.0.1"_s)->IsOnline());

  GlobalLogger()->WaitUntilIdle(5000);
  GlobalLogger()->RemoveWriter(writer);
  SetLogLevel(llInfo);
  QStringList changes;
  for (const TLogRecord &record : writer->Records())
    if (record.FMessage.contains(u"status changed"_s))
      changes.append(record.FMessage);
  EXPECT_EQ(changes, (QStringList{u"\"127.0.0.2\" status changed: online -> offline"_s,
                                  u"\"127.0.0.1\" status changed: online -> offline"_s}));
}

TEST_F(ComputerListControllerTest, TargetedChecksAllCompleteAndClearDropsLateResults)
{
  for (const QString &name : {u"127.0.0.3"_s, u"127.0.0.4"_s, u"127.0.0.5"_s})
    Controller->AddComputerObject(name, QString(), nullptr);
  Controller->SetCheckState(cstTCPConnect);
  Controller->SetCheckTCPPort(1); // nothing listens: every check answers offline
  Controller->SetCheckTimeout(500);
  // Added one after another: a newer check must not cancel an older one.
  Controller->UpdateComputerStatuses({u"127.0.0.3"_s});
  Controller->UpdateComputerStatuses({u"127.0.0.4"_s});
  Controller->UpdateComputerStatuses({u"127.0.0.5"_s});
  WaitForChecks();
  for (const QString &name : {u"127.0.0.3"_s, u"127.0.0.4"_s, u"127.0.0.5"_s})
    EXPECT_FALSE(Controller->FindComputerByName(name)->IsOnline()) << name.toStdString();

  // Results that arrive after Clear are dropped.
  Controller->Clear();
  TComputerObject *fresh = Controller->AddComputerObject(u"127.0.0.3"_s, QString(), nullptr);
  Controller->UpdateComputerStatuses({u"127.0.0.3"_s});
  Controller->Clear();
  fresh = Controller->AddComputerObject(u"127.0.0.3"_s, QString(), nullptr);
  WaitForChecks();
  EXPECT_TRUE(fresh->IsOnline());
}

} // namespace

// More names than pool threads: the workers share the names, every one is
// checked once, each result lands on its own computer, and the counters end
// at zero.
TEST_F(ComputerListControllerTest, CheckOverMoreNamesThanWorkersAppliesEveryResult)
{
  QThreadPool &pool = ApplicationThreadPool();
  const int savedMax = pool.maxThreadCount();
  pool.setMaxThreadCount(3);
  std::vector<std::unique_ptr<QTcpServer>> listeners;
  quint16 port = 0;
  QStringList names;
  for (int i = 0; i < 40; ++i) {
    names.append(u"127.0.9.%1"_s.arg(10 + i));
    Controller->AddComputerObject(names.back(), QString(), nullptr);
    if (i % 3 == 0) {
      auto listener = std::make_unique<QTcpServer>();
      ASSERT_TRUE(listener->listen(QHostAddress(names.back()), port)) << names.back().toStdString();
      port = listener->serverPort();
      listeners.push_back(std::move(listener));
    }
  }
  Controller->SetCheckState(cstTCPConnect);
  Controller->SetCheckTCPPort(port);
  Controller->SetCheckTimeout(1000);
  // Half start online and half offline, so that a name left out shows.
  for (int i = 0; i < 40; ++i)
    Controller->SetComputerOnlineStatus(names[i], i % 2 == 0);
  Controller->Update();
  WaitForChecks();
  pool.setMaxThreadCount(savedMax);
  EXPECT_EQ(Controller->PendingStatusChecks(), 0);
  EXPECT_FALSE(Controller->IsUpdateRunning());
  for (int i = 0; i < 40; ++i)
    EXPECT_EQ(Controller->FindComputerByName(names[i])->IsOnline(), i % 3 == 0) << names[i].toStdString();
}

namespace {

// Answers the edit dialogs from a script and records how they were opened.
class TScriptedEditDialogs : public IComputerListEditDialogs
{
public:
  bool Accept = true;
  TEditDialogValues Reply;
  TEditDialogValues Seen;
  bool SeenAdding = false;
  QString GroupName;
  QStringList Names;

  bool EditComputer(QObject *, TEditDialogValues &AValues, bool) override
  {
    Seen = AValues;
    if (Accept)
      AValues = Reply;
    return Accept;
  }
  bool EditGroup(QObject *, TEditDialogValues &AValues, bool AAdding, bool) override
  {
    Seen = AValues;
    SeenAdding = AAdding;
    if (Accept)
      AValues = Reply;
    return Accept;
  }
  bool AddMultipleComputers(QObject *, QString &AGroupName, QStringList &ANames) override
  {
    AGroupName = GroupName;
    ANames = Names;
    return Accept;
  }
  bool BulkOperations(QObject *, TComputerList *, const TBatchRunner &, QStringList &) override { return false; }
};

} // namespace

// Add, edit and cancel through the dialogs: what lands in the list, what is
// marked modified and which names are checked again.
TEST_F(ComputerListControllerTest, EditDialogCommands)
{
  auto dialogs = std::make_shared<TScriptedEditDialogs>();
  Controller->SetEditDialogs(dialogs);
  Controller->SetCheckState(cstNone); // the status checks send nothing
  BuildSample();
  Controller->SetModified(false);
  TComputerObject *pc2 = Controller->FindComputerByName(u"PC2"_s);
  Controller->SetSelectionSources([pc2] { return pc2; }, {});

  // Cancel changes nothing.
  dialogs->Accept = false;
  EXPECT_FALSE(Controller->AddComputer(nullptr));
  EXPECT_FALSE(Controller->EditSelected(nullptr));
  EXPECT_FALSE(Controller->BulkAddComputers(nullptr));
  EXPECT_FALSE(Controller->Modified());
  dialogs->Accept = true;

  // Edit fills the dialog from the item; the same name starts no check (a
  // check without traffic would mark the offline computer online).
  pc2->SetIsOnline(false);
  dialogs->Reply = TEditDialogValues::CreateForEditComputer(*pc2);
  dialogs->Reply.Description = u"  Web  "_s;
  dialogs->Reply.Notes = u"n"_s;
  ASSERT_TRUE(Controller->EditSelected(nullptr));
  EXPECT_EQ(dialogs->Seen.OldName, u"PC2"_s);
  EXPECT_EQ(pc2->Description(), u"Web"_s);
  EXPECT_EQ(pc2->Notes(), u"n"_s);
  EXPECT_TRUE(Controller->Modified());
  WaitForChecks();
  EXPECT_FALSE(pc2->IsOnline());
  // Only the letter case changed: checked again.
  dialogs->Reply.Name = u"pc2"_s;
  ASSERT_TRUE(Controller->EditSelected(nullptr));
  WaitForChecks();
  EXPECT_EQ(pc2->Name(), u"pc2"_s);
  EXPECT_TRUE(pc2->IsOnline());

  // A refused name reaches the person and leaves the item as it was.
  dialogs->Reply.Name = u"PC:2"_s;
  EXPECT_FALSE(Controller->EditComputer(nullptr, pc2));
  EXPECT_EQ(pc2->Name(), u"pc2"_s);
  ASSERT_EQ(Prompts->Errors.size(), 1);
  EXPECT_EQ(Prompts->Errors[0], u"Error editing computer: Invalid item name: PC:2"_s);

  // Adding lands in the focused computer's group (the root here), trimmed.
  dialogs->Reply = TEditDialogValues::CreateForAdd();
  dialogs->Reply.Name = u" PC9 "_s;
  ASSERT_TRUE(Controller->AddComputer(nullptr));
  ASSERT_NE(Controller->FindComputerByName(u"PC9"_s), nullptr);
  EXPECT_EQ(Controller->FindComputerByName(u"PC9"_s)->Parent(), Controller->ComputerList());

  // A group is added as a subnet name with "/".
  dialogs->Reply.Name = u"10.1.0.0/16"_s;
  ASSERT_TRUE(Controller->AddGroup(nullptr));
  EXPECT_TRUE(dialogs->SeenAdding);
  EXPECT_NE(Controller->FindGroupByName(u"10.1.0.0/16"_s), nullptr);
  WaitForChecks();
}

// Bulk add: a named group below the target is found or made; duplicates
// count only below the target.
TEST_F(ComputerListControllerTest, BulkAddByPattern)
{
  auto dialogs = std::make_shared<TScriptedEditDialogs>();
  Controller->SetEditDialogs(dialogs);
  Controller->SetCheckState(cstNone); // the status checks send nothing
  BuildSample(); // Office{PC1, Lab{PC3}}, PC2
  TGroupObject *lab = Controller->FindGroupByName(u"Lab"_s);
  Controller->SetSelectionSources([lab] { return lab; }, {});

  dialogs->GroupName = u"Racks"_s;
  dialogs->Names = {u"PC1"_s, u"PC2"_s, u"R1"_s};
  ASSERT_TRUE(Controller->BulkAddComputers(nullptr));
  TGroupObject *racks = Controller->FindGroupByName(u"Racks"_s);
  ASSERT_NE(racks, nullptr);
  EXPECT_EQ(racks->Parent(), lab);
  EXPECT_TRUE(racks->Expanded());
  // PC1 and PC2 exist elsewhere only: not duplicates here.
  EXPECT_EQ(racks->ChildCount(), 3);
  EXPECT_EQ(Prompts->Infos.value(0), u"Added 3 computer(s)."_s);

  dialogs->Names = {u"r1"_s, u"R2"_s};
  ASSERT_TRUE(Controller->BulkAddComputers(nullptr));
  EXPECT_EQ(racks->ChildCount(), 4);
  EXPECT_EQ(Prompts->Infos.value(1), u"Added 1 computer(s).\r\nSkipped 1 duplicate(s)."_s);
  EXPECT_TRUE(Controller->Modified());
  WaitForChecks();
}

// A computer added to a group whose rows the model has not built yet (a
// group nobody opened since the last reset) shows once, like the list holds it.
TEST_F(ComputerListControllerTest, AnAddedItemShowsOnceWhetherItsGroupWasShownOrNot)
{
  Tester.reset(); // it reads every group's rows after a reset
  TGroupObject *lab = Controller->AddGroupObject(u"Lab"_s, QString(), nullptr);
  Controller->BeginBatchUpdate(); // drops every row the model built
  Controller->EndBatchUpdate();
  Controller->AddComputerObject(u"pc2"_s, QString(), lab);
  EXPECT_EQ(Rows(Model(), Model().IndexOf(lab)), QStringList{u"pc2"_s});
  Controller->AddComputerObject(u"pc1"_s, QString(), lab);
  Controller->AddComputerObject(u"pc3"_s, QString(), nullptr);
  EXPECT_EQ(Rows(Model(), Model().IndexOf(lab)), (QStringList{u"pc1"_s, u"pc2"_s}));
  EXPECT_EQ(Rows(Model()), (QStringList{u"Lab"_s, u"pc3"_s}));
}

// The add-computers wizard runs inside a batch; what it reports added marks
// the list modified and gets a status check (so "Remove inactive computers"
// sees it); a cancelled run changes nothing.
TEST_F(ComputerListControllerTest, WizardResultIsBatchedMarkedAndChecked)
{
  quint16 closedPort = 0;
  {
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress(u"127.0.0.1"_s), 0));
    closedPort = probe.serverPort();
  }
  Controller->SetCheckState(cstTCPConnect);
  Controller->SetCheckTCPPort(closedPort);
  Controller->SetCheckTimeout(1000);
  TGroupObject *found = nullptr;
  bool inBatch = false;
  EXPECT_TRUE(Controller->ShowWizardDialog([&] {
    inBatch = Model().InStructureChange();
    found = Controller->AddGroupObject(u"Found"_s, QString(), nullptr);
    Controller->AddComputerObject(u"127.0.0.2"_s, QString(), found);
    Controller->AddComputerObject(u"127.0.0.3"_s, QString(), found);
    return std::pair{true, QStringList{u"127.0.0.2"_s, u"127.0.0.3"_s}};
  }));
  EXPECT_TRUE(inBatch);
  EXPECT_TRUE(Controller->Modified());
  EXPECT_EQ(Rows(Model(), Model().IndexOf(found)), (QStringList{u"127.0.0.2"_s, u"127.0.0.3"_s}));
  WaitForChecks();
  EXPECT_FALSE(Controller->FindComputerByName(u"127.0.0.2"_s)->IsOnline());
  EXPECT_FALSE(Controller->FindComputerByName(u"127.0.0.3"_s)->IsOnline());

  Controller->SetModified(false);
  EXPECT_FALSE(Controller->ShowWizardDialog([] { return std::pair{false, QStringList()}; }));
  EXPECT_FALSE(Controller->Modified());
  EXPECT_EQ(Controller->PendingStatusChecks(), 0);
}
