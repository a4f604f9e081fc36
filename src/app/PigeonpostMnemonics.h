#pragma once

#include <QStringList>

class QMenuBar;

// Alt+letter access to the menus in every language: each entry of a menu
// (and each menu of the bar) gets a letter of its own, marked with "&".
// A letter the text already marks (a translator's choice) is kept unless an
// earlier entry of the same menu has it; the rest take the first free start
// of a word, else any free letter or digit. Texts without a free one stay.
QStringList WithMnemonics(const QStringList &ATexts);

// Keeps the menu bar's titles and every menu below it so, also when texts
// change (a language change) and entries come and go (menus built from data).
void KeepMenuMnemonics(QMenuBar *ABar);
