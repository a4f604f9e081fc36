#pragma once

#include <QString>
#include <QStringList>

class QComboBox;
class QObject;
class QWidget;

// Texts that code gives a window (captions, hints, drop-down entries, tab
// titles), set in the current language and remembered by their English
// source, so that a language change sets them again in the new one.
// GUI thread only.

// AProperty is a QString property of AObject ("text", "title", "toolTip",
// "placeholderText", "windowTitle", ...).
void SetTranslatedText(QObject *AObject, const char *AProperty, const QString &ASource);
// The entries' texts only: their data, icons and the selection stay.
void SetTranslatedItems(QComboBox *ACombo, const QStringList &ASources);
// The title of APage's tab; APage is already a page of a QTabWidget.
void SetTranslatedTabText(QWidget *APage, const QString &ASource);

// Sets every remembered text of ARoot and everything below it again.
void RetranslateTexts(QObject *ARoot);

// Every open window follows a language change of the language manager:
// the previous language file's changes are put back, the remembered texts
// set again, the subscribers told, then the new file applied. Idempotent.
void InstallWindowRetranslation();
