#pragma once

#include "computerlist/ComputerListModel.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

// What the edit dialogs exchange with the controller.
struct TEditDialogValues
{
  QString Name;
  QString OldName;
  QString Description;
  QString Notes;
  TUserConnectAs UserConnectAs = TUserConnectAs::Inherited;
  QString UserName;
  QString UserPassword;

  static TEditDialogValues CreateForAdd() { return {}; }
  static TEditDialogValues CreateForEditComputer(const TComputerObject &AComputer);
  static TEditDialogValues CreateForEditGroup(const TGroupObject &AGroup);
};

// Runs a change of the live list inside the controller's batch, so that the
// view sees one structure change.
using TBatchRunner = std::function<void(const std::function<void()> &AWork)>;

// The dialogs the list's editing commands open. The window library answers
// with real dialogs; tests answer from a script. Each returns false for
// Cancel and then leaves its out values alone.
class IComputerListEditDialogs
{
public:
  virtual ~IComputerListEditDialogs() = default;
  virtual bool EditComputer(QObject *AOwner, TEditDialogValues &AValues, bool AShowCredentials) = 0;
  virtual bool EditGroup(QObject *AOwner, TEditDialogValues &AValues, bool AAdding, bool AShowCredentials) = 0;
  // The trimmed group name (may be empty) and the pattern's names.
  virtual bool AddMultipleComputers(QObject *AOwner, QString &AGroupName, QStringList &ANames) = 0;
  // True when the list was changed; ANames are the computers to check again.
  virtual bool BulkOperations(QObject *AOwner, TComputerList *AList, const TBatchRunner &ABatch,
                              QStringList &ANames) = 0;
};
