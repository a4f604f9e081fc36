#pragma once

#include "discovery/DiscoveryBase.h"

#include <QWidget>

#include <functional>

// A source's settings page in the add-computers wizard. The wizard creates
// one page per offered source, keeps it for its own life (so going back and
// running again starts from the last settings) and copies it into a new
// source before each run.
class TDiscoverySourceFrame : public QWidget
{
  Q_OBJECT

public:
  using QWidget::QWidget;

  // Copies the controls into the source's properties; ASource is of the
  // page's source class.
  virtual void ApplyToSource(TComputerSourceBase &ASource) = 0;
  // Whether "Next >" may start a run; no message is shown for a false.
  virtual bool Validate() const { return true; }
  // Asked once "Next >" was pressed on a valid page; a page may ask the
  // user to confirm something costly and answer false to stay.
  virtual bool ConfirmStart() { return true; }

signals:
  // The page's validity may have changed.
  void Changed();
};

using TSourceFrameFactory = std::function<TDiscoverySourceFrame *(QWidget *AParent)>;

// The settings page of each source kind; sources without one run with their
// defaults.
class TSourceFrameRegistry
{
public:
  static void Register(TSourceID AID, TSourceFrameFactory AFactory);
  // Nil when no page is registered for AID.
  static TDiscoverySourceFrame *Create(TSourceID AID, QWidget *AParent);
};

// Registers the pages of every source this build has (one line per source).
void RegisterDiscoverySourceFrames();
