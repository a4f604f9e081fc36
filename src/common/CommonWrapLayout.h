#pragma once

#include <QLayout>
#include <QList>

#include <vector>

// A row of controls that wraps onto further lines where the width runs out,
// so a bar of buttons never sets the minimum width of the pane it sits in.
// Items that grow horizontally (a search box) share what is left of their line.
class TWrapLayout : public QLayout
{
public:
  explicit TWrapLayout(QWidget *AParent = nullptr, int ASpacing = 4);
  ~TWrapLayout() override;

  void addItem(QLayoutItem *AItem) override;
  // Fixed room; a stretch takes what its line has left.
  void addSpacing(int AWidth);
  void addStretch();
  int count() const override;
  QLayoutItem *itemAt(int AIndex) const override;
  QLayoutItem *takeAt(int AIndex) override;
  Qt::Orientations expandingDirections() const override;
  bool hasHeightForWidth() const override;
  int heightForWidth(int AWidth) const override;
  QSize minimumSize() const override;
  QSize sizeHint() const override;
  void setGeometry(const QRect &ARect) override;
  void invalidate() override;

private:
  int DoLayout(const QRect &ARect, bool AApply) const;
  int Gap(const std::vector<QLayoutItem *> &ALine, std::size_t AIndex) const;
  QList<QLayoutItem *> FItems;
  int FSpacing;
  mutable int FCachedWidth = -1;
  mutable int FCachedHeight = 0;
};
