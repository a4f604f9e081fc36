/*
 * Builds the confirmation shown before tools from a file are added. The constructor lays out an
 * intro with the tool count, one tree row per tool and Yes/No buttons, while PreviewText gives the
 * same content as plain text. Every field passes through VisibleText in both, so the two show the
 * same escaped values.
 */
#include "tools/CommandListImportDialog.h"

#include "common/CommonFormat.h"
#include "languages/LanguagesTranslation.h"

#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

TToolsImportPreviewDialog::TToolsImportPreviewDialog(QWidget *AParent,
                                                     const std::vector<TCommandsManager::TImportPreviewLine> &ALines)
  : QDialog(AParent)
{
  setObjectName(u"TToolsImportPreviewDialog"_s);
  setWindowTitle(T(u"Import tools"_s));
  lblIntro = new QLabel(Format(T(u"The file holds these %d tools. An imported tool runs its program on this "
                                 "computer. Add them?"_s),
                               static_cast<int>(ALines.size())),
                        this);
  lblIntro->setWordWrap(true);
  tvTools = new QTreeWidget(this);
  tvTools->setObjectName(u"tvTools"_s);
  tvTools->setRootIsDecorated(false);
  tvTools->setUniformRowHeights(true);
  tvTools->setWordWrap(false);
  tvTools->setTextElideMode(Qt::ElideNone);
  tvTools->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  tvTools->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  tvTools->setHeaderLabels(
    {T(u"Category"_s), T(u"Name"_s), T(u"Program"_s), T(u"Parameters"_s), T(u"Working folder"_s)});
  for (const auto &Line : ALines) {
    const QStringList Texts{VisibleText(Line.Category), VisibleText(Line.Name), VisibleText(Line.Program),
                            VisibleText(Line.Parameters), VisibleText(Line.Directory)};
    auto *Item = new QTreeWidgetItem(tvTools, Texts);
    // Rows neither wrap nor elide, so the tooltip carries each cell's full text as well.
    for (int Column = 0; Column < Texts.size(); ++Column)
      Item->setToolTip(Column, Texts[Column]);
  }
  // Columns are sized to their contents once, then left for the user to drag; long parameters make
  // the tree scroll sideways.
  tvTools->header()->setSectionResizeMode(QHeaderView::Interactive);
  for (int Column = 0; Column < tvTools->columnCount(); ++Column)
    tvTools->resizeColumnToContents(Column);
  Buttons = new QDialogButtonBox(QDialogButtonBox::Yes | QDialogButtonBox::No, this);
  // No is the default button, so pressing Enter does not import.
  Buttons->button(QDialogButtonBox::No)->setDefault(true);
  connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto *Layout = new QVBoxLayout(this);
  Layout->addWidget(lblIntro);
  Layout->addWidget(tvTools, 1);
  Layout->addWidget(Buttons);

  // Room for the list, but never more than most of the screen: the list scrolls.
  const QScreen *Screen = AParent ? AParent->screen() : QGuiApplication::primaryScreen();
  const QRect Available = Screen ? Screen->availableGeometry() : QRect(0, 0, 800, 600);
  // Example: an available 1280x720 gives 900x560; 1024x600 gives 819x480; with no screen, the
  // 800x600 fallback gives 640x480.
  resize(std::min(900, Available.width() * 4 / 5), std::min(560, Available.height() * 4 / 5));
  setMaximumSize(Available.size());
}

QString TToolsImportPreviewDialog::PreviewText(const std::vector<TCommandsManager::TImportPreviewLine> &ALines)
{
  QString Text = T(u"The file holds these tools:"_s) + u"\n\n"_s;
  for (const auto &Line : ALines) {
    Text += VisibleText(Line.Category) + u" / "_s + VisibleText(Line.Name) + u":\n    "_s + VisibleText(Line.Program);
    // Parameters and working folder are tested on the raw values and left out when empty; e.g. a
    // tool with only a program reads "Net / Ping:" and then "    ping.exe" on the next line.
    if (!Line.Parameters.isEmpty())
      Text += u' ' + VisibleText(Line.Parameters);
    if (!Line.Directory.isEmpty())
      Text += u"\n    "_s + T(u"Working folder"_s) + u": "_s + VisibleText(Line.Directory);
    Text += u'\n';
  }
  return Text + u'\n' + T(u"Add them?"_s);
}
