#pragma once

#include "common/CommonFormat.h"

#include <QString>

// The base library neither logs nor translates. What it cannot hand back to
// a caller (an exception escaping a background task or a cancellation
// callback, a settings file that could not be read) goes through this one
// hook, which the program installs at start-up (the logger does when it is
// created). Without a hook such reports are dropped.

enum class TReportLevel
{
  Debug,
  Info,
  Warning,
  Error
};

using TReportHook = void (*)(TReportLevel ALevel, const QString &ACategory, const QString &AText);

// Installs AHook (null removes it) and returns the one it replaced. Safe from any thread.
TReportHook SetReportHook(TReportHook AHook);

void Report(TReportLevel ALevel, const QString &ACategory, const QString &AText);

// Formats the text as Format does, then reports it.
template <class A0, class... A>
void Report(TReportLevel ALevel, const QString &ACategory, const QString &AFormat, const A0 &AArg0, const A &...AArgs)
{
  Report(ALevel, ACategory, Format(AFormat, AArg0, AArgs...));
}
